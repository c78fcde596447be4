#ifndef INCLUDED_ICMPTERRAIN
#define INCLUDED_ICMPTERRAIN

// The terrain of the world as the simulation sees it: the game's heightmap,
// whose fixed-point heights are the synchronised ones and whose float
// heights serve drawing. Tiles are 4.0 x 4.0 world units; a map of N tiles a
// side has N + 1 vertices a side, vertex (i, j) at world (4 i, 4 j).
//
// Reloading the terrain tells the obstruction and range managers the new
// world bounds and posts MT_TerrainChanged for the changed vertex rectangle.
//
// Interface id IID_Terrain; its script class is "ICmpTerrain".

#include "lib/types.h"
#include "maths/Fixed.h"
#include "maths/FixedVector3D.h"
#include "simulation2/system/Interface.h"

class CTerrain;

class ICmpTerrain : public IComponent
{
public:
	// Whether the terrain has a heightmap.
	virtual bool IsLoaded() = 0;

	// The unit normal at the vertex nearest below (x, z), towards zero.
	virtual CFixedVector3D CalcNormal(const CFixed& x, const CFixed& z) = 0;

	// The synchronised ground height at (x, z); points off the map take the
	// height of the nearest edge point.
	virtual CFixed GetGroundLevel(const CFixed& x, const CFixed& z) = 0;

	// The terrain height at world position (x, z) for drawing, interpolated
	// within the tile's two triangles.
	virtual float GetExactGroundLevel(float x, float z) = 0;

	// Meaningful only once IsLoaded.
	virtual u16 GetTilesPerSide() = 0;
	virtual u16 GetVerticesPerSide() = 0;

	virtual CTerrain* GetCTerrain() = 0;

	// After the heightmap was loaded or resized.
	virtual void ReloadTerrain() = 0;

	// Announces a changed vertex rectangle with MT_TerrainChanged.
	virtual void MakeDirty(i32 i0, i32 j0, i32 i1, i32 j1) = 0;

	DECLARE_INTERFACE_TYPE(Terrain)
};

#endif
