#ifndef INCLUDED_ICMPPOSITION
#define INCLUDED_ICMPPOSITION

// An entity's place in the world: whether it is in the world at all, its
// position (x, z) on the ground plane, its height (relative to the ground, or
// to the water surface for floating entities, or absolute) and its rotation.
//
// The position of the previous turn is kept so that the renderer can draw the
// entity between turns; every change of position or rotation posts
// MT_PositionChanged to the entity.
//
// Misuse: operations that need a position, called while the entity is out of
// the world, log an error and answer a neutral value.
//
// Interface id IID_Position; its script class is "ICmpPosition".

#include "maths/Fixed.h"
#include "maths/FixedVector2D.h"
#include "maths/FixedVector3D.h"
#include "maths/Matrix3D.h"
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

	// The length of this turn's movement so far.
	virtual CFixed GetDistanceTravelled() = 0;

	// Drawing between turns: frameOffset is the elapsed fraction of the turn
	// (0 at its start, 1 at its end). The outputs are left unchanged out of
	// the world.
	virtual void GetInterpolatedPosition2D(float frameOffset, float& x, float& z, float& rotY) = 0;

	// The model transform; forceFloating draws the entity on the water surface
	// although its template does not make it float.
	virtual CMatrix3D GetInterpolatedTransform(float frameOffset, bool forceFloating) = 0;

	DECLARE_INTERFACE_TYPE(Position)
};

#endif
