#ifndef INCLUDED_ICMPTERRITORYMANAGER
#define INCLUDED_ICMPTERRITORYMANAGER

// The territories of the players.
// Interface id IID_TerritoryManager; its script class is "ICmpTerritoryManager".

#include "simulation2/system/Interface.h"

class ICmpTerritoryManager : public IComponent
{
public:
	DECLARE_INTERFACE_TYPE(TerritoryManager)
};

#endif
