#ifndef INCLUDED_ICMPVISION
#define INCLUDED_ICMPVISION

// An entity's line of sight.
// Interface id IID_Vision; its script class is "ICmpVision".

#include "simulation2/system/Interface.h"

class ICmpVision : public IComponent
{
public:
	DECLARE_INTERFACE_TYPE(Vision)
};

#endif
