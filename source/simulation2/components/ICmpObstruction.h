#ifndef INCLUDED_ICMPOBSTRUCTION
#define INCLUDED_ICMPOBSTRUCTION

// An entity's footprint in the obstruction manager: a unit square or a static
// rectangle with the blocking flags of its template. The shape follows the
// entity's position, leaves with it when it leaves the world or is destroyed,
// and is registered again (under a new tag) when it comes back or when its
// flags change.
//
// Interface id IID_Obstruction; its script class is "ICmpObstruction".

#include <vector>
#include <string>

#include "maths/Fixed.h"
#include "simulation2/components/ICmpObstructionManager.h"
#include "simulation2/system/Interface.h"

class ICmpObstruction : public IComponent
{
public:
	// The registered shape's tag, 0 while none.
	virtual ICmpObstructionManager::tag_t GetObstruction() = 0;

	// The square the shape has at the entity's current position, registered
	// or not; false (out untouched) without a position, out of the world or
	// without an obstruction manager.
	virtual bool GetObstructionSquare(ICmpObstructionManager::ObstructionSquare& out) = 0;

	// The radius of a unit shape; 0 for a static shape.
	virtual CFixed GetUnitRadius() = 0;

	// Whether the entity could be placed where it stands, as a foundation of that passability class.
	virtual bool CheckFoundation(const std::string& className) = 0;

	// The entities that would stop construction here (0 first when the shape
	// reaches beyond the world's edge).
	virtual std::vector<entity_id_t> GetConstructionCollisions() = 0;

	virtual void SetActive(bool active) = 0;

	virtual void SetMovingFlag(bool enabled) = 0;

	// Lifts (or restores, as far as the template has them) the movement and
	// pathfinding blocking; an active shape is registered again.
	virtual void SetDisableBlockMovementPathfinding(bool disable) = 0;

	// Whether the template makes the shape block movement.
	virtual bool GetBlockMovementFlag() = 0;

	virtual void SetControlGroup(entity_id_t group) = 0;

	DECLARE_INTERFACE_TYPE(Obstruction)
};

#endif
