#include "renderer/ModelRenderer.h"

#include <algorithm>

#include "graphics/Model.h"
#include "maths/Frustum.h"

bool CModelCuller::Filter(CModel* model)
{
	return m_Frustum->IsBoxVisible(CVector3D(0.f, 0.f, 0.f), model->GetBoundsRec());
}

namespace
{
	bool Selected(const CModel* model, int flags)
	{
		return flags == 0 || (model->GetFlags() & flags) != 0;
	}
}

void CollectingModelRenderer::Render(const RenderModifierPtr& modifier, int flags)
{
	if (std::none_of(m_Models.begin(), m_Models.end(), [flags](const CModel* model) { return Selected(model, flags); }))
		return;
	for (int pass = 0; ; ++pass)
	{
		const int streamflags = modifier->BeginPass(pass);
		m_VertexRenderer->BeginPass(streamflags);
		for (CModel* model : m_Models)
		{
			if (!Selected(model, flags))
				continue;
			modifier->PrepareModel(pass, model);
			m_VertexRenderer->RenderModel(streamflags, model, nullptr);
		}
		m_VertexRenderer->EndPass(streamflags);
		if (modifier->EndPass(pass))
			break;
	}
}

void CollectingModelRenderer::Filter(CModelFilter& filter, int passed, int flags)
{
	for (CModel* model : m_Models)
	{
		if (!Selected(model, flags))
			continue;
		if (filter.Filter(model))
			model->SetFlags(model->GetFlags() | passed);
		else
			model->SetFlags(model->GetFlags() & ~passed);
	}
}
