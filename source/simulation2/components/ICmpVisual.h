#ifndef INCLUDED_ICMPVISUAL
#define INCLUDED_ICMPVISUAL

// The visual actor of an entity.
// Interface id IID_Visual; its script class is "ICmpVisual".

#include <string>

#include "maths/Bound.h"
#include "maths/Vector3D.h"
#include "maths/Fixed.h"
#include "simulation2/system/Interface.h"

class ICmpVisual : public IComponent
{
public:
	// The world position of the entity's model (zero without a model).
	virtual CVector3D GetPosition() = 0;

	// The world-space bounding box of the entity's model (empty without a
	// model).
	virtual CBound GetBounds() = 0;

	virtual void SelectAnimation(const std::string& name, bool once, float speed, const std::wstring& soundgroup) = 0;

	virtual void SelectMovementAnimation(float runThreshold) = 0;

	virtual void SetAnimationSyncRepeat(float repeattime) = 0;

	virtual void SetAnimationSyncOffset(float actiontime) = 0;

	virtual void SetShadingColour(const CFixed& r, const CFixed& g, const CFixed& b, const CFixed& a) = 0;

	virtual void SetVariable(const std::string& name, float value) = 0;

	DECLARE_INTERFACE_TYPE(Visual)
};

#endif
