#ifndef INCLUDED_ICMPTERRITORYINFLUENCE
#define INCLUDED_ICMPTERRITORYINFLUENCE

// An entity's influence on territories.
// Interface id IID_TerritoryInfluence; its script class is "ICmpTerritoryInfluence".

#include "simulation2/system/Interface.h"

class ICmpTerritoryInfluence : public IComponent
{
public:
	DECLARE_INTERFACE_TYPE(TerritoryInfluence)
};

#endif
