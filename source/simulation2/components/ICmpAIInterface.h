#ifndef INCLUDED_ICMPAIINTERFACE
#define INCLUDED_ICMPAIINTERFACE

// The AI players' view of the game (implemented in script).
// Interface id IID_AIInterface; its script class is "ICmpAIInterface".

#include "scriptinterface/ScriptVal.h"
#include "simulation2/system/Interface.h"

class ICmpAIInterface : public IComponent
{
public:
	// The state of the game as the AI players see it, a value of the simulation's context.
	virtual CScriptVal GetRepresentation() = 0;

	DECLARE_INTERFACE_TYPE(AIInterface)
};

#endif
