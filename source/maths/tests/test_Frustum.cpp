/*
 * Checks what a CFrustum lets through for points, spheres, boxes and segments, and how it limits
 * its number of planes. Facing turns a normal and a point into a plane, and Cube joins six such
 * planes into a closed box with faces at 0 and 10, so the expected answers can be worked out by
 * hand.
 */
#include <gtest/gtest.h>

#include "lib/tests/support/TestDisplayHook.h"
#include "maths/Bound.h"
#include "maths/Frustum.h"

namespace
{

CPlane Facing(const CVector3D& normal, const CVector3D& point)
{
	CPlane plane;
	plane.Set(normal, point);
	return plane;
}

// The box 0..10 on every axis, planes facing inwards.
CFrustum Cube()
{
	// Axis 0 gives the pair x >= 0 and x <= 10. The one point (10, 10, 10) serves the three far
	// faces because the normal picks out a single coordinate. This relies on n starting as zero.
	CFrustum frustum;
	for (int axis = 0; axis < 3; ++axis)
	{
		CVector3D n;
		n[axis] = 1;
		frustum.AddPlane(Facing(n, CVector3D(0, 0, 0)));
		frustum.AddPlane(Facing(-n, CVector3D(10, 10, 10)));
	}
	return frustum;
}

}	// namespace

TEST(Frustum, EmptyFrustumSeesEverything)
{
	// With no planes there is nothing that could reject a shape.
	const CFrustum frustum;
	EXPECT_TRUE(frustum.IsPointVisible(CVector3D(-1e9f, 0, 0)));
	EXPECT_TRUE(frustum.IsSphereVisible(CVector3D(1e9f, 0, 0), 0));
	EXPECT_TRUE(frustum.IsBoxVisible(CVector3D(), CBound(CVector3D(1, 1, 1), CVector3D(2, 2, 2))));
	EXPECT_TRUE(frustum.DoesSegmentIntersect(CVector3D(1, 2, 3), CVector3D(4, 5, 6)));
}

TEST(Frustum, PlaneCountLimits)
{
	CFrustum frustum;
	for (int i = 0; i < 10; ++i)
		frustum.AddPlane(Facing(CVector3D(1, 0, 0), CVector3D((float)i, 0, 0)));
	// Cleared here so that the single error counted below belongs to the eleventh AddPlane.
	test_ClearDisplayedErrors();
	frustum.AddPlane(Facing(CVector3D(0, 1, 0), CVector3D(0, 99, 0)));
	EXPECT_EQ(10u, frustum.GetNumPlanes());
	EXPECT_EQ(1u, test_DisplayedErrors().size());
	EXPECT_TRUE(test_DisplayedErrorsContain(L"CFrustum::AddPlane: Too many planes"));
	// The distance is minus normal times point, so the tenth plane, through x = 9, holds -9.
	EXPECT_EQ(-9.f, frustum[9].m_Dist) << "the first ten are kept";

	frustum.SetNumPlanes(12);
	EXPECT_EQ(10u, frustum.GetNumPlanes());
	frustum.SetNumPlanes(6);
	EXPECT_EQ(6u, frustum.GetNumPlanes());
	// The six planes left end at x >= 5, which 5.5 meets; the seventh, x >= 6, would reject it.
	EXPECT_TRUE(frustum.IsPointVisible(CVector3D(5.5f, 0, 0))) << "planes beyond the count no longer count";
}

TEST(Frustum, Tolerances)
{
	const CFrustum cube = Cube();
	struct Case
	{
		const char* name;
		CVector3D centre;
		float radius;
		bool point, sphere;
	};
	const Case cases[] = {
		{ "inside", CVector3D(5, 5, 5), 1, true, true },
		// Points have a tolerance, spheres none.
		{ "just outside, within tolerance", CVector3D(-0.0005f, 10.0005f, -0.0005f), 0, true, false },
		{ "beyond one plane's tolerance", CVector3D(5, 5, -0.002f), 0, false, false },
		{ "sphere reaching in", CVector3D(5, -1.5f, 5), 2, false, true },
		{ "sphere too far out", CVector3D(5, -2.5f, 5), 2, false, false },
		{ "sphere touching from outside", CVector3D(12, 5, 5), 2, false, true },
	};
	for (const Case& c : cases)
	{
		// A sphere may have its centre up to its radius behind a plane, equality included: x = 12
		// lies exactly 2 behind the face at 10 and still passes with radius 2.
		EXPECT_EQ(c.point, cube.IsPointVisible(c.centre)) << c.name;
		EXPECT_EQ(c.sphere, cube.IsSphereVisible(c.centre, c.radius)) << c.name;
	}
}

TEST(Frustum, BoxesAndSegments)
{
	const CFrustum cube = Cube();
	const CBound unit(CVector3D(0, 0, 0), CVector3D(1, 1, 1));
	EXPECT_TRUE(cube.IsBoxVisible(CVector3D(-0.5f, 5, 5), unit)) << "overlapping a face";
	EXPECT_FALSE(cube.IsBoxVisible(CVector3D(-2, 5, 5), unit));
	// No corner of this box is inside the cube, yet the two share x and y from 0 to 0.5 over the
	// full height.
	EXPECT_TRUE(cube.IsBoxVisible(CVector3D(), CBound(CVector3D(-3, -3, -3), CVector3D(0.5f, 0.5f, 13))));

	EXPECT_TRUE(cube.DoesSegmentIntersect(CVector3D(5, 5, 5), CVector3D(50, 5, 5))) << "start inside";
	EXPECT_TRUE(cube.DoesSegmentIntersect(CVector3D(-5, 5, 5), CVector3D(15, 5, 5))) << "passing through";
	// Crosses the plane x = 0 at y = 20, outside the cube's other planes.
	EXPECT_FALSE(cube.DoesSegmentIntersect(CVector3D(-5, 20, 5), CVector3D(5, 20, 5)));
	EXPECT_FALSE(cube.DoesSegmentIntersect(CVector3D(-5, 5, 5), CVector3D(-1, 5, 5)));
}
