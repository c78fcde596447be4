#include "maths/Frustum.h"

#include "lib/debug.h"

CFrustum::CFrustum() : m_NumPlanes(0)
{
}

void CFrustum::SetNumPlanes(size_t num)
{
	ENSURE(num <= MAX_NUM_FRUSTUM_PLANES);
	// Readers index m_aPlanes up to the count.
	m_NumPlanes = num <= MAX_NUM_FRUSTUM_PLANES ? num : MAX_NUM_FRUSTUM_PLANES;
}

void CFrustum::AddPlane(const CPlane& plane)
{
	ENSURE(m_NumPlanes < MAX_NUM_FRUSTUM_PLANES);
	if (m_NumPlanes >= MAX_NUM_FRUSTUM_PLANES)
		return;
	m_aPlanes[m_NumPlanes++] = plane;
}

bool CFrustum::IsPointVisible(const CVector3D& point) const
{
	for (size_t i = 0; i < m_NumPlanes; ++i)
		if (m_aPlanes[i].DistanceToPlane(point) < 0.0f)
			return false;
	return true;
}
