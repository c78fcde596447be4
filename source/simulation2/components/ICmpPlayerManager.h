#ifndef INCLUDED_ICMPPLAYERMANAGER
#define INCLUDED_ICMPPLAYERMANAGER

// The players of the game (implemented in script).
// Interface id IID_PlayerManager; its script class is "ICmpPlayerManager".

#include "simulation2/system/Interface.h"

class ICmpPlayerManager : public IComponent
{
public:
	DECLARE_INTERFACE_TYPE(PlayerManager)
};

#endif
