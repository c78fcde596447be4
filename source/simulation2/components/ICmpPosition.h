#ifndef INCLUDED_ICMPPOSITION
#define INCLUDED_ICMPPOSITION

// An entity's position in the world.
// Interface id IID_Position; its script class is "ICmpPosition".

#include "simulation2/system/Interface.h"

class ICmpPosition : public IComponent
{
public:
	DECLARE_INTERFACE_TYPE(Position)
};

#endif
