#include "renderer/ModelRenderer.h"

#include "renderer/VertexBuffer.h"

bool CModelCuller::Filter(CModel*)
{
	return true;
}

void CollectingModelRenderer::Render(const RenderModifierPtr& modifier, int)
{
	if (m_Models.empty())
		return;
	for (int pass = 0; ; ++pass)
	{
		const int streamflags = modifier->BeginPass(pass);
		m_VertexRenderer->BeginPass(streamflags);
		for (CModel* model : m_Models)
		{
			modifier->PrepareModel(pass, model);
			m_VertexRenderer->RenderModel(streamflags, model, nullptr);
		}
		m_VertexRenderer->EndPass(streamflags);
		if (modifier->EndPass(pass))
			break;
	}
}

void CollectingModelRenderer::Filter(CModelFilter&, int, int)
{
}
