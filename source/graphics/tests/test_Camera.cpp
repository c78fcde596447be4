#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "graphics/Camera.h"
#include "graphics/HFTracer.h"
#include "graphics/Terrain.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace
{

void ExpectVec(const CVector3D& expected, const CVector3D& actual, const char* what, float tolerance = 1e-4f)
{
	EXPECT_NEAR(expected.X, actual.X, tolerance) << what;
	EXPECT_NEAR(expected.Y, actual.Y, tolerance) << what;
	EXPECT_NEAR(expected.Z, actual.Z, tolerance) << what;
}

// A one-patch map (0 to 64 world units) of one height.
void FlatTerrain(CTerrain& terrain, u16 height)
{
	std::vector<u16> heights(17 * 17, height);
	terrain.Initialize(1, heights.data());
}

class FixedRenderSize : public IRenderSize
{
public:
	FixedRenderSize(int w, int h) : m_W(w), m_H(h) {}
	int GetWidth() const override { return m_W; }
	int GetHeight() const override { return m_H; }
private:
	int m_W, m_H;
};

// Points the camera's forward axis along dir (not normalised) from pos.
void Place(CCamera& camera, const CVector3D& pos, const CVector3D& dir)
{
	camera.m_Orientation.SetIdentity();
	camera.m_Orientation(0, 2) = dir.X;
	camera.m_Orientation(1, 2) = dir.Y;
	camera.m_Orientation(2, 2) = dir.Z;
	camera.m_Orientation.Translate(pos);
}

}	// namespace

TEST(HFTracer, RaysOverTheMap)
{
	CTerrain terrain;
	FlatTerrain(terrain, 732);	// height 1
	CHFTracer tracer(&terrain);
	int x, z;
	CVector3D point;

	// Straight down: the cell under the origin is the first one tested.
	ASSERT_TRUE(tracer.RayIntersect(CVector3D(10, 50, 30), CVector3D(0, -1, 0), x, z, point));
	EXPECT_EQ(2, x);
	EXPECT_EQ(7, z);
	ExpectVec(CVector3D(10, 1, 30), point, "vertical hit");

	// Along the diagonal shared by a cell's two triangles.
	ASSERT_TRUE(tracer.RayIntersect(CVector3D(0, 5, 0), CVector3D(1, -1, 1), x, z, point));
	ExpectVec(CVector3D(4, 1, 4), point, "diagonal hit");

	// From outside the map, entering the extended box from above.
	ASSERT_TRUE(tracer.RayIntersect(CVector3D(-402, 100, 32), CVector3D(4, -1, 0), x, z, point));
	ExpectVec(CVector3D(-6, 1, 32), point, "hit in the margin");
	EXPECT_EQ(-2, x);

	// Parallel to the ground, and beyond the margin moving away.
	EXPECT_FALSE(tracer.RayIntersect(CVector3D(0, 5, 0), CVector3D(1, 0, 0.3f), x, z, point));
	EXPECT_FALSE(tracer.RayIntersect(CVector3D(-300, 0.5f, 32), CVector3D(-1, 0, 0), x, z, point));
	// Starting under the ground.
	EXPECT_FALSE(tracer.RayIntersect(CVector3D(10, 0.5f, 30), CVector3D(1, -0.1f, 0), x, z, point));
}

TEST(HFTracer, BadRaysMissWithoutReadingOutside)
{
	CTerrain terrain;
	FlatTerrain(terrain, 732);
	CHFTracer tracer(&terrain);
	int x = 7, z = 7;
	CVector3D point;
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	const CVector3D cases[][2] = {
		{ CVector3D(nan, 50, 30), CVector3D(0, -1, 0) },
		{ CVector3D(10, 50, 30), CVector3D(nan, nan, nan) },
		{ CVector3D(inf, 50, -inf), CVector3D(-1, -1, 1) },
		{ CVector3D(10, 50, 30), CVector3D(0, -inf, 0) },
		{ CVector3D(10, 50, 30), CVector3D(0, 0, 0) },
		{ CVector3D(3e38f, 50, 3e38f), CVector3D(-1, -0.001f, -1) },
	};
	for (const auto& c : cases)
		EXPECT_FALSE(tracer.RayIntersect(c[0], c[1], x, z, point)) << c[0].X << " " << c[1].X;
	EXPECT_EQ(7, x);

	CTerrain empty;
	test_ClearDisplayedErrors();
	EXPECT_FALSE(CHFTracer(&empty).RayIntersect(CVector3D(0, 10, 0), CVector3D(0, -1, 0), x, z, point));
	EXPECT_TRUE(test_DisplayedErrorsContain(L"CHFTracer::RayIntersect called with zero-size map"));
}

TEST(Camera, DefaultsAndProjection)
{
	CCamera camera;
	EXPECT_EQ(800u, camera.GetViewPort().m_Width);
	EXPECT_EQ(600u, camera.GetViewPort().m_Height);
	EXPECT_EQ(0u, camera.GetFrustum().GetNumPlanes());
	EXPECT_TRUE(camera.GetFrustum().IsPointVisible(CVector3D(1e9f, -1e9f, 0)));

	camera.SetProjection(2.f, 1000.f, (float)M_PI / 2);
	const CMatrix3D proj = camera.GetProjection();
	EXPECT_FLOAT_EQ(0.75f, proj[0]);
	EXPECT_FLOAT_EQ(1.f, proj[5]);
	EXPECT_FLOAT_EQ(1002.f / 998.f, proj[10]);
	EXPECT_FLOAT_EQ(1.f, proj[11]);
	EXPECT_FLOAT_EQ(4000.f / -998.f, proj[14]);

	camera.SetProjectionTile(1, 0, 0);
	EXPECT_EQ(proj, camera.GetProjection());
	camera.SetProjectionTile(2, 0, 0);
	EXPECT_FLOAT_EQ(1.5f, camera.GetProjection()[0]);
	EXPECT_FLOAT_EQ(2.f, camera.GetProjection()[5]);
	EXPECT_EQ(1.f, camera.GetProjection()[8]);
	EXPECT_EQ(1.f, camera.GetProjection()[9]);
}

TEST(Camera, RaysThroughPixelsAndBack)
{
	CCamera camera;
	camera.SetProjection(1.f, 500.f, (float)M_PI / 2);
	camera.LookAt(CVector3D(10, 50, -4), CVector3D(10, 0, 30), CVector3D(0, 1, 0));

	CVector3D corners[4];
	camera.GetCameraPlanePoints(500.f, corners);
	const CVector3D topLeft = (camera.m_Orientation.Transform(corners[3]) - camera.m_Orientation.GetTranslation()).Normalized();
	const CVector3D bottomRight = (camera.m_Orientation.Transform(corners[1]) - camera.m_Orientation.GetTranslation()).Normalized();

	CVector3D origin, dir;
	camera.BuildCameraRay(0, 0, origin, dir);
	ExpectVec(CVector3D(10, 50, -4), origin, "origin");
	ExpectVec(topLeft, dir, "pixel (0, 0)");
	camera.BuildCameraRay(800, 600, origin, dir);
	ExpectVec(bottomRight, dir, "pixel (width, height)");

	// Pixels count in the renderer's size, not the viewport's.
	FixedRenderSize renderer(400, 300);
	SetCameraRenderSize(&renderer);
	camera.BuildCameraRay(400, 300, origin, dir);
	SetCameraRenderSize(nullptr);
	ExpectVec(bottomRight, dir, "renderer size");

	// A 4:3 view: the ray through a pixel near the side leads back to that
	// pixel only if the far rectangle follows the projection's width.
	camera.UpdateFrustum();
	for (int px : { 1, 123, 400, 799 })
	{
		for (int py : { 1, 300, 599 })
		{
			camera.BuildCameraRay(px, py, origin, dir);
			float x, y;
			camera.GetScreenCoordinates(origin + dir * 20, x, y);
			EXPECT_NEAR(px, x, 2e-3f) << px << "," << py;
			EXPECT_NEAR(py, y, 2e-3f) << px << "," << py;
			EXPECT_TRUE(camera.GetFrustum().IsPointVisible(origin + dir * 20)) << px << "," << py;
			EXPECT_FALSE(camera.GetFrustum().IsPointVisible(origin - dir * 20)) << "behind";
		}
	}

	// The ray through the centre meets y = 0 where the camera looks.
	ExpectVec(CVector3D(10, 0, 30), camera.GetWorldCoordinates(400, 300, 0.f), "plane", 1e-3f);
	// Looking along the plane: the fallback point.
	CCamera level;
	level.SetProjection(1.f, 500.f, (float)M_PI / 2);
	level.LookAlong(CVector3D(0, 5, 0), CVector3D(0, 0, 1), CVector3D(0, 1, 0));
	ExpectVec(CVector3D(0, 7, 0), level.GetWorldCoordinates(400, 300, 7.f), "parallel");
}

TEST(Camera, FrustumPlanesAndClipPlanes)
{
	CCamera camera;
	camera.SetProjection(1.f, 100.f, (float)M_PI / 2);
	camera.LookAlong(CVector3D(0, 0, 0), CVector3D(0, 0, 1), CVector3D(0, 1, 0));
	CPlane clip;
	clip.Set(CVector3D(0, -1, 0), CVector3D(0, 0, 0));
	camera.ClipFrustum(clip);
	camera.UpdateFrustum();
	EXPECT_EQ(6u, camera.GetFrustum().GetNumPlanes()) << "clip planes are discarded";
	camera.ClipFrustum(clip);
	EXPECT_EQ(7u, camera.GetFrustum().GetNumPlanes());

	const CFrustum& frustum = camera.GetFrustum();
	EXPECT_TRUE(frustum.IsPointVisible(CVector3D(0, -1, 50)));
	EXPECT_FALSE(frustum.IsPointVisible(CVector3D(0, 1, 50))) << "above the clip plane";
	EXPECT_FALSE(frustum.IsPointVisible(CVector3D(0, -1, 0.5f))) << "before the near plane";
	EXPECT_FALSE(frustum.IsPointVisible(CVector3D(0, -1, 101))) << "beyond the far plane";
	EXPECT_FALSE(frustum.IsPointVisible(CVector3D(70, -1, 50))) << "right of the view";

	// A scissor box keeps the left half of the view only.
	camera.UpdateFrustum(CBound(CVector3D(-1, -1, -1), CVector3D(0, 1, 1)));
	EXPECT_TRUE(camera.GetFrustum().IsPointVisible(CVector3D(-5, 0, 50)));
	EXPECT_FALSE(camera.GetFrustum().IsPointVisible(CVector3D(5, 0, 50)));
}

TEST(Camera, GroundUnderTheCursorAndFocus)
{
	CTerrain terrain;
	FlatTerrain(terrain, 0);
	CCamera camera;
	camera.SetProjection(1.f, 500.f, (float)M_PI / 2);

	struct Case
	{
		const char* name;
		CVector3D pos, dir;
		float water;
		CVector3D expected;
	};
	const Case cases[] = {
		// The terrain is hit at distance^2 50 at (70, 0, 32) in the margin;
		// the water's hit (72, -2, 32) is pulled to the map's edge first,
		// which brings it to the same distance: the tie goes to the water.
		{ "tie", CVector3D(65, 5, 32), CVector3D(1, -1, 0), -2.f, CVector3D(64, -2, 32) },
		{ "water farther", CVector3D(65, 5, 32), CVector3D(1, -1, 0), -2.1f, CVector3D(70, 0, 32) },
		{ "water nearer", CVector3D(30, 5, 32), CVector3D(1, -1, 0), 1.f, CVector3D(34, 1, 32) },
		// Upwards: no terrain, and the water's point behind the camera is
		// still taken, pulled onto the map.
		{ "water only", CVector3D(32, 50, 32), CVector3D(1, 0.01f, 0), 10.f, CVector3D(0, 10, 32) },
		{ "nothing", CVector3D(32, 50, 32), CVector3D(1, 0, 0), 10.f, CVector3D(0, 0, 0) },
	};
	for (const Case& c : cases)
	{
		Place(camera, c.pos, c.dir);
		ExpectVec(c.expected, camera.GetFocus(terrain, c.water), c.name, 1e-3f);
	}

	// Through a pixel: without aboveWater the terrain alone counts, or the
	// plane at height 50 when the terrain is missed.
	camera.LookAt(CVector3D(32, 20, 32), CVector3D(32, 0, 33), CVector3D(0, 1, 0));
	const CVector3D ground = camera.GetWorldCoordinates(400, 300, false, terrain, 10.f);
	EXPECT_NEAR(0.f, ground.Y, 1e-4f);
	const CVector3D water = camera.GetWorldCoordinates(400, 300, true, terrain, 10.f);
	EXPECT_NEAR(10.f, water.Y, 1e-4f);
	camera.LookAt(CVector3D(32, 20, 32), CVector3D(32, 40, 33), CVector3D(0, 1, 0));
	EXPECT_NEAR(50.f, camera.GetWorldCoordinates(400, 300, false, terrain, 10.f).Y, 1e-3f);
}
