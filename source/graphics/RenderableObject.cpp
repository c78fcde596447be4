#include "graphics/RenderableObject.h"

CRenderableObject::CRenderableObject() : m_RenderData(nullptr), m_BoundsValid(false)
{
	m_Bounds.SetEmpty();
	m_Transform.SetIdentity();
	m_InvTransform.SetIdentity();
}

CRenderableObject::~CRenderableObject()
{
	delete m_RenderData;
}

void CRenderableObject::SetTransform(const CMatrix3D& transform)
{
	// Unmoved objects are set every frame; flagging them would rebuild their
	// vertex data for nothing.
	if (transform == m_Transform)
		return;
	m_Transform = transform;
	m_Transform.GetInverse(m_InvTransform);
	if (m_RenderData)
		m_RenderData->m_UpdateFlags |= DIRTY_VERTICES;
	InvalidateBounds();
}

void CRenderableObject::SetRenderData(CRenderData* renderData)
{
	if (renderData == m_RenderData)
		return;
	delete m_RenderData;
	m_RenderData = renderData;
}
