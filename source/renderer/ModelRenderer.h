#ifndef INCLUDED_MODELRENDERER
#define INCLUDED_MODELRENDERER

/*
A model renderer collects the models the scene submits for one frame and
draws them under render modifiers. Calling order within one frame: any number
of Submit (each model at most once per frame, to one renderer); one
PrepareModels; any number of Filter and Render; one EndFrame.

Render and Filter take model flags: only the submitted models whose flags
share a bit with them take part, all of them when the flags are 0.

Submitted models stay owned by the scene. Main thread only.
*/

#include <memory>
#include <vector>

#include "renderer/ModelVertexRenderer.h"
#include "renderer/RenderModifiers.h"

class CFrustum;
class CModel;

class CModelFilter
{
public:
	virtual ~CModelFilter() {}
	virtual bool Filter(CModel* model) = 0;
};

// Passes the models whose bounds, props included, are visible in the frustum
// (not owned).
class CModelCuller : public CModelFilter
{
public:
	explicit CModelCuller(const CFrustum& frustum) : m_Frustum(&frustum) {}
	bool Filter(CModel* model) override;

private:
	const CFrustum* m_Frustum;
};

class ModelRenderer
{
public:
	virtual ~ModelRenderer() {}

	virtual void Submit(CModel* model) = 0;
	virtual void PrepareModels() = 0;
	virtual void EndFrame() = 0;
	virtual bool HaveSubmissions() = 0;
	virtual void Render(const RenderModifierPtr& modifier, int flags) = 0;
	// Sets the bits of passed on every model (of those the flags select) the
	// filter accepts and clears them on the others.
	virtual void Filter(CModelFilter& filter, int passed, int flags) = 0;
};

typedef std::shared_ptr<ModelRenderer> ModelRendererPtr;

// The frame's models in submission order, shared by the batching and the
// sorting renderer.
class CollectingModelRenderer : public ModelRenderer
{
public:
	explicit CollectingModelRenderer(const ModelVertexRendererPtr& vertexRenderer) : m_VertexRenderer(vertexRenderer) {}

	void Submit(CModel* model) override { m_Models.push_back(model); }
	void PrepareModels() override {}
	void EndFrame() override { m_Models.clear(); }
	bool HaveSubmissions() override { return !m_Models.empty(); }
	void Render(const RenderModifierPtr& modifier, int flags) override;
	void Filter(CModelFilter& filter, int passed, int flags) override;

	const std::vector<CModel*>& GetModels() const { return m_Models; }
	const ModelVertexRendererPtr& GetVertexRenderer() const { return m_VertexRenderer; }

private:
	ModelVertexRendererPtr m_VertexRenderer;
	std::vector<CModel*> m_Models;
};

// Opaque models grouped by definition and texture.
class BatchModelRenderer : public CollectingModelRenderer
{
public:
	using CollectingModelRenderer::CollectingModelRenderer;
};

// Transparent models sorted back to front.
class SortModelRenderer : public CollectingModelRenderer
{
public:
	using CollectingModelRenderer::CollectingModelRenderer;
};

#endif
