#ifndef INCLUDED_HFTRACER
#define INCLUDED_HFTRACER

/*
CHFTracer: where a ray first meets the terrain. The walk follows the ray over
the grid of tiles cell by cell, in order of distance, and tests the two
triangles of each visited cell, so a query costs the cells under the ray up to
the hit, not the map's area. It goes on for TRACER_MARGIN cells beyond each
edge of the map, where the heights of the nearest edge vertices continue
outwards, so a camera can focus just past the map's edge.

Each cell is split along its diagonal from (x, z) to (x + 1, z + 1) here,
whatever split the renderer uses.

A tracer binds to the terrain's current size and heights: make one on the
stack per query, never keep it across a resize.
*/

#include <sys/types.h>

#include "lib/types.h"
#include "maths/Vector3D.h"

class CTerrain;

// Cells beyond each edge of the map that the walk may visit.
#define TRACER_MARGIN 64

class CHFTracer
{
public:
	explicit CHFTracer(CTerrain* terrain);

	// Whether the ray origin + t dir (t >= 0; dir need not be of unit
	// length) meets the ground; then (x, z) is the cell hit (possibly in the
	// margin outside the map) and point the hit. A ray that misses the
	// extended map's box, leaves the margin moving outwards or drops below
	// height 0 misses, and so does one with a non-finite component. A map
	// without vertices is a failed check and a miss.
	bool RayIntersect(const CVector3D& origin, const CVector3D& dir, int& x, int& z, CVector3D& point) const;

private:
	// The nearer hit (in units of dir's length) of the ray with the two
	// triangles of cell (cx, cz).
	bool CellIntersect(int cx, int cz, const CVector3D& origin, const CVector3D& dir, float& dist) const;
	// One triangle: a hit only nearer than the incoming dist, which it then
	// replaces.
	static bool RayTriIntersect(const CVector3D& v0, const CVector3D& v1, const CVector3D& v2,
		const CVector3D& origin, const CVector3D& dir, float& dist);

	CTerrain* m_Terrain;
	const u16* m_Heightfield;
	size_t m_MapSize;	// vertices per side
	float m_CellSize;
	float m_HeightScale;
};

#endif
