#include "graphics/Patch.h"

#include "graphics/Terrain.h"

CPatch::CPatch() : m_bWillBeDrawn(false), m_X(0), m_Z(0), m_Parent(nullptr)
{
}

CPatch::~CPatch() = default;

void CPatch::Initialize(CTerrain* parent, ssize_t x, ssize_t z)
{
	SetRenderData(nullptr);
	m_Parent = parent;
	m_X = (int)x;
	m_Z = (int)z;
	InvalidateBounds();
}

void CPatch::CalcBounds()
{
	m_Bounds.SetEmpty();
	for (ssize_t j = 0; j <= PATCH_SIZE; ++j)
	{
		for (ssize_t i = 0; i <= PATCH_SIZE; ++i)
		{
			CVector3D pos;
			m_Parent->CalcPosition(m_X * PATCH_SIZE + i, m_Z * PATCH_SIZE + j, pos);
			m_Bounds += pos;
		}
	}

	// The side walls of the map hang from the edge patches down to height 0,
	// and culling must not drop them with a patch whose ground is higher.
	if (GetSideFlags() && m_Bounds[0].Y > 0.f)
		m_Bounds[0].Y = 0.f;
}

int CPatch::GetSideFlags() const
{
	const ssize_t last = m_Parent->GetPatchesPerSide() - 1;
	int flags = 0;
	if (m_X == 0)
		flags |= PATCH_SIDE_X_MIN;
	if (m_X == last)
		flags |= PATCH_SIDE_X_MAX;
	if (m_Z == 0)
		flags |= PATCH_SIDE_Z_MIN;
	if (m_Z == last)
		flags |= PATCH_SIDE_Z_MAX;
	return flags;
}
