/*
 * Checks the helpers for points, segments and squares against results worked out by hand. A square
 * is given by two unit axes and its half sizes; points and segments are taken relative to its
 * centre, while the square-against-square test takes both centres. Most cases use the plain axes U
 * and V, where the arithmetic is exact and results are compared exactly. The others turn the
 * square by 45 degrees, where rounding calls for raw values or a tolerance.
 */
#include <gtest/gtest.h>

#include "simulation2/helpers/Geometry.h"

#include "maths/tests/FixedPrinters.h"

using namespace Geometry;

namespace
{
	// Builds a number from its internal value, in steps of 1 / 65536, for cases that turn on a
	// single step.
	CFixed Raw(i32 r)
	{
		return CFixed::FromInternalValue(r);
	}

	CFixed Num(double d)
	{
		return CFixed::FromDouble(d);
	}

	CFixedVector2D Vec(double x, double y)
	{
		return CFixedVector2D(Num(x), Num(y));
	}

	const CFixedVector2D U(Num(1), Num(0));
	const CFixedVector2D V(Num(0), Num(1));
}

TEST(Geometry, CentreOfATwoByOneSquare)
{
	// Half sizes, so the square spans -2 to 2 along u and -1 to 1 along v.
	const CFixedVector2D half = Vec(2, 1);
	EXPECT_TRUE(PointIsInSquare(Vec(0, 0), U, V, half));
	EXPECT_EQ(Num(1), DistanceToSquare(Vec(0, 0), U, V, half));	// the nearer v side
	// Ties and dv = 0 go to the +v side.
	EXPECT_EQ(Vec(0, 1), NearestPointOnSquare(Vec(0, 0), U, V, half));

	// Inside, nearer a u side.
	EXPECT_EQ(Num(0.5), DistanceToSquare(Vec(-1.5, 0.25), U, V, half));
	// The u side is 2 - 1.5 = 0.5 away and the v side 1 - 0.25 = 0.75, so the point moves along u
	// and keeps its y.
	EXPECT_EQ(Vec(-2, 0.25), NearestPointOnSquare(Vec(-1.5, 0.25), U, V, half));
	// Outside beyond a v side and beyond a u side.
	EXPECT_EQ(Num(2), DistanceToSquare(Vec(1, -3), U, V, half));
	EXPECT_EQ(Vec(1, -1), NearestPointOnSquare(Vec(1, -3), U, V, half));
	// Only u is exceeded, by 5 - 2 = 3, so the distance is measured straight to that side and not
	// to a corner.
	EXPECT_EQ(Num(3), DistanceToSquare(Vec(5, 0.5), U, V, half));
	EXPECT_EQ(Vec(2, 0.5), NearestPointOnSquare(Vec(5, 0.5), U, V, half));
}

TEST(Geometry, PointsOnTheOutline)
{
	const CFixedVector2D half = Vec(2, 1);
	// Points on sides and on corners: the outline belongs to the square, has distance 0, and each
	// point is its own nearest point.
	const CFixedVector2D outline[] = { Vec(2, 0), Vec(-2, 0.5), Vec(1, 1), Vec(0, -1), Vec(2, 1), Vec(-2, -1) };
	for (const CFixedVector2D& p : outline)
	{
		EXPECT_TRUE(PointIsInSquare(p, U, V, half)) << p.X.ToString() << ", " << p.Y.ToString();
		EXPECT_EQ(CFixed(), DistanceToSquare(p, U, V, half)) << p.X.ToString() << ", " << p.Y.ToString();
		EXPECT_EQ(p, NearestPointOnSquare(p, U, V, half)) << p.X.ToString() << ", " << p.Y.ToString();
	}
	// One raw step beyond the side is already outside; there is no tolerance.
	EXPECT_FALSE(PointIsInSquare(CFixedVector2D(Num(2) + Raw(1), CFixed()), U, V, half));
}

TEST(Geometry, CornerRegionUsesTheCornerAndItsLength)
{
	const CFixedVector2D half = Vec(1, 1);
	// Length of (-2, -2): isqrt64 of 2 * 131072^2 = 185363 raw (about 2.8284).
	EXPECT_EQ(185363, DistanceToSquare(Vec(3, 3), U, V, half).GetInternalValue());
	EXPECT_EQ(Vec(1, 1), NearestPointOnSquare(Vec(3, 3), U, V, half));
	EXPECT_EQ(Vec(-1, 1), NearestPointOnSquare(Vec(-3, 3), U, V, half));
	EXPECT_EQ(Vec(-1, -1), NearestPointOnSquare(Vec(-3, -1.5), U, V, half));
	// From the corner (1, -1) to (4, -5) is (3, -4), whose length is exactly 5.
	EXPECT_EQ(Num(5), DistanceToSquare(Vec(4, -5), U, V, half));
}

TEST(Geometry, RotatedSquares)
{
	// u and v rotated by 45 degrees (raw 46341 is 0.70711).
	const CFixedVector2D u(Raw(46341), Raw(46341));
	const CFixedVector2D v(Raw(-46341), Raw(46341));
	const CFixedVector2D half = Vec(1, 1);

	const CFixedVector2D box = GetHalfBoundingBox(u, v, half);
	EXPECT_EQ(92682, box.X.GetInternalValue());	// 2 * 46341, about 1.4142
	EXPECT_EQ(92682, box.Y.GetInternalValue());
	EXPECT_EQ(Vec(3, 0.5), GetHalfBoundingBox(U, V, Vec(3, 0.5)));
	// With the axes swapped the half sizes swap too, and the minus sign of -U must not make an
	// extent negative.
	EXPECT_EQ(Vec(0.5, 3), GetHalfBoundingBox(V, -U, Vec(3, 0.5)));

	// The turned square's corners lie on the x and y axes at about 1.4142, so (1.4, 0) is just
	// inside. (1, 1) lies 1.4142 along u, past the half size of 1 by 0.4142.
	EXPECT_TRUE(PointIsInSquare(Vec(1.4, 0), u, v, half));
	EXPECT_FALSE(PointIsInSquare(Vec(1, 1), u, v, half));
	EXPECT_NEAR(0.4142, DistanceToSquare(Vec(1, 1), u, v, half).ToDouble(), 0.001);
	// The nearest point is one unit along u, which is (0.7071, 0.7071).
	const CFixedVector2D nearest = NearestPointOnSquare(Vec(1, 1), u, v, half);
	EXPECT_NEAR(0.7071, nearest.X.ToDouble(), 0.001);
	EXPECT_NEAR(0.7071, nearest.Y.ToDouble(), 0.001);
}

TEST(Geometry, SegmentsAgainstSquares)
{
	const CFixedVector2D half = Vec(1, 1);
	const CFixedVector2D u(Raw(46341), Raw(46341));
	const CFixedVector2D v(Raw(-46341), Raw(46341));
	// A hit means that the segment, going from a to b, enters the square from outside or touches
	// it, so direction matters: the first two rows differ in it. The last three run along x + y =
	// -2, -2.1 and -1.9, on either side of the corner at -2.
	const struct { CFixedVector2D a, b; bool hits; const char* what; } cases[] = {
		{ Vec(0, 0), Vec(5, 0), false, "starting inside does not enter" },
		{ Vec(5, 0), Vec(0, 0), true, "ending inside" },
		{ Vec(-5, 0.5), Vec(5, 0.5), true, "crossing through" },
		{ Vec(-5, 3), Vec(5, 3), false, "passing above" },
		{ Vec(2, -5), Vec(2, 5), false, "both ends beyond one side" },
		{ Vec(-1, 3), Vec(3, -1), true, "through the corner (1, 1)" },
		{ Vec(-3, 1), Vec(3, 1), true, "along an edge" },
		{ Vec(-3, 1), Vec(1, -3), true, "through the corner (-1, -1)" },
		{ Vec(-3, 0.9), Vec(0.9, -3), false, "just missing the corner (-1, -1)" },
		{ Vec(-3, 1.1), Vec(1.1, -3), true, "cutting off the corner (-1, -1)" },
	};
	for (const auto& c : cases)
	{
		// With axes U and V the general test and the axis-aligned one must agree on every row.
		EXPECT_EQ(c.hits, TestRaySquare(c.a, c.b, U, V, half)) << c.what;
		EXPECT_EQ(c.hits, TestRayAASquare(c.a, c.b, half)) << c.what;
	}

	// The rotated square's corners are at distance 1.414 along the axes.
	EXPECT_TRUE(TestRaySquare(Vec(1.3, -5), Vec(1.3, 5), u, v, half));
	EXPECT_FALSE(TestRaySquare(Vec(1.5, -5), Vec(1.5, 5), u, v, half));
	EXPECT_FALSE(TestRaySquare(Vec(0.1, 0.1), Vec(9, 9), u, v, half));
}

// Squares are apart if a gap shows along an axis of either one. For the last pair, x shows none:
// 2.3 is less than 1 + 1.4142. Along the diamond's u the centres are 3.25 apart and the reaches
// add up to 1.4142 + 1, so there is a gap.
TEST(Geometry, SquaresOverlapOrTouch)
{
	const CFixedVector2D h = Vec(1, 1);
	EXPECT_TRUE(TestSquareSquare(Vec(3, 4), U, V, h, Vec(3, 4), U, V, h));
	// Centres 2.0 apart along u: the edges lie on one line, which counts.
	EXPECT_TRUE(TestSquareSquare(Vec(0, 0), U, V, h, Vec(2, 0), U, V, h));
	EXPECT_TRUE(TestSquareSquare(Vec(0, 0), U, V, h, Vec(0, -2), U, V, h));
	EXPECT_TRUE(TestSquareSquare(Vec(0, 0), U, V, h, Vec(2, 2), U, V, h));	// corners touching
	// A gap of one raw step is enough to separate them.
	EXPECT_FALSE(TestSquareSquare(Vec(0, 0), U, V, h, CFixedVector2D(Num(2) + Raw(1), CFixed()), U, V, h));
	EXPECT_FALSE(TestSquareSquare(Vec(0, 0), U, V, h, Vec(0, 3), U, V, h));
	EXPECT_TRUE(TestSquareSquare(Vec(0, 0), U, V, Vec(5, 0.5), Vec(4, 1), U, V, h));

	// A diamond beside a square: the axes of both squares matter.
	const CFixedVector2D u(Raw(46341), Raw(46341));
	const CFixedVector2D v(Raw(-46341), Raw(46341));
	// Along x the square reaches 1 and the diamond 1.4142, together 2.4142: centres 2.3 apart
	// overlap, and 2.5 apart do not.
	EXPECT_TRUE(TestSquareSquare(Vec(0, 0), U, V, h, Vec(2.3, 0), u, v, h));
	EXPECT_FALSE(TestSquareSquare(Vec(0, 0), U, V, h, Vec(2.5, 0), u, v, h));
	// The same pair with the arguments swapped, since the answer must not depend on their order.
	EXPECT_FALSE(TestSquareSquare(Vec(2.5, 0), u, v, h, Vec(0, 0), U, V, h));
	// Corner against corner diagonally: separated only along the diamond's axis.
	EXPECT_FALSE(TestSquareSquare(Vec(0, 0), U, V, h, Vec(2.3, 2.3), u, v, h));
}
