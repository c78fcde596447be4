#ifndef INCLUDED_ICMPAIINTERFACE
#define INCLUDED_ICMPAIINTERFACE

// The AI players' view of the game (implemented in script).
// Interface id IID_AIInterface; its script class is "ICmpAIInterface".

#include "simulation2/system/Interface.h"

class ICmpAIInterface : public IComponent
{
public:
	DECLARE_INTERFACE_TYPE(AIInterface)
};

#endif
