/*
 * Builds planes and answers side and intersection queries, all of them through DistanceToPlane.
 * Without a unit normal its result is scaled by the normal's length, and the tolerance in
 * ClassifyPoint is then no longer a distance.
 */
#include "maths/Plane.h"

#include "maths/MathUtil.h"

void CPlane::Set(const CVector3D& normal, const CVector3D& point)
{
	m_Norm = normal;
	m_Dist = -normal.Dot(point);
}

void CPlane::Set(const CVector3D& p1, const CVector3D& p2, const CVector3D& p3)
{
	m_Norm = (p3 - p1).Cross(p2 - p1);
	m_Dist = -m_Norm.Dot(p1);
}

void CPlane::Normalize()
{
	const float scale = 1.0f / m_Norm.Length();
	m_Norm *= scale;
	m_Dist *= scale;
}

float CPlane::DistanceToPlane(const CVector3D& point) const
{
	return m_Norm.Dot(point) + m_Dist;
}

int CPlane::ClassifyPoint(const CVector3D& point) const
{
	const float d = DistanceToPlane(point);
	if (d > 0.001f)
		return PLANE_FRONT;
	if (d < -0.001f)
		return PLANE_BACK;
	return PLANE_ON;
}

bool CPlane::FindRayIntersection(const CVector3D& start, const CVector3D& dir, CVector3D* out) const
{
	const float dot = m_Norm.Dot(dir);
	if (dot == 0.0f)
		return false;
	const float t = DistanceToPlane(start) / dot;
	*out = start - dir * t;
	return true;
}

bool CPlane::FindLineSegIntersection(const CVector3D& a, const CVector3D& b, CVector3D* out) const
{
	const float da = DistanceToPlane(a);
	const float db = DistanceToPlane(b);
	// Zero counts as the non-negative side. Past this test the signs differ, so db - da cannot be
	// zero: da = -1 and db = 3 give the fraction 1 / 4.
	if ((da < 0 && db < 0) || (da >= 0 && db >= 0))
		return false;
	*out = Interpolate(a, b, -da / (db - da));
	return true;
}
