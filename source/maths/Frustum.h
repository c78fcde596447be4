#ifndef INCLUDED_FRUSTUM
#define INCLUDED_FRUSTUM

// The camera's view frustum: an ordered set of up to MAX_NUM_FRUSTUM_PLANES
// planes whose normals point into the visible volume, followed by the number
// of planes in use. Only the first GetNumPlanes() planes count, in order; a
// frustum without planes contains everything.

#include <cstddef>

#include "maths/Plane.h"

#define MAX_NUM_FRUSTUM_PLANES 10

class CFrustum
{
public:
	CFrustum();

	// Planes beyond the maximum are refused (the failed check
	// "num <= MAX_NUM_FRUSTUM_PLANES"), keeping the maximum.
	void SetNumPlanes(size_t num);
	size_t GetNumPlanes() const { return m_NumPlanes; }

	// Appends a plane; refused with the same check when the frustum is full.
	void AddPlane(const CPlane& plane);

	CPlane& operator[](size_t i) { return m_aPlanes[i]; }
	const CPlane& operator[](size_t i) const { return m_aPlanes[i]; }

	// Whether the point lies on the non-negative side of every plane in use.
	bool IsPointVisible(const CVector3D& point) const;

	CPlane m_aPlanes[MAX_NUM_FRUSTUM_PLANES];
	size_t m_NumPlanes;
};

#endif
