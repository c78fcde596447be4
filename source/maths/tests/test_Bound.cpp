/*
 * Checks bounding boxes, planes, brushes and frustums on small shapes whose results can be worked
 * out by hand. A box becomes a brush, a vertex list plus one flat index list of closed faces.
 * Slicing a brush keeps the side the plane's normal points to, and clipping a box to a frustum
 * gives the bounds of what lies in front of its planes, so the planes here have normals pointing
 * into the kept space. Provoked errors are looked up in the list of displayed errors.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "lib/tests/support/TestDisplayHook.h"
#include "maths/Bound.h"
#include "maths/Brush.h"
#include "maths/Frustum.h"
#include "maths/Matrix3D.h"
#include "maths/Plane.h"

namespace
{
	void ExpectVec(const CVector3D& expected, const CVector3D& actual, const char* what)
	{
		EXPECT_NEAR(expected.X, actual.X, 1e-5f) << what;
		EXPECT_NEAR(expected.Y, actual.Y, 1e-5f) << what;
		EXPECT_NEAR(expected.Z, actual.Z, 1e-5f) << what;
	}

	// Does not normalise the normal, so a caller that wants true distances passes a unit vector,
	// as the corner cut in the Slice test does.
	CPlane PlaneFacing(const CVector3D& normal, const CVector3D& point)
	{
		CPlane p;
		p.Set(normal, point);
		return p;
	}

	// The faces of a brush as separate closed loops (each loop without its
	// closing repeat).
	std::vector<std::vector<size_t>> Faces(const CBrush& brush)
	{
		std::vector<std::vector<size_t>> faces;
		const std::vector<size_t>& list = brush.GetFaces();
		size_t start = 0;
		// A face ends where its first index comes back. In 0 1 3 2 0 4 5 7 6 4 the 0 at position 4
		// closes {0, 1, 3, 2}, and the next face starts at position 5.
		for (size_t i = 1; i < list.size(); ++i)
		{
			if (list[i] == list[start])
			{
				faces.emplace_back(list.begin() + start, list.begin() + i);
				start = i + 1;
				// Together with the loop's own increment this steps past the new start; comparing
				// that index with itself would yield an empty face.
				++i;
			}
		}
		// Indices left over after the last closed loop leave start short of the end. EXPECT is
		// used because ASSERT cannot appear in a function that returns a value.
		EXPECT_EQ(start, list.size()) << "every face is closed";
		return faces;
	}

	bool DisplayedErrorContains(const std::wstring& text)
	{
		for (const std::wstring& e : test_DisplayedErrors())
			if (e.find(text) != std::wstring::npos)
				return true;
		return false;
	}
}

TEST(Bound, EmptyAndGrowth)
{
	CBound b;
	EXPECT_TRUE(b.IsEmpty());
	// An empty box is inside out, so the first point added lies below the minimum and above the
	// maximum and becomes both corners.
	EXPECT_EQ(FLT_MAX, b[0].X);
	EXPECT_EQ(-FLT_MAX, b[1].Z);
	b += CVector3D(1, 2, 3);
	EXPECT_FALSE(b.IsEmpty());
	ExpectVec(CVector3D(1, 2, 3), b[0], "min is the point");
	ExpectVec(CVector3D(1, 2, 3), b[1], "max is the point");
	b += CVector3D(-1, 5, 0);
	ExpectVec(CVector3D(-1, 2, 0), b[0], "min grows");
	ExpectVec(CVector3D(1, 5, 3), b[1], "max grows");
	b.Expand(1);
	ExpectVec(CVector3D(-2, 1, -1), b[0], "expanded min");
	ExpectVec(CVector3D(2, 6, 4), b[1], "expanded max");
	ExpectVec(CVector3D(0, 3.5f, 1.5f), b.GetCentre(), "centre");
	b.SetEmpty();
	EXPECT_TRUE(b.IsEmpty());
}

TEST(Bound, Transform)
{
	const CBound box(CVector3D(1, 2, 3), CVector3D(4, 6, 8));
	CBound out;
	CMatrix3D m;
	m.SetIdentity();
	box.Transform(m, out);
	ExpectVec(box[0], out[0], "identity min");
	ExpectVec(box[1], out[1], "identity max");

	// A quarter turn about Z maps (x, y) to (-y, x): the X and Y extents swap.
	m.SetZRotation((float)M_PI / 2);
	// The shift must apply after the turn: Y in [2, 6] becomes X in [-6, -2] and then [4, 8].
	// Applied before it, the 10 would end up in Y.
	m.Translate(10, 0, 0);
	box.Transform(m, out);
	ExpectVec(CVector3D(10 - 6, 1, 3), out[0], "rotated min");
	ExpectVec(CVector3D(10 - 2, 4, 8), out[1], "rotated max");

	box.Transform(m, const_cast<CBound&>(box));
	EXPECT_TRUE(DisplayedErrorContains(L"this!=&result"));
}

TEST(Bound, RayIntersect)
{
	const CBound box(CVector3D(0, 0, 0), CVector3D(2, 2, 2));
	struct Case
	{
		const char* name;
		CVector3D origin, dir;
		bool hit;
		float tmin, tmax;
	};
	// tmin and tmax count in multiples of dir, not in distance: the diagonal enters at 1 and
	// leaves at 3 although dir is longer than 1. An origin inside gives a negative tmin, while a
	// box wholly behind the origin is a miss. "passing beside" is in the X slab for t in [1, 3]
	// but in the Y slab for t in [0.25, 0.75], so the two do not overlap.
	const Case cases[] = {
		{ "along +X from outside", CVector3D(-1, 1, 1), CVector3D(1, 0, 0), true, 1, 3 },
		{ "along -X from outside", CVector3D(5, 1, 1), CVector3D(-1, 0, 0), true, 3, 5 },
		{ "origin inside", CVector3D(1, 1, 1), CVector3D(0, 0, 1), true, -1, 1 },
		{ "diagonal", CVector3D(-1, -1, -1), CVector3D(1, 1, 1), true, 1, 3 },
		{ "parallel outside the slab", CVector3D(-1, 3, 1), CVector3D(1, 0, 0), false, 0, 0 },
		{ "parallel X outside", CVector3D(3, 1, -1), CVector3D(0, 0, 1), false, 0, 0 },
		{ "pointing away", CVector3D(-1, 1, 1), CVector3D(-1, 0, 0), false, 0, 0 },
		{ "pointing away along Y", CVector3D(1, 5, 1), CVector3D(0, 1, 0), false, 0, 0 },
		{ "passing beside", CVector3D(-1, -1, 1), CVector3D(1, 4, 0), false, 0, 0 },
	};
	for (const Case& c : cases)
	{
		float tmin = 123, tmax = 456;
		EXPECT_EQ(c.hit, box.RayIntersect(c.origin, c.dir, tmin, tmax)) << c.name;
		if (c.hit)
		{
			EXPECT_NEAR(c.tmin, tmin, 1e-5f) << c.name;
			EXPECT_NEAR(c.tmax, tmax, 1e-5f) << c.name;
		}
		else
		{
			EXPECT_EQ(123, tmin) << c.name << ": not written on a miss";
			EXPECT_EQ(456, tmax) << c.name;
		}
	}
}

TEST(Plane, SetClassifyAndIntersect)
{
	CPlane p;
	EXPECT_EQ(0, p.m_Dist);
	EXPECT_EQ(CVector3D(0, 0, 0), p.m_Norm);

	p.Set(CVector3D(0, 2, 0), CVector3D(0, 3, 0));
	// D = -(N . P) = -(2 * 3). Normalising divides both the normal and D by the length 2, giving
	// -3, and only then is N . P + D a distance: 5 - 3 = 2.
	EXPECT_EQ(-6, p.m_Dist);
	p.Normalize();
	ExpectVec(CVector3D(0, 1, 0), p.m_Norm, "normalised");
	EXPECT_FLOAT_EQ(-3, p.m_Dist);
	EXPECT_FLOAT_EQ(2, p.DistanceToPlane(CVector3D(7, 5, -1)));

	CPlane flat;
	flat.Set(CVector3D(0, 1, 0), CVector3D(0, 0, 0));
	// Up to 0.001 on either side, the limit included, counts as on the plane.
	EXPECT_EQ(CPlane::PLANE_ON, flat.ClassifyPoint(CVector3D(0, 0.001f, 0)));
	EXPECT_EQ(CPlane::PLANE_FRONT, flat.ClassifyPoint(CVector3D(0, 0.0011f, 0)));
	EXPECT_EQ(CPlane::PLANE_BACK, flat.ClassifyPoint(CVector3D(0, -0.0011f, 0)));
	EXPECT_EQ(CPlane::PLANE_ON, flat.ClassifyPoint(CVector3D(5, -0.001f, 9)));

	// Three points: N = (p3 - p1) x (p2 - p1).
	CPlane three;
	three.Set(CVector3D(0, 0, 0), CVector3D(1, 0, 0), CVector3D(0, 0, 1));
	ExpectVec(CVector3D(0, 1, 0), three.m_Norm, "normal from three points");

	CVector3D out;
	EXPECT_FALSE(flat.FindRayIntersection(CVector3D(0, 1, 0), CVector3D(1, 0, 0), &out));
	// t = (N.start + D) / N.dir, out = start - t * dir: the crossing
	// whichever way the ray points.
	ASSERT_TRUE(flat.FindRayIntersection(CVector3D(1, 2, 3), CVector3D(0, 1, 0), &out));
	ExpectVec(CVector3D(1, 0, 3), out, "ray pointing away still meets the plane");
	ASSERT_TRUE(flat.FindRayIntersection(CVector3D(1, 2, 3), CVector3D(1, -2, 0), &out));
	ExpectVec(CVector3D(2, 0, 3), out, "oblique ray");

	EXPECT_FALSE(flat.FindLineSegIntersection(CVector3D(0, 1, 0), CVector3D(0, 2, 0), &out));
	EXPECT_FALSE(flat.FindLineSegIntersection(CVector3D(0, -1, 0), CVector3D(0, -2, 0), &out));
	// A segment that starts on the plane does not count as crossing it.
	EXPECT_FALSE(flat.FindLineSegIntersection(CVector3D(0, 0, 0), CVector3D(0, 2, 0), &out));
	ASSERT_TRUE(flat.FindLineSegIntersection(CVector3D(0, -1, 0), CVector3D(4, 3, 0), &out));
	// Y runs from -1 to 3, so the plane is met a quarter of the way along, at X = 4 / 4 = 1.
	ExpectVec(CVector3D(1, 0, 0), out, "segment crossing");
}

TEST(Brush, FromBound)
{
	const CBrush brush(CBound(CVector3D(0, 0, 0), CVector3D(1, 2, 3)));
	ASSERT_EQ(8u, brush.GetVertices().size());
	// Bit 0 of a vertex number selects maximum X, bit 1 maximum Y and bit 2 maximum Z. The face
	// list depends on this: 0, 1, 3, 2 all lack bit 2 and form the minimum Z side.
	ExpectVec(CVector3D(0, 0, 0), brush.GetVertices()[0], "vertex 0");
	ExpectVec(CVector3D(1, 0, 0), brush.GetVertices()[1], "vertex 1");
	ExpectVec(CVector3D(0, 2, 0), brush.GetVertices()[2], "vertex 2");
	ExpectVec(CVector3D(1, 2, 3), brush.GetVertices()[7], "vertex 7");
	const std::vector<size_t> faces = { 0, 1, 3, 2, 0, 4, 5, 7, 6, 4, 0, 2, 6, 4, 0, 1, 3, 7, 5, 1, 0, 1, 5, 4, 0, 2, 3, 7, 6, 2 };
	EXPECT_EQ(faces, brush.GetFaces());

	CBound b;
	brush.Bounds(b);
	ExpectVec(CVector3D(0, 0, 0), b[0], "bounds min");
	ExpectVec(CVector3D(1, 2, 3), b[1], "bounds max");

	CBound empty;
	CBrush().Bounds(empty);
	EXPECT_TRUE(empty.IsEmpty());
}

TEST(Brush, Slice)
{
	const CBrush box(CBound(CVector3D(0, 0, 0), CVector3D(2, 2, 2)));

	// Keeping it whole: same vertices, each face starts at its second vertex.
	CBrush whole;
	box.Slice(PlaneFacing(CVector3D(0, 1, 0), CVector3D(0, -1, 0)), whole);
	EXPECT_EQ(8u, whole.GetVertices().size());
	const std::vector<size_t> rotated = { 1, 3, 2, 0, 1, 5, 7, 6, 4, 5, 2, 6, 4, 0, 2, 3, 7, 5, 1, 3, 1, 5, 4, 0, 1, 3, 7, 6, 2, 3 };
	EXPECT_EQ(rotated, whole.GetFaces());

	CBrush none;
	box.Slice(PlaneFacing(CVector3D(0, 1, 0), CVector3D(0, 5, 0)), none);
	EXPECT_TRUE(none.GetVertices().empty());
	EXPECT_TRUE(none.GetFaces().empty());

	// Through the middle, parallel to the Y faces: four kept, four new, the
	// +Y face, four cut side faces and the square cap.
	CBrush half;
	box.Slice(PlaneFacing(CVector3D(0, 1, 0), CVector3D(0, 1, 0)), half);
	ASSERT_EQ(8u, half.GetVertices().size());
	const std::vector<std::vector<size_t>> faces = Faces(half);
	ASSERT_EQ(6u, faces.size());
	for (size_t i = 0; i < faces.size(); ++i)
		EXPECT_EQ(4u, faces[i].size()) << "face " << i;
	// Surviving vertices are numbered first, 0 to 3, and those made by the cut follow.
	for (size_t i = 4; i < 8; ++i)
		EXPECT_FLOAT_EQ(1, half.GetVertices()[i].Y) << "new vertex " << i;
	// The cap holds exactly the four new vertices.
	std::vector<size_t> cap = faces.back();
	std::sort(cap.begin(), cap.end());
	EXPECT_EQ((std::vector<size_t>{ 4, 5, 6, 7 }), cap);
	CBound b;
	half.Bounds(b);
	ExpectVec(CVector3D(0, 1, 0), b[0], "half min");
	ExpectVec(CVector3D(2, 2, 2), b[1], "half max");

	// A corner cut off: a triangular cap of three new vertices.
	CBrush corner;
	CVector3D n(1, 1, 1);
	n.Normalize();
	// The plane is x + y + z = 0.5 with the origin's side kept, which leaves a tetrahedron: the
	// origin and one new vertex at 0.5 on each axis. The three box faces away from the origin
	// vanish; three cut faces and the cap remain.
	box.Slice(PlaneFacing(-n, CVector3D(0.5f, 0, 0)), corner);
	EXPECT_EQ(4u, corner.GetVertices().size());
	const std::vector<std::vector<size_t>> cornerFaces = Faces(corner);
	ASSERT_EQ(4u, cornerFaces.size());
	EXPECT_EQ(3u, cornerFaces.back().size());
}

TEST(Brush, IntersectFrustumClipsToTheVisiblePart)
{
	CFrustum frustum;
	CBound box(CVector3D(-1, -1, -1), CVector3D(1, 1, 1));

	// No planes: unchanged.
	CBound copy = box;
	copy.IntersectFrustumConservative(frustum);
	ExpectVec(box[0], copy[0], "no planes min");
	ExpectVec(box[1], copy[1], "no planes max");

	// A view slab x in [0, 5], z in [-0.5, 0.5], y unlimited: three planes
	// (an odd count ends in the result directly).
	frustum.AddPlane(PlaneFacing(CVector3D(1, 0, 0), CVector3D(0, 0, 0)));
	frustum.AddPlane(PlaneFacing(CVector3D(0, 0, 1), CVector3D(0, 0, -0.5f)));
	frustum.AddPlane(PlaneFacing(CVector3D(0, 0, -1), CVector3D(0, 0, 0.5f)));
	CBound clipped = box;
	clipped.IntersectFrustumConservative(frustum);
	ExpectVec(CVector3D(0, -1, -0.5f), clipped[0], "clipped min");
	ExpectVec(CVector3D(1, 1, 0.5f), clipped[1], "clipped max");

	// A fourth plane (even count) inside which the box lies wholly.
	frustum.AddPlane(PlaneFacing(CVector3D(-1, 0, 0), CVector3D(5, 0, 0)));
	// Clipping overwrites the box it is called on, so a fresh copy is needed; the three earlier
	// planes are still in the frustum.
	clipped = box;
	clipped.IntersectFrustumConservative(frustum);
	ExpectVec(CVector3D(0, -1, -0.5f), clipped[0], "four planes min");
	ExpectVec(CVector3D(1, 1, 0.5f), clipped[1], "four planes max");

	CBound inside(CVector3D(1, 0, -0.25f), CVector3D(2, 1, 0.25f));
	CBound same = inside;
	same.IntersectFrustumConservative(frustum);
	ExpectVec(inside[0], same[0], "inside min");
	ExpectVec(inside[1], same[1], "inside max");

	CBound outside(CVector3D(6, 0, 0), CVector3D(7, 1, 0.1f));
	// X starts at 6, behind the plane at X = 5, so nothing is left and the bounds are empty.
	outside.IntersectFrustumConservative(frustum);
	EXPECT_TRUE(outside.IsEmpty());

	EXPECT_TRUE(frustum.IsPointVisible(CVector3D(1, 100, 0)));
	EXPECT_FALSE(frustum.IsPointVisible(CVector3D(-0.1f, 0, 0)));
	EXPECT_FALSE(frustum.IsPointVisible(CVector3D(1, 0, 0.6f)));
}

TEST(Frustum, PlaneLimit)
{
	CFrustum frustum;
	EXPECT_EQ(0u, frustum.GetNumPlanes());
	EXPECT_TRUE(frustum.IsPointVisible(CVector3D(1e9f, 0, 0)));
	for (int i = 0; i < MAX_NUM_FRUSTUM_PLANES; ++i)
		frustum.AddPlane(CPlane());
	// Errors displayed before this point would spoil the count of one at the end.
	test_ClearDisplayedErrors();
	frustum.AddPlane(CPlane());
	EXPECT_EQ((size_t)MAX_NUM_FRUSTUM_PLANES, frustum.GetNumPlanes());
	// Neither a further plane nor a requested count of 11 moves the number past the maximum, and
	// the two calls together display exactly one error.
	frustum.SetNumPlanes(11);
	EXPECT_EQ((size_t)MAX_NUM_FRUSTUM_PLANES, frustum.GetNumPlanes());
	EXPECT_EQ(1u, test_DisplayedErrors().size());
}
