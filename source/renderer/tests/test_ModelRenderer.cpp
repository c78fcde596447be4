/*
 * Tests model batching and sorting by comparing text. A fake vertex renderer and a fake modifier
 * append each create, destroy, texture bind, model draw and pass end to one string, so a whole
 * frame becomes something like "D:[t] b a |". The fixture builds small models, definitions and
 * textures by name and keeps pointer-to-name maps that the fakes read. A frame runs in a fixed
 * order: submit, filter if wanted, PrepareModels, draw, EndFrame. The later tests drop the fakes
 * and check the positions, indices and overlay vertices that the real builders produce in system
 * memory.
 */
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/ColladaManager.h"
#include "graphics/Model.h"
#include "graphics/ModelDef.h"
#include "graphics/Overlay.h"
#include "graphics/SkeletonAnimManager.h"
#include "graphics/TextureManager.h"
#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "renderer/ModelRenderer.h"
#include "renderer/OverlayRenderer.h"
#include "renderer/TransparencyRenderer.h"
#include "renderer/VertexBufferManager.h"

namespace {

// Writes every call of the model renderer's protocol into one shared trace.
class TraceVertexRenderer : public ModelVertexRenderer
{
public:
	// Both arguments are kept as references, so the trace and the name map must outlive this
	// object and any model data that is still to be destroyed through it.
	TraceVertexRenderer(std::string& trace, std::map<const CModel*, std::string>& names)
		: m_Trace(trace), m_Names(names) {}

	void* CreateModelData(CModel* model) override
	{
		// The lookup would insert an empty name for an unknown model, so a model has to be
		// registered in the map before it is first submitted.
		m_Trace += "create " + m_Names[model] + ";";
		// The int stands in for real vertex data: it gives each model its own non-null pointer.
		// DestroyModelData deletes it as an int, so the two must agree on the type.
		return new int(++m_Created);
	}
	void UpdateModelData(CModel* model, void*, int updateflags) override
	{
		// Kept out of the trace so that the expected strings show drawing alone. Just the flags of
		// the latest update survive for each model.
		m_Updates[model] = updateflags;
	}
	void DestroyModelData(CModel* model, void* data) override
	{
		// This can run while the model is being deleted, so the pointer serves as a map key and is
		// not dereferenced.
		m_Trace += "destroy " + m_Names[model] + ";";
		delete static_cast<int*>(data);
	}
	void BeginPass(int) override {}
	// The bar closes a pass. A frame that draws nothing leaves no bar, which tells it apart from a
	// pass without models.
	void EndPass(int) override { m_Trace += "|"; }
	void PrepareModelDef(int, const std::shared_ptr<CModelDef>& def) override
	{
		m_Trace += CStrW(def->GetName().string()).ToUTF8() + ":";
	}
	void RenderModel(int, CModel* model, void*) override { m_Trace += m_Names[model] + " "; }

	std::string& m_Trace;
	std::map<const CModel*, std::string>& m_Names;
	std::map<const CModel*, int> m_Updates;
	int m_Created = 0;
};

// Records texture binds in the shared trace and counts prepared models per pass, and it decides
// how many passes a Render call makes.
class TraceModifier : public RenderModifier
{
public:
	TraceModifier(std::string& trace, std::map<const CTexture*, std::string>& textures, int passes)
		: m_Trace(trace), m_Textures(textures), m_Passes(passes) {}

	int BeginPass(int) override { return STREAM_POS; }
	// True ends the rendering: with two passes, pass 0 returns false and pass 1 returns true. The
	// count must be at least 1, or no pass would be the last.
	bool EndPass(int pass) override { return pass == m_Passes - 1; }
	void PrepareTexture(int, std::shared_ptr<CTexture>& texture) override
	{
		// Names come from the texture's address and not its path, because the fixture gives all
		// its textures the same path.
		m_Trace += "[" + m_Textures[texture.get()] + "] ";
	}
	void PrepareModel(int pass, CModel*) override { m_Prepared[pass]++; }

	std::string& m_Trace;
	std::map<const CTexture*, std::string>& m_Textures;
	int m_Passes;
	std::map<int, int> m_Prepared;
};

// Definitions and textures by name, models of them by name; a trace of what
// the renderers under test do.
class ModelRendererTest : public TempDirTest
{
protected:
	void SetUp() override
	{
		g_VFS = CreateVfs(1024 * 1024);
		m_Collada = std::make_unique<CColladaManager>();
		// The animation manager is built on the Collada manager, so it is created after it and
		// released before it.
		m_Anims = std::make_unique<CSkeletonAnimManager>(*m_Collada);
		m_VertexRenderer = std::make_shared<TraceVertexRenderer>(m_Trace, m_Names);
		test_ClearDisplayedErrors();
	}
	void TearDown() override
	{
		// Models go first: deleting one sends its data back through its vertex renderer. Left to
		// the members' own destruction, which runs in reverse order of declaration, the models
		// would outlive the animation manager they were built with.
		m_Models.clear();
		m_Defs.clear();
		m_TextureObjects.clear();
		m_Anims.reset();
		m_Collada.reset();
		// The vertex pool closes after the models are gone, so that no model still holds data when
		// it shuts down.
		g_VBMan.Shutdown();
		g_VFS.reset();
		test_ClearDisplayedErrors();
	}

	// A triangle (v0 at the origin, v1 on x, v2 on z), named.
	CModelDefPtr Def(const std::string& name)
	{
		// A reference into the map: the first request fills the empty entry, and later ones return
		// the same object. Batching by definition depends on that sharing.
		CModelDefPtr& def = m_Defs[name];
		if (!def)
		{
			def = std::make_shared<CModelDef>();
			SModelVertex v = {};
			// Marks all the blend slots as unused, so the triangle counts as unskinned.
			memset(v.m_Blend.m_Bone, BONE_NONE, sizeof(v.m_Blend.m_Bone));
			v.m_Norm = CVector3D(0.f, 1.f, 0.f);
			def->m_Vertices = { v, v, v };
			def->m_Vertices[1].m_Coords = CVector3D(1.f, 0.f, 0.f);
			def->m_Vertices[2].m_Coords = CVector3D(0.f, 0.f, 1.f);
			def->m_Triangles = { SModelTriangle{ { 0, 1, 2 } } };
			def->Finish();
			def->SetName(Path(CStr8(name).FromUTF8()));
		}
		return def;
	}

	CTexturePtr Texture(const std::string& name)
	{
		CTexturePtr& texture = m_TextureObjects[name];
		if (!texture)
		{
			// Handle 0 means there is no GL texture behind the object. The shared path lets a test
			// show that two texture objects from one file get separate slots.
			texture = std::make_shared<CTexture>(Handle(0), CTextureProperties(Path(L"art/textures/skins/x.png")), nullptr);
			m_Textures[texture.get()] = name;
		}
		return texture;
	}

	CModel* Model(const std::string& name, const std::string& def, const std::string& texture, float z = 0.f)
	{
		std::unique_ptr<CModel>& model = m_Models[name];
		// Reusing a name deletes the earlier model of that name, so pointers from the earlier call
		// become invalid. The new model is built before the old one is destroyed.
		model = std::make_unique<CModel>(*m_Anims);
		model->InitModel(Def(def));
		model->SetTexture(Texture(texture));
		CMatrix3D transform;
		transform.SetTranslation(0.f, 0.f, z);
		model->SetTransform(transform);
		model->ValidatePosition();
		// Registered before the model is handed out, so the create call made on submission finds
		// its name. Entries are not removed when a model dies; a later model at the same address
		// overwrites the old name.
		m_Names[model.get()] = name;
		return model.get();
	}

	std::string Draw(ModelRenderer& renderer, int flags = 0, int passes = 1)
	{
		// Drops the create and destroy entries left by submission, so the result holds this Render
		// call alone.
		m_Trace.clear();
		renderer.Render(std::make_shared<TraceModifier>(m_Trace, m_Textures, passes), flags);
		return m_Trace;
	}

	std::string m_Trace;
	std::map<const CModel*, std::string> m_Names;
	std::map<const CTexture*, std::string> m_Textures;
	std::map<std::string, CTexturePtr> m_TextureObjects;
	std::map<std::string, CModelDefPtr> m_Defs;
	std::map<std::string, std::unique_ptr<CModel>> m_Models;
	std::shared_ptr<TraceVertexRenderer> m_VertexRenderer;
	TestLogger m_Logger;
	std::unique_ptr<CColladaManager> m_Collada;
	std::unique_ptr<CSkeletonAnimManager> m_Anims;
};

TEST_F(ModelRendererTest, BatchesByDefinitionThenTextureSlot)
{
	struct SCase
	{
		const char* name;
		// model, definition, texture
		std::vector<std::vector<std::string>> submissions;
		std::string drawn;
	};
	// In "E:[t] b D:[t] c a |" definition D is seen first through a, then E through b, so E is
	// drawn before D. Model c joins D's slot and is drawn before a. Definitions and models
	// therefore come out newest first, while the texture slots inside a definition keep their
	// order of appearance.
	const SCase cases[] = {
		{ "one model", { { "a", "D", "t" } }, "D:[t] a |" },
		{ "models of one slot in reverse submission", { { "a", "D", "t" }, { "b", "D", "t" }, { "c", "D", "t" } },
			"D:[t] c b a |" },
		{ "definitions in reverse order of first submission",
			{ { "a", "D", "t" }, { "b", "E", "t" }, { "c", "D", "t" } }, "E:[t] b D:[t] c a |" },
		{ "slots in order of each texture's first appearance",
			{ { "a", "D", "u" }, { "b", "D", "t" }, { "c", "D", "u" }, { "d", "D", "v" }, { "e", "D", "t" } },
			"D:[u] c a [t] e b [v] d |" },
		{ "textures from one file are still two slots", { { "a", "D", "t" }, { "b", "D", "t2" } }, "D:[t] a [t2] b |" },
	};
	for (const SCase& c : cases)
	{
		// A new renderer for each case; the definitions are shared between cases through the
		// fixture, but the models are not.
		BatchModelRenderer renderer(m_VertexRenderer);
		for (const std::vector<std::string>& s : c.submissions)
			renderer.Submit(Model(s[0], s[1], s[2]));
		renderer.PrepareModels();
		EXPECT_EQ(c.drawn, Draw(renderer)) << c.name;
		// The frame ends before the models are deleted, so the renderer is not left in the middle
		// of a frame with pointers to dead models.
		renderer.EndFrame();
		m_Models.clear();
	}
	EXPECT_TRUE(test_DisplayedErrors().empty()) << "no phase or key check failed";
}

TEST_F(ModelRendererTest, BatchFramesFlagsAndPasses)
{
	BatchModelRenderer renderer(m_VertexRenderer);
	renderer.PrepareModels();
	EXPECT_FALSE(renderer.HaveSubmissions());
	EXPECT_EQ("", Draw(renderer)) << "nothing submitted, nothing drawn";
	renderer.EndFrame();

	CModel* a = Model("a", "D", "t");
	CModel* b = Model("b", "D", "u");
	CModel* c = Model("c", "E", "t");
	// Only a carries the flag that is drawn with below. Model b has a different flag and c has
	// none, so their slots show a texture and no model.
	a->SetFlags(MODEL_PASSED_FILTER);
	b->SetFlags(MODEL_CASTS_SHADOWS);
	for (CModel* model : { a, b, c })
		renderer.Submit(model);
	renderer.PrepareModels();
	EXPECT_EQ(~0, m_VertexRenderer->m_Updates[a]) << "new data is rebuilt whole";
	EXPECT_EQ("E:[t] D:[t] a [u] |", Draw(renderer, MODEL_PASSED_FILTER))
		<< "the flags pick the models, but every slot's texture is still bound";

	// Two passes prepare every model in each.
	std::string trace;
	// This modifier writes into a local string, while the vertex renderer still writes into the
	// fixture's trace. Only the counters matter here; flags of 0 select all three models.
	auto twoPasses = std::make_shared<TraceModifier>(trace, m_Textures, 2);
	renderer.Render(twoPasses, 0);
	EXPECT_EQ(3, twoPasses->m_Prepared[0]);
	EXPECT_EQ(3, twoPasses->m_Prepared[1]);
	renderer.EndFrame();

	// The next frame starts with no slots: the definition seen first last
	// frame is linked afresh, and only accumulated flags are passed on.
	a->GetRenderData()->m_UpdateFlags |= DIRTY_LIGHTING;
	renderer.Submit(a);
	renderer.Submit(c);
	renderer.PrepareModels();
	// Model b is not submitted this time, and its [u] slot is gone with it.
	EXPECT_EQ("E:[t] c D:[t] a |", Draw(renderer));
	EXPECT_EQ(DIRTY_LIGHTING, m_VertexRenderer->m_Updates[a]);
	// An unchanged model is still updated, with flags of 0, which replaces the ~0 recorded in the
	// first frame.
	EXPECT_EQ(0, m_VertexRenderer->m_Updates[c]);
	EXPECT_EQ(0, a->GetRenderData()->m_UpdateFlags) << "the flags are cleared once rebuilt";
	renderer.EndFrame();
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

TEST_F(ModelRendererTest, ModelMovedToAnotherRendererGetsNewData)
{
	std::string otherTrace;
	// A trace of its own but the same names, so each call can be assigned to the renderer that
	// received it.
	auto otherVertexRenderer = std::make_shared<TraceVertexRenderer>(otherTrace, m_Names);
	BatchModelRenderer first(m_VertexRenderer);
	SortModelRenderer second(otherVertexRenderer);

	CModel* a = Model("a", "D", "t");
	first.Submit(a);
	first.PrepareModels();
	first.EndFrame();
	CRenderData* firstData = a->GetRenderData();
	first.Submit(a);
	EXPECT_EQ(firstData, a->GetRenderData()) << "the same renderer keeps the data";
	first.PrepareModels();
	first.EndFrame();
	EXPECT_EQ("create a;", m_Trace);

	second.Submit(a);
	// Checked before PrepareModels: the exchange of data happens during Submit itself.
	EXPECT_EQ("create a;destroy a;", m_Trace) << "the old data goes through the old vertex renderer";
	EXPECT_EQ("create a;", otherTrace);
	const CModelRData* data = dynamic_cast<const CModelRData*>(a->GetRenderData());
	ASSERT_TRUE(data);
	EXPECT_EQ(a, data->GetModel());
	second.PrepareModels();
	second.EndFrame();

	// Done here and not left to TearDown, because the model's data now belongs to a vertex
	// renderer that writes into otherTrace, a local that is gone by then.
	m_Models.clear();
	EXPECT_EQ("create a;destroy a;", otherTrace) << "a deleted model releases its data";
}

TEST_F(ModelRendererTest, TransparentModelsSortFarToNearAndStably)
{
	SortModelRenderer renderer(m_VertexRenderer);
	// Without a renderer the view is the identity: depth is z.
	CModel* near = Model("near", "D", "t", 5.f);
	CModel* far = Model("far", "D", "t", 50.f);
	CModel* behind = Model("behind", "D", "t", -5.f);
	// The ties use another definition and texture and lie between far and near, which forces a
	// state change on each side of them.
	CModel* tie1 = Model("tie1", "E", "u", 20.f);
	CModel* tie2 = Model("tie2", "E", "u", 20.f);

	// Either order of the two ties is acceptable, so the first frame sets the reference and the
	// later frames, submitted in other orders, must match it.
	std::string firstOrder;
	const std::vector<std::vector<CModel*>> frames = {
		{ near, far, behind, tie1, tie2 }, { tie2, behind, tie1, near, far }, { behind, tie2, near, far, tie1 }
	};
	for (const std::vector<CModel*>& frame : frames)
	{
		for (CModel* model : frame)
			renderer.Submit(model);
		renderer.PrepareModels();
		const std::string drawn = Draw(renderer);
		if (firstOrder.empty())
			firstOrder = drawn;
		EXPECT_EQ(firstOrder, drawn) << "equal depths keep their order from frame to frame";
		renderer.EndFrame();
	}
	// State changes only between neighbours that differ; behind the camera last.
	const bool tie1First = firstOrder.find("tie1") < firstOrder.find("tie2");
	// The depths run 50, 20, 20, 5, -5. D is named again after the ties because the state changed,
	// but near and behind share definition and texture, so "D:[t]" is not repeated between them.
	EXPECT_EQ(std::string("D:[t] far E:[u] ") + (tie1First ? "tie1 tie2" : "tie2 tie1") + " D:[t] near behind |", firstOrder);
}

TEST_F(ModelRendererTest, FilterMarksOnlyTheSelectedModels)
{
	struct Accept : public CModelFilter
	{
		bool Filter(CModel* model) override { return model->GetTransform().GetTranslation().Z > 0.f; }
	} accept;

	BatchModelRenderer batch(m_VertexRenderer);
	SortModelRenderer sort(m_VertexRenderer);
	// The second round asks for the same three names, which replaces the models of the first; that
	// round's frame has ended by then. The casts give the list a single element type.
	for (ModelRenderer* renderer : { static_cast<ModelRenderer*>(&batch), static_cast<ModelRenderer*>(&sort) })
	{
		CModel* in = Model("in", "D", "t", 1.f);
		CModel* out = Model("out", "D", "t", -1.f);
		CModel* unselected = Model("unselected", "D", "t", -1.f);
		// The filter looks at models that cast shadows: in passes and gains the mark, out fails
		// and loses the one it had. The third model would fail too, but it casts no shadow and so
		// keeps its mark.
		out->SetFlags(MODEL_CASTS_SHADOWS | MODEL_PASSED_FILTER);
		in->SetFlags(MODEL_CASTS_SHADOWS);
		unselected->SetFlags(MODEL_PASSED_FILTER);
		for (CModel* model : { in, out, unselected })
			renderer->Submit(model);
		renderer->Filter(accept, MODEL_PASSED_FILTER, MODEL_CASTS_SHADOWS);
		EXPECT_EQ(MODEL_CASTS_SHADOWS | MODEL_PASSED_FILTER, in->GetFlags());
		EXPECT_EQ(MODEL_CASTS_SHADOWS, out->GetFlags());
		EXPECT_EQ(MODEL_PASSED_FILTER, unselected->GetFlags()) << "a model the flags do not select is left alone";
		renderer->PrepareModels();
		renderer->EndFrame();
	}
}

// The real vertex renderers on the vertex pool's system memory (no GL).
TEST_F(ModelRendererTest, LightingAloneRebuildsFixedFunctionButNotShaderModels)
{
	// Has to come before the first model data is created, since that data takes its vertices from
	// the pool.
	g_VBMan.SetUseBufferObjects(false);
	auto fixed = std::make_shared<FixedFunctionModelRenderer>();
	auto shader = std::make_shared<ShaderModelRenderer>();
	CModel* a = Model("a", "D", "t", 0.f);
	CModel* b = Model("b", "D", "t", 0.f);
	// No model renderer owns this data, so the test must destroy it itself, before TearDown shuts
	// the pool down.
	void* fixedData = fixed->CreateModelData(a);
	void* shaderData = shader->CreateModelData(b);
	fixed->UpdateModelData(a, fixedData, ~0);
	shader->UpdateModelData(b, shaderData, ~0);
	// Vertex 2 of the fixture's triangle lies at z = 1, and the model has not moved yet. After the
	// move by 10 a rebuilt vertex reads 11, and a stale one still reads 1.
	EXPECT_FLOAT_EQ(1.f, FixedFunctionModelRenderer::GetBuiltPosition(fixedData, 2).Z);
	EXPECT_FLOAT_EQ(1.f, ShaderModelRenderer::GetBuiltPosition(shaderData, 2).Z);

	// Both models move; only the light is said to have changed.
	CMatrix3D moved;
	moved.SetTranslation(0.f, 0.f, 10.f);
	a->SetTransform(moved);
	b->SetTransform(moved);
	a->ValidatePosition();
	b->ValidatePosition();
	fixed->UpdateModelData(a, fixedData, DIRTY_LIGHTING);
	shader->UpdateModelData(b, shaderData, DIRTY_LIGHTING);
	EXPECT_FLOAT_EQ(11.f, FixedFunctionModelRenderer::GetBuiltPosition(fixedData, 2).Z) << "lit colours come with positions";
	EXPECT_FLOAT_EQ(1.f, ShaderModelRenderer::GetBuiltPosition(shaderData, 2).Z) << "the program lights shader models";
	// Shows that the shader model was merely stale: once told that its vertices changed, it picks
	// up the move.
	shader->UpdateModelData(b, shaderData, DIRTY_VERTICES);
	EXPECT_FLOAT_EQ(11.f, ShaderModelRenderer::GetBuiltPosition(shaderData, 2).Z);

	fixed->DestroyModelData(a, fixedData);
	shader->DestroyModelData(b, shaderData);
}

TEST_F(ModelRendererTest, SkinnedModelWithoutWeightsKeepsItsPositions)
{
	CModelDefPtr def = std::make_shared<CModelDef>();
	SModelVertex v = {};
	memset(v.m_Blend.m_Bone, BONE_NONE, sizeof(v.m_Blend.m_Bone));
	v.m_Coords = CVector3D(1.f, 2.f, 3.f);
	def->m_Vertices = { v };
	// One bone makes the definition skinned, although its only vertex refers to none.
	def->m_Bones.resize(1);
	def->Finish();
	def->SetName(Path(L"art/meshes/unweighted.kmd"));
	CModel model(*m_Anims);
	model.InitModel(def);
	model.ValidatePosition();

	// The 7s match neither the vertex (1, 2, 3) nor zero, so finding them afterwards shows that no
	// position was written.
	CVector3D position(7.f, 7.f, 7.f), normal;
	// The iterators point at plain variables, which is enough because the definition has a single
	// vertex.
	ModelRenderer::BuildPositionAndNormals(&model, VertexArrayIterator<CVector3D>(reinterpret_cast<u8*>(&position), 0),
		VertexArrayIterator<CVector3D>(reinterpret_cast<u8*>(&normal), 0));
	EXPECT_EQ(CVector3D(7.f, 7.f, 7.f), position);
	EXPECT_NE(std::wstring::npos, m_Logger.GetOutput().find(L"Model art/meshes/unweighted.kmd is boned with unboned animation"));
}

TEST_F(ModelRendererTest, PolygonSortDrawsFarTrianglesFirst)
{
	g_VBMan.SetUseBufferObjects(false);
	CModelDefPtr def = std::make_shared<CModelDef>();
	SModelVertex v = {};
	memset(v.m_Blend.m_Bone, BONE_NONE, sizeof(v.m_Blend.m_Bone));
	// Triangle 0 around z = 10, triangle 1 around z = 30.
	def->m_Vertices = { v, v, v, v, v, v };
	for (int i = 0; i < 6; ++i)
		def->m_Vertices[i].m_Coords = CVector3D(float(i % 3), 0.f, i < 3 ? 10.f : 30.f);
	def->m_Triangles = { SModelTriangle{ { 0, 1, 2 } }, SModelTriangle{ { 3, 4, 5 } } };
	def->Finish();
	CModel model(*m_Anims);
	model.InitModel(def);
	model.ValidatePosition();

	PolygonSortModelRenderer sorter;
	void* data = sorter.CreateModelData(&model);
	sorter.UpdateModelData(&model, data, ~0);
	// The triangle at z = 30 comes first, so its indices 3, 4, 5 lead although it is second in the
	// definition.
	EXPECT_EQ((std::vector<u16>{ 3, 4, 5, 0, 1, 2 }), PolygonSortModelRenderer::GetSortedIndices(data));

	// Moved past the camera the near triangle becomes the far one; a sort
	// without rebuilt vertices keeps the old positions.
	CMatrix3D moved;
	moved.SetTranslation(0.f, 0.f, -40.f);
	model.SetTransform(moved);
	model.ValidatePosition();
	// Flags of 0 sort again without rebuilding, so the depths are still 10 and 30 and the order
	// stays.
	sorter.UpdateModelData(&model, data, 0);
	EXPECT_EQ((std::vector<u16>{ 3, 4, 5, 0, 1, 2 }), PolygonSortModelRenderer::GetSortedIndices(data));
	// The rebuilt depths are 10 - 40 = -30 and 30 - 40 = -10. Triangle 0 now comes first, so it is
	// the distance from the camera that counts here, not the larger z.
	sorter.UpdateModelData(&model, data, DIRTY_VERTICES);
	EXPECT_EQ((std::vector<u16>{ 0, 1, 2, 3, 4, 5 }), PolygonSortModelRenderer::GetSortedIndices(data));
	sorter.DestroyModelData(&model, data);
}

TEST_F(ModelRendererTest, TexturedLineIsAClosedBand)
{
	SOverlayTexturedLine line;
	line.m_Thickness = 0.5f;
	// An open path of four points along x.
	line.m_Coords = { 0.f, 0.f, 10.f, 0.f, 20.f, 0.f, 30.f, 0.f };
	std::vector<OverlayRenderer::SVertex> vertices;
	std::vector<u16> indices;
	OverlayRenderer::BuildTexturedLine(line, vertices, indices);
	// Two vertices for each of the four points. This is an assertion because the checks below
	// index into the vector.
	ASSERT_EQ(8u, vertices.size());
	EXPECT_EQ((std::vector<u16>{ 0, 1, 2, 3, 4, 5, 6, 7, 0, 1 }), indices) << "the strip ends on the first pair";
	for (size_t i = 0; i < vertices.size(); ++i)
	{
		EXPECT_FLOAT_EQ(0.2f, vertices[i].m_Position[1]) << "lifted 0.2 along the flat ground's normal";
		// Vertices come in pairs, one on each edge: U runs 0, 1, 0, 1 within the pairs, and V
		// alternates from pair to pair as 0, 0, 1, 1.
		EXPECT_EQ(i % 2, size_t(vertices[i].m_UVs[0])) << "across the band";
		EXPECT_EQ((i / 2) % 2, size_t(vertices[i].m_UVs[1])) << "along the band";
	}
	// A straight middle point: the band's half-width is the thickness.
	EXPECT_FLOAT_EQ(0.5f, std::fabs(vertices[2].m_Position[2]));
	// The path runs along x, so the two edges of the band lie at equal distances on either side in
	// z.
	EXPECT_FLOAT_EQ(-vertices[2].m_Position[2], vertices[3].m_Position[2]);

	// Under water every point is lifted to the water and uses the up normal.
	OverlayRenderer::SetWaterLevelQuery([](float, float) { return 5.f; });
	// The same vectors are passed again; the first vertex must hold the new height, 5 + 0.2, and
	// not the earlier 0.2.
	OverlayRenderer::BuildTexturedLine(line, vertices, indices);
	// The query is shared by the whole class, so it is cleared at once, or lines built later would
	// be lifted to this water too.
	OverlayRenderer::SetWaterLevelQuery(OverlayRenderer::WaterLevelQuery());
	EXPECT_FLOAT_EQ(5.2f, vertices[0].m_Position[1]);

	// A line without points is not kept for the frame.
	OverlayRenderer overlays;
	SOverlayTexturedLine empty;
	overlays.Submit(&empty);
	overlays.Submit(&line);
	EXPECT_EQ((std::vector<SOverlayTexturedLine*>{ &line }), overlays.GetTexturedLines());
	overlays.PrepareForRendering();
	EXPECT_FALSE(empty.m_RenderData);
	EXPECT_TRUE(line.m_RenderData);
	overlays.EndFrame();
	// Released by hand while overlays still exists: locals are destroyed in reverse order, so
	// overlays would otherwise go before the line's data.
	line.m_RenderData.reset();
}

}
