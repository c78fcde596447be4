#ifndef INCLUDED_BOUND
#define INCLUDED_BOUND

// An axis-aligned box in single precision (bounding volumes of models,
// patches and particles; picking). Index 0 is the minimum corner, 1 the
// maximum. The empty box has the minimum at +FLT_MAX and the maximum at
// -FLT_MAX in every component, so growing it by any point gives that point.

#include "maths/Vector3D.h"

class CFrustum;
class CMatrix3D;

class CBound
{
public:
	// The empty box.
	CBound();
	CBound(const CVector3D& min, const CVector3D& max);

	CVector3D& operator[](int index) { return m_Data[index]; }
	const CVector3D& operator[](int index) const { return m_Data[index]; }

	void SetEmpty();
	// True only while all six components hold exactly the empty values.
	bool IsEmpty() const;

	// Grows the box to contain the point / the other box.
	CBound& operator+=(const CVector3D& pt);
	CBound& operator+=(const CBound& b);

	// Moves every face outwards by amount.
	void Expand(float amount);

	// (min + max) * 0.5.
	CVector3D GetCentre() const;

	// The axis-aligned box of this box transformed by m (exact for the eight
	// corners, computed without transforming them). result must not be this
	// box (the failed check "this!=&result").
	void Transform(const CMatrix3D& m, CBound& result) const;

	// Slab test: whether the ray origin + t * dir meets the box for some
	// t >= 0; on a hit tmin and tmax are the entry and exit parameters (tmin
	// is negative when the origin is inside). On a miss they are not written.
	bool RayIntersect(const CVector3D& origin, const CVector3D& dir, float& tmin, float& tmax) const;

	// Replaces this box by a box around the part of it inside the frustum
	// (clipping it as a brush); a box wholly outside becomes empty.
	void IntersectFrustumConservative(const CFrustum& frustum);

	// Debug drawing of the six faces as textured quads in immediate-mode
	// OpenGL (in BoundsRender.cpp).
	void Render() const;

private:
	CVector3D m_Data[2];
};

#endif
