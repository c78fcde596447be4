#include "tools/drevos/GameInterface/GameLoop.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"

namespace DrevosMessage {

QUERYHANDLER(Exit)
{
	(void)msg;
	g_GameLoop->running = false;
}

}	// namespace DrevosMessage
