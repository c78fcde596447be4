/*
 * Declares the orders and queries for moving one unit: into a range of a point or entity, to an
 * offset from a target, turning, stopping and speed. Distances and speeds are fixed-point.
 */
#ifndef INCLUDED_ICMPUNITMOTION
#define INCLUDED_ICMPUNITMOTION

// The movement of a unit.
// Interface id IID_UnitMotion; its script class is "ICmpUnitMotion".

#include "maths/Fixed.h"
#include "simulation2/system/Interface.h"

class ICmpUnitMotion : public IComponent
{
public:
	virtual bool MoveToPointRange(const CFixed& x, const CFixed& z, const CFixed& minRange, const CFixed& maxRange) = 0;

	// Takes the same arguments as MoveToTargetRange, so a caller can test and order with the same
	// limits.
	virtual bool IsInTargetRange(entity_id_t target, const CFixed& minRange, const CFixed& maxRange) = 0;

	virtual bool MoveToTargetRange(entity_id_t target, const CFixed& minRange, const CFixed& maxRange) = 0;

	virtual void MoveToFormationOffset(entity_id_t target, const CFixed& x, const CFixed& z) = 0;

	virtual void FaceTowardsPoint(const CFixed& x, const CFixed& z) = 0;

	virtual void StopMoving() = 0;

	virtual void SetSpeed(const CFixed& speed) = 0;

	virtual CFixed GetWalkSpeed() = 0;

	virtual CFixed GetRunSpeed() = 0;

	// The one operation here that the script method table leaves out.
	virtual u16 GetPassabilityClass() = 0;

	virtual void SetUnitRadius(const CFixed& radius) = 0;

	virtual void SetDebugOverlay(bool enabled) = 0;

	DECLARE_INTERFACE_TYPE(UnitMotion)
};

#endif
