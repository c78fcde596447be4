#include <gtest/gtest.h>

#include <cmath>

#include "maths/Camera.h"

TEST(Camera, RayAndScreenCoordinatesAgree)
{
	CCamera camera;
	camera.SetViewPort(200, 100);
	camera.SetProjection(1.0f, 500.0f, (float)M_PI / 2);

	CVector3D origin, dir;
	camera.BuildCameraRay(100, 50, origin, dir);
	EXPECT_NEAR(0, dir.X, 1e-6f);
	EXPECT_NEAR(0, dir.Y, 1e-6f);
	EXPECT_NEAR(1, dir.Z, 1e-6f);

	// A quarter field of view up and the full aspect ratio right: the top
	// right corner of a 90-degree, 2:1 view is at (2, 1, 1).
	camera.BuildCameraRay(200, 0, origin, dir);
	EXPECT_NEAR(2 / std::sqrt(6.0f), dir.X, 1e-5f);
	EXPECT_NEAR(1 / std::sqrt(6.0f), dir.Y, 1e-5f);

	// Placed above the world looking down, turned about Y: every pixel's ray
	// leads back to that pixel and into the frustum.
	camera.m_Orientation.SetXRotation((float)M_PI / 2);
	camera.m_Orientation.RotateY(0.3f);
	camera.m_Orientation.Translate(10, 50, -4);
	camera.UpdateFrustum();
	CVector3D forward;
	camera.BuildCameraRay(100, 50, origin, forward);
	for (int px : { 1, 37, 100, 199 })
	{
		for (int py : { 1, 50, 99 })
		{
			camera.BuildCameraRay(px, py, origin, dir);
			EXPECT_NEAR(1, dir.Length(), 1e-5f);
			const CVector3D p = origin + dir * 20;
			float x, y;
			camera.GetScreenCoordinates(p, x, y);
			EXPECT_NEAR(px, x, 1e-3f) << px << "," << py;
			EXPECT_NEAR(py, y, 1e-3f) << px << "," << py;
			EXPECT_TRUE(camera.GetFrustum().IsPointVisible(origin + dir * 10)) << px << "," << py;
			EXPECT_FALSE(camera.GetFrustum().IsPointVisible(origin - dir * 10)) << "behind the camera";
			// Depth is measured along the view direction.
			const float depthPerUnit = dir.Dot(forward);
			EXPECT_FALSE(camera.GetFrustum().IsPointVisible(origin + dir * (0.5f / depthPerUnit))) << "nearer than the near plane";
			EXPECT_TRUE(camera.GetFrustum().IsPointVisible(origin + dir * (499 / depthPerUnit))) << "before the far plane";
			EXPECT_FALSE(camera.GetFrustum().IsPointVisible(origin + dir * (501 / depthPerUnit))) << "beyond the far plane";
		}
	}
	EXPECT_EQ(6u, camera.GetFrustum().GetNumPlanes());
}
