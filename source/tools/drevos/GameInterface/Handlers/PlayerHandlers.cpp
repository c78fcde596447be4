#include "tools/drevos/GameInterface/EditorSession.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"

#include "simulation2/Simulation2.h"

// The texts go to the UI as the simulation reads them; the UI parses them.
// Without a game the answers stay empty.

namespace DrevosMessage {

QUERYHANDLER(GetCivData)
{
	if (CSimulation2* sim = GetEditorSimulation())
		msg->data = sim->GetCivData();
}

QUERYHANDLER(GetPlayerDefaults)
{
	if (CSimulation2* sim = GetEditorSimulation())
		msg->defaults = sim->GetPlayerDefaults();
}

QUERYHANDLER(GetAIData)
{
	if (CSimulation2* sim = GetEditorSimulation())
		msg->data = sim->GetAIData();
}

}	// namespace DrevosMessage
