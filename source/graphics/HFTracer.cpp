/*
 * Finds where a ray strikes the ground by stepping over the tile grid. RayIntersect clips the ray
 * to a box around the widened map and moves from cell to cell; CellIntersect fetches a cell's four
 * corners from the terrain and has RayTriIntersect test both halves. Distances are multiples of
 * dir, measured from the ray's origin.
 */
#include "graphics/HFTracer.h"

#include <cmath>

#include "graphics/Terrain.h"
#include "lib/debug.h"
#include "maths/Bound.h"

namespace
{

bool IsFinite(const CVector3D& v)
{
	return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z);
}

}	// namespace

CHFTracer::CHFTracer(CTerrain* terrain)
	: m_Terrain(terrain), m_Heightfield(terrain->GetHeightMap()), m_MapSize((size_t)terrain->GetVerticesPerSide()),
	  m_CellSize((float)TERRAIN_TILE_SIZE), m_HeightScale(HEIGHT_SCALE)
{
}

// Solves for the weights u (of v1) and v (of v2) and the distance t. Both faces count, since det
// keeps its sign: triangle (0,0,0), (4,0,0), (4,0,4) met from (3,10,1) along (0,-1,0) gives u =
// 0.5, v = 0.25, t = 10.
bool CHFTracer::RayTriIntersect(const CVector3D& v0, const CVector3D& v1, const CVector3D& v2,
	const CVector3D& origin, const CVector3D& dir, float& dist)
{
	const float EPSILON = 0.00001f;

	const CVector3D edge1 = v1 - v0;
	const CVector3D edge2 = v2 - v0;
	const CVector3D pvec = dir.Cross(edge2);
	const float det = edge1.Dot(pvec);
	// Near zero, the ray is almost parallel to the triangle or the triangle has no area, and the
	// divisions below would blow up.
	if (std::fabs(det) < EPSILON)
		return false;

	const CVector3D tvec = origin - v0;
	// A little slack on u, so that a ray along the shared diagonal is not
	// lost between the two triangles of a cell.
	const float u = tvec.Dot(pvec) / det;
	if (u < -0.01f || u > 1.01f)
		return false;

	const CVector3D qvec = tvec.Cross(edge1);
	const float v = dir.Dot(qvec) / det;
	if (v < 0.f || u + v > 1.f)
		return false;

	const float t = edge2.Dot(qvec) / det;
	if (t >= 0.f && t < dist)
	{
		dist = t;
		return true;
	}
	return false;
}

bool CHFTracer::CellIntersect(int cx, int cz, const CVector3D& origin, const CVector3D& dir, float& dist) const
{
	CVector3D vpos[4];
	m_Terrain->CalcPosition(cx, cz, vpos[0]);
	m_Terrain->CalcPosition(cx + 1, cz, vpos[1]);
	m_Terrain->CalcPosition(cx + 1, cz + 1, vpos[2]);
	m_Terrain->CalcPosition(cx, cz + 1, vpos[3]);

	dist = 1.0e30f;
	bool hit = RayTriIntersect(vpos[0], vpos[1], vpos[2], origin, dir, dist);
	if (RayTriIntersect(vpos[0], vpos[2], vpos[3], origin, dir, dist))
		hit = true;
	return hit;
}

bool CHFTracer::RayIntersect(const CVector3D& origin, const CVector3D& dir, int& x, int& z, CVector3D& point) const
{
	if (m_MapSize == 0)
	{
		debug_warn(L"CHFTracer::RayIntersect called with zero-size map");
		return false;
	}
	// A NaN would reach the cell index conversions below; an infinity has no
	// point to walk from.
	if (!IsFinite(origin) || !IsFinite(dir))
		return false;

	const int n = (int)m_MapSize;
	const CBound bound(
		CVector3D(-TRACER_MARGIN * m_CellSize, 0.f, -TRACER_MARGIN * m_CellSize),
		CVector3D((n + TRACER_MARGIN) * m_CellSize, 65535 * m_HeightScale, (n + TRACER_MARGIN) * m_CellSize));

	float tmin, tmax;
	if (!bound.RayIntersect(origin, dir, tmin, tmax))
		return false;

	// A ray from outside skips ahead to where it enters the box.
	CVector3D traversalPt = tmin > 0.f ? origin + dir * tmin : origin;

	const int sx = dir.X < 0.f ? -1 : 1;
	const int sz = dir.Z < 0.f ? -1 : 1;
	const float invdx = std::fabs(dir.X) > 1.0e-20f ? 1.f / std::fabs(dir.X) : 1.0e20f;
	const float invdz = std::fabs(dir.Z) > 1.0e-20f ? 1.f / std::fabs(dir.Z) : 1.0e20f;

	// The walk point lies on or inside the box, so these fit an int.
	int cx = (int)std::floor(traversalPt.X / m_CellSize);
	int cz = (int)std::floor(traversalPt.Z / m_CellSize);

	const int lo = -TRACER_MARGIN, hi = n + TRACER_MARGIN - 1;
	for (;;)
	{
		// Cells out of range are passed over while the ray heads inwards: at the high edges the
		// box holds one more cell than the range.
		if (cx >= lo && cx < hi && cz >= lo && cz < hi)
		{
			float dist;
			if (CellIntersect(cx, cz, origin, dir, dist))
			{
				x = cx;
				z = cz;
				// Measured from the origin, not the walk point, so rounding gathered along the
				// walk does not shift the hit.
				point = origin + dir * dist;
				return true;
			}
		}
		else if ((cx < lo && sx < 0) || (cx >= hi && sx > 0) || (cz < lo && sz < 0) || (cz >= hi && sz > 0))
		{
			return false;
		}

		const float fx = traversalPt.X / m_CellSize;
		const float fz = traversalPt.Z / m_CellSize;
		const float dx = (sx < 0 ? fx - (float)cx : 1.f - (fx - (float)cx)) * invdx;
		const float dz = (sz < 0 ? fz - (float)cz : 1.f - (fz - (float)cz)) * invdz;

		float advance;
		if (dx < dz)
		{
			cx += sx;
			advance = dx;
		}
		else
		{
			cz += sz;
			advance = dz;
		}

		traversalPt += dir * advance;
		if (traversalPt.Y < 0.f)
			return false;
	}
}
