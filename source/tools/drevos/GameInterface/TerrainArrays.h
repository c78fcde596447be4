#ifndef INCLUDED_DREVOS_TERRAINARRAYS
#define INCLUDED_DREVOS_TERRAINARRAYS

// The change records of the terrain commands, bound to the terrain of the
// game they were made in (the generations of EditorSession.h). Every access reads that
// terrain's current heights or tiles and size, so a map resize never leaves a
// record pointing at replaced storage; cells outside the map read as 0 or no
// texture and are never written; once the game has been replaced nothing is
// read or written at all.

#include <algorithm>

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
	bool IsBound() const { return GetVerticesPerSide() != 0; }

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
	bool IsBound() const { return GetTilesPerSide() != 0; }
	bool IsInside(long i, long j) const;

protected:
	TerrainTile getOld(long i, long j) override;
	void setNew(long i, long j, const TerrainTile& value) override;

private:
	unsigned int m_Generation;
};

// What every terrain command keeps: its change record and the range it lies
// in (starts inclusive, ends exclusive), which undo, redo and merging mark for
// the renderer (with dirtyFlags) and the simulation.
template<typename Array, int dirtyFlags>
class TerrainCommandState
{
protected:
	void MarkRange();

	void UndoDeltas()
	{
		m_Deltas.Undo();
		MarkRange();
	}

	void RedoDeltas()
	{
		m_Deltas.Redo();
		MarkRange();
	}

	// Folds this later command into previous: one undo then goes back to
	// before both.
	void MergeInto(TerrainCommandState& previous) const
	{
		previous.m_Deltas.OverlayWith(m_Deltas);
		previous.m_DirtyX0 = std::min(previous.m_DirtyX0, m_DirtyX0);
		previous.m_DirtyZ0 = std::min(previous.m_DirtyZ0, m_DirtyZ0);
		previous.m_DirtyX1 = std::max(previous.m_DirtyX1, m_DirtyX1);
		previous.m_DirtyZ1 = std::max(previous.m_DirtyZ1, m_DirtyZ1);
	}

	Array m_Deltas;
	long long m_DirtyX0 = 0, m_DirtyZ0 = 0, m_DirtyX1 = 0, m_DirtyZ1 = 0;
};

// Only while the command's world stands.
void MarkTerrainCommandRange(bool bound, long long x0, long long z0, long long x1, long long z1, int flags);

template<typename Array, int dirtyFlags>
void TerrainCommandState<Array, dirtyFlags>::MarkRange()
{
	MarkTerrainCommandRange(m_Deltas.IsBound(), m_DirtyX0, m_DirtyZ0, m_DirtyX1, m_DirtyZ1, dirtyFlags);
}

}	// namespace DrevosMessage

#endif
