/*
 * Checks terrain queries and edits against tables of expected numbers, on small maps filled from
 * height functions. Init turns such a function into a height map, and the tests then ask for
 * ground levels, normals, slopes, bounds or patches. Heights are u16 values with 732 to a world
 * unit, and vertices stand 4 units apart. Float and fixed-point queries are checked separately
 * because they interpolate and round differently. The later tests change the map and check what
 * follows: resized contents, patch bounds and the update flags on render data.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "graphics/Patch.h"
#include "graphics/Terrain.h"
#include "graphics/TerrainProperties.h"
#include "graphics/TerrainTextureEntry.h"

namespace
{

typedef std::function<u16(ssize_t i, ssize_t j)> HeightFunc;

// One-patch maps (17 x 17 vertices) used by the query tables.
u16 Flat(ssize_t, ssize_t) { return 1000; }
// Climbs by 100 per column, from 0 to 1600 at column 16.
u16 Ramp(ssize_t i, ssize_t) { return (u16)(100 * i); }
// A single vertex 10 units high (7320 / 732) at world position (32, 32).
u16 Peak(ssize_t i, ssize_t j) { return i == 8 && j == 8 ? 7320 : 0; }
u16 HighCorner(ssize_t i, ssize_t j) { return i == 16 && j == 16 ? 65535 : 0; }

// Fills the map row by row, with vertex (i, j) at index i + j * n. A side has one vertex more than
// it has tiles, so one patch of 16 tiles needs 17.
void Init(CTerrain& terrain, ssize_t patches, const HeightFunc& height)
{
	const ssize_t n = patches * PATCH_SIZE + 1;
	std::vector<u16> heights(n * n);
	for (ssize_t j = 0; j < n; ++j)
		for (ssize_t i = 0; i < n; ++i)
			heights[i + j * n] = height(i, j);
	terrain.Initialize(patches, heights.data());
}

// Any name other than the first three gives HighCorner, which the tables call "corner". A misspelt
// fixture name would therefore not fail here but use that map.
HeightFunc Fixture(const std::string& name)
{
	if (name == "flat")
		return Flat;
	if (name == "ramp")
		return Ramp;
	if (name == "peak")
		return Peak;
	return HighCorner;
}

// Adds nothing to CRenderData. It gives patches an object whose m_UpdateFlags the tests can read.
class CountingRenderData : public CRenderData
{
};

}	// namespace

// Expected values worked out independently from the stated arithmetic: the
// fixed-point column is bilinear over the tile, the float one follows the
// tile's triangles, so they part where the ground is not planar.
TEST(Terrain, GroundLevelTable)
{
	struct Case
	{
		const char* fixture;
		const char* where;
		float x, z;
		float height;
		i32 xRaw, zRaw;	// the same point as raw fixed-point values
		i32 heightRaw;
	};
	// The peak's tile centre shows the difference: the float query runs along the diagonal from 10
	// to 0 and gives 5, while bilinear weighting takes a quarter of 10, which is 2.5 or 163840
	// raw. At (33, 35) the fractions are 0.25 and 0.75, giving 10 * 0.25 = 2.5 in float and 10 *
	// 0.75 * 0.25 = 1.875 in fixed point. Points off the map take the height of the nearest edge.
	const Case cases[] = {
		{ "flat", "vertex", 32, 32, 1.366120f, 32 << 16, 32 << 16, 89530 },
		{ "flat", "off map", 1e6f, -1e6f, 1.366120f, INT_MAX, INT_MIN, 89530 },
		{ "ramp", "vertex", 32, 32, 1.092896f, 32 << 16, 32 << 16, 71624 },
		{ "ramp", "tile centre", 34, 34, 1.161202f, 34 << 16, 34 << 16, 76100 },
		{ "ramp", "negative x", -10, 30, 0.f, -(10 << 16), 30 << 16, 0 },
		{ "ramp", "x = 4(n-1)", 64, 30, 2.185792f, 64 << 16, 30 << 16, 143248 },
		{ "ramp", "off map", 1e6f, -1e6f, 2.185792f, INT_MAX, INT_MIN, 143248 },
		{ "ramp", "inside a tile", 33, 35, 1.127049f, 33 << 16, 35 << 16, 73862 },
		{ "peak", "vertex", 32, 32, 10.f, 32 << 16, 32 << 16, 655360 },
		{ "peak", "tile centre", 34, 34, 5.f, 34 << 16, 34 << 16, 163840 },
		{ "peak", "inside a tile", 33, 35, 2.5f, 33 << 16, 35 << 16, 122880 },
		{ "peak", "negative x", -10, 32, 0.f, -(10 << 16), 32 << 16, 0 },
		// Bilinear on the tile's top corner: the halved weights keep all bits
		// of 65535, unlike the vertex query, which halves the height.
		{ "corner", "x = 4(n-1)", 64, 64, 89.528689f, 64 << 16, 64 << 16, 5867352 },
		{ "corner", "near the corner", 63, 63, 67.146516f, 63 << 16, 63 << 16, 3300385 },
		{ "corner", "negative x", -10, 64, 0.f, -(10 << 16), 64 << 16, 0 },
	};
	for (const Case& c : cases)
	{
		CTerrain terrain;
		Init(terrain, 1, Fixture(c.fixture));
		EXPECT_NEAR(c.height, terrain.GetExactGroundLevel(c.x, c.z), 2e-5f) << c.fixture << ", " << c.where;
		// Fixed-point results are compared exactly, since one differing bit is a change in
		// behaviour; the float query gets a tolerance.
		EXPECT_EQ(c.heightRaw, terrain.GetExactGroundLevelFixed(CFixed::FromInternalValue(c.xRaw), CFixed::FromInternalValue(c.zRaw)).GetInternalValue())
			<< c.fixture << ", " << c.where;
	}
}

TEST(Terrain, VertexLevelsHalveTheHeight)
{
	CTerrain terrain;
	// Halved with truncation, 65535, 1 and 3 become 32767, 0 and 1. The last gives 65536 / 366 =
	// 179 raw.
	Init(terrain, 1, [](ssize_t i, ssize_t) { return i == 0 ? 65535 : (i == 1 ? 1 : 3); });

	// 32767 / 366 in fixed point, and 1 / 2 rounds down to 0.
	EXPECT_EQ(5867262, terrain.GetVertexGroundLevelFixed(0, 5).GetInternalValue());
	EXPECT_EQ(0, terrain.GetVertexGroundLevelFixed(1, 5).GetInternalValue());
	EXPECT_EQ(179, terrain.GetVertexGroundLevelFixed(2, 5).GetInternalValue());
	CFixedVector3D pos;
	terrain.CalcPositionFixed(0, 5, pos);
	EXPECT_EQ(CFixedVector3D(CFixed(), CFixed::FromInternalValue(5867262), CFixed::FromInt(20)), pos);

	// Clamped heights, unclamped x and z.
	terrain.CalcPositionFixed(-3, 40, pos);
	// The position keeps the vertex numbers as given, -3 * 4 = -12 and 40 * 4 = 160, while the
	// height comes from the nearest vertex on the map, (0, 16).
	EXPECT_EQ(CFixedVector3D(CFixed::FromInt(-12), CFixed::FromInternalValue(5867262), CFixed::FromInt(160)), pos);
	CVector3D fpos;
	terrain.CalcPosition(-3, 40, fpos);
	EXPECT_EQ(-12.f, fpos.X);
	EXPECT_FLOAT_EQ(65535 * HEIGHT_SCALE, fpos.Y);
	EXPECT_EQ(160.f, fpos.Z);
	EXPECT_FLOAT_EQ(65535 * HEIGHT_SCALE, terrain.GetVertexGroundLevel(-100, 100));
}

TEST(Terrain, NormalTable)
{
	struct Case
	{
		const char* fixture;
		ssize_t i, j;
		CVector3D normal;
		i32 raw[3];
	};
	// On the ramp the ground rises 100 / 732 = 0.1366 over 4 units, a slope of 0.03415, and
	// normalising (-0.03415, 1, 0) gives the values listed. The ramp's entry at (16, 0) expects
	// the same normal on the map's corner, so neighbours that do not exist must not tilt it.
	const Case cases[] = {
		{ "flat", 8, 8, CVector3D(0, 1, 0), { 0, 65536, 0 } },
		{ "flat", 0, 0, CVector3D(0, 1, 0), { 0, 65536, 0 } },
		{ "ramp", 8, 8, CVector3D(-0.034133f, 0.999417f, 0), { -2236, 65498, 0 } },
		{ "ramp", 16, 0, CVector3D(-0.034133f, 0.999417f, 0), { -2236, 65498, 0 } },
		// The truncating divisions of fixed-point normalisation leave a
		// symmetric peak a little off the vertical.
		{ "peak", 8, 8, CVector3D(0, 1, 0), { -3, 65536, -3 } },
		{ "peak", 7, 8, CVector3D(-0.560629f, 0.828067f, 0), { -36741, 54268, 0 } },
		{ "corner", 16, 16, CVector3D(-0.706754f, 0.031577f, -0.706754f), { -46326, 2060, -46326 } },
		{ "corner", 15, 16, CVector3D(-0.691146f, 0.722715f, 0), { -45294, 47364, 0 } },
	};
	for (const Case& c : cases)
	{
		CTerrain terrain;
		Init(terrain, 1, Fixture(c.fixture));
		CVector3D normal;
		terrain.CalcNormal(c.i, c.j, normal);
		EXPECT_NEAR(c.normal.X, normal.X, 1e-5f) << c.fixture << " " << c.i << "," << c.j;
		EXPECT_NEAR(c.normal.Y, normal.Y, 1e-5f) << c.fixture << " " << c.i << "," << c.j;
		EXPECT_NEAR(c.normal.Z, normal.Z, 1e-5f) << c.fixture << " " << c.i << "," << c.j;
		CFixedVector3D fixed;
		terrain.CalcNormalFixed(c.i, c.j, fixed);
		EXPECT_EQ(c.raw[0], fixed.X.GetInternalValue()) << c.fixture << " " << c.i << "," << c.j;
		EXPECT_EQ(c.raw[1], fixed.Y.GetInternalValue()) << c.fixture << " " << c.i << "," << c.j;
		EXPECT_EQ(c.raw[2], fixed.Z.GetInternalValue()) << c.fixture << " " << c.i << "," << c.j;
	}
}

TEST(Terrain, TriangulationTieRuleAndExactNormals)
{
	// Tile (0, 0) is split along (0, 0)-(1, 1) only when those two heights
	// sum to strictly less than the other two.
	struct Case
	{
		const char* name;
		u16 h00, h10, h01, h11;
		float x, z;
		bool dir;
		CVector3D normal;	// of the triangle chosen at (x, z)
	};
	// The height difference of 100 in world units. Over a tile 4 units wide, a rise of s along x
	// gives a normal in the direction (-s, 4, 0).
	const float s = 100 * HEIGHT_SCALE;
	const CVector3D low = CVector3D(-s, 4, -s).Normalized();
	const CVector3D high = CVector3D(s, 4, s).Normalized();
	// Heights 0, 100, 100, 0 have diagonal sums 0 and 200, so the direction is true and the
	// triangles meet where xf + zf = 1. In the tie both sums are 200, which is not strictly less,
	// so the direction is false and they meet where xf = zf.
	const Case cases[] = {
		{ "equal corners", 50, 50, 50, 50, 1, 1, false, CVector3D(0, 1, 0) },
		// On the diagonal xf + zf = 1 the triangle without h11 is taken.
		{ "first diagonal, on it", 0, 100, 100, 0, 1, 3, true, low },
		{ "first diagonal, beyond it", 0, 100, 100, 0, 3, 3, true, high },
		// With the other diagonal, xf = zf takes the triangle without h10.
		{ "other diagonal, on it", 100, 0, 0, 100, 2, 2, false, CVector3D(-s, 4, s).Normalized() },
		{ "other diagonal, below it", 100, 0, 0, 100, 3, 1, false, CVector3D(s, 4, -s).Normalized() },
		{ "tie", 100, 200, 0, 100, 1, 1, false, CVector3D(-s, 4, s).Normalized() },
	};
	for (const Case& c : cases)
	{
		CTerrain terrain;
		// Only the four corners of tile (0, 0) carry the case's heights; the rest of the map is 0.
		Init(terrain, 1, [&c](ssize_t i, ssize_t j) -> u16 {
			if (i > 1 || j > 1)
				return 0;
			return i == 0 ? (j == 0 ? c.h00 : c.h01) : (j == 0 ? c.h10 : c.h11);
		});
		EXPECT_EQ(c.dir, terrain.GetTriangulationDir(0, 0)) << c.name;
		const CVector3D n = terrain.CalcExactNormal(c.x, c.z);
		EXPECT_NEAR(c.normal.X, n.X, 1e-5f) << c.name;
		EXPECT_NEAR(c.normal.Y, n.Y, 1e-5f) << c.name;
		EXPECT_NEAR(c.normal.Z, n.Z, 1e-5f) << c.name;
	}
}

// The slope is the largest height difference among a tile's corners over the tile's width, in
// fixed point.
TEST(Terrain, SlopeOfATile)
{
	CTerrain terrain;
	Init(terrain, 1, [](ssize_t i, ssize_t j) -> u16 {
		if (j > 1)
			return 0;
		if (i <= 1)
			return 500;	// tile (0, 0): flat
		if (i == 2)
			return j == 0 ? 500 : 507;	// tile (1, 0): delta 7
		return j == 0 ? 0 : 2928;	// tiles from (2, 0): delta 4 * 732
	});
	EXPECT_EQ(0, terrain.GetSlopeFixed(0, 0).GetInternalValue());
	// Integer division comes first: 7 / 4 is 1, and 65536 / 732 is 89 raw. Dividing later would
	// give 156.
	EXPECT_EQ(65536 / 732, terrain.GetSlopeFixed(1, 0).GetInternalValue());
	EXPECT_EQ(65536, terrain.GetSlopeFixed(3, 0).GetInternalValue());
	// Clamped onto tile (15, 0).
	EXPECT_EQ(65536, terrain.GetSlopeFixed(1000, -1000).GetInternalValue());
}

// Coordinates must be limited to the map before they become integers, because converting NaN or a
// float beyond the integer range is undefined in C++.
TEST(Terrain, NonFiniteAndDistantPointsStayOnTheMap)
{
	CTerrain terrain;
	// With j at most 16, each vertex has a height of its own, so a matching height identifies the
	// vertex that was used.
	Init(terrain, 1, [](ssize_t i, ssize_t j) { return (u16)(1000 * i + j); });
	const float inf = std::numeric_limits<float>::infinity();
	const float nan = std::numeric_limits<float>::quiet_NaN();
	struct Case
	{
		float x, z;
		ssize_t i, j;	// the vertex whose height is expected
	};
	// NaN counts as 0, infinities go to the nearest edge, and 3e38 is finite but far too large for
	// an integer.
	const Case cases[] = {
		{ nan, nan, 0, 0 },
		{ inf, -inf, 16, 0 },
		{ -inf, inf, 0, 16 },
		{ 3e38f, 8, 16, 2 },
		{ -3e38f, -3e38f, 0, 0 },
	};
	for (const Case& c : cases)
	{
		EXPECT_FLOAT_EQ(terrain.GetVertexGroundLevel(c.i, c.j), terrain.GetExactGroundLevel(c.x, c.z)) << c.x << "," << c.z;
		const CVector3D n = terrain.CalcExactNormal(c.x, c.z);
		EXPECT_TRUE(std::isfinite(n.X) && std::isfinite(n.Y) && std::isfinite(n.Z)) << c.x << "," << c.z;
	}

	// Flattening a rectangle given in non-finite units touches only the map.
	terrain.FlattenArea(nan, inf, -inf, 4);
	const u16 mean = terrain.GetHeightMap()[0];
	// Vertex (16, 2) is the far corner of the flattened area: z = 4 is row 1, and the row after it
	// is included.
	EXPECT_EQ(terrain.GetHeightMap()[16 + 2 * 17], mean);
}

TEST(Terrain, TilesPatchesAndBounds)
{
	CTerrain terrain;
	Init(terrain, 2, [](ssize_t i, ssize_t) { return (u16)(732 + 73 * i); });

	EXPECT_EQ(33, terrain.GetVerticesPerSide());
	EXPECT_EQ(nullptr, terrain.GetPatch(-1, 0));
	EXPECT_EQ(nullptr, terrain.GetPatch(0, 2));
	EXPECT_EQ(nullptr, terrain.GetTile(32, 0));
	EXPECT_EQ(nullptr, terrain.GetTile(0, 32));
	EXPECT_EQ(nullptr, terrain.GetTile(-1, 0));
	// Tile 18 is tile 2 of patch 1 (18 - 16), and m_MiniPatches takes the row first.
	EXPECT_EQ(&terrain.GetPatch(1, 0)->m_MiniPatches[3][2], terrain.GetTile(18, 3));

	EXPECT_EQ(PATCH_SIDE_X_MIN | PATCH_SIDE_Z_MIN, terrain.GetPatch(0, 0)->GetSideFlags());
	EXPECT_EQ(PATCH_SIDE_X_MAX | PATCH_SIDE_Z_MAX, terrain.GetPatch(1, 1)->GetSideFlags());

	// Heights 1 to 4.29 world units; edge patches reach down to 0.
	const CBound& bound = terrain.GetPatch(1, 0)->GetWorldBounds();
	EXPECT_EQ(CVector3D(64, 0, 0), bound[0]);
	EXPECT_EQ(128.f, bound[1].X);
	EXPECT_FLOAT_EQ((732 + 73 * 32) * HEIGHT_SCALE, bound[1].Y);
	EXPECT_EQ(64.f, bound[1].Z);

	// The range is cut to vertices 0..10 by 2..32. Unlike the bounds of an edge patch, this box
	// keeps the real lowest height of 1 and is not extended to 0.
	const CBound vertexes = terrain.GetVertexesBound(-5, 2, 10, 100);
	EXPECT_EQ(CVector3D(0, 1, 8), vertexes[0]);
	EXPECT_EQ(40.f, vertexes[1].X);
	EXPECT_FLOAT_EQ((732 + 730) * HEIGHT_SCALE, vertexes[1].Y);
	EXPECT_EQ(128.f, vertexes[1].Z);

	CTerrain single;
	Init(single, 1, Flat);
	// A lone patch touches all four sides, so the four flags are set together.
	EXPECT_EQ(15, single.GetPatch(0, 0)->GetSideFlags());
	EXPECT_EQ(0.f, single.GetPatch(0, 0)->GetWorldBounds()[0].Y);
}

TEST(Terrain, MovementClassOfTiles)
{
	CTerrain terrain;
	Init(terrain, 1, Flat);
	CTerrainPropertiesPtr root = std::make_shared<CTerrainProperties>(CTerrainPropertiesPtr());
	// The tile stores a plain pointer to this entry, so it has to exist for as long as the tile is
	// queried.
	CTerrainTextureEntry plain(root, Path(L"art/textures/terrain/types/grass.png"));
	terrain.GetTile(3, 4)->Tex = &plain;

	EXPECT_EQ("default", terrain.GetMovementClass(3, 4));
	EXPECT_EQ("default", terrain.GetMovementClass(4, 4)) << "no texture";
	EXPECT_EQ("default", terrain.GetMovementClass(16, 4)) << "outside";
	EXPECT_EQ("default", terrain.GetMovementClass(-1, 4)) << "outside";
}

TEST(Terrain, ResizeRepeatsTheEdgeOutwards)
{
	CTerrain terrain;
	// Column and row can both be read from a value, as i stays below 100: 3 + 100 * 2 is vertex
	// (3, 2).
	Init(terrain, 2, [](ssize_t i, ssize_t j) { return (u16)(i + 100 * j); });
	for (ssize_t j = 0; j < 32; ++j)
		for (ssize_t i = 0; i < 32; ++i)
			terrain.GetTile(i, j)->Priority = (int)(i + 1000 * j);

	CPatch* before = terrain.GetPatch(0, 0);
	terrain.Resize(2);
	EXPECT_EQ(before, terrain.GetPatch(0, 0)) << "the same size changes nothing";

	terrain.Resize(3);
	ASSERT_EQ(49, terrain.GetVerticesPerSide());
	const u16* h = terrain.GetHeightMap();
	for (ssize_t j = 0; j < 49; ++j)
	{
		for (ssize_t i = 0; i < 49; ++i)
		{
			// New vertices copy the nearest old one, so vertex (40, 5) takes the height of (32,
			// 5). Tiles stop at 31 below, since 32 tiles lie between 33 vertices.
			const ssize_t si = std::min<ssize_t>(i, 32), sj = std::min<ssize_t>(j, 32);
			ASSERT_EQ(si + 100 * sj, h[i + j * 49]) << i << "," << j;
		}
	}
	for (ssize_t j = 0; j < 48; ++j)
	{
		for (ssize_t i = 0; i < 48; ++i)
		{
			const ssize_t si = std::min<ssize_t>(i, 31), sj = std::min<ssize_t>(j, 31);
			ASSERT_EQ(si + 1000 * sj, terrain.GetTile(i, j)->Priority) << i << "," << j;
		}
	}
	EXPECT_EQ(PATCH_SIDE_X_MAX | PATCH_SIDE_Z_MAX, terrain.GetPatch(2, 2)->GetSideFlags());

	// Shrinking keeps the corner at the origin and drops the rest.
	terrain.Resize(1);
	ASSERT_EQ(17, terrain.GetVerticesPerSide());
	EXPECT_EQ(16 + 100 * 16, terrain.GetHeightMap()[16 + 16 * 17]);
	EXPECT_EQ(15 + 1000 * 15, terrain.GetTile(15, 15)->Priority);

	// With no old map to repeat, the new heights are 0.
	CTerrain empty;
	empty.Resize(1);
	EXPECT_EQ(17, empty.GetVerticesPerSide());
	EXPECT_EQ(0, empty.GetHeightMap()[17 * 17 - 1]);
}

TEST(Terrain, DirtyFlagsReachOnlyRenderDataNearTheChange)
{
	CTerrain terrain;
	Init(terrain, 4, Flat);
	for (ssize_t pj = 0; pj < 4; ++pj)
		for (ssize_t pi = 0; pi < 4; ++pi)
			terrain.GetPatch(pi, pj)->SetRenderData(new CountingRenderData);
	const auto flags = [&terrain](ssize_t pi, ssize_t pj) { return terrain.GetPatch(pi, pj)->GetRenderData()->m_UpdateFlags; };

	// Vertex 40 lies in patch 2: the range widens to patches 1 and 2 (the
	// upper end is exclusive).
	terrain.MakeDirty(40, 40, 40, 40, DIRTY_INDICES);
	for (ssize_t pj = 0; pj < 4; ++pj)
		for (ssize_t pi = 0; pi < 4; ++pi)
			EXPECT_EQ((pi >= 1 && pi <= 2 && pj >= 1 && pj <= 2) ? DIRTY_INDICES : 0, flags(pi, pj)) << pi << "," << pj;

	// Raising the ground recomputes the bounds at once.
	terrain.GetHeightMap()[40 + 40 * 65] = 7320;
	terrain.MakeDirty(40, 40, 40, 40, DIRTY_VERTICES);
	EXPECT_FLOAT_EQ(10.f, terrain.GetPatch(2, 2)->GetWorldBounds()[1].Y);
	// Flags add up: the indices flag from the earlier call is still set beside the new one.
	EXPECT_EQ(DIRTY_INDICES | DIRTY_VERTICES, flags(2, 2));

	terrain.MakeDirty(DIRTY_LIGHTING);
	EXPECT_EQ(DIRTY_LIGHTING, flags(0, 0));

	// Flattening the raised vertex with its tile neighbours spreads its mean.
	terrain.FlattenArea(160, 160, 160, 160);
	// World position 160 is vertex 40, and the area covers vertices 40 and 41 both ways. One
	// height of 7320 and three of 1000 average 1830 + 750 = 2580.
	EXPECT_EQ(7320 / 4 + (1000 * 3) / 4, terrain.GetHeightMap()[40 + 40 * 65]);
	EXPECT_EQ(terrain.GetHeightMap()[40 + 40 * 65], terrain.GetHeightMap()[41 + 41 * 65]);

	std::vector<u16> heights(65 * 65, 5);
	terrain.SetHeightMap(heights.data());
	EXPECT_EQ(DIRTY_LIGHTING | DIRTY_VERTICES, flags(0, 0));
	// Patch (1, 1) is not on the edge of this map, so its lower bound is the real height and not
	// 0.
	EXPECT_FLOAT_EQ(5 * HEIGHT_SCALE, terrain.GetPatch(1, 1)->GetWorldBounds()[0].Y);
}

// A new patch has the identity transform, so setting the identity again must not mark it. A real
// change marks the vertices and updates the inverse, which for a move by (1, 2, 3) is one by (-1,
// -2, -3).
TEST(RenderableObject, SameTransformLeavesFlagsAndBounds)
{
	CTerrain terrain;
	Init(terrain, 1, Flat);
	CPatch* patch = terrain.GetPatch(0, 0);
	patch->SetRenderData(new CountingRenderData);
	patch->GetWorldBounds();

	CMatrix3D m;
	m.SetIdentity();
	patch->SetTransform(m);
	EXPECT_EQ(0, patch->GetRenderData()->m_UpdateFlags);

	m.Translate(1, 2, 3);
	patch->SetTransform(m);
	EXPECT_EQ(DIRTY_VERTICES, patch->GetRenderData()->m_UpdateFlags);
	EXPECT_EQ(CVector3D(-1, -2, -3), patch->GetInvTransform().GetTranslation());
}
