/*
 * Gives the terrain commands' change records access to the live height map and tiles. A record
 * notes the editor generation when it is made and passes it to each terrain look-up. A null
 * terrain counts as size 0, so the inside tests then fail for every cell and the accessors need no
 * separate check.
 */
#include "tools/drevos/GameInterface/TerrainArrays.h"

#include <algorithm>

#include "graphics/MiniPatch.h"
#include "graphics/Terrain.h"
#include "tools/drevos/GameInterface/EditorSession.h"

namespace DrevosMessage {

TerrainArray::TerrainArray() : m_Generation(GetEditorGeneration())
{
}

long TerrainArray::GetVerticesPerSide() const
{
	const CTerrain* terrain = GetEditorTerrain(m_Generation);
	return terrain ? (long)terrain->GetVerticesPerSide() : 0;
}

bool TerrainArray::IsInside(long i, long j) const
{
	const long vps = GetVerticesPerSide();
	return i >= 0 && j >= 0 && i < vps && j < vps;
}

unsigned short TerrainArray::getOld(long i, long j)
{
	if (!IsInside(i, j))
		return 0;
	const CTerrain* terrain = GetEditorTerrain(m_Generation);
	// Rows of j follow one another: with 5 vertices per side, vertex (2, 3) is entry 2 + 3 * 5 =
	// 17.
	return terrain->GetHeightMap()[i + j * terrain->GetVerticesPerSide()];
}

void TerrainArray::setNew(long i, long j, const unsigned short& value)
{
	if (!IsInside(i, j))
		return;
	const CTerrain* terrain = GetEditorTerrain(m_Generation);
	terrain->GetHeightMap()[i + j * terrain->GetVerticesPerSide()] = value;
}

void TerrainArray::RaiseVertex(long i, long j, int delta)
{
	if (!IsInside(i, j))
		return;
	// The sum is an int so that it can pass the 16-bit limits before the clamp: 65530 + 10 gives
	// 65535, not 4.
	const int h = std::min(std::max((int)get(i, j) + delta, 0), 65535);
	set(i, j, (unsigned short)h);
}

void TerrainArray::MoveVertexTowards(long i, long j, int target, int step)
{
	if (!IsInside(i, j))
		return;
	int h = get(i, j);
	// From 100 toward 103, a step of 2 gives 102 and a step of 5 stops at 103. A vertex already at
	// the target returns without a call to set.
	if (h < target)
		h = std::min(h + step, target);
	else if (h > target)
		h = std::max(h - step, target);
	else
		return;
	set(i, j, (unsigned short)std::min(std::max(h, 0), 65535));
}

void MarkTerrainCommandRange(bool bound, long long x0, long long z0, long long x1, long long z1, int flags)
{
	// An unbound record's range belongs to a terrain that is gone, so it must not mark the present
	// one.
	if (bound)
		MakeTerrainDirty(x0, z0, x1, z1, flags);
}

TerrainTileArray::TerrainTileArray() : m_Generation(GetEditorGeneration())
{
}

long TerrainTileArray::GetTilesPerSide() const
{
	const CTerrain* terrain = GetEditorTerrain(m_Generation);
	return terrain ? (long)terrain->GetTilesPerSide() : 0;
}

bool TerrainTileArray::IsInside(long i, long j) const
{
	const long tps = GetTilesPerSide();
	return i >= 0 && j >= 0 && i < tps && j < tps;
}

TerrainTile TerrainTileArray::getOld(long i, long j)
{
	TerrainTile tile;
	if (!IsInside(i, j))
		return tile;
	// IsInside passed, so the size was above 0 and the terrain is not null.
	const CMiniPatch* mp = GetEditorTerrain(m_Generation)->GetTile(i, j);
	tile.texture = mp->GetTextureEntry();
	tile.priority = mp->GetPriority();
	return tile;
}

void TerrainTileArray::setNew(long i, long j, const TerrainTile& value)
{
	if (!IsInside(i, j))
		return;
	CMiniPatch* mp = GetEditorTerrain(m_Generation)->GetTile(i, j);
	mp->Tex = value.texture;
	mp->Priority = (int)value.priority;
}

}	// namespace DrevosMessage
