#ifndef INCLUDED_ICMPPLAYER
#define INCLUDED_ICMPPLAYER

// A player (implemented in script).
// Interface id IID_Player; its script class is "ICmpPlayer".

#include "simulation2/system/Interface.h"

class ICmpPlayer : public IComponent
{
public:
	DECLARE_INTERFACE_TYPE(Player)
};

#endif
