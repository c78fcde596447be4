#ifndef INCLUDED_PLANE
#define INCLUDED_PLANE

// A plane N.p + D = 0 in single precision (frustum planes, water and
// clipping planes). N.p + D is the signed distance of p for a unit normal;
// the normal is kept as given until Normalize. The default plane is all
// zeros.

#include "maths/Vector3D.h"

class CPlane
{
public:
	// ClassifyPoint results.
	enum
	{
		PLANE_FRONT = 0,
		PLANE_BACK = 1,
		PLANE_ON = 2
	};

	CPlane() : m_Dist(0.0f)
	{
	}

	// N = normal, D = -(N.point).
	void Set(const CVector3D& normal, const CVector3D& point);
	// N = (p3 - p1) x (p2 - p1), not normalised; D = -(N.p1).
	void Set(const CVector3D& p1, const CVector3D& p2, const CVector3D& p3);

	// Scales N to unit length and D with it.
	void Normalize();

	// N.p + D.
	float DistanceToPlane(const CVector3D& point) const;
	// PLANE_FRONT above 0.001, PLANE_BACK below -0.001, else PLANE_ON.
	int ClassifyPoint(const CVector3D& point) const;

	// The point start - t * dir where t = (N.start + D) / (N.dir); false when
	// the ray is parallel (N.dir = 0). Points behind start count.
	bool FindRayIntersection(const CVector3D& start, const CVector3D& dir, CVector3D* out) const;
	// The point where the segment a-b crosses from the negative side to the
	// non-negative side or back; false when both ends are on one side
	// (both negative, or both at least 0).
	bool FindLineSegIntersection(const CVector3D& a, const CVector3D& b, CVector3D* out) const;

	CVector3D m_Norm;
	float m_Dist;
};

#endif
