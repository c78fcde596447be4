/*
 * Places a flat decal on the terrain and works out which terrain vertices it covers.
 * CalcVertexExtents turns the rotated rectangle into a vertex range, which CalcBounds uses to get
 * the bounds from the terrain and SetTerrainDirty to see whether a terrain change touches the
 * decal.
 */
#include "graphics/ModelDecal.h"

#include <algorithm>
#include <cmath>

#include "graphics/Terrain.h"
#include "lib/debug.h"

CModelDecal::CModelDecal(CTerrain* terrain, const SDecal& decal)
	: m_Terrain(terrain), m_Decal(decal)
{
}

CModelAbstract* CModelDecal::Clone() const
{
	return new CModelDecal(m_Terrain, m_Decal);
}

void CModelDecal::SetTransform(const CMatrix3D& transform)
{
	// Only the rotation about Y and the position are kept, so a tilted parent does not tilt the
	// decal.
	CMatrix3D flat;
	flat.SetYRotation(transform.GetYRotation() + m_Decal.m_Angle);
	flat.Translate(transform.GetTranslation());
	CModelAbstract::SetTransform(flat);
	InvalidatePosition();
}

void CModelDecal::CalcVertexExtents(ssize_t& i0, ssize_t& j0, ssize_t& i1, ssize_t& j1) const
{
	const float hx = m_Decal.m_SizeX * 0.5f, hz = m_Decal.m_SizeZ * 0.5f;
	const CVector3D corners[4] = {
		GetTransform().Transform(CVector3D(m_Decal.m_OffsetX - hx, 0, m_Decal.m_OffsetZ - hz)),
		GetTransform().Transform(CVector3D(m_Decal.m_OffsetX + hx, 0, m_Decal.m_OffsetZ - hz)),
		GetTransform().Transform(CVector3D(m_Decal.m_OffsetX - hx, 0, m_Decal.m_OffsetZ + hz)),
		GetTransform().Transform(CVector3D(m_Decal.m_OffsetX + hx, 0, m_Decal.m_OffsetZ + hz)),
	};
	float minX = corners[0].X, maxX = corners[0].X, minZ = corners[0].Z, maxZ = corners[0].Z;
	for (const CVector3D& c : corners)
	{
		minX = std::min(minX, c.X);
		maxX = std::max(maxX, c.X);
		minZ = std::min(minZ, c.Z);
		maxZ = std::max(maxZ, c.Z);
	}
	const ssize_t last = m_Terrain ? m_Terrain->GetVerticesPerSide() - 1 : 0;
	auto clamp = [last](float v) {
		// Clamped in floating point first: a far-off decal must not overflow.
		return (ssize_t)std::min((float)last, std::max(0.f, v));
	};
	// Rounded outwards to cover partly touched tiles: an extent from 2.3 to 4.1 tiles gives
	// vertices 2 to 5. Without terrain every index is 0.
	i0 = clamp(std::floor(minX / TERRAIN_TILE_SIZE));
	j0 = clamp(std::floor(minZ / TERRAIN_TILE_SIZE));
	i1 = clamp(std::ceil(maxX / TERRAIN_TILE_SIZE));
	j1 = clamp(std::ceil(maxZ / TERRAIN_TILE_SIZE));
}

void CModelDecal::CalcBounds()
{
	ssize_t i0, j0, i1, j1;
	CalcVertexExtents(i0, j0, i1, j1);
	m_Bounds = m_Terrain ? m_Terrain->GetVertexesBound(i0, j0, i1, j1) : CBound();
}

void CModelDecal::SetTerrainDirty(ssize_t i0, ssize_t j0, ssize_t i1, ssize_t j1)
{
	ssize_t di0, dj0, di1, dj1;
	CalcVertexExtents(di0, dj0, di1, dj1);
	// Both ranges include their ends, so a decal on 2 to 5 is updated by a change on 5 to 8.
	if (di1 >= i0 && i1 >= di0 && dj1 >= j0 && j1 >= dj0 && m_RenderData)
		m_RenderData->m_UpdateFlags |= DIRTY_VERTICES;
}

void CModelDecal::SetDirtyRec(int flags)
{
	if (m_RenderData)
		m_RenderData->m_UpdateFlags |= flags;
}

void CModelDecal::InvalidatePosition()
{
	m_PositionValid = false;
}

void CModelDecal::ValidatePosition()
{
	// The transform is already final here, so only the flag is left to set.
	if (!ValidateThroughParent())
		m_PositionValid = true;
}
