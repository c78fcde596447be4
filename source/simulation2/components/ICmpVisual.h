#ifndef INCLUDED_ICMPVISUAL
#define INCLUDED_ICMPVISUAL

// The visual actor of an entity.
// Interface id IID_Visual; its script class is "ICmpVisual".

#include "maths/Bound.h"
#include "maths/Vector3D.h"
#include "simulation2/system/Interface.h"

class ICmpVisual : public IComponent
{
public:
	// The world position of the entity's model (zero without a model).
	virtual CVector3D GetPosition() = 0;

	// The world-space bounding box of the entity's model (empty without a
	// model).
	virtual CBound GetBounds() = 0;

	DECLARE_INTERFACE_TYPE(Visual)
};

#endif
