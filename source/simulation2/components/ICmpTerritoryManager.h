#ifndef INCLUDED_ICMPTERRITORYMANAGER
#define INCLUDED_ICMPTERRITORYMANAGER

// The territories of the players.
// Interface id IID_TerritoryManager; its script class is "ICmpTerritoryManager".

#include "maths/Fixed.h"
#include "simulation2/system/Interface.h"

class ICmpTerritoryManager : public IComponent
{
public:
	// The owner of the tile at world position (x, z); 0 before there is a grid.
	virtual i32 GetOwner(const CFixed& x, const CFixed& z) = 0;

	virtual bool IsConnected(const CFixed& x, const CFixed& z) = 0;

	DECLARE_INTERFACE_TYPE(TerritoryManager)
};

#endif
