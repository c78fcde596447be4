#ifndef INCLUDED_HELPER_GEOMETRY
#define INCLUDED_HELPER_GEOMETRY

// Fixed-point tests on oriented rectangles ("squares"): obstructions,
// footprints and movement checks. A square is given by two perpendicular unit
// axes u and v and halfSize (X: the half extent along u, Y: along v). Points
// are relative to the square's centre (callers subtract it first), except in
// TestSquareSquare, which takes both centres.
//
// All arithmetic is 16.16 fixed point and every product is rounded exactly
// as documented in the source, so every machine of a networked game gets the
// same answers. Nothing here allocates or uses floating point.

#include "maths/Fixed.h"
#include "maths/FixedVector2D.h"

namespace Geometry
{

/// Whether the point lies inside the square or on its outline.
bool PointIsInSquare(const CFixedVector2D& point, const CFixedVector2D& u, const CFixedVector2D& v, const CFixedVector2D& halfSize);

/// The half size of the axis-aligned box around the square.
CFixedVector2D GetHalfBoundingBox(const CFixedVector2D& u, const CFixedVector2D& v, const CFixedVector2D& halfSize);

/// The distance from the point to the square's outline, never negative (0 on
/// the outline; for a point inside, the distance to the nearer side).
CFixed DistanceToSquare(const CFixedVector2D& point, const CFixedVector2D& u, const CFixedVector2D& v, const CFixedVector2D& halfSize);

/// The point of the outline nearest to the point, relative to the centre. A
/// point equally far from a u side and a v side snaps to the v side.
CFixedVector2D NearestPointOnSquare(const CFixedVector2D& point, const CFixedVector2D& u, const CFixedVector2D& v, const CFixedVector2D& halfSize);

/// Whether the segment from a to b enters the square. A segment that starts
/// inside does not count as entering; one that touches a corner does.
bool TestRaySquare(const CFixedVector2D& a, const CFixedVector2D& b, const CFixedVector2D& u, const CFixedVector2D& v, const CFixedVector2D& halfSize);

/// TestRaySquare for the axes (1, 0) and (0, 1): the same results, computed
/// on the coordinates directly.
bool TestRayAASquare(const CFixedVector2D& a, const CFixedVector2D& b, const CFixedVector2D& halfSize);

/// Whether two squares (centres ca and cb) overlap or touch.
bool TestSquareSquare(
	const CFixedVector2D& ca, const CFixedVector2D& ua, const CFixedVector2D& va, const CFixedVector2D& halfSizeA,
	const CFixedVector2D& cb, const CFixedVector2D& ub, const CFixedVector2D& vb, const CFixedVector2D& halfSizeB);

} // namespace Geometry

#endif // INCLUDED_HELPER_GEOMETRY
