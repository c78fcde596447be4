#ifndef INCLUDED_ICMPTERRITORYMANAGER
#define INCLUDED_ICMPTERRITORYMANAGER

// The territories of the players, on the system entity: one byte per
// terrain tile, the owning player (1..127, 0 for none) in the low 7 bits and
// TERRITORY_CONNECTED_MASK when the tile is joined to a root influence of
// its owner.
//
// The grid is computed lazily from the territory influences and discarded
// whenever one of them moves or changes owner, or the terrain changes; every
// change raises a counter that readers follow with NeedUpdate. Nothing of it
// is saved: it is recomputed from the entities after loading.
//
// Interface id IID_TerritoryManager; its script class is "ICmpTerritoryManager".

#include "lib/types.h"
#include "maths/Fixed.h"
#include "simulation2/helpers/Grid.h"
#include "simulation2/system/Interface.h"

class ICmpTerritoryManager : public IComponent
{
public:
	static const u8 TERRITORY_PLAYER_MASK = 0x7F;
	static const u8 TERRITORY_CONNECTED_MASK = 0x80;

	// True (and *counter brought up to date) when the territories changed
	// since the caller's counter was last updated. Each reader keeps its own
	// counter, starting from 0.
	virtual bool NeedUpdate(size_t* counter) = 0;

	// The grid, computed first if needed; an empty grid (0 by 0) while the
	// terrain is not loaded.
	virtual const Grid<u8>& GetTerritoryGrid() = 0;

	// The owner of the tile at world position (x, z) (positions off the map
	// take the nearest border tile); 0 while there is no grid.
	virtual i32 GetOwner(const CFixed& x, const CFixed& z) = 0;

	virtual bool IsConnected(const CFixed& x, const CFixed& z) = 0;

	DECLARE_INTERFACE_TYPE(TerritoryManager)
};

#endif
