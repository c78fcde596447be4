#ifndef INCLUDED_ICMPVISION
#define INCLUDED_ICMPVISION

// An entity's line of sight.
// Interface id IID_Vision; its script class is "ICmpVision".

#include "maths/Fixed.h"
#include "simulation2/system/Interface.h"

class ICmpVision : public IComponent
{
public:
	virtual CFixed GetRange() = 0;

	virtual bool GetRetainInFog() = 0;

	virtual bool GetAlwaysVisible() = 0;

	DECLARE_INTERFACE_TYPE(Vision)
};

#endif
