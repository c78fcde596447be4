#ifndef INCLUDED_ICMPOBSTRUCTION
#define INCLUDED_ICMPOBSTRUCTION

// An entity's obstruction shape.
// Interface id IID_Obstruction; its script class is "ICmpObstruction".

#include <vector>
#include <string>

#include "maths/Fixed.h"
#include "simulation2/system/Interface.h"

class ICmpObstruction : public IComponent
{
public:
	// The radius of a unit shape; 0 for a static shape.
	virtual CFixed GetUnitRadius() = 0;

	// Whether the entity could be placed where it stands, as a foundation of that passability class.
	virtual bool CheckFoundation(const std::string& className) = 0;

	// The entities that would stop construction here.
	virtual std::vector<entity_id_t> GetConstructionCollisions() = 0;

	virtual void SetActive(bool active) = 0;

	virtual void SetDisableBlockMovementPathfinding(bool disable) = 0;

	// Whether the template makes the shape block movement.
	virtual bool GetBlockMovementFlag() = 0;

	virtual void SetControlGroup(entity_id_t group) = 0;

	DECLARE_INTERFACE_TYPE(Obstruction)
};

#endif
