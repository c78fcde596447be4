#ifndef INCLUDED_ICMPVISION
#define INCLUDED_ICMPVISION

// How far an entity sees and how others see it under the fog of war. The
// values come from the template and never change; the range manager copies
// the range and the fog flag when the entity is created.
//
// Interface id IID_Vision; its script class is "ICmpVision".

#include "maths/Fixed.h"
#include "simulation2/system/Interface.h"

class ICmpVision : public IComponent
{
public:
	// In world units; 0 gives no vision.
	virtual CFixed GetRange() = 0;

	// Whether the entity stays shown, fogged, on explored but unseen ground.
	virtual bool GetRetainInFog() = 0;

	// Whether the entity is drawn whatever the line of sight.
	virtual bool GetAlwaysVisible() = 0;

	DECLARE_INTERFACE_TYPE(Vision)
};

#endif
