/*
 * Points, spheres and boxes are rejected by the first plane that has them wholly behind it, so
 * later planes are not looked at. The segment test is built on the point test. Each query reads
 * the planes as they stand, so a change to them takes effect at the next call.
 */
#include "maths/Frustum.h"

#include "lib/debug.h"
#include "maths/Bound.h"

CFrustum::CFrustum() : m_NumPlanes(0)
{
}

void CFrustum::SetNumPlanes(size_t num)
{
	// Readers index m_aPlanes up to the count.
	m_NumPlanes = num <= MAX_NUM_FRUSTUM_PLANES ? num : MAX_NUM_FRUSTUM_PLANES;
}

void CFrustum::AddPlane(const CPlane& plane)
{
	if (m_NumPlanes >= MAX_NUM_FRUSTUM_PLANES)
	{
		debug_warn(L"CFrustum::AddPlane: Too many planes");
		return;
	}
	m_aPlanes[m_NumPlanes++] = plane;
}

bool CFrustum::IsPointVisible(const CVector3D& point) const
{
	for (size_t i = 0; i < m_NumPlanes; ++i)
		if (m_aPlanes[i].ClassifyPoint(point) == CPlane::PLANE_BACK)
			return false;
	return true;
}

bool CFrustum::IsSphereVisible(const CVector3D& centre, float radius) const
{
	for (size_t i = 0; i < m_NumPlanes; ++i)
	{
		const float dist = m_aPlanes[i].DistanceToPlane(centre);
		if (dist < 0.f && -dist > radius)
			return false;
	}
	return true;
}

bool CFrustum::IsBoxVisible(const CVector3D& position, const CBound& bound) const
{
	const CVector3D min = position + bound[0];
	const CVector3D max = position + bound[1];
	for (size_t i = 0; i < m_NumPlanes; ++i)
	{
		const CPlane& plane = m_aPlanes[i];
		// Normal (1, 0, -2) picks max.X, min.Y and min.Z; a zero component adds nothing to the
		// distance, so either side would do.
		const CVector3D farthest(
			plane.m_Norm.X > 0.f ? max.X : min.X,
			plane.m_Norm.Y > 0.f ? max.Y : min.Y,
			plane.m_Norm.Z > 0.f ? max.Z : min.Z);
		if (plane.ClassifyPoint(farthest) == CPlane::PLANE_BACK)
			return false;
	}
	return true;
}

bool CFrustum::DoesSegmentIntersect(const CVector3D& start, const CVector3D& end) const
{
	if (IsPointVisible(start) || IsPointVisible(end))
		return true;
	// Both ends are outside, yet the middle may still pass through. It would have to enter the
	// convex region across one of the planes, so testing the crossings is enough.
	for (size_t i = 0; i < m_NumPlanes; ++i)
	{
		CVector3D crossing;
		if (m_aPlanes[i].FindLineSegIntersection(start, end, &crossing) && IsPointVisible(crossing))
			return true;
	}
	return false;
}
