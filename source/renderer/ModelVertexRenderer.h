#ifndef INCLUDED_MODELVERTEXRENDERER
#define INCLUDED_MODELVERTEXRENDERER

/*
A model vertex renderer owns the GPU-side vertex data of models: per
definition and per model arrays kept up to date as models move, animate or
change lighting; it sets the vertex pointers for the streams a render modifier
asks for and issues one draw call per model. Model renderers drive it: for
each pass BeginPass(streams), then PrepareModelDef for each definition and
RenderModel for each of its models, then EndPass(streams).

Main thread only.
*/

#include <memory>

class CModel;
class CModelDef;

class ModelVertexRenderer
{
public:
	virtual ~ModelVertexRenderer() {}

	// The per-model data (may be null), rebuilt by UpdateModelData.
	virtual void* CreateModelData(CModel* model) = 0;
	virtual void UpdateModelData(CModel* model, void* data, int updateflags) = 0;
	virtual void DestroyModelData(CModel* model, void* data) = 0;

	virtual void BeginPass(int streamflags) = 0;
	// Disables the arrays and unbinds the vertex buffer.
	virtual void EndPass(int streamflags) = 0;
	virtual void PrepareModelDef(int streamflags, const std::shared_ptr<CModelDef>& def) = 0;
	virtual void RenderModel(int streamflags, CModel* model, void* data) = 0;
};

typedef std::shared_ptr<ModelVertexRenderer> ModelVertexRendererPtr;

// The vertex renderers of the two paths: CPU-lit colours for the fixed
// path, CPU-skinned positions and normals for animated models on the shader
// path, shared static copies for unanimated ones, and per-polygon sorting for
// transparent models.
class CBaseModelVertexRenderer : public ModelVertexRenderer
{
public:
	void* CreateModelData(CModel*) override { return nullptr; }
	void UpdateModelData(CModel*, void*, int) override {}
	void DestroyModelData(CModel*, void*) override {}
	void BeginPass(int) override {}
	void EndPass(int) override;
	void PrepareModelDef(int, const std::shared_ptr<CModelDef>&) override {}
	void RenderModel(int, CModel*, void*) override {}
};

class FixedFunctionModelRenderer : public CBaseModelVertexRenderer
{
};

class ShaderModelRenderer : public CBaseModelVertexRenderer
{
};

class InstancingModelRenderer : public CBaseModelVertexRenderer
{
};

class PolygonSortModelRenderer : public CBaseModelVertexRenderer
{
};

#endif
