/*
 * Computes model vertices on the CPU and draws models in batches. The ModelRenderer builders fill
 * caller-supplied iterators from a model or its definition. BatchModelRenderer works in frames:
 * Submit sorts models by definition and then by texture, PrepareModels refreshes their vertex
 * data, Render may then run any number of times, and EndFrame empties the lists. Those lists are
 * chains of raw pointers through trackers held by the definitions and data held by the models, so
 * both must stay alive until EndFrame. The phase field enforces the order of submitting, preparing
 * and rendering.
 */
#include "renderer/ModelRenderer.h"

#include "graphics/Color.h"
#include "graphics/LightEnv.h"
#include "graphics/Model.h"
#include "graphics/ModelDef.h"
#include "graphics/TextureManager.h"
#include "kt/CLogger.h"
#include "kt/Profile.h"
#include "lib/debug.h"
#include "maths/Frustum.h"
#include "renderer/Renderer.h"

bool CModelCuller::Filter(CModel* model)
{
	return m_Frustum->IsBoxVisible(CVector3D(0.f, 0.f, 0.f), model->GetBoundsRec());
}

//------------------------------------------------------------------------
// The vertex builders

void ModelRenderer::BuildPositionAndNormals(CModel* model, const VertexArrayIterator<CVector3D>& position,
	const VertexArrayIterator<CVector3D>& normal)
{
	const CModelDef& def = *model->GetModelDef();
	const size_t numVertices = def.GetNumVertices();
	const SModelVertex* vertices = def.GetVertices();

	// An animated model is skinned from its bone matrices; a null result means a rigid model,
	// which takes the transform further down.
	if (const CMatrix3D* bones = model->GetAnimatedBoneMatrices())
	{
		PROFILE("skinning bones");
		// Has to come before the check below, which reads vertices[0].
		if (numVertices == 0)
			return;
		// Without weights every skinned position would collapse onto the origin.
		if (vertices[0].m_Blend.m_Bone[0] == BONE_NONE || !def.GetBlendIndices())
		{
			LOGERROR(L"Model %ls is boned with unboned animation", def.GetName().string().c_str());
			return;
		}
		CModelDef::SkinPointsAndNormals(numVertices, position, normal, vertices, def.GetBlendIndices(), bones);
		return;
	}

	PROFILE("software transform");
	const CMatrix3D& transform = model->GetTransform();
	// Normals go through the transpose of the inverse so that they stay perpendicular to the
	// surface when the scale is uneven. For example, with x scaled by 2, the normal (1, 1, 0)
	// becomes (0.5, 1, 0).
	const CMatrix3D& invTransform = model->GetInvTransform();
	VertexArrayIterator<CVector3D> pos = position;
	VertexArrayIterator<CVector3D> norm = normal;
	for (size_t i = 0; i < numVertices; ++i, ++pos, ++norm)
	{
		*pos = transform.Transform(vertices[i].m_Coords);
		*norm = invTransform.RotateTransposed(vertices[i].m_Norm);
	}
}

// The normals must already hold this model's values, as BuildPositionAndNormals leaves them, and
// both iterators must cover all of its vertices.
void ModelRenderer::BuildColor4ub(CModel* model, const VertexArrayIterator<CVector3D>& normal,
	const VertexArrayIterator<SColor4ub>& color)
{
	PROFILE("lighting vertices");

	// Tools and tests that build arrays without a renderer see the default light.
	static const CLightEnv defaultLight;
	const CLightEnv& lightEnv = CRenderer::IsInitialised() ? g_Renderer.GetLightEnv() : defaultLight;

	const CColor shading = model->GetShadingColor();
	const size_t numVertices = model->GetModelDef()->GetNumVertices();
	VertexArrayIterator<CVector3D> norm = normal;
	VertexArrayIterator<SColor4ub> col = color;
	CVector3D lit;
	for (size_t i = 0; i < numVertices; ++i, ++norm, ++col)
	{
		lightEnv.EvaluateUnit(*norm, lit);
		lit.X *= shading.r;
		lit.Y *= shading.g;
		lit.Z *= shading.b;
		*col = ConvertRGBColorTo4ub(lit);
	}
}

// V is turned upside down on the way: a stored 0.25 is written as 0.75.
void ModelRenderer::BuildUV(const CModelDef& def, const VertexArrayIterator<float[2]>& uv)
{
	const size_t numVertices = def.GetNumVertices();
	const SModelVertex* vertices = def.GetVertices();
	VertexArrayIterator<float[2]> it = uv;
	for (size_t i = 0; i < numVertices; ++i, ++it)
	{
		(*it)[0] = vertices[i].m_U;
		(*it)[1] = 1.f - vertices[i].m_V;
	}
}

// Writes three indices per triangle, so the caller must provide room for three times
// GetNumTriangles.
void ModelRenderer::BuildIndices(const CModelDef& def, const VertexArrayIterator<u16>& indices)
{
	const size_t numTriangles = def.GetNumTriangles();
	const SModelTriangle* triangles = def.GetTriangles();
	VertexArrayIterator<u16> it = indices;
	for (size_t i = 0; i < numTriangles; ++i)
	{
		*it++ = triangles[i].m_Verts[0];
		*it++ = triangles[i].m_Verts[1];
		*it++ = triangles[i].m_Verts[2];
	}
}

// Applies no transform, unlike BuildPositionAndNormals, so the result depends on the definition
// alone and can serve all models that share it.
void ModelRenderer::CopyPositionAndNormals(const CModelDef& def, const VertexArrayIterator<CVector3D>& position,
	const VertexArrayIterator<CVector3D>& normal)
{
	const size_t numVertices = def.GetNumVertices();
	const SModelVertex* vertices = def.GetVertices();
	VertexArrayIterator<CVector3D> pos = position;
	VertexArrayIterator<CVector3D> norm = normal;
	for (size_t i = 0; i < numVertices; ++i, ++pos, ++norm)
	{
		*pos = vertices[i].m_Coords;
		*norm = vertices[i].m_Norm;
	}
}

//------------------------------------------------------------------------
// Batching

enum BMRPhase
{
	// Models may be submitted, and PrepareModels called, only in this phase; EndFrame returns to
	// it.
	BMRSubmit,
	// Set by PrepareModels, even with nothing submitted, and required by Render.
	BMRRender
};

namespace
{
	struct BMRModelData;

	// The definition's slots of this frame, attached to the definition under
	// the batching renderer's key.
	struct BMRModelDefTracker : public CModelDefRPrivate
	{
		explicit BMRModelDefTracker(const CModelDefPtr& def) : m_ModelDef(def), m_Next(nullptr), m_Slots(0) {}

		// Weak because the definition holds this tracker: a shared pointer back would keep the
		// definition alive for ever.
		std::weak_ptr<CModelDef> m_ModelDef;
		// Next tracker in the renderer's submissions list.
		BMRModelDefTracker* m_Next;
		// Live entries of m_ModelSlots this frame; the vector only grows, so
		// that submission stops allocating.
		size_t m_Slots;
		// Each live slot is the head of a chain of models that share one texture.
		std::vector<BMRModelData*> m_ModelSlots;
	};

	struct BMRModelData : public CModelRData
	{
		// The vertex renderer is shared, not borrowed: a model may outlive
		// the renderer that drew it and still has to release its vertex data.
		BMRModelData(const void* key, CModel* model, const ModelVertexRendererPtr& vertexRenderer, void* data)
			: CModelRData(key, model), m_VertexRenderer(vertexRenderer), m_Data(data), m_Next(nullptr) {}
		~BMRModelData() override { m_VertexRenderer->DestroyModelData(GetModel(), m_Data); }

		ModelVertexRendererPtr m_VertexRenderer;
		// Belongs to the vertex renderer: made by its CreateModelData and given back to the same
		// renderer's DestroyModelData.
		void* m_Data;
		// Next model in the same slot, valid for the current frame only.
		BMRModelData* m_Next;
	};

	bool Selected(const CModel* model, int flags)
	{
		// Zero selects every model; otherwise one shared bit is enough, so flags 6 select a model
		// whose flags are 2.
		return flags == 0 || (model->GetFlags() & flags) != 0;
	}
}

struct BatchModelRendererInternals
{
	explicit BatchModelRendererInternals(const ModelVertexRendererPtr& vr)
		: vertexRenderer(vr), phase(BMRSubmit), submissions(nullptr) {}

	ModelVertexRendererPtr vertexRenderer;
	BMRPhase phase;
	BMRModelDefTracker* submissions;

	// Visits the submitted models by definition, then by texture. Both lists grow at the front, so
	// the latest submission in a slot comes first. The link is read after f returns, so f must not
	// delete the data.
	template<typename F>
	void ForEachModel(F f) const
	{
		for (BMRModelDefTracker* tracker = submissions; tracker; tracker = tracker->m_Next)
			for (size_t slot = 0; slot < tracker->m_Slots; ++slot)
				for (BMRModelData* data = tracker->m_ModelSlots[slot]; data; data = data->m_Next)
					f(data);
	}
};

BatchModelRenderer::BatchModelRenderer(const ModelVertexRendererPtr& vertexRenderer)
	: m(new BatchModelRendererInternals(vertexRenderer))
{
}

BatchModelRenderer::~BatchModelRenderer()
{
	// The trackers outlive this renderer in their definitions.
	EndFrame();
	// A later renderer may get this address and find the old trackers under the same key. EndFrame
	// has set their m_Slots to 0, so its Submit will link them into its own list.
	delete m;
}

// A model may be submitted once a frame and to one batch renderer at a time. Its data has a single
// m_Next, so a second submission would make the chain loop, and another renderer would replace the
// data that this one still links to.
void BatchModelRenderer::Submit(CModel* model)
{
	ENSURE(m->phase == BMRSubmit);

	const CModelDefPtr& def = model->GetModelDef();
	if (!def)
		return;

	BMRModelDefTracker* tracker = dynamic_cast<BMRModelDefTracker*>(def->GetRenderData(m));
	if (!tracker)
	{
		tracker = new BMRModelDefTracker(def);
		def->SetRenderData(m, tracker);
	}

	// The vertex renderer is compared too: a later renderer may be given
	// the address of one that is gone, and its data is not ours.
	BMRModelData* data = dynamic_cast<BMRModelData*>(model->GetRenderData());
	if (!data || data->GetKey() != m || data->m_VertexRenderer != m->vertexRenderer)
	{
		data = new BMRModelData(m, model, m->vertexRenderer, m->vertexRenderer->CreateModelData(model));
		// Deletes the data of the model's previous renderer, which releases its
		// vertex data there.
		model->SetRenderData(data);
		// All bits are set so that the first PrepareModels fills the new vertex data completely.
		data->m_UpdateFlags = ~0;
	}

	// No slots means that the tracker is not yet in this frame's list. The test must come before a
	// slot is added below, or the tracker would never be linked.
	if (tracker->m_Slots == 0)
	{
		tracker->m_Next = m->submissions;
		m->submissions = tracker;
	}

	// Textures are compared by pointer. For example, models with textures A, B, A make two slots,
	// and the first then chains the third model before the first.
	const CTexture* texture = model->GetTexture().get();
	size_t slot = 0;
	while (slot < tracker->m_Slots && tracker->m_ModelSlots[slot]->GetModel()->GetTexture().get() != texture)
		++slot;
	if (slot == tracker->m_Slots)
	{
		++tracker->m_Slots;
		if (tracker->m_ModelSlots.size() < tracker->m_Slots)
			tracker->m_ModelSlots.push_back(nullptr);
		ENSURE(tracker->m_ModelSlots.size() >= tracker->m_Slots);
		// The vector keeps its entries from earlier frames, so the old head must be cleared or the
		// new model would be chained to stale data.
		tracker->m_ModelSlots[slot] = nullptr;
	}

	data->m_Next = tracker->m_ModelSlots[slot];
	tracker->m_ModelSlots[slot] = data;
}

void BatchModelRenderer::PrepareModels()
{
	ENSURE(m->phase == BMRSubmit);

	m->ForEachModel([this](BMRModelData* data) {
		CModel* model = data->GetModel();
		ENSURE(model->GetRenderData() == data);
		// The flags tell the vertex renderer what is out of date; clearing them afterwards means
		// that an unchanged model passes 0 next time.
		m->vertexRenderer->UpdateModelData(model, data->m_Data, data->m_UpdateFlags);
		data->m_UpdateFlags = 0;
	});

	m->phase = BMRRender;
}

// Resets only the trackers that were used this frame. Their slot vectors keep their size for
// reuse, and with m_Slots at 0 the old pointers in them are not followed.
void BatchModelRenderer::EndFrame()
{
	for (BMRModelDefTracker* tracker = m->submissions; tracker; )
	{
		// Read before m_Next is cleared, or the walk would stop at the first tracker.
		BMRModelDefTracker* next = tracker->m_Next;
		tracker->m_Slots = 0;
		tracker->m_Next = nullptr;
		tracker = next;
	}
	m->submissions = nullptr;
	m->phase = BMRSubmit;
}

bool BatchModelRenderer::HaveSubmissions()
{
	return m->submissions != nullptr;
}

// Leaves the lists and the phase as they are, so one frame can be drawn repeatedly with different
// modifiers and flags.
void BatchModelRenderer::Render(const RenderModifierPtr& modifier, int flags)
{
	ENSURE(m->phase == BMRRender);

	if (!m->submissions)
		return;

	ModelVertexRenderer& vertexRenderer = *m->vertexRenderer;
	// The modifier decides the number of passes: the loop ends when its EndPass returns true, so
	// at least one pass runs.
	for (int pass = 0; ; ++pass)
	{
		// The modifier goes first because it names the vertex streams that the vertex renderer has
		// to supply in this pass.
		const int streamflags = modifier->BeginPass(pass);
		vertexRenderer.BeginPass(streamflags);

		for (BMRModelDefTracker* tracker = m->submissions; tracker; tracker = tracker->m_Next)
		{
			const CModelDefPtr def = tracker->m_ModelDef.lock();
			if (!def)
				continue;
			vertexRenderer.PrepareModelDef(streamflags, def);

			for (size_t slot = 0; slot < tracker->m_Slots; ++slot)
			{
				// Not null, since Submit puts a model into a slot as soon as it opens one.
				BMRModelData* head = tracker->m_ModelSlots[slot];
				// The texture is bound even when the flags select none of the
				// slot's models: cheaper than a walk to find out.
				std::shared_ptr<CTexture> texture = head->GetModel()->GetTexture();
				modifier->PrepareTexture(pass, texture);

				for (BMRModelData* data = head; data; data = data->m_Next)
				{
					ENSURE(data->GetKey() == m);
					CModel* model = data->GetModel();
					if (!Selected(model, flags))
						continue;
					modifier->PrepareModel(pass, model);
					vertexRenderer.RenderModel(streamflags, model, data->m_Data);
				}
			}
		}

		// The pass is closed in reverse order, the vertex renderer before the modifier.
		vertexRenderer.EndPass(streamflags);
		if (modifier->EndPass(pass))
			break;
	}
}

// Records the filter's verdict in the models' own flags, where a later Render can select on it.
// With passed = 4, flags 1 become 5 on success and 5 become 1 on failure, so no old verdict is
// left. Models that the flags argument does not select keep their bits. It may be called in either
// phase.
void BatchModelRenderer::Filter(CModelFilter& filter, int passed, int flags)
{
	m->ForEachModel([&](BMRModelData* data) {
		CModel* model = data->GetModel();
		if (!Selected(model, flags))
			return;
		if (filter.Filter(model))
			model->SetFlags(model->GetFlags() | passed);
		else
			model->SetFlags(model->GetFlags() & ~passed);
	});
}

// Lists the submitted models in the order of ForEachModel, not in the order of submission; the
// pointers remain owned elsewhere.
std::vector<CModel*> BatchModelRenderer::GetModels() const
{
	std::vector<CModel*> models;
	m->ForEachModel([&](BMRModelData* data) { models.push_back(data->GetModel()); });
	return models;
}
