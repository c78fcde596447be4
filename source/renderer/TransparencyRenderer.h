#ifndef INCLUDED_TRANSPARENCYRENDERER
#define INCLUDED_TRANSPARENCYRENDERER

/*
Models whose material uses alpha, drawn after the opaque scene from back to
front:
- SortModelRenderer orders its models far to near by the view-space depth of
  their origin every frame; equal depths are ordered by the identity of their
  render data, so the order is total and the same from frame to frame. State
  changes happen only between consecutive models that differ in definition or
  texture: the order is never broken for batching.
- PolygonSortModelRenderer, a vertex renderer, also orders each model's
  triangles far to near every frame (from a CPU index array), so that one
  model's own faces blend correctly; vertices are rebuilt only when they or
  the light changed.
- The fixed path's modifiers: TransparentRenderModifier draws in two passes,
  the nearly opaque texels (alpha above 0.9375) with depth writes, then the
  rest blended without; TransparentOpaqueRenderModifier and
  TransparentBlendRenderModifier are those two passes apart (before and after
  the water); TransparentDepthShadowModifier draws alpha-tested silhouettes of
  the texture for the shadow map and silhouette occluders.
*/

#include <vector>

#include "renderer/ModelRenderer.h"

struct SortModelRendererInternals;
struct PolygonSortModelRendererInternals;

class SortModelRenderer : public ModelRenderer
{
public:
	explicit SortModelRenderer(const ModelVertexRendererPtr& vertexRenderer);
	~SortModelRenderer() override;

	void Submit(CModel* model) override;
	// Updates the vertex data and sorts by the renderer's view camera (the
	// identity without a renderer).
	void PrepareModels() override;
	void EndFrame() override;
	bool HaveSubmissions() override;
	void Render(const RenderModifierPtr& modifier, int flags) override;
	void Filter(CModelFilter& filter, int passed, int flags) override;
	std::vector<CModel*> GetModels() const override;

private:
	SortModelRendererInternals* m;
};

class PolygonSortModelRenderer : public ModelVertexRenderer
{
public:
	PolygonSortModelRenderer();
	~PolygonSortModelRenderer() override;

	void* CreateModelData(CModel* model) override;
	// Rebuilds the vertices on DIRTY_VERTICES or DIRTY_LIGHTING, and sorts
	// the triangles every time.
	void UpdateModelData(CModel* model, void* data, int updateflags) override;
	void DestroyModelData(CModel* model, void* data) override;
	void BeginPass(int streamflags) override;
	void EndPass(int streamflags) override;
	void PrepareModelDef(int streamflags, const std::shared_ptr<CModelDef>& def) override;
	void RenderModel(int streamflags, CModel* model, void* data) override;

	// The model's triangles' indices in their current drawing order.
	static const std::vector<u16>& GetSortedIndices(void* data);

private:
	PolygonSortModelRendererInternals* m;
};

class TransparentRenderModifier : public RenderModifier
{
public:
	int BeginPass(int pass) override;
	bool EndPass(int pass) override;
	void PrepareTexture(int pass, std::shared_ptr<CTexture>& texture) override;
};

class TransparentOpaqueRenderModifier : public RenderModifier
{
public:
	int BeginPass(int pass) override;
	bool EndPass(int pass) override;
	void PrepareTexture(int pass, std::shared_ptr<CTexture>& texture) override;
};

class TransparentBlendRenderModifier : public RenderModifier
{
public:
	int BeginPass(int pass) override;
	bool EndPass(int pass) override;
	void PrepareTexture(int pass, std::shared_ptr<CTexture>& texture) override;
};

class TransparentDepthShadowModifier : public RenderModifier
{
public:
	int BeginPass(int pass) override;
	bool EndPass(int pass) override;
	void PrepareTexture(int pass, std::shared_ptr<CTexture>& texture) override;
};

#endif
