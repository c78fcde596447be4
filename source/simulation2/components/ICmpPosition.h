#ifndef INCLUDED_ICMPPOSITION
#define INCLUDED_ICMPPOSITION

// An entity's position in the world.
// Interface id IID_Position; its script class is "ICmpPosition".

#include "maths/Fixed.h"
#include "maths/FixedVector2D.h"
#include "maths/FixedVector3D.h"
#include "simulation2/system/Interface.h"

class ICmpPosition : public IComponent
{
public:
	virtual bool IsInWorld() = 0;

	virtual void MoveOutOfWorld() = 0;

	virtual void MoveTo(const CFixed& x, const CFixed& z) = 0;

	// As MoveTo, without interpolation from the old place.
	virtual void JumpTo(const CFixed& x, const CFixed& z) = 0;

	virtual void SetHeightOffset(const CFixed& dy) = 0;

	virtual CFixed GetHeightOffset() = 0;

	virtual void SetHeightFixed(const CFixed& y) = 0;

	virtual bool IsFloating() = 0;

	virtual CFixedVector3D GetPosition() = 0;

	virtual CFixedVector2D GetPosition2D() = 0;

	virtual void TurnTo(const CFixed& y) = 0;

	virtual void SetYRotation(const CFixed& y) = 0;

	virtual void SetXZRotation(const CFixed& x, const CFixed& z) = 0;

	virtual CFixedVector3D GetRotation() = 0;

	DECLARE_INTERFACE_TYPE(Position)
};

#endif
