#ifndef INCLUDED_ICMPVISUAL
#define INCLUDED_ICMPVISUAL

// The visual actor of an entity.
// Interface id IID_Visual; its script class is "ICmpVisual".
//
// Presentation only: without graphics (no unit manager) every operation does
// nothing or answers its empty value, and nothing here feeds back into the
// synchronised state.

#include <string>

#include "lib/path.h"
#include "maths/Bound.h"
#include "maths/Fixed.h"
#include "maths/Vector3D.h"
#include "simulation2/system/Interface.h"

class ICmpVisual : public IComponent
{
public:
	// The world-space bounding box of the entity's model (empty without a
	// model).
	virtual CBound GetBounds() = 0;

	// The world position of the entity's model (zero without a model).
	virtual CVector3D GetPosition() = 0;

	// The actor file's base name (empty without a model).
	virtual std::wstring GetActorShortName() = 0;

	// The actor of the projectiles it fires (empty for none).
	virtual std::wstring GetProjectileActor() = 0;

	// Where its ammunition prop is in the world; zero without one.
	virtual CVector3D GetProjectileLaunchPoint() = 0;

	virtual void SelectAnimation(const std::string& name, bool once, float speed, const std::wstring& soundgroup) = 0;

	virtual void SelectMovementAnimation(float runThreshold) = 0;

	virtual void SetAnimationSyncRepeat(float repeattime) = 0;

	virtual void SetAnimationSyncOffset(float actiontime) = 0;

	virtual void SetShadingColour(const CFixed& r, const CFixed& g, const CFixed& b, const CFixed& a) = 0;

	virtual void SetVariable(const std::string& name, float value) = 0;

	// The actor file changed: an entity showing that actor (compared without
	// regard to case) rebuilds its unit in the same state.
	virtual void Hotload(const Path& name) = 0;

	DECLARE_INTERFACE_TYPE(Visual)
};

#endif
