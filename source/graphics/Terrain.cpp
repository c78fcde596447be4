/*
 * Stores a height grid with its patches and answers height, slope, normal and bounds queries from
 * them. Float queries at a world point go through TileAndFraction and LocateTriangle, which pick a
 * tile and one of its two triangles, while the fixed-point height blends the four corners in
 * integer steps. Initialize and Resize rebuild both arrays and then bind the patches to their
 * places. FlattenArea ends in MakeDirty and SetHeightMap marks the patches itself, so that bounds
 * and render data follow the new heights.
 */
#include "graphics/Terrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/TerrainProperties.h"
#include "graphics/TerrainTextureEntry.h"

namespace
{

template<typename T>
T Clamp(T v, T lo, T hi)
{
	return v < lo ? lo : (hi < v ? hi : v);
}

// trunc(v) (+ 1 when upper) as an index in [0, max]; NaN counts as 0. The
// clamp happens before the conversion, which is undefined beyond the integer
// range.
ssize_t ClampedIndex(float v, bool upper, ssize_t max)
{
	// Truncation goes toward zero: 2.25 gives 2, or 3 when upper, and -0.5 gives 0, or 1 when
	// upper.
	double t = std::trunc((double)v);
	if (upper)
		t += 1.0;
	// Written as a negated test so that NaN, which fails the comparison, lands here too.
	if (!(t > 0.0))
		return 0;
	if (t >= (double)max)
		return max;
	return (ssize_t)t;
}

}	// namespace

CTerrain::CTerrain() : m_MapSize(0), m_MapSizePatches(0), m_Patches(nullptr), m_Heightmap(nullptr)
{
}

CTerrain::~CTerrain()
{
	ReleaseData();
}

void CTerrain::ReleaseData()
{
	// Deleting null does nothing, so an empty terrain can pass through here. The sizes keep their
	// old values, and a caller that goes on using the terrain must set them anew.
	delete[] m_Heightmap;
	m_Heightmap = nullptr;
	delete[] m_Patches;
	m_Patches = nullptr;
}

bool CTerrain::Initialize(ssize_t patchesPerSide, const u16* heights)
{
	// The old heightmap is gone before heights is read, so heights must not point into it.
	ReleaseData();

	m_MapSizePatches = patchesPerSide;
	// Neighbouring patches share their border vertices, hence the single extra one: 2 patches give
	// 33 vertices per side and 1089 heights.
	m_MapSize = patchesPerSide * PATCH_SIZE + 1;

	m_Heightmap = new u16[m_MapSize * m_MapSize];
	m_Patches = new CPatch[m_MapSizePatches * m_MapSizePatches];

	if (heights)
		memcpy(m_Heightmap, heights, m_MapSize * m_MapSize * sizeof(u16));
	else
		memset(m_Heightmap, 0, m_MapSize * m_MapSize * sizeof(u16));

	InitialisePatches();
	return true;
}

void CTerrain::InitialisePatches()
{
	for (ssize_t j = 0; j < m_MapSizePatches; ++j)
		for (ssize_t i = 0; i < m_MapSizePatches; ++i)
			m_Patches[i + j * m_MapSizePatches].Initialize(this, i, j);
}

void CTerrain::Resize(ssize_t patchesPerSide)
{
	if (patchesPerSide == m_MapSizePatches)
		return;
	if (!m_Heightmap)
	{
		Initialize(patchesPerSide, nullptr);
		return;
	}

	const ssize_t newMapSize = patchesPerSide * PATCH_SIZE + 1;
	// Growing from 1 patch to 2 keeps 17 vertices of a row and fills the other 16 with the value
	// at index 16. Shrinking keeps newMapSize vertices and fills none.
	const ssize_t keep = std::min(m_MapSize, newMapSize);

	u16* newHeightmap = new u16[newMapSize * newMapSize];
	for (ssize_t j = 0; j < keep; ++j)
	{
		u16* row = newHeightmap + j * newMapSize;
		memcpy(row, m_Heightmap + j * m_MapSize, keep * sizeof(u16));
		std::fill(row + keep, row + newMapSize, row[keep - 1]);
	}
	// Row keep - 1 has already been widened, so copying it whole fills the outer corner as well.
	for (ssize_t j = keep; j < newMapSize; ++j)
		memcpy(newHeightmap + j * newMapSize, newHeightmap + (keep - 1) * newMapSize, newMapSize * sizeof(u16));

	// A new tile copies the old tile nearest to it; that repeats the old last
	// tile column and row outwards and leaves every kept tile in place.
	CPatch* newPatches = new CPatch[patchesPerSide * patchesPerSide];
	// With one old patch this is 15, so new tile 20 reads old tile 15.
	const ssize_t oldLastTile = m_MapSizePatches * PATCH_SIZE - 1;
	for (ssize_t tj = 0; tj < patchesPerSide * PATCH_SIZE; ++tj)
	{
		for (ssize_t ti = 0; ti < patchesPerSide * PATCH_SIZE; ++ti)
		{
			const ssize_t si = std::min(ti, oldLastTile), sj = std::min(tj, oldLastTile);
			const CMiniPatch& src = m_Patches[si / PATCH_SIZE + (sj / PATCH_SIZE) * m_MapSizePatches]
				.m_MiniPatches[sj % PATCH_SIZE][si % PATCH_SIZE];
			newPatches[ti / PATCH_SIZE + (tj / PATCH_SIZE) * patchesPerSide]
				.m_MiniPatches[tj % PATCH_SIZE][ti % PATCH_SIZE] = src;
		}
	}

	// The old arrays are freed only after both copies have read them. The sizes must be set before
	// InitialisePatches, which loops over them to bind the new patches.
	ReleaseData();
	m_Heightmap = newHeightmap;
	m_Patches = newPatches;
	m_MapSize = newMapSize;
	m_MapSizePatches = patchesPerSide;
	InitialisePatches();
}

void CTerrain::SetHeightMap(const u16* heights)
{
	// memcpy needs separate buffers, so heights must not be this terrain's own heightmap.
	memcpy(m_Heightmap, heights, m_MapSize * m_MapSize * sizeof(u16));
	for (ssize_t i = 0; i < m_MapSizePatches * m_MapSizePatches; ++i)
	{
		CPatch& patch = m_Patches[i];
		// Bounds are just invalidated here, whereas MakeDirty recalculates them on the spot.
		patch.InvalidateBounds();
		if (patch.GetRenderData())
			patch.GetRenderData()->m_UpdateFlags |= DIRTY_VERTICES;
	}
}

CPatch* CTerrain::GetPatch(ssize_t pi, ssize_t pj) const
{
	if (pi < 0 || pi >= m_MapSizePatches || pj < 0 || pj >= m_MapSizePatches)
		return nullptr;
	return &m_Patches[pi + pj * m_MapSizePatches];
}

CMiniPatch* CTerrain::GetTile(ssize_t i, ssize_t j) const
{
	if (i < 0 || i >= m_MapSize - 1 || j < 0 || j >= m_MapSize - 1)
		return nullptr;
	// There are exactly 16 times as many tiles as patches per side, so the check above also
	// guarantees a non-null patch.
	CPatch* patch = GetPatch(i / PATCH_SIZE, j / PATCH_SIZE);
	// The row comes first: tile (18, 5) is [5][2] in patch (1, 0).
	return &patch->m_MiniPatches[j % PATCH_SIZE][i % PATCH_SIZE];
}

u16 CTerrain::ClampedHeight(ssize_t i, ssize_t j) const
{
	i = Clamp<ssize_t>(i, 0, m_MapSize - 1);
	j = Clamp<ssize_t>(j, 0, m_MapSize - 1);
	return m_Heightmap[i + j * m_MapSize];
}

void CTerrain::TileHeights(ssize_t i, ssize_t j, u16& h00, u16& h01, u16& h10, u16& h11) const
{
	// The next column and row are read too, so the largest valid index on either axis is m_MapSize
	// - 2.
	const u16* row = m_Heightmap + i + j * m_MapSize;
	h00 = row[0];
	h10 = row[1];
	h01 = row[m_MapSize];
	h11 = row[m_MapSize + 1];
}

void CTerrain::CalcPosition(ssize_t i, ssize_t j, CVector3D& pos) const
{
	pos.X = (float)(i * TERRAIN_TILE_SIZE);
	pos.Y = (float)ClampedHeight(i, j) * HEIGHT_SCALE;
	pos.Z = (float)(j * TERRAIN_TILE_SIZE);
}

void CTerrain::CalcPositionFixed(ssize_t i, ssize_t j, CFixedVector3D& pos) const
{
	pos.X = CFixed::FromInt((int)(i * TERRAIN_TILE_SIZE));
	pos.Y = GetVertexGroundLevelFixed(i, j);
	pos.Z = CFixed::FromInt((int)(j * TERRAIN_TILE_SIZE));
}

float CTerrain::GetVertexGroundLevel(ssize_t i, ssize_t j) const
{
	return (float)ClampedHeight(i, j) * HEIGHT_SCALE;
}

CFixed CTerrain::GetVertexGroundLevelFixed(ssize_t i, ssize_t j) const
{
	// Heights 732 and 733 both become 366 / 366 = 1 world unit.
	return CFixed::FromInt(ClampedHeight(i, j) / 2) / (HEIGHT_UNITS_PER_WORLD_UNIT / 2);
}

void CTerrain::TileAndFraction(float c, ssize_t& tile, float& frac) const
{
	const float q = c * 0.25f;
	// With 17 vertices the last tile is 15. A coordinate of 10 gives tile 2 and fraction 0.5; 64,
	// the far edge, gives tile 15 and fraction 1.
	const ssize_t maxTile = m_MapSize - 2;
	// Compared as floats first: floor of NaN or of a huge value has no
	// integer to convert to.
	if (!(q > 0.f))
		tile = 0;
	else if (q >= (float)maxTile)
		tile = maxTile;
	else
		tile = (ssize_t)std::floor(q);
	frac = q - (float)tile;
	// NaN and negative offsets take the first branch, while positive infinity ends at 1.
	if (!(frac > 0.f))
		frac = 0.f;
	else if (frac > 1.f)
		frac = 1.f;
}

int CTerrain::LocateTriangle(float x, float z, float& xf, float& zf, float& h00, float& h01, float& h10, float& h11) const
{
	ssize_t xi, zi;
	TileAndFraction(x, xi, xf);
	TileAndFraction(z, zi, zf);

	u16 r00, r01, r10, r11;
	TileHeights(xi, zi, r00, r01, r10, r11);
	h00 = r00;
	h01 = r01;
	h10 = r10;
	h11 = r11;

	// A true result splits the tile along xf + zf = 1, through h10 and h01; false splits it along
	// xf = zf, through h00 and h11. Points on the line go to the first triangle named, and both
	// triangles give the same height there.
	if (GetTriangulationDir(xi, zi))
		return xf + zf <= 1.f ? TRI_WITHOUT_H11 : TRI_WITHOUT_H00;
	return xf <= zf ? TRI_WITHOUT_H10 : TRI_WITHOUT_H01;
}

float CTerrain::GetExactGroundLevel(float x, float z) const
{
	float xf, zf, h00, h01, h10, h11;
	float y;
	// Each formula starts at one corner and adds the rises along two edges of the triangle. With
	// h00 = 0 and the other corners at 100, the point xf = 0.25, zf = 0.5 lies in the first case
	// and gets 25 + 50 = 75 raw units.
	switch (LocateTriangle(x, z, xf, zf, h00, h01, h10, h11))
	{
	case TRI_WITHOUT_H11:
		y = h00 + (h10 - h00) * xf + (h01 - h00) * zf;
		break;
	case TRI_WITHOUT_H00:
		// Measured back from h11, so the weights are distances from the far edges: xf = 0, zf = 1
		// yields h01.
		y = h11 + (h01 - h11) * (1.f - xf) + (h10 - h11) * (1.f - zf);
		break;
	case TRI_WITHOUT_H10:
		y = h00 + (h11 - h01) * xf + (h01 - h00) * zf;
		break;
	default:
		y = h00 + (h10 - h00) * xf + (h11 - h10) * zf;
		break;
	}
	return y * HEIGHT_SCALE;
}

CFixed CTerrain::GetExactGroundLevelFixed(CFixed x, CFixed z) const
{
	const ssize_t maxTile = m_MapSize - 2;
	const CFixed xq = x / TERRAIN_TILE_SIZE;
	const CFixed zq = z / TERRAIN_TILE_SIZE;
	const ssize_t xi = Clamp<ssize_t>(xq.ToIntTowardZero(), 0, maxTile);
	const ssize_t zi = Clamp<ssize_t>(zq.ToIntTowardZero(), 0, maxTile);
	// In 64 bits: far outside the map the difference leaves 32 bits before
	// it is clamped.
	const i64 xf = Clamp<i64>((i64)xq.GetInternalValue() - (i64)xi * 65536, 0, 65536);
	const i64 zf = Clamp<i64>((i64)zq.GetInternalValue() - (i64)zi * 65536, 0, 65536);

	// Halved weights: with u16 heights both sums below stay inside 32 bits.
	const u32 xf0 = (u32)(xf / 2);
	// When xf is odd both halves round down and the weights sum to 32767 instead of 32768; that
	// loss is part of the result.
	const u32 xf1 = (u32)((65536 - xf) / 2);

	u16 r00, r01, r10, r11;
	TileHeights(xi, zi, r00, r01, r10, r11);
	const u32 h00 = r00, h01 = r01, h10 = r10, h11 = r11;

	// The x blend comes first: top is the tile's edge at the larger z, bottom the one at the
	// smaller z.
	const u32 top = xf1 * h01 + xf0 * h11;
	const u32 bottom = xf1 * h00 + xf0 * h10;
	// Halved weights leave y at 32768 per raw unit, and dividing by 366 turns that into 16.16
	// world units: a flat tile at 732 gives 23986176 / 366 = 65536, which is 1.0. Each product is
	// shifted separately, so merging the shifts could change the lowest bits.
	const i64 y = (((i64)bottom * (65536 - zf)) >> 16) + (((i64)top * zf) >> 16);
	return CFixed::FromInternalValue((i32)(y / (HEIGHT_UNITS_PER_WORLD_UNIT / 2)));
}

CFixed CTerrain::GetSlopeFixed(ssize_t i, ssize_t j) const
{
	i = Clamp<ssize_t>(i, 0, m_MapSize - 2);
	j = Clamp<ssize_t>(j, 0, m_MapSize - 2);
	u16 h00, h01, h10, h11;
	TileHeights(i, j, h00, h01, h10, h11);
	const u16 delta = (u16)(std::max({ h00, h01, h10, h11 }) - std::min({ h00, h01, h10, h11 }));
	// The integer division drops the remainder: a spread of 3 counts as 0, while 2928 gives 732 /
	// 732 = 1.
	return CFixed::FromInt(delta / 4) / HEIGHT_UNITS_PER_WORLD_UNIT;
}

bool CTerrain::GetTriangulationDir(ssize_t i, ssize_t j) const
{
	i = Clamp<ssize_t>(i, 0, m_MapSize - 2);
	j = Clamp<ssize_t>(j, 0, m_MapSize - 2);
	u16 h00, h01, h10, h11;
	TileHeights(i, j, h00, h01, h10, h11);
	// The operands promote to int, so sums up to 131070 do not wrap.
	return h00 + h11 < h01 + h10;
}

namespace
{

// The sum of the cross products of neighbouring edges around vertex (i, j),
// each edge toward a neighbour inside the map and normalised; the edges to
// missing neighbours stay zero and drop out. Shared by the float and the
// fixed-point normal, whose operations on Vec are their own.
template<typename Vec, typename PositionFunc>
Vec SumOfEdgeCrosses(ssize_t i, ssize_t j, ssize_t mapSize, PositionFunc position)
{
	Vec base, left, right, up, down;
	position(i, j, base);
	const auto edge = [&](bool exists, ssize_t ni, ssize_t nj, Vec& out) {
		if (!exists)
			return;
		position(ni, nj, out);
		out -= base;
		out.Normalize();
	};
	edge(i > 0, i - 1, j, left);
	edge(i < mapSize - 1, i + 1, j, right);
	edge(j > 0, i, j - 1, down);
	edge(j < mapSize - 1, i, j + 1, up);
	// The operand order makes each product point up: on flat ground down (0, 0, -1) crossed with
	// left (-1, 0, 0) is (0, 1, 0). An inner vertex adds four such products, a corner vertex gets
	// one.
	return down.Cross(left) + left.Cross(up) + up.Cross(right) + right.Cross(down);
}

}	// namespace

void CTerrain::CalcNormal(ssize_t i, ssize_t j, CVector3D& normal) const
{
	normal = SumOfEdgeCrosses<CVector3D>(i, j, m_MapSize,
		[this](ssize_t pi, ssize_t pj, CVector3D& pos) { CalcPosition(pi, pj, pos); });
	// Dividing by a length near zero would magnify rounding noise, so such a sum is left as it is.
	if (normal.Length() > 1e-5f)
		normal.Normalize();
}

void CTerrain::CalcNormalFixed(ssize_t i, ssize_t j, CFixedVector3D& normal) const
{
	normal = SumOfEdgeCrosses<CFixedVector3D>(i, j, m_MapSize,
		[this](ssize_t pi, ssize_t pj, CFixedVector3D& pos) { CalcPositionFixed(pi, pj, pos); });
	normal.Normalize();
}

CVector3D CTerrain::CalcExactNormal(float x, float z) const
{
	float xf, zf, h00, h01, h10, h11;
	const int triangle = LocateTriangle(x, z, xf, zf, h00, h01, h10, h11);
	// LocateTriangle returns raw heights, but dx and dz must share world units with the tile size
	// used below.
	h00 *= HEIGHT_SCALE;
	h01 *= HEIGHT_SCALE;
	h10 *= HEIGHT_SCALE;
	h11 *= HEIGHT_SCALE;

	// The rises of the triangle's edges along x and along z.
	float dx, dz;
	// The differences are taken along the triangle's own edges, the same ones GetExactGroundLevel
	// uses for its plane.
	switch (triangle)
	{
	case TRI_WITHOUT_H11:
		dx = h10 - h00;
		dz = h01 - h00;
		break;
	case TRI_WITHOUT_H00:
		dx = h11 - h01;
		dz = h11 - h10;
		break;
	case TRI_WITHOUT_H10:
		dx = h11 - h01;
		dz = h01 - h00;
		break;
	default:
		dx = h10 - h00;
		dz = h11 - h10;
		break;
	}

	const CVector3D xvec((float)TERRAIN_TILE_SIZE, dx, 0.f);
	const CVector3D zvec(0.f, dz, (float)TERRAIN_TILE_SIZE);
	// This order gives (-4 dx, 16, -4 dz), so y is positive on any slope and the length is never
	// zero. A rise of dx = 4 with dz = 0 gives (-16, 16, 0), a tilt of 45 degrees.
	CVector3D normal = zvec.Cross(xvec);
	normal.Normalize();
	return normal;
}

CBound CTerrain::GetVertexesBound(ssize_t i0, ssize_t j0, ssize_t i1, ssize_t j1) const
{
	i0 = Clamp<ssize_t>(i0, 0, m_MapSize - 1);
	j0 = Clamp<ssize_t>(j0, 0, m_MapSize - 1);
	i1 = Clamp<ssize_t>(i1, 0, m_MapSize - 1);
	j1 = Clamp<ssize_t>(j1, 0, m_MapSize - 1);

	// Starting from the opposite extremes lets the first height replace both. Callers must pass i0
	// <= i1 and j0 <= j1, since a reversed range reads no height.
	u16 lo = 65535, hi = 0;
	for (ssize_t j = j0; j <= j1; ++j)
	{
		for (ssize_t i = i0; i <= i1; ++i)
		{
			const u16 h = m_Heightmap[i + j * m_MapSize];
			lo = std::min(lo, h);
			hi = std::max(hi, h);
		}
	}

	return CBound(
		CVector3D((float)(i0 * TERRAIN_TILE_SIZE), lo * HEIGHT_SCALE, (float)(j0 * TERRAIN_TILE_SIZE)),
		CVector3D((float)(i1 * TERRAIN_TILE_SIZE), hi * HEIGHT_SCALE, (float)(j1 * TERRAIN_TILE_SIZE)));
}

CStr8 CTerrain::GetMovementClass(ssize_t i, ssize_t j) const
{
	const CMiniPatch* tile = GetTile(i, j);
	if (tile && tile->GetTextureEntry())
		return tile->GetTextureEntry()->GetProperties()->GetMovementClass();
	return "default";
}

void CTerrain::MakeDirty(ssize_t i0, ssize_t j0, ssize_t i1, ssize_t j1, int flags)
{
	// A vertex on a patch border belongs to the patches on both sides, and
	// i / 16 names only the upper one: the range starts one patch lower. Its
	// upper end is exclusive.
	const ssize_t pi0 = Clamp<ssize_t>(i0 / PATCH_SIZE - 1, 0, m_MapSizePatches);
	// Vertex 16 alone gives the range 0 to 2, marking patches 0 and 1; vertex 15 gives 0 to 1,
	// marking patch 0.
	const ssize_t pj0 = Clamp<ssize_t>(j0 / PATCH_SIZE - 1, 0, m_MapSizePatches);
	const ssize_t pi1 = Clamp<ssize_t>(i1 / PATCH_SIZE + 1, 0, m_MapSizePatches);
	const ssize_t pj1 = Clamp<ssize_t>(j1 / PATCH_SIZE + 1, 0, m_MapSizePatches);

	for (ssize_t pj = pj0; pj < pj1; ++pj)
	{
		for (ssize_t pi = pi0; pi < pi1; ++pi)
		{
			CPatch& patch = m_Patches[pi + pj * m_MapSizePatches];
			// Done whether or not the patch has render data, so its bounds follow the heights
			// either way.
			if (flags & DIRTY_VERTICES)
				patch.CalcBounds();
			if (patch.GetRenderData())
				patch.GetRenderData()->m_UpdateFlags |= flags;
		}
	}
}

void CTerrain::MakeDirty(int flags)
{
	for (ssize_t i = 0; i < m_MapSizePatches * m_MapSizePatches; ++i)
	{
		CPatch& patch = m_Patches[i];
		if (flags & DIRTY_VERTICES)
			patch.CalcBounds();
		if (patch.GetRenderData())
			patch.GetRenderData()->m_UpdateFlags |= flags;
	}
}

void CTerrain::FlattenArea(float x0, float x1, float z0, float z1)
{
	const ssize_t max = m_MapSize - 1;
	// A span from 5 to 9 gives quotients 1.25 and 2.25, so vertices 1 to 3 are levelled, world 4
	// to 12. An upper end exactly on a vertex still takes in the next one, up to the map's edge.
	const ssize_t i0 = ClampedIndex(x0 / TERRAIN_TILE_SIZE, false, max);
	const ssize_t i1 = ClampedIndex(x1 / TERRAIN_TILE_SIZE, true, max);
	const ssize_t j0 = ClampedIndex(z0 / TERRAIN_TILE_SIZE, false, max);
	const ssize_t j1 = ClampedIndex(z1 / TERRAIN_TILE_SIZE, true, max);

	double sum = 0.0;
	ssize_t count = 0;
	for (ssize_t j = j0; j <= j1; ++j)
	{
		for (ssize_t i = i0; i <= i1; ++i)
		{
			sum += m_Heightmap[i + j * m_MapSize];
			++count;
		}
	}
	// An end far enough below its start leaves the range empty; returning here avoids dividing by
	// zero.
	if (count == 0)
		return;
	// The mean is complete before the first write, so levelled vertices do not feed back into it.
	// Heights 100 and 101 average 100.5 and become 100.
	const u16 mean = (u16)(sum / count);
	for (ssize_t j = j0; j <= j1; ++j)
		for (ssize_t i = i0; i <= i1; ++i)
			m_Heightmap[i + j * m_MapSize] = mean;

	MakeDirty(i0, j0, i1, j1, DIRTY_VERTICES);
}
