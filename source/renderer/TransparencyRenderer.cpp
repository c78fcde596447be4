/*
 * Draws submitted models far to near and, through its vertex renderer, each model's triangles far
 * to near as well. Submit attaches a record to the model and queues it, PrepareModels refreshes
 * the vertex data and sorts the queue, Render walks it once for each pass of the modifier, and
 * EndFrame empties it. PrepareModels has to run between Submit and Render, because new vertex data
 * is filled in only there. The modifiers at the end set the blend, alpha and depth state around
 * each pass and say which vertex streams they need. Records stay with their models between frames,
 * so unchanged vertices aren't rebuilt.
 */
#include "renderer/TransparencyRenderer.h"

#include <algorithm>

#include "graphics/Camera.h"
#include "graphics/Color.h"
#include "graphics/Model.h"
#include "graphics/ModelDef.h"
#include "graphics/TextureManager.h"
#include "kt/Profile.h"
#include "lib/debug.h"
#include "lib/ogl.h"
#include "lib/ogl/tex_env.h"
#include "renderer/LitModelArrays.h"
#include "renderer/Renderer.h"
#include "renderer/VertexArray.h"

namespace
{
	// The view matrix of the renderer's view camera; the identity when no
	// renderer exists (tools, tests).
	CMatrix3D ViewMatrix()
	{
		// The camera's orientation maps camera space to world space, so its inverse is the view
		// matrix.
		CMatrix3D view;
		if (CRenderer::IsInitialised())
			g_Renderer.m_ViewCamera.m_Orientation.GetInverse(view);
		else
			view.SetIdentity();
		return view;
	}

	bool Selected(const CModel* model, int flags)
	{
		// Zero selects every model; otherwise one shared bit is enough, so flags 6 accepts a model
		// that has only bit 2.
		return flags == 0 || (model->GetFlags() & flags) != 0;
	}

	struct SModel : public CModelRData
	{
		// The vertex renderer is shared: the model may outlive the renderer.
		SModel(const void* key, CModel* model, const ModelVertexRendererPtr& vertexRenderer, void* data)
			: CModelRData(key, model), m_VertexRenderer(vertexRenderer), m_Data(data), m_Distance(0.f) {}
		// The data is an untyped pointer, so it has to go back to the vertex renderer that created
		// it.
		~SModel() override { m_VertexRenderer->DestroyModelData(GetModel(), m_Data); }

		ModelVertexRendererPtr m_VertexRenderer;
		void* m_Data;
		// View-space depth of the model's origin, written by PrepareModels; larger is farther.
		float m_Distance;
	};
}

//------------------------------------------------------------------------
// Model sorting

struct SortModelRendererInternals
{
	explicit SortModelRendererInternals(const ModelVertexRendererPtr& vr) : vertexRenderer(vr) {}

	ModelVertexRendererPtr vertexRenderer;
	// The queue of the current frame, as plain pointers that are never deleted here. A model
	// submitted twice is listed and drawn twice.
	std::vector<SModel*> models;
};

SortModelRenderer::SortModelRenderer(const ModelVertexRendererPtr& vertexRenderer)
	: m(new SortModelRendererInternals(vertexRenderer))
{
}

SortModelRenderer::~SortModelRenderer()
{
	delete m;
}

void SortModelRenderer::Submit(CModel* model)
{
	if (!model->GetModelDef())
		return;
	// The cast gives null both for no render data and for data of another type. Data made by
	// another sorting renderer or for another vertex renderer is replaced too, since its m_Data
	// would have the wrong layout or owner.
	SModel* smdl = dynamic_cast<SModel*>(model->GetRenderData());
	if (!smdl || smdl->GetKey() != m || smdl->m_VertexRenderer != m->vertexRenderer)
	{
		smdl = new SModel(m, model, m->vertexRenderer, m->vertexRenderer->CreateModelData(model));
		model->SetRenderData(smdl);
		// All bits set, so the first PrepareModels builds everything.
		smdl->m_UpdateFlags = ~0;
	}
	m->models.push_back(smdl);
}

void SortModelRenderer::PrepareModels()
{
	if (m->models.empty())
		return;

	const CMatrix3D view = ViewMatrix();
	for (SModel* smdl : m->models)
	{
		CModel* model = smdl->GetModel();
		// The model must still carry the record that was queued, not one set by a later submission
		// elsewhere.
		ENSURE(model->GetRenderData() == smdl);
		m->vertexRenderer->UpdateModelData(model, smdl->m_Data, smdl->m_UpdateFlags);
		// Cleared only after the update, so changes flagged later are picked up by the next
		// PrepareModels.
		smdl->m_UpdateFlags = 0;
		const CVector3D origin = model->GetTransform().GetTranslation();
		// Only the third row of the view matrix is needed for depth. With an identity view,
		// origins at z = 10 and z = 3 get 10 and 3, and the first is drawn first.
		smdl->m_Distance = view(2, 0) * origin.X + view(2, 1) * origin.Y + view(2, 2) * origin.Z + view(2, 3);
	}

	PROFILE("sorting transparent");
	// Ties go by identity, so that equal depths keep one order frame after frame.
	std::sort(m->models.begin(), m->models.end(), [](const SModel* a, const SModel* b) {
		if (a->m_Distance != b->m_Distance)
			return a->m_Distance > b->m_Distance;
		return a > b;
	});
}

void SortModelRenderer::EndFrame()
{
	// Only the queue is emptied; the records remain on the models and Submit finds them again.
	m->models.clear();
}

bool SortModelRenderer::HaveSubmissions()
{
	return !m->models.empty();
}

void SortModelRenderer::Render(const RenderModifierPtr& modifier, int flags)
{
	// Leaves before any pass begins, so an empty queue changes no GL state.
	if (m->models.empty())
		return;

	ModelVertexRenderer& vertexRenderer = *m->vertexRenderer;
	// The modifier ends the loop by returning true from EndPass; one that never did would loop
	// forever.
	for (int pass = 0; ; ++pass)
	{
		const int streamflags = modifier->BeginPass(pass);
		vertexRenderer.BeginPass(streamflags);

		// Reset for every pass, so the first model drawn in it prepares its definition and texture
		// again. For definitions A, A, B, A this makes three preparations, because the order is
		// not changed to group them.
		const CModelDef* currentDef = nullptr;
		const CTexture* currentTexture = nullptr;
		// Needed because a null texture equals the initial currentTexture; without it a first
		// model with no texture would never reach PrepareTexture.
		bool anyTexture = false;
		for (SModel* smdl : m->models)
		{
			CModel* model = smdl->GetModel();
			if (!Selected(model, flags))
				continue;
			ENSURE(smdl->GetKey() == m);

			const CModelDefPtr& def = model->GetModelDef();
			if (def.get() != currentDef)
			{
				vertexRenderer.PrepareModelDef(streamflags, def);
				currentDef = def.get();
			}
			std::shared_ptr<CTexture> texture = model->GetTexture();
			if (!anyTexture || texture.get() != currentTexture)
			{
				modifier->PrepareTexture(pass, texture);
				currentTexture = texture.get();
				anyTexture = true;
			}
			modifier->PrepareModel(pass, model);
			vertexRenderer.RenderModel(streamflags, model, smdl->m_Data);
		}

		// The streams are closed before the modifier restores its own state, with the same flags
		// they were opened with.
		vertexRenderer.EndPass(streamflags);
		if (modifier->EndPass(pass))
			break;
	}
}

void SortModelRenderer::Filter(CModelFilter& filter, int passed, int flags)
{
	for (SModel* smdl : m->models)
	{
		CModel* model = smdl->GetModel();
		if (!Selected(model, flags))
			continue;
		// The bits are set or cleared, so a result from an earlier filter doesn't linger. With
		// passed = 4, flags 1 become 5 on success and 5 become 1 on failure. Models not selected
		// keep their bits.
		if (filter.Filter(model))
			model->SetFlags(model->GetFlags() | passed);
		else
			model->SetFlags(model->GetFlags() & ~passed);
	}
}

std::vector<CModel*> SortModelRenderer::GetModels() const
{
	// In submission order until PrepareModels has run, far to near afterwards.
	std::vector<CModel*> models;
	for (const SModel* smdl : m->models)
		models.push_back(smdl->GetModel());
	return models;
}

//------------------------------------------------------------------------
// Polygon sorting

namespace
{
	// Texture coordinates are the same for all models of a definition, so they are stored once
	// with it.
	struct PSModelDef : public CModelDefRPrivate
	{
		explicit PSModelDef(const CModelDef& def) : m_UVs(def) {}

		SModelUVArray m_UVs;
	};

	struct PSModel
	{
		explicit PSModel(CModel* model)
			: m_Model(model), m_Lit(model->GetModelDef()->GetNumVertices()),
			  m_Indices(model->GetModelDef()->GetNumTriangles() * 3) {}

		// Rewrites the indices with the faces far to near from the camera.
		void BackToFrontIndexSort(const CMatrix3D& view);

		CModel* m_Model;
		// The triangle sort reads the positions back even in frames without a rebuild, so the CPU
		// copy has to be kept.
		SLitModelArray m_Lit;
		std::vector<u16> m_Indices;
	};

	struct IntFloatPair
	{
		i32 face;
		float distance;
	};

	// One for every model's sort: grown to the largest face count, never freed.
	std::vector<IntFloatPair> g_SortPairs;

	void PSModel::BackToFrontIndexSort(const CMatrix3D& view)
	{
		const CModelDef& def = *m_Model->GetModelDef();
		const size_t numFaces = def.GetNumTriangles();
		const SModelTriangle* faces = def.GetTriangles();
		// Only the view matrix is applied to these positions, so they are taken to be in world
		// space.
		const VertexArrayIterator<CVector3D> position = m_Lit.m_Position.GetIterator<CVector3D>();

		g_SortPairs.resize(numFaces);
		for (size_t i = 0; i < numFaces; ++i)
		{
			const u16* v = faces[i].m_Verts;
			CVector3D centroid = position[v[0]] + position[v[1]] + position[v[2]];
			centroid *= 0.33333334f;
			const CVector3D inView = view.Transform(centroid);
			g_SortPairs[i].face = i32(i);
			// The squared distance orders faces like the distance itself and saves the root. It is
			// measured from the camera, not along its axis: a centroid at (4, 0, 4) gives 32 and
			// is drawn before one at (0, 0, 5) with 25.
			g_SortPairs[i].distance = inView.LengthSquared();
		}
		// Stable, so that faces at one distance keep their order between frames.
		std::stable_sort(g_SortPairs.begin(), g_SortPairs.begin() + numFaces,
			[](const IntFloatPair& a, const IntFloatPair& b) { return a.distance > b.distance; });

		// Each face's three indices are copied in their original order, which keeps its winding.
		// The loop writes exactly the numFaces * 3 entries that the constructor allocated.
		u16* out = m_Indices.data();
		for (size_t i = 0; i < numFaces; ++i)
		{
			const u16* v = faces[g_SortPairs[i].face].m_Verts;
			*out++ = v[0];
			*out++ = v[1];
			*out++ = v[2];
		}
	}
}

struct PolygonSortModelRendererInternals
{
	// Scratch space handed to every Build, so the models share one allocation.
	std::vector<CVector3D> normals;
	PSModelDef* psmodeldef = nullptr;
};

PolygonSortModelRenderer::PolygonSortModelRenderer() : m(new PolygonSortModelRendererInternals)
{
}

PolygonSortModelRenderer::~PolygonSortModelRenderer()
{
	delete m;
}

void* PolygonSortModelRenderer::CreateModelData(CModel* model)
{
	CModelDef& def = *model->GetModelDef();
	// Built for the first model of a definition and found by the key m for later ones.
	if (!dynamic_cast<PSModelDef*>(def.GetRenderData(m)))
		def.SetRenderData(m, new PSModelDef(def));
	return new PSModel(model);
}

void PolygonSortModelRenderer::UpdateModelData(CModel* model, void* data, int updateflags)
{
	PSModel* psmdl = static_cast<PSModel*>(data);
	const size_t numVertices = model->GetModelDef()->GetNumVertices();
	if (numVertices == 0)
		return;

	// The vertices come first, since the sort below reads the positions written here.
	if (updateflags & (DIRTY_VERTICES | DIRTY_LIGHTING))
		psmdl->m_Lit.Build(model, m->normals);

	PROFILE("sorting transparent");
	// Runs even with no flags set, because the camera may have moved while the model stood still.
	psmdl->BackToFrontIndexSort(ViewMatrix());
}

void PolygonSortModelRenderer::DestroyModelData(CModel*, void* data)
{
	// The cast back is needed for the destructor to run and release the arrays.
	delete static_cast<PSModel*>(data);
}

const std::vector<u16>& PolygonSortModelRenderer::GetSortedIndices(void* data)
{
	// The reference lasts until DestroyModelData; its contents change with each UpdateModelData.
	return static_cast<PSModel*>(data)->m_Indices;
}

void PolygonSortModelRenderer::BeginPass(int streamflags)
{
	ENSURE(streamflags == (streamflags & (STREAM_POS | STREAM_COLOR | STREAM_UV0)));
	// Positions are always enabled, even when the modifier doesn't ask for them; EndPass adds the
	// same bit so that it disables the same set.
	EnableModelStreams(streamflags | STREAM_POS, true);
}

void PolygonSortModelRenderer::EndPass(int streamflags)
{
	EnableModelStreams(streamflags | STREAM_POS, false);
	CVertexBuffer::Unbind();
}

void PolygonSortModelRenderer::PrepareModelDef(int streamflags, const std::shared_ptr<CModelDef>& def)
{
	// The coordinates' pointer is set once here and serves all following models of the definition;
	// RenderModel sets only the per-model streams.
	m->psmodeldef = nullptr;
	if (!(streamflags & STREAM_UV0))
		return;
	m->psmodeldef = dynamic_cast<PSModelDef*>(def->GetRenderData(m));
	ENSURE(m->psmodeldef);
	if (m->psmodeldef)
		m->psmodeldef->m_UVs.SetPointer();
}

void PolygonSortModelRenderer::RenderModel(int streamflags, CModel* model, void* data)
{
	PSModel* psmdl = static_cast<PSModel*>(data);
	if (!psmdl || !psmdl->m_Lit.SetPointers(streamflags))
		return;

	// The sorted indices are drawn from client memory, with no index buffer bound.
	CVertexBuffer::Unbind();
	// The vertex pointers keep the buffer that was bound when they were set, so the unbinding
	// above doesn't affect them.
	const CModelDef& def = *model->GetModelDef();
	DrawModelTriangles(def.GetNumVertices(), def.GetNumTriangles(), psmdl->m_Indices.data());
}

//------------------------------------------------------------------------
// The fixed path's modifiers

namespace
{
	// Texture x vertex colour with the texture's alpha on unit 0.
	void SetModulate()
	{
		SetModulateCombiner(GL_TEXTURE);
	}

	void BeginBlend()
	{
		glEnable(GL_BLEND);
		glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	}

	// Texels above it count as opaque and write depth.
	const float OPAQUE_ALPHA = 0.9375f;

	const int TRANSPARENT_STREAMS = STREAM_POS | STREAM_COLOR | STREAM_UV0;
}

int TransparentRenderModifier::BeginPass(int pass)
{
	SetModulate();
	BeginBlend();
	glEnable(GL_ALPHA_TEST);
	// A texel with alpha 0.95 is drawn in pass 0 and writes depth; in pass 1 its equal depth fails
	// GL_LESS, so it isn't blended twice. Alpha 0.5 fails pass 0 and is blended in pass 1, and
	// alpha 0 is dropped by both.
	if (pass == 0)
		glAlphaFunc(GL_GREATER, OPAQUE_ALPHA);
	else
	{
		glAlphaFunc(GL_GREATER, 0.0f);
		glDepthFunc(GL_LESS);
		glDepthMask(GL_FALSE);
	}
	return TRANSPARENT_STREAMS;
}

bool TransparentRenderModifier::EndPass(int pass)
{
	glDisable(GL_BLEND);
	glDisable(GL_ALPHA_TEST);
	// False asks Render for the second pass. Depth state was left alone in pass 0, so only pass 1
	// has something to restore.
	if (pass == 0)
		return false;
	glDepthFunc(GL_LEQUAL);
	glDepthMask(GL_TRUE);
	return true;
}

void TransparentRenderModifier::PrepareTexture(int, std::shared_ptr<CTexture>& texture)
{
	BindModelTexture(0, texture);
}

int TransparentOpaqueRenderModifier::BeginPass(int pass)
{
	// EndPass returns true at once, so there is no second pass.
	ENSURE(pass == 0);
	SetModulate();
	glEnable(GL_ALPHA_TEST);
	glAlphaFunc(GL_GREATER, OPAQUE_ALPHA);
	BeginBlend();
	return TRANSPARENT_STREAMS;
}

bool TransparentOpaqueRenderModifier::EndPass(int)
{
	glDisable(GL_ALPHA_TEST);
	glDisable(GL_BLEND);
	return true;
}

void TransparentOpaqueRenderModifier::PrepareTexture(int, std::shared_ptr<CTexture>& texture)
{
	BindModelTexture(0, texture);
}

int TransparentBlendRenderModifier::BeginPass(int pass)
{
	ENSURE(pass == 0);
	SetModulate();
	glEnable(GL_ALPHA_TEST);
	glAlphaFunc(GL_GREATER, 0.0f);
	BeginBlend();
	// Strictly less, so texels that the opaque pass has already written at this depth are not
	// blended again.
	glDepthFunc(GL_LESS);
	glDepthMask(GL_FALSE);
	return TRANSPARENT_STREAMS;
}

bool TransparentBlendRenderModifier::EndPass(int)
{
	glDisable(GL_ALPHA_TEST);
	glDisable(GL_BLEND);
	// The depth mask also governs clearing, so leaving it off would stop a later depth clear from
	// working.
	glDepthFunc(GL_LEQUAL);
	glDepthMask(GL_TRUE);
	return true;
}

void TransparentBlendRenderModifier::PrepareTexture(int, std::shared_ptr<CTexture>& texture)
{
	BindModelTexture(0, texture);
}

int TransparentDepthShadowModifier::BeginPass(int pass)
{
	ENSURE(pass == 0);
	pglActiveTextureARB(GL_TEXTURE0);
	// Colour passes through from the vertex stage and only alpha comes from the texture, which is
	// all the alpha test needs: 0.5 is kept and 0.3 is cut out.
	ogl_tex_env_combine(GL_REPLACE, GL_PREVIOUS, GL_SRC_COLOR, 0, 0, GL_REPLACE, GL_TEXTURE, GL_SRC_ALPHA);
	SetTextureLodBias();
	glEnable(GL_ALPHA_TEST);
	glAlphaFunc(GL_GREATER, 0.4f);
	return STREAM_POS | STREAM_UV0;
}

bool TransparentDepthShadowModifier::EndPass(int)
{
	glDisable(GL_ALPHA_TEST);
	return true;
}

void TransparentDepthShadowModifier::PrepareTexture(int, std::shared_ptr<CTexture>& texture)
{
	BindModelTexture(0, texture);
}
