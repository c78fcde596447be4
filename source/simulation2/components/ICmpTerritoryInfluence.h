#ifndef INCLUDED_ICMPTERRITORYINFLUENCE
#define INCLUDED_ICMPTERRITORYINFLUENCE

// An entity's influence on territories: a weight at its tile that falls by
// Weight / (Radius / 4) per tile step (times the tile's cost), whether it
// roots its owner's territory, and an optional cost written under its
// obstruction. The values come from the template and never change.
//
// Interface id IID_TerritoryInfluence; its script class is
// "ICmpTerritoryInfluence" (no script methods).

#include "lib/types.h"
#include "simulation2/system/Interface.h"

class ICmpTerritoryInfluence : public IComponent
{
public:
	// The step cost (0..255) under the entity's obstruction; -1 for none.
	virtual i32 GetCost() = 0;

	virtual bool IsRoot() = 0;

	// 0: no influence.
	virtual u32 GetWeight() = 0;

	// In world units; 0: no influence.
	virtual u32 GetRadius() = 0;

	DECLARE_INTERFACE_TYPE(TerritoryInfluence)
};

#endif
