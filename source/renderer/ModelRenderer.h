#ifndef INCLUDED_MODELRENDERER
#define INCLUDED_MODELRENDERER

/*
A model renderer collects the models the scene submits for one frame and
draws them under render modifiers (RenderModifiers.h) while a model vertex
renderer (ModelVertexRenderer.h) feeds their vertices and issues the draws.
Calling order within one frame: any number of Submit (each model at most once
per frame, to one renderer); one PrepareModels; any number of Filter and
Render; one EndFrame.

Render and Filter take model flags: only the submitted models whose flags
share a bit with them take part, all of them when the flags are 0.

Per-model data (CModelRData) lives in the model's render data and names the
model renderer that made it: a model submitted to another renderer gets new
data, and its old data releases its vertex data through the vertex renderer
that made it. Per-definition data lives in the CModelDef under the key of the
renderer that made it, so renderers sharing a vertex renderer share its
per-definition arrays.

Submitted models stay owned by the scene. Main thread only.
*/

#include <memory>
#include <vector>

#include "graphics/RenderableObject.h"
#include "renderer/ModelVertexRenderer.h"
#include "renderer/RenderModifiers.h"
#include "renderer/VertexArray.h"

class CFrustum;
class CModel;
class CModelDef;
class CVector3D;
struct SColor4ub;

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

// A model's render data, made by the model renderer whose key it carries.
class CModelRData : public CRenderData
{
public:
	CModelRData(const void* key, CModel* model) : m_Key(key), m_Model(model) {}

	const void* GetKey() const { return m_Key; }
	CModel* GetModel() const { return m_Model; }

private:
	const void* m_Key;
	CModel* m_Model;
};

class ModelRenderer
{
public:
	virtual ~ModelRenderer() {}

	virtual void Submit(CModel* model) = 0;
	// Brings the vertex data of every submitted model up to date.
	virtual void PrepareModels() = 0;
	virtual void EndFrame() = 0;
	virtual bool HaveSubmissions() = 0;
	virtual void Render(const RenderModifierPtr& modifier, int flags) = 0;
	// Sets the bits of passed on every model (of those the flags select) the
	// filter accepts and clears them on the others.
	virtual void Filter(CModelFilter& filter, int passed, int flags) = 0;

	// The frame's models in the order they are drawn (tools and tests).
	virtual std::vector<CModel*> GetModels() const = 0;

	// The vertex builders every vertex renderer fills its arrays with; each
	// writes one element per vertex (or index) of the model's definition.

	// World-space positions and normals: skinned by the bone matrices when
	// the model has them, else by the world transform (normals by the
	// transposed inverse, not renormalised). A skinned model whose definition
	// has no bone weights logs an error and leaves the outputs as they are.
	static void BuildPositionAndNormals(CModel* model, const VertexArrayIterator<CVector3D>& position,
		const VertexArrayIterator<CVector3D>& normal);
	// Lit vertex colours: the renderer's light environment on each normal,
	// tinted by the model's shading colour; alpha 255.
	static void BuildColor4ub(CModel* model, const VertexArrayIterator<CVector3D>& normal,
		const VertexArrayIterator<SColor4ub>& color);
	// (u, 1 - v) of each vertex.
	static void BuildUV(const CModelDef& def, const VertexArrayIterator<float[2]>& uv);
	// Three indices per triangle, in order.
	static void BuildIndices(const CModelDef& def, const VertexArrayIterator<u16>& indices);
	// The definition's own model-space positions and normals.
	static void CopyPositionAndNormals(const CModelDef& def, const VertexArrayIterator<CVector3D>& position,
		const VertexArrayIterator<CVector3D>& normal);
};

typedef std::shared_ptr<ModelRenderer> ModelRendererPtr;

struct BatchModelRendererInternals;

// Opaque models batched by definition, then texture. Draw order: definitions
// in the reverse order of their first submission in the frame; within one,
// texture slots in the order each texture (compared by identity) first
// appeared; within a slot, models in the reverse order of submission.
// Submission allocates nothing once a definition has seen its largest count
// of textures. The frame's order of calls is checked by assertions.
class BatchModelRenderer : public ModelRenderer
{
public:
	explicit BatchModelRenderer(const ModelVertexRendererPtr& vertexRenderer);
	~BatchModelRenderer() override;

	void Submit(CModel* model) override;
	void PrepareModels() override;
	void EndFrame() override;
	bool HaveSubmissions() override;
	void Render(const RenderModifierPtr& modifier, int flags) override;
	void Filter(CModelFilter& filter, int passed, int flags) override;
	std::vector<CModel*> GetModels() const override;

private:
	BatchModelRendererInternals* m;
};

#endif
