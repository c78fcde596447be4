#ifndef INCLUDED_MODELVERTEXRENDERER
#define INCLUDED_MODELVERTEXRENDERER

/*
A model vertex renderer owns the GPU-side vertex data of models: per
definition and per model arrays kept up to date as models move, animate or
change lighting; it sets the vertex pointers for the streams a render modifier
asks for and issues one draw call per model. Model renderers drive it:
CreateModelData when a model first reaches them, UpdateModelData once per
frame with the model's accumulated update flags (all ones for new data), then
for each pass BeginPass(streams), PrepareModelDef for each definition and
RenderModel for each of its models, EndPass(streams); DestroyModelData when
the model's render data goes.

Per-definition data is attached to the CModelDef under the vertex renderer's
own key, so it is built once and shared by every model renderer over this
vertex renderer. Every draw counts one draw call and the model's triangles in
the renderer's statistics, and is skipped (still counted) while the
renderer's skipSubmit setting is on.

Main thread only; GL calls happen only in the pass and draw calls, and in
uploads.
*/

#include <cstddef>
#include <memory>

class CModel;
class CVector3D;
class CModelDef;

class ModelVertexRenderer
{
public:
	virtual ~ModelVertexRenderer() {}

	// The per-model data (may be null), rebuilt by UpdateModelData.
	virtual void* CreateModelData(CModel* model) = 0;
	virtual void UpdateModelData(CModel* model, void* data, int updateflags) = 0;
	virtual void DestroyModelData(CModel* model, void* data) = 0;

	// Enables the client-side arrays of the streams.
	virtual void BeginPass(int streamflags) = 0;
	// Disables them and unbinds the vertex buffer.
	virtual void EndPass(int streamflags) = 0;
	virtual void PrepareModelDef(int streamflags, const std::shared_ptr<CModelDef>& def) = 0;
	virtual void RenderModel(int streamflags, CModel* model, void* data) = 0;
};

typedef std::shared_ptr<ModelVertexRenderer> ModelVertexRendererPtr;

struct FixedFunctionModelRendererInternals;
struct ShaderModelRendererInternals;
struct InstancingModelRendererInternals;

// The fixed-function path: CPU-transformed (and skinned) positions with
// CPU-lit vertex colours, rebuilt on DIRTY_VERTICES or DIRTY_LIGHTING.
// Streams: position, colour, UV0.
class FixedFunctionModelRenderer : public ModelVertexRenderer
{
public:
	FixedFunctionModelRenderer();
	~FixedFunctionModelRenderer() override;

	void* CreateModelData(CModel* model) override;
	void UpdateModelData(CModel* model, void* data, int updateflags) override;
	void DestroyModelData(CModel* model, void* data) override;
	void BeginPass(int streamflags) override;
	void EndPass(int streamflags) override;
	void PrepareModelDef(int streamflags, const std::shared_ptr<CModelDef>& def) override;
	void RenderModel(int streamflags, CModel* model, void* data) override;

	// The world-space position last built for a vertex of the model's data.
	static CVector3D GetBuiltPosition(void* data, size_t vertex);

private:
	FixedFunctionModelRendererInternals* m;
};

// Skinned models on the shader path: CPU-skinned positions and normals,
// rebuilt on DIRTY_VERTICES only (the program lights them). Streams:
// position, normal, UV0.
class ShaderModelRenderer : public ModelVertexRenderer
{
public:
	ShaderModelRenderer();
	~ShaderModelRenderer() override;

	void* CreateModelData(CModel* model) override;
	void UpdateModelData(CModel* model, void* data, int updateflags) override;
	void DestroyModelData(CModel* model, void* data) override;
	void BeginPass(int streamflags) override;
	void EndPass(int streamflags) override;
	void PrepareModelDef(int streamflags, const std::shared_ptr<CModelDef>& def) override;
	void RenderModel(int streamflags, CModel* model, void* data) override;

	// The world-space position last built for a vertex of the model's data.
	static CVector3D GetBuiltPosition(void* data, size_t vertex);

private:
	ShaderModelRendererInternals* m;
};

// Models without bone matrices on the shader path: one static model-space
// copy of each definition, bound once per definition; the render modifier
// gives each model its transform. No per-model data.
class InstancingModelRenderer : public ModelVertexRenderer
{
public:
	InstancingModelRenderer();
	~InstancingModelRenderer() override;

	void* CreateModelData(CModel* model) override;
	void UpdateModelData(CModel* model, void* data, int updateflags) override;
	void DestroyModelData(CModel* model, void* data) override;
	void BeginPass(int streamflags) override;
	void EndPass(int streamflags) override;
	void PrepareModelDef(int streamflags, const std::shared_ptr<CModelDef>& def) override;
	void RenderModel(int streamflags, CModel* model, void* data) override;

private:
	InstancingModelRendererInternals* m;
};

// One model's indexed draw (GL_TRIANGLES over vertices 0 .. numVertices - 1)
// with the renderer's counting and skipSubmit; indices is a buffer offset or
// client memory.
void DrawModelTriangles(size_t numVertices, size_t numTriangles, const void* indices);

#endif
