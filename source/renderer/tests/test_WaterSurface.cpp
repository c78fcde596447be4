/*
 * Checks the water strip builder, the scissor and texture rectangles, the reflection and
 * refraction cameras, and the size rules of the water and shadow textures. The strip tests build a
 * synthetic height patch, run the builder on it and compare vertices, indices and bounds with
 * hand-worked results. The camera tests start from one fixed view camera, whose symmetry about x =
 * 0 makes several expected values exact. Many tests loop over a table of cases and add the case
 * name to each failure. Nothing here draws, so only computed numbers are compared.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/Camera.h"
#include "maths/Matrix3D.h"
#include "maths/Vector4D.h"
#include "renderer/ShadowMap.h"
#include "renderer/WaterManager.h"
#include "renderer/WaterSurface.h"

namespace {

// A flat patch at height 10 under water at 5 (all dry), with the named
// vertices lowered to 2.5 (wet).
SWaterPatchSamples DryPatch(const std::vector<std::pair<int, int>>& wet = {})
{
	// Pairs in the wet list are (x, z), while the sample array is indexed [z][x]. Vertices are 4
	// units apart, so column 5 lies at x = 20.
	SWaterPatchSamples samples;
	for (int z = 0; z < WATER_PATCH_VERTICES; ++z)
		for (int x = 0; x < WATER_PATCH_VERTICES; ++x)
			samples.m_Samples[z][x] = SWaterPatchSample{ CVector3D(x * 4.f, 10.f, z * 4.f), 10.f, 5.f };
	// Only the ground height changes here; the Y of the sample position stays at 10. A test that
	// finds water Y equal to 5 therefore knows it came from the water height.
	for (const std::pair<int, int>& v : wet)
		samples.m_Samples[v.second][v.first].m_Ground = 2.5f;
	return samples;
}

// The patch columns that have water vertices in row z.
std::set<int> ColumnsWithVertices(const SWaterStrips& strips, int z)
{
	// Comparing floats for equality works because each expected coordinate is a small multiple of
	// 4, which a float holds exactly. The set also merges vertices that lie at the same column.
	std::set<int> columns;
	for (const SWaterVertex& v : strips.m_Vertices)
		if (v.m_Position.Z == z * 4.f)
			columns.insert((int)(v.m_Position.X / 4.f));
	return columns;
}

TEST(WaterStrips, GeometryOfRows)
{
	// Each wet entry is a (column, row) pair. The quad count is checked as four indices per quad,
	// and row0 lists the columns expected to have vertices in row 0.
	struct SCase
	{
		const char* name;
		std::vector<std::pair<int, int>> wet;
		size_t vertices;
		size_t quads;
		std::set<int> row0;
	};
	const SCase cases[] = {
		{ "dry patch", {}, 0, 0, {} },
		// One wet column takes in a dry one on each side and ends at the
		// second dry column; the next wet column starts a strip of its own.
		{ "single wet column", { { 5, 0 } }, 6, 2, { 4, 5, 6 } },
		{ "two strips in a row", { { 5, 0 }, { 9, 0 } }, 12, 4, { 4, 5, 6, 8, 9, 10 } },
		{ "wet first column has no column before it", { { 0, 0 } }, 4, 1, { 0, 1 } },
		{ "wet last column ends the row", { { 16, 0 } }, 4, 1, { 15, 16 } },
		// A vertex of row 1 is wet for the rows above and below it.
		{ "wet vertex between two rows", { { 5, 1 } }, 9, 4, { 4, 5, 6 } },
	};
	// One default-constructed manager serves all the cases, while the strips are made afresh for
	// each, so no vertices carry over.
	WaterManager water;
	for (const SCase& c : cases)
	{
		SWaterStrips strips;
		BuildWaterStrips(DryPatch(c.wet), water, strips);
		// In the single column case, columns 4, 5 and 6 over two rows give 6 vertices and 2 quads.
		// With the wet vertex in row 1, two strips of 3 columns would need 12 vertices, but they
		// share row 1, so 9 remain.
		EXPECT_EQ(c.vertices, strips.m_Vertices.size()) << c.name;
		EXPECT_EQ(c.quads * 4, strips.m_Indices.size()) << c.name;
		EXPECT_EQ(c.row0, ColumnsWithVertices(strips, 0)) << c.name;
		// The bounds must be empty exactly when there are no vertices, so a dry patch adds nothing
		// to the visible water area.
		EXPECT_EQ(c.vertices == 0, strips.m_Bounds.IsEmpty()) << c.name;
		// An index past the vertex list would make the draw read outside the buffer. ASSERT ends
		// the test at the first bad one instead of reporting each.
		for (u16 index : strips.m_Indices)
			ASSERT_LT(index, strips.m_Vertices.size()) << c.name;
	}
}

TEST(WaterStrips, SingleWetColumnQuadsAndBounds)
{
	// Pins the exact index order, which the counts in the table test can't see. A change of
	// winding or of vertex order shows up here.
	WaterManager water;
	SWaterStrips strips;
	BuildWaterStrips(DryPatch({ { 5, 0 } }), water, strips);

	// Vertices in walking order: (4,0) (4,1) (5,0) (5,1) (6,0) (6,1); each
	// quad runs (c-1, z+1), (c-1, z), (c, z), (c, z+1).
	EXPECT_EQ((std::vector<u16>{ 1, 0, 2, 3, 3, 2, 4, 5 }), strips.m_Indices);
	for (const SWaterVertex& v : strips.m_Vertices)
		EXPECT_EQ(5.f, v.m_Position.Y) << "every vertex lies on the water plane";
	// Columns 4 to 6 at 4 units each give x from 16 to 24, and rows 0 to 1 give z from 0 to 4. The
	// bounds are flat because the water plane is.
	EXPECT_EQ(CVector3D(16.f, 5.f, 0.f), strips.m_Bounds[0]);
	EXPECT_EQ(CVector3D(24.f, 5.f, 4.f), strips.m_Bounds[1]);
}

TEST(WaterStrips, PatchUnderWater)
{
	// The opposite extreme to the dry patch: with no dry column to end a strip, each row is one
	// strip over the full width.
	SWaterPatchSamples samples = DryPatch();
	for (auto& row : samples.m_Samples)
		for (SWaterPatchSample& s : row)
			s.m_Ground = 0.f;
	WaterManager water;
	SWaterStrips strips;
	BuildWaterStrips(samples, water, strips);
	// 17 x 17 vertices: neighbouring rows must share the vertices between them. Without sharing,
	// 16 rows of 2 x 17 would give 544.
	EXPECT_EQ(289u, strips.m_Vertices.size());
	EXPECT_EQ(16u * 16u * 4u, strips.m_Indices.size());
	EXPECT_EQ(CVector3D(0.f, 5.f, 0.f), strips.m_Bounds[0]);
	EXPECT_EQ(CVector3D(64.f, 5.f, 64.f), strips.m_Bounds[1]);
}

TEST(WaterStrips, DepthData)
{
	struct SCase
	{
		const char* name;
		float depth;
		// Byte 0 is the whole depth below the surface, byte 1 the whole height above it, byte 2
		// the fraction scaled to 255 and byte 3 the alpha. For 2.5 the fraction 0.5 gives 127, and
		// alpha is 2.5 / 4 - 0.05 = 0.575, times 255 cut to 146. The height of 0.5 reads as -1 +
		// 0.5, hence 1 and 127. At the surface the alpha offset would go negative and is held at
		// 0; for deep water alpha stops at 0.85, which is 216.
		u8 expected[4];
	};
	// Defaults: full depth 4, alpha offset -0.05, maximum alpha 0.85.
	const SCase cases[] = {
		{ "2.5 under", 2.5f, { 2, 0, 127, 146 } },
		{ "dry end 0.5 above", -0.5f, { 0, 1, 127, 0 } },
		{ "surface", 0.f, { 0, 0, 0, 0 } },
		{ "deep water clamps its bytes and alpha", 300.25f, { 255, 0, 63, 216 } },
		{ "high ground", -300.f, { 0, 255, 0, 0 } },
	};
	WaterManager water;
	for (const SCase& c : cases)
	{
		u8 data[4];
		ComputeWaterDepthData(c.depth, water, data);
		// Bytes are compared one at a time so that a failure names the channel that differs.
		for (int i = 0; i < 4; ++i)
			EXPECT_EQ(c.expected[i], data[i]) << c.name << ", byte " << i;
	}
}

// A 64 x 64 view from (0, 30, -60) towards the origin.
CCamera ViewCamera(const CVector3D& position = CVector3D(0.f, 30.f, -60.f),
	const CVector3D& target = CVector3D(0.f, 0.f, 0.f))
{
	CCamera camera;
	// A square viewport gives an aspect ratio of 1, so the width and height of the picture scale
	// alike.
	camera.SetViewPort(SViewPort{ 0, 0, 64, 64 });
	camera.SetProjection(1.f, 1000.f, 0.8f);
	camera.LookAt(position, target, CVector3D(0.f, 1.f, 0.f));
	return camera;
}

bool NothingVisible(const CBound& scissor)
{
	// Written as the negation of "has area", so a rectangle with zero width, an inverted one and
	// one with unordered values all count as invisible. Z is ignored.
	return !(scissor[0].X < scissor[1].X && scissor[0].Y < scissor[1].Y);
}

TEST(WaterScissor, Rectangles)
{
	// The rectangles are in clip space, from -1 to 1 on each axis, so the 64 pixel viewport size
	// doesn't enter into the expected values.
	const CMatrix3D viewproj = ViewCamera().GetViewProjection();
	CBound empty;
	empty.SetEmpty();

	// No bounds at all and a single empty bound must both give an empty rectangle; otherwise the
	// passes for the water pictures would run with nothing to show.
	EXPECT_TRUE(NothingVisible(ComputeWaterScissor({}, viewproj)));
	EXPECT_TRUE(NothingVisible(ComputeWaterScissor({ empty }, viewproj)));
	// Water behind the camera is off screen.
	EXPECT_TRUE(NothingVisible(ComputeWaterScissor({ CBound(CVector3D(-10, 5, -200), CVector3D(10, 5, -150)) }, viewproj)));

	// A pool at the origin shows in the middle of the screen.
	const CBound pool = ComputeWaterScissor({ CBound(CVector3D(-10, 5, -10), CVector3D(10, 5, 10)) }, viewproj);
	EXPECT_FALSE(NothingVisible(pool));
	// The camera sits at x = 0 and the pool spans -10 to 10, so the left and right edges differ
	// only in sign.
	EXPECT_NEAR(-pool[0].X, pool[1].X, 1e-4f) << "symmetric about the view axis";
	EXPECT_GT(pool[0].X, -1.f);
	EXPECT_LT(pool[1].X, 1.f);
	// The rectangle restricts x and y only; in z it spans the whole clip range.
	EXPECT_EQ(-1.f, pool[0].Z);
	EXPECT_EQ(1.f, pool[1].Z);

	// Two pools widen one rectangle; an empty bound among them changes nothing.
	const CBound both = ComputeWaterScissor({ CBound(CVector3D(-10, 5, -10), CVector3D(10, 5, 10)), empty,
		CBound(CVector3D(20, 5, -10), CVector3D(30, 5, 10)) }, viewproj);
	// The second pool lies at larger x, so the left edge must stay exactly where the first pool
	// put it and only the right edge moves.
	EXPECT_EQ(pool[0].X, both[0].X);
	EXPECT_GT(both[1].X, pool[1].X);
}

TEST(WaterScissor, WaterAcrossTheNearPlane)
{
	// Standing over a lake that reaches behind the camera.
	const CCamera camera = ViewCamera(CVector3D(0.f, 8.f, 0.f), CVector3D(0.f, 0.f, 50.f));
	const CBound lake(CVector3D(-500, 5, -500), CVector3D(500, 5, 500));
	const CBound scissor = ComputeWaterScissor({ lake }, camera.GetViewProjection());
	EXPECT_EQ(-1.f, scissor[0].X);
	EXPECT_EQ(1.f, scissor[1].X);
	// Water fills the view to the left, right and bottom. The top edge is the far shore, somewhere
	// inside the screen, so it is only bracketed.
	EXPECT_EQ(-1.f, scissor[0].Y);
	EXPECT_LE(scissor[1].Y, 1.f);
	EXPECT_GT(scissor[1].Y, -1.f);
}

TEST(WaterScissor, TextureRectangles)
{
	struct SCase
	{
		const char* name;
		CBound scissor;
		size_t size;
		SScreenRect expected;
		bool empty;
	};
	// SetEmpty makes the state explicit, so the case doesn't lean on what a default-constructed
	// bound holds.
	CBound none;
	none.SetEmpty();
	const SCase cases[] = {
		{ "whole screen", CBound(CVector3D(-1, -1, -1), CVector3D(1, 1, 1)), 512, { 0, 0, 512, 512 }, false },
		{ "rounded outwards", CBound(CVector3D(-0.5f, -0.999f, -1), CVector3D(0.25f, 0.001f, 1)), 512, { 128, 0, 320, 257 }, false },
		{ "no water", none, 512, {}, true },
	};
	for (const SCase& c : cases)
	{
		// Maps -1..1 onto 0..size, rounding the low edges down and the high edges up. In the
		// second case x1 = 0.25 x 512 = 128, y1 = 0.256 becomes 0, x2 = 0.625 x 512 = 320 and y2 =
		// 256.256 becomes 257. Rounding inwards would cut off a strip of water.
		const SScreenRect rect = ComputeWaterTextureRect(c.scissor, c.size);
		EXPECT_EQ(c.empty, rect.IsEmpty()) << c.name;
		// For an empty result only IsEmpty is fixed; its coordinates are left open.
		if (!c.empty)
		{
			EXPECT_EQ(c.expected.x1, rect.x1) << c.name;
			EXPECT_EQ(c.expected.y1, rect.y1) << c.name;
			EXPECT_EQ(c.expected.x2, rect.x2) << c.name;
			EXPECT_EQ(c.expected.y2, rect.y2) << c.name;
		}
	}

	// The union takes the smaller of each low edge and the larger of each high edge, so each
	// rectangle supplies two of the four results.
	const SScreenRect u = UniteScreenRects(SScreenRect{ 10, 20, 30, 40 }, SScreenRect{ 5, 25, 35, 30 });
	EXPECT_EQ(5, u.x1);
	EXPECT_EQ(20, u.y1);
	EXPECT_EQ(35, u.x2);
	EXPECT_EQ(40, u.y2);
	EXPECT_TRUE(UniteScreenRects(SScreenRect{ 0, 0, 0, 0 }, SScreenRect{ 0, 0, 0, 0 }).IsEmpty());
}

// Normalised depth of a world point under a projection and camera.
float ClipDepth(const float P[16], const CCamera& camera, const CVector3D& p)
{
	// Goes from world to camera space through the inverse orientation, then through the given
	// matrix. The four-component transform keeps w, which the division needs; -1 is the near plane
	// and 1 the far plane.
	CMatrix3D proj;
	std::copy(P, P + 16, &proj._data[0]);
	CVector4D clip;
	(proj * camera.m_Orientation.GetInverse()).Transform(CVector4D(p.X, p.Y, p.Z, 1.f), clip);
	return clip.Z / clip.W;
}

TEST(WaterReflection, ObliqueClippingMovesTheNearPlaneOntoTheWater)
{
	// A plane (a, b, c, d) keeps points where ax + by + cz + d is positive. With h = 5 the
	// reflection plane gives y - 5, so y = 20 scores 15 and y = -10 scores -15; the refraction
	// plane flips both signs.
	const float h = 5.f;
	const CBound all(CVector3D(-1, -1, -1), CVector3D(1, 1, 1));
	struct SCase
	{
		const char* name;
		CCamera camera;
		CVector4D plane;
		CVector3D kept;
		CVector3D dropped;
	};
	const SCase cases[] = {
		{ "reflection keeps what is above", BuildReflectionCamera(ViewCamera(), h, all, 64, 64, 64),
		  CVector4D(0, 1, 0, -h), CVector3D(0, 20, 40), CVector3D(0, -10, 40) },
		{ "refraction keeps what is below", BuildRefractionCamera(ViewCamera(), h, all, 64, 64, 64),
		  CVector4D(0, -1, 0, h), CVector3D(0, -10, 10), CVector3D(0, 20, 10) },
	};
	for (const SCase& c : cases)
	{
		// A copy, because ComputeObliqueProjection rewrites the array in place and the camera in
		// the table is const.
		float P[16];
		std::copy(&c.camera.GetProjection()._data[0], &c.camera.GetProjection()._data[0] + 16, P);
		ComputeObliqueProjection(P, c.camera.m_Orientation, c.plane);
		// Two water points with different x and z must both land on the near plane. One point
		// alone could also lie on a plane with the wrong tilt.
		EXPECT_NEAR(-1.f, ClipDepth(P, c.camera, CVector3D(3.f, h, 30.f)), 1e-3f) << c.name << ": on the water";
		EXPECT_NEAR(-1.f, ClipDepth(P, c.camera, CVector3D(-7.f, h, 60.f)), 1e-3f) << c.name << ": on the water";
		const float kept = ClipDepth(P, c.camera, c.kept);
		EXPECT_GT(kept, -1.f) << c.name;
		EXPECT_LT(kept, 1.f) << c.name;
		// A depth below -1 falls in front of the near plane, so the hardware clips the point
		// without a separate clip plane.
		EXPECT_LT(ClipDepth(P, c.camera, c.dropped), -1.f) << c.name;
	}
}

TEST(WaterReflection, Cameras)
{
	const CBound all(CVector3D(-1, -1, -1), CVector3D(1, 1, 1));
	// The last three arguments are the picture size, the window width and the window height.
	const CCamera reflection = BuildReflectionCamera(ViewCamera(), 5.f, all, 64, 64, 64);

	// Mirrored in y = 5: from height 30 to -20, looking up as much as the
	// view camera looks down.
	EXPECT_NEAR(-20.f, reflection.m_Orientation.GetTranslation().Y, 1e-4f);
	// Reflection in a horizontal plane flips only the vertical part of the direction.
	EXPECT_NEAR(-ViewCamera().m_Orientation.GetIn().Y, reflection.m_Orientation.GetIn().Y, 1e-5f);
	EXPECT_EQ(64u, reflection.GetViewPort().m_Width);
	EXPECT_EQ(64u, reflection.GetViewPort().m_Height);
	// The frustum also culls what lies below the water.
	EXPECT_FALSE(reflection.GetFrustum().IsPointVisible(CVector3D(0.f, 4.f, 0.f)));
	EXPECT_TRUE(reflection.GetFrustum().IsPointVisible(CVector3D(0.f, 6.f, 0.f)));

	// The view camera's field of view does not reach the pictures.
	CCamera zoomed = ViewCamera();
	// Narrows the field of view from 0.8 to 0.3 radians; the projection must come out identical,
	// since it is built from fixed values.
	zoomed.SetProjection(1.f, 1000.f, 0.3f);
	EXPECT_EQ(reflection.GetProjection(), BuildReflectionCamera(zoomed, 5.f, all, 64, 64, 64).GetProjection());
	EXPECT_NEAR(16.f, reflection.GetNearPlane(), 1e-6f);
	// The tolerance is wider than for the near plane because floats just above 4096 are already
	// about 0.0005 apart.
	EXPECT_NEAR(4096.f, reflection.GetFarPlane(), 1e-3f);
	EXPECT_NEAR(21.f * 3.14159265f / 180.f, reflection.GetFOV(), 1e-5f);

	// A wide window squeezes the picture by height / width.
	const CCamera wide = BuildRefractionCamera(ViewCamera(), 5.f, all, 64, 128, 64);
	const CCamera square = BuildRefractionCamera(ViewCamera(), 5.f, all, 64, 64, 64);
	// Elements 0 and 5 are the x and y scales. A 128 x 64 window halves the x scale and leaves the
	// y scale alone.
	EXPECT_NEAR(0.5f * square.GetProjection()[0], wide.GetProjection()[0], 1e-6f);
	EXPECT_EQ(square.GetProjection()[5], wide.GetProjection()[5]);
	EXPECT_EQ(ViewCamera().m_Orientation, square.m_Orientation) << "the refraction looks as the view does";
	// The counterpart of the reflection frustum: here the point above the water is the one that is
	// culled.
	EXPECT_FALSE(square.GetFrustum().IsPointVisible(CVector3D(0.f, 6.f, 0.f)));
}

TEST(WaterManagerRules, SizesAndFrames)
{
	// The size is the largest power of two that doesn't exceed the window height, so 768 gives 512
	// and not 1024.
	const std::pair<int, size_t> sizes[] = { { 600, 512 }, { 768, 512 }, { 1024, 1024 }, { 1025, 1024 }, { 64, 64 }, { 1, 1 } };
	for (const auto& s : sizes)
		EXPECT_EQ(s.second, WaterManager::ComputeTextureSize(s.first)) << "window height " << s.first;

	// 60 frames loop every 1.6 seconds, or 37.5 frames a second. At 3.3 s two loops have passed,
	// and the remaining 0.1 s x 37.5 = 3.75 is cut to frame 3.
	const std::pair<double, int> frames[] = { { 0.0, 0 }, { 0.8, 30 }, { 1.59, 59 }, { 1.6, 0 }, { 3.3, 3 } };
	for (const auto& f : frames)
		EXPECT_EQ(f.second, WaterManager::GetAnimationFrame(f.first)) << "at " << f.first << " s";

	WaterManager water;
	EXPECT_FALSE(water.m_RenderWater) << "no water before the textures load";
	EXPECT_FALSE(water.WillRenderFancyWater()) << "without a renderer";
}

TEST(ShadowMapRules, TextureSizes)
{
	struct SCase
	{
		// A setting of 0 takes the size from the window, rounding each side up to a power of two,
		// so 1280 x 800 gives 2048 x 1024. Any other setting in the table is used for both sides.
		// In either case maxSize caps the result.
		int setting, width, height, maxSize;
		int expectedWidth, expectedHeight;
	};
	const SCase cases[] = {
		{ 0, 1280, 800, 16384, 2048, 1024 },
		{ 0, 1024, 768, 16384, 1024, 1024 },
		{ 0, 64, 64, 16384, 64, 64 },
		{ 0, 1280, 800, 1024, 1024, 1024 },
		{ 512, 1280, 800, 16384, 512, 512 },
		{ 4096, 1280, 800, 2048, 2048, 2048 },
	};
	for (const SCase& c : cases)
	{
		int w = 0, h = 0;
		ShadowMap::ComputeTextureSize(c.setting, c.width, c.height, c.maxSize, w, h);
		EXPECT_EQ(c.expectedWidth, w) << c.setting << " " << c.width << "x" << c.height << " max " << c.maxSize;
		EXPECT_EQ(c.expectedHeight, h) << c.setting << " " << c.width << "x" << c.height << " max " << c.maxSize;
	}

	float offsets[8];
	ShadowMap::ComputeFilterOffsets(1000, 500, offsets);
	// Four (x, y) pairs in texture units, where one texel is 1/1000 by 1/500. The first pair is
	// -0.4 and 1 texels, or -0.0004 and 0.002. The last two pairs negate the first two, so the
	// samples balance around the centre.
	const float expected[8] = { -0.0004f, 0.002f, -0.001f, -0.0008f, 0.0004f, -0.002f, 0.001f, 0.0008f };
	for (int i = 0; i < 8; ++i)
		EXPECT_FLOAT_EQ(expected[i], offsets[i]) << "offset " << i;
}

TEST(ShadowMapRules, LightSpace)
{
	const CCamera camera = ViewCamera();
	// Deliberately not of unit length, so the transform has to normalise the direction itself.
	const CVector3D sun(1.f, -2.f, 0.5f);
	const CMatrix3D light = ShadowMap::ComputeLightTransform(camera, sun);

	// Centred on the camera, depth along the light, axes orthonormal.
	const CVector3D origin = light.Transform(camera.m_Orientation.GetTranslation());
	EXPECT_NEAR(0.f, origin.Length(), 1e-4f);
	// Rotate is used for directions because it leaves out the translation that Transform applies.
	const CVector3D depth = light.Rotate(sun.Normalized());
	EXPECT_NEAR(1.f, depth.Z, 1e-5f);
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 3; ++c)
		{
			// Row-by-row dot products must form the identity matrix. A scaled or skewed basis
			// would distort shadow sizes and depths.
			const float dot = light(r, 0) * light(c, 0) + light(r, 1) * light(c, 1) + light(r, 2) * light(c, 2);
			EXPECT_NEAR(r == c ? 1.f : 0.f, dot, 1e-5f) << "rows " << r << " and " << c;
		}
	// The camera's forward axis lies in the light's x-z plane.
	EXPECT_NEAR(0.f, light.Rotate(camera.m_Orientation.GetIn()).Y, 1e-5f);

	// A sun straight along the view builds the light space on the world x axis.
	const CMatrix3D along = ShadowMap::ComputeLightTransform(camera, camera.m_Orientation.GetIn());
	// With the sun parallel to the view, their cross product vanishes and gives no side axis. This
	// view has no x component, so the world x axis is already perpendicular to it and must appear
	// unchanged as row 0.
	EXPECT_NEAR(1.f, along(0, 0), 1e-5f);
	EXPECT_NEAR(0.f, along(0, 1), 1e-5f);
	EXPECT_NEAR(0.f, along(0, 2), 1e-5f);
}

}
