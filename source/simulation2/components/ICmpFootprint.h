#ifndef INCLUDED_ICMPFOOTPRINT
#define INCLUDED_ICMPFOOTPRINT

// The shape of an entity's footprint.
// Interface id IID_Footprint; its script class is "ICmpFootprint".

#include "simulation2/system/Interface.h"

class ICmpFootprint : public IComponent
{
public:
	DECLARE_INTERFACE_TYPE(Footprint)
};

#endif
