#ifndef INCLUDED_FRUSTUM
#define INCLUDED_FRUSTUM

// CFrustum: a small, fixed-capacity set of world-space clip planes with
// visibility tests for points, spheres, boxes and segments. The camera fills
// it with its six view planes and may append a clip plane (water reflections);
// the view and the renderer cull against it, and the convex brush clips to it.
//
// A point is inside a plane when N.p + D is not below -0.001 (the planes need
// not be normalised). Only the first GetNumPlanes() planes count; a frustum
// without planes contains everything. A plain value: copies are independent.

#include <cstddef>

#include "maths/Plane.h"

#define MAX_NUM_FRUSTUM_PLANES 10

class CBound;

class CFrustum
{
public:
	// Ten zero planes, none in use.
	CFrustum();

	// Limited to the capacity. The camera sets the count before writing its
	// planes directly.
	void SetNumPlanes(size_t num);
	size_t GetNumPlanes() const { return m_NumPlanes; }

	// Appends the plane; with all ten in use it is dropped and the failed
	// check "CFrustum::AddPlane: Too many planes" reported.
	void AddPlane(const CPlane& plane);

	CPlane& operator[](size_t i) { return m_aPlanes[i]; }
	const CPlane& operator[](size_t i) const { return m_aPlanes[i]; }

	// Not behind any plane (distance not below -0.001).
	bool IsPointVisible(const CVector3D& point) const;
	// False only when the centre lies farther than radius behind some plane
	// (no tolerance: touching from outside counts as visible).
	bool IsSphereVisible(const CVector3D& centre, float radius) const;
	// The box bound moved by position, tested with its corner farthest along
	// each plane's normal. Conservative: a box near a corner of the frustum
	// may pass although it lies outside.
	bool IsBoxVisible(const CVector3D& position, const CBound& bound) const;
	// Whether some point of the segment is inside: an end, or the crossing
	// of one plane that lies inside all of them.
	bool DoesSegmentIntersect(const CVector3D& start, const CVector3D& end) const;

	CPlane m_aPlanes[MAX_NUM_FRUSTUM_PLANES];
	size_t m_NumPlanes;
};

#endif
