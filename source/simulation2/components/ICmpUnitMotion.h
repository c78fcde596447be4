#ifndef INCLUDED_ICMPUNITMOTION
#define INCLUDED_ICMPUNITMOTION

// The movement of a unit.
// Interface id IID_UnitMotion; its script class is "ICmpUnitMotion".

#include "simulation2/system/Interface.h"

class ICmpUnitMotion : public IComponent
{
public:
	DECLARE_INTERFACE_TYPE(UnitMotion)
};

#endif
