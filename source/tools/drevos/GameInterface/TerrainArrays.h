#ifndef INCLUDED_DREVOS_TERRAINARRAYS
#define INCLUDED_DREVOS_TERRAINARRAYS

// The change records of the terrain commands, bound to the terrain of the
// editor world they were made in (EditorWorld.h). Every access reads that
// terrain's current heights or tiles and size, so a map resize never leaves a
// record pointing at replaced storage; cells outside the map read as 0 or no
// texture and are never written; once the world has been replaced nothing is
// read or written at all.

#include "tools/drevos/GameInterface/DeltaArray2D.h"

class CTerrain;
class CTerrainTextureEntry;

namespace DrevosMessage {

class TerrainArray : public DeltaArray2D<unsigned short>
{
public:
	TerrainArray();

	// Height of vertex (i, j) + delta, saturating at 0 and 65535.
	void RaiseVertex(long i, long j, int delta);
	// Moves vertex (i, j) by at most step toward target, never past it.
	void MoveVertexTowards(long i, long j, int target, int step);

	// The vertices per side of the bound terrain, 0 once it is gone.
	long GetVerticesPerSide() const;

protected:
	unsigned short getOld(long i, long j) override;
	void setNew(long i, long j, const unsigned short& value) override;

private:
	bool IsInside(long i, long j) const;
	unsigned int m_Generation;
};

struct TerrainTile
{
	CTerrainTextureEntry* texture = nullptr;
	long long priority = 0;
};

class TerrainTileArray : public DeltaArray2D<TerrainTile>
{
public:
	TerrainTileArray();

	// The tiles per side of the bound terrain, 0 once it is gone.
	long GetTilesPerSide() const;
	bool IsInside(long i, long j) const;

protected:
	TerrainTile getOld(long i, long j) override;
	void setNew(long i, long j, const TerrainTile& value) override;

private:
	unsigned int m_Generation;
};

}	// namespace DrevosMessage

#endif
