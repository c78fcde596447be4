/*
 * Runs CRenderer against a real GL driver and judges it by the pixels it draws, its log, its
 * public state and its script properties. A drawing test chooses a render path, opens the
 * renderer, sets the clear colour and camera, and renders a TestScene between BeginFrame and
 * EndFrame. RenderScene calls back into the scene, which submits its patches and objects to the
 * collector it is given. Open may replace the requested path by one the driver supports, so tests
 * that need a certain path compare it afterwards and skip if it differs. The script engine is
 * started once for the whole run.
 */
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "graphics/ColladaManager.h"
#include "graphics/Color.h"
#include "graphics/LightEnv.h"
#include "graphics/Model.h"
#include "graphics/ModelDecal.h"
#include "graphics/ModelDef.h"
#include "graphics/SkeletonAnimManager.h"
#include "graphics/Patch.h"
#include "graphics/Terrain.h"
#include "graphics/TerrainProperties.h"
#include "graphics/TerrainTextureEntry.h"
#include "graphics/TextureManager.h"
#include "lib/res/graphics/ogl_tex.h"
#include "lib/tex/tex.h"
#include "kt/AbstractProfileTable.h"
#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/ThreadUtil.h"
#include "kt/tests/support/XMLTestSetup.h"
#include "lib/file/vfs/vfs.h"
#include "lib/ogl.h"
#include "lib/tests/support/GLResourceTest.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "maths/Frustum.h"
#include "renderer/ModelRenderer.h"
#include "renderer/Renderer.h"
#include "renderer/ShadowMap.h"
#include "renderer/TerrainOverlay.h"
#include "renderer/SkyManager.h"
#include "renderer/VertexBufferManager.h"
#include "renderer/WaterManager.h"
#include "renderer/tests/RendererFixture.h"
#include "renderer/tests/support/SolidTerrainTextures.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptEngine.h"

namespace {

// Starts the script engine before the first test and shuts it down after the last. The main thread
// is marked before the engine starts.
class ScriptEngineEnvironment : public testing::Environment
{
public:
	void SetUp() override
	{
		ThreadUtil::SetMainThread();
		ScriptInterface::StartUp();
	}
	void TearDown() override { ScriptingHost::FinalShutdown(); }
};

// Registered during static initialisation, so it is in place before the tests run. GoogleTest
// takes ownership of the environment, so nothing here may delete it.
testing::Environment* const g_ScriptEnvironment = testing::AddGlobalTestEnvironment(new ScriptEngineEnvironment);

// Only printed by OpensOnTheDriver, to show in the test output what the driver offers; no test is
// chosen by this list.
const char* const g_ProbedExtensions[] = {
	"GL_ARB_vertex_buffer_object", "GL_ARB_vertex_program", "GL_ARB_fragment_program",
	"GL_ARB_fragment_program_shadow", "GL_ARB_shader_objects", "GL_ARB_shading_language_100",
	"GL_ARB_vertex_shader", "GL_ARB_fragment_shader", "GL_ARB_shadow", "GL_ARB_depth_texture",
	"GL_EXT_framebuffer_object", "GL_EXT_blend_color"
};

// What a scene does when the renderer asks it for its objects.
class TestScene : public Scene
{
public:
	// Ignores the frustum and submits everything, so a test can place an object outside the view
	// and still have it reach the collector.
	void EnumerateObjects(const CFrustum&, SceneCollector* collector) override
	{
		// Counted before the throw, so that a failing scene still shows how often it was asked.
		++m_Enumerations;
		if (m_Throw)
			throw std::bad_alloc();
		for (CPatch* patch : m_Patches)
			collector->Submit(patch);
		for (CModelAbstract* object : m_Objects)
			collector->SubmitRecursive(object);
	}
	void Submit(CModelAbstract* object) { m_Objects.push_back(object); }
	void Submit(CPatch* patch) { m_Patches.push_back(patch); }
	ISceneTexture& GetLOSTexture() override { return m_LOS; }
	// Ends the whole test program if called: the scenes here have no territory texture to give.
	ISceneTexture& GetTerritoryTexture() override { std::abort(); }

	int m_Enumerations = 0;
	bool m_Throw = false;
	// Not owned: the objects and patches must live until the last frame that draws the scene.
	std::vector<CModelAbstract*> m_Objects;
	std::vector<CPatch*> m_Patches;
	TestSceneTexture m_LOS;
};

class RendererTest : public RendererFixture
{
protected:
	// One frame of the scene with the clear colour; the pixel at the centre.
	u32 DrawFrame(Scene& scene, SColor4ub clear)
	{
		CCamera camera;
		camera.SetViewPort(SViewPort{ 0, 0, GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE });
		camera.SetProjection(1.f, 100.f, 1.f);
		camera.LookAt(CVector3D(0.f, 10.f, -10.f), CVector3D(0.f, 0.f, 0.f), CVector3D(0.f, 1.f, 0.f));
		// The frustum is derived from the projection and the orientation, so it is updated after
		// both are set.
		camera.UpdateFrustum();

		m_Renderer->SetClearColor(clear);
		m_Renderer->SetSceneCamera(camera, camera);
		m_Renderer->BeginFrame();
		m_Renderer->RenderScene(scene);
		// Read while the frame is still open, after the scene is drawn and before EndFrame.
		const u32 pixel = test_ReadPixel(GL_TEST_WINDOW_SIZE / 2, GL_TEST_WINDOW_SIZE / 2);
		m_Renderer->EndFrame();
		return pixel;
	}
};

TEST_F(RendererTest, OpensOnTheDriver)
{
	// The driver's own values are the reference for the log lines and caps checked below, so the
	// test holds on different machines.
	GLint units = 0, depth = 0, stencil = 0, alpha = 0;
	glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
	glGetIntegerv(GL_DEPTH_BITS, &depth);
	glGetIntegerv(GL_STENCIL_BITS, &stencil);
	glGetIntegerv(GL_ALPHA_BITS, &alpha);
	std::cout << "GL renderer: " << glGetString(GL_RENDERER) << "\nGL version: " << glGetString(GL_VERSION)
		<< "\ntexture units " << units << ", depth bits " << depth << ", stencil bits " << stencil
		<< ", alpha bits " << alpha << "\n";
	for (const char* ext : g_ProbedExtensions)
		std::cout << "  " << ext << ": " << (ogl_HaveExtension(ext) ? "yes" : "no") << "\n";

	// Until Open runs, the path is the unresolved "default".
	EXPECT_EQ(CStr8("default"), CRenderer::GetRenderPathName(m_Renderer->GetRenderPath()));
	EXPECT_FALSE(m_Renderer->IsOpen());
	ASSERT_TRUE(m_Renderer->Open(GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE));

	const std::wstring log = Log();
	for (const std::wstring& line : { L"CRenderer::Open: depth bits " + std::to_wstring(depth),
			L"CRenderer::Open: stencil bits " + std::to_wstring(stencil),
			L"CRenderer::Open: alpha bits " + std::to_wstring(alpha) })
		EXPECT_NE(std::wstring::npos, log.find(line)) << "missing \"" << CStrW(line).ToUTF8() << "\" in the log";

	// The caps follow the driver; "default" resolves by them.
	EXPECT_EQ(ogl_HaveExtension("GL_ARB_vertex_buffer_object"), m_Renderer->m_Caps.m_VBO);
	EXPECT_EQ(m_Renderer->m_Caps.m_VBO, g_VBMan.GetUseBufferObjects());
	// Both program types are needed for the shader path; with only one of them "default" resolves
	// to the fixed path.
	const bool arb = ogl_HaveExtension("GL_ARB_vertex_program") && ogl_HaveExtension("GL_ARB_fragment_program");
	EXPECT_EQ(arb, m_Renderer->m_Caps.m_ARBProgram);
	EXPECT_EQ(arb ? CRenderer::RENDERPATH_SHADER : CRenderer::RENDERPATH_FIXED, m_Renderer->GetRenderPath());

	GLint depthFunc = 0;
	glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
	EXPECT_EQ(GL_LEQUAL, depthFunc);
	EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
	EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(RendererTest, RenderPathFallbacks)
{
	// Each case hides the extensions in "missing" from the renderer. A warning is expected only
	// where the shader path was asked for by name and could not be had; "default" falls back
	// silently.
	struct SCase
	{
		const char* name;
		std::set<std::string> missing;
		CRenderer::RenderPath requested;
		CRenderer::RenderPath resolved;
		bool warned;
	};
	const SCase cases[] = {
		{ "shader without fragment programs", { "GL_ARB_fragment_program" }, CRenderer::RENDERPATH_SHADER, CRenderer::RENDERPATH_FIXED, true },
		{ "default without vertex programs", { "GL_ARB_vertex_program" }, CRenderer::RENDERPATH_DEFAULT, CRenderer::RENDERPATH_FIXED, false },
		{ "fixed stays fixed", {}, CRenderer::RENDERPATH_FIXED, CRenderer::RENDERPATH_FIXED, false },
	};
	for (const SCase& c : cases)
	{
		// The old renderer is destroyed explicitly, because assigning from make_unique would
		// construct the new one while the old one is still alive.
		m_Renderer.reset();
		m_Logger.reset();
		// A new logger for each case starts the count of warnings at zero, so one case cannot hide
		// behind another's warning.
		m_Logger = std::make_unique<TestLogger>();
		m_Renderer = std::make_unique<CRenderer>();
		const std::set<std::string> missing = c.missing;
		// Set before Open, which resolves the path by it. The query can only take extensions away:
		// one the driver lacks stays missing. The lambda holds its own copy of the set, so it does
		// not depend on this pass of the loop.
		CRenderer::SetExtensionQuery([missing](const char* ext) { return !missing.count(ext) && ogl_HaveExtension(ext); });

		m_Renderer->SetRenderPath(c.requested);
		EXPECT_EQ(c.requested, m_Renderer->GetRenderPath()) << c.name << ": stored as given before Open";
		m_Renderer->Open(GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE);
		EXPECT_EQ(c.resolved, m_Renderer->GetRenderPath()) << c.name;
		EXPECT_EQ(c.warned ? 1u : 0u, LogCount(L"Falling back to fixed function")) << c.name;
	}

	EXPECT_EQ(CRenderer::RENDERPATH_DEFAULT, CRenderer::GetRenderPathByName("fast"));
	EXPECT_EQ(1u, LogCount(L"Unknown render path name 'fast', assuming 'default'"));
	// 7 is the value of none of the paths, so the lookup gives its placeholder name.
	EXPECT_EQ(CStr8("(invalid)"), CRenderer::GetRenderPathName(CRenderer::RenderPath(7)));
}

TEST_F(RendererTest, EmptySceneClearsToTheClearColour)
{
	for (CRenderer::RenderPath path : { CRenderer::RENDERPATH_FIXED, CRenderer::RENDERPATH_SHADER })
	{
		m_Renderer->SetRenderPath(path);
		m_Renderer->Open(GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE);
		// The driver cannot run this path and Open fell back; the fallback is the other path,
		// which has its own pass.
		if (m_Renderer->GetRenderPath() != path)
			continue;
		TestScene scene;
		const u32 pixel = DrawFrame(scene, SColor4ub(51, 102, 153, 255));
		EXPECT_TRUE(test_PixelNear(test_RGBA(51, 102, 153), pixel))
			<< CRenderer::GetRenderPathName(path) << " path: got " << test_PixelString(pixel);
		EXPECT_EQ(1, scene.m_Enumerations);
		// The colour is stored as floats from 0 to 1, and index 2 is blue: 153 becomes 0.6.
		EXPECT_FLOAT_EQ(153.f / 255.f, m_Renderer->m_ClearColor[2]);
	}
	EXPECT_EQ(0u, LogCount(L"GL errors occurred")) << CStrW(Log()).ToUTF8();
}

TEST_F(RendererTest, FailuresInAFrameAreLoggedOnceAndTheFrameGoesOn)
{
	m_Renderer->Open(GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE);
	TestScene scene;
	scene.m_Throw = true;
	// Each frame meets two failures: an enum GL does not accept, which leaves an error pending,
	// and the scene's bad_alloc. The clear colour must still be there, as it does not depend on
	// the scene.
	for (int frame = 0; frame < 3; ++frame)
	{
		// A GL error left by anyone in the frame.
		glEnable(GLenum(0xFFFF));
		const u32 pixel = DrawFrame(scene, SColor4ub(200, 10, 10, 255));
		EXPECT_TRUE(test_PixelNear(test_RGBA(200, 10, 10), pixel)) << "frame " << frame << ": " << test_PixelString(pixel);
	}
	// The failing pass is tried again in each frame; only its report is limited to one.
	EXPECT_EQ(3, scene.m_Enumerations);
	EXPECT_EQ(1u, LogCount(L"the pass 'collect scene' failed"));
	EXPECT_EQ(1u, LogCount(L"CRenderer::EndFrame: GL errors occurred"));
	// glGetError returns and clears pending errors, so a clean result here means that EndFrame has
	// already collected them.
	EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(RendererTest, StatisticsTable)
{
	AbstractProfileTable* table = nullptr;
	// Catches the table that the renderer hands over as a root table while it is being
	// constructed.
	struct Viewer : public IProfileTableViewer
	{
		void AddRootTable(AbstractProfileTable* t, bool) override { table = t; }
		void TableIsDeleted(AbstractProfileTable*) override {}
		AbstractProfileTable* table = nullptr;
	} viewer;
	// The viewer must be in place before the renderer is made again, as the fixture's renderer was
	// constructed without it.
	SetProfileTableViewer(&viewer);
	m_Renderer.reset();
	m_Renderer = std::make_unique<CRenderer>();
	table = viewer.table;
	// The viewer is a local object, so it is detached as soon as it has the table. The table is
	// used below while the new renderer is alive.
	SetProfileTableViewer(nullptr);
	ASSERT_TRUE(table);

	EXPECT_EQ("renderer", table->GetName());
	EXPECT_EQ("Renderer statistics", table->GetTitle());
	ASSERT_EQ(2u, table->GetColumns().size());
	EXPECT_EQ("Name", table->GetColumns()[0].title);
	EXPECT_EQ(230u, table->GetColumns()[0].width);
	EXPECT_EQ("Value", table->GetColumns()[1].title);
	EXPECT_EQ(100u, table->GetColumns()[1].width);
	EXPECT_EQ(nullptr, table->GetChild(0));

	// 10 vertices of 16 bytes give the 160 bytes allocated in the last row. The reserved figure is
	// larger, 512 KiB, because it counts the whole buffer that the chunk was cut from.
	CVertexBuffer::VBChunk* chunk = g_VBMan.Allocate(16, 10, GL_STATIC_DRAW, GL_ARRAY_BUFFER);
	m_Renderer->m_Stats.m_DrawCalls = 12;
	m_Renderer->m_Stats.m_Particles = 7;
	const char* const rows[9][2] = {
		{ "# draw calls", "12" }, { "# terrain tris", "0" }, { "# water tris", "0" }, { "# model tris", "0" },
		{ "# overlay tris", "0" }, { "# blend splats", "0" }, { "# particles", "7" },
		{ "VB bytes reserved", "524288" }, { "VB bytes allocated", "160" }
	};
	ASSERT_EQ(9u, table->GetNumberRows());
	for (size_t row = 0; row < 9; ++row)
	{
		EXPECT_EQ(rows[row][0], table->GetCellText(row, 0));
		EXPECT_EQ(rows[row][1], table->GetCellText(row, 1)) << rows[row][0];
	}
	// Rows run from 0 to 8, so 9 is the first index past the end.
	EXPECT_EQ("???", table->GetCellText(9, 1));
	g_VBMan.Release(chunk);

	// BeginFrame clears the counters.
	m_Renderer->Open(GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE);
	m_Renderer->BeginFrame();
	// Row 0 is the draw calls, set to 12 above.
	EXPECT_EQ("0", table->GetCellText(0, 1));
	m_Renderer->EndFrame();
}

TEST_F(RendererTest, OptionsAndShaders)
{
	m_Renderer->SetRenderPath(CRenderer::RENDERPATH_SHADER);
	m_Renderer->Open(GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE);
	if (m_Renderer->GetRenderPath() != CRenderer::RENDERPATH_SHADER)
		GTEST_SKIP() << "the driver has no ARB programs";

	EXPECT_TRUE(m_Renderer->AreShadersDirty());
	m_Renderer->BeginFrame();
	EXPECT_FALSE(m_Renderer->AreShadersDirty()) << "the shader path's first frame builds its techniques";
	m_Renderer->EndFrame();
	// The sample mod has every model program, and each compiles.
	EXPECT_EQ(0u, LogCount(L"Failed to load shader")) << CStrW(Log()).ToUTF8();
	EXPECT_EQ(0u, LogCount(L"Failed to compile")) << CStrW(Log()).ToUTF8();

	// Shadows affect the shaders, so switching them on must mark the techniques dirty again after
	// the frame above cleaned them.
	m_Renderer->SetOptionBool(CRenderer::OPTION_SHADOWS, true);
	EXPECT_TRUE(m_Renderer->GetOptionBool(CRenderer::OPTION_SHADOWS));
	EXPECT_TRUE(m_Renderer->AreShadersDirty());
	m_Renderer->SetOptionBool(CRenderer::OPTION_FANCYWATER, true);
	EXPECT_TRUE(m_Renderer->m_Options.m_FancyWater);

	struct SCase
	{
		const char* name;
		std::function<void()> call;
		const wchar_t* report;
	};
	// Each call uses an option with the accessor of the other type. That must be reported and not
	// taken as a value; the getter then answers false.
	const SCase cases[] = {
		{ "get the LOD bias as bool", [&] { EXPECT_FALSE(m_Renderer->GetOptionBool(CRenderer::OPTION_LODBIAS)); }, L"CRenderer::GetOptionBool: unknown option" },
		{ "set the LOD bias as bool", [&] { m_Renderer->SetOptionBool(CRenderer::OPTION_LODBIAS, true); }, L"CRenderer::SetOptionBool: unknown option" },
		{ "set shadows as float", [&] { m_Renderer->SetOptionFloat(CRenderer::OPTION_SHADOWS, 1.f); }, L"CRenderer::SetOptionFloat: unknown option" },
	};
	for (const SCase& c : cases)
	{
		c.call();
		EXPECT_TRUE(test_DisplayedErrorsContain(c.report)) << c.name;
		// Cleared after each case, so that the next one is judged by its own report alone.
		test_ClearDisplayedErrors();
	}
	m_Renderer->SetOptionFloat(CRenderer::OPTION_LODBIAS, -0.5f);
	// An exact comparison is right here, since -0.5 has an exact float form.
	EXPECT_EQ(-0.5f, m_Renderer->m_Options.m_LodBias);
}

// The script object "Renderer" as the GUI's scripts see it.
TEST_F(RendererTest, ScriptObject)
{
	// The host must exist before ScriptingInit, which adds the renderer's class to the scripts it
	// runs.
	ScriptingHost host;
	CRenderer::ScriptingInit();
	m_Renderer->Open(GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE);
	// Set on a renderer that is already open, so the script starts from a known path whatever the
	// driver supports.
	m_Renderer->SetRenderPath(CRenderer::RENDERPATH_FIXED);
	m_Renderer->BeginFrame();
	m_Renderer->EndFrame();

	// Runs the code and gives the value of its last expression as text, so one string can assign
	// several properties and read one back. A script that fails gives "(failed)", which matches no
	// expected value.
	auto run = [&](const char* code) {
		ScriptInterface::Request rq(host.GetScriptInterface());
		// Rooted, because converting to a string can allocate and so start a garbage collection,
		// which must not free the value in use.
		JS::RootedValue out(rq.cx);
		if (!host.ExecuteScript(CStr8(code).FromUTF8(), L"test", &out))
			return std::string("(failed)");
		JS::RootedString str(rq.cx, JS::ToString(rq.cx, out));
		JS::UniqueChars chars = JS_EncodeStringToUTF8(rq.cx, str);
		return std::string(chars.get());
	};

	EXPECT_EQ("fixed", run("renderer.renderpath"));
	const std::string expectedDefault = m_Renderer->m_Caps.m_ARBProgram ? "shader" : "fixed";
	EXPECT_EQ(expectedDefault, run("renderer.renderpath = 'default'; renderer.renderpath")) << "never 'default' once open";
	EXPECT_EQ("fixed", run("renderer.renderpath = 'fixed'; renderer.renderpath"));
	// The unknown name is followed by a valid one, so the result shows only that the property
	// still works; the warning is checked in the log.
	EXPECT_EQ("fixed", run("renderer.renderpath = 'nonsense'; renderer.renderpath = 'fixed'; renderer.renderpath"));
	EXPECT_EQ(1u, LogCount(L"Unknown render path name 'nonsense'"));

	// "shadowPCF" rebuilds the techniques at once, even on the fixed path.
	m_Renderer->MakeShadersDirty();
	// The techniques were made dirty just above and no frame runs in between, so finding them
	// clean shows that the assignment itself rebuilt them.
	EXPECT_EQ("true", run("renderer.shadowPCF = true; renderer.shadowPCF"));
	EXPECT_FALSE(m_Renderer->AreShadersDirty());
	EXPECT_TRUE(m_Renderer->m_Options.m_ShadowPCF);

	// All values are written first and then read back in one joined string. The depth bits are set
	// to 24 and then to 'x', and 24 must remain. The fractions 0.5 and 0.75 are exact in binary,
	// so they print without rounding.
	EXPECT_EQ("0.5,2048,true,cirrus,24,0.75,-100,false",
		run("renderer.shadowZBias = 0.5; renderer.shadowMapSize = 2048; renderer.skipSubmit = true;"
			"renderer.skySet = 'cirrus'; renderer.depthTextureBits = 24; renderer.depthTextureBits = 'x';"
			"renderer.waterMurkiness = 0.75; renderer.horizonHeight = -100; renderer.fancyWater = false;"
			"[renderer.shadowZBias, renderer.shadowMapSize, renderer.skipSubmit, renderer.skySet,"
			" renderer.depthTextureBits, renderer.waterMurkiness, renderer.horizonHeight, renderer.fancyWater].join()"));
	EXPECT_EQ(0.5f, m_Renderer->m_ShadowZBias);
	EXPECT_TRUE(m_Renderer->m_SkipSubmit);
	EXPECT_EQ(0.75f, m_Renderer->m_WaterManager->m_Murkiness);
	EXPECT_EQ(CStrW(L"cirrus"), m_Renderer->m_SkyManager->GetSkySet());

	EXPECT_EQ("false", run("renderer.shadowAlphaFix = false; renderer.shadowAlphaFix"));
	EXPECT_EQ("false", run("renderer.fastPlayerColor = false; renderer.fastPlayerColor"));
	// This covers the 'x' above as well: a value of the wrong type is dropped without raising a
	// script error.
	EXPECT_EQ(std::wstring::npos, Log().find(L"JavaScript error")) << CStrW(Log()).ToUTF8();
}

}

namespace {

// The models now queued in a slot, in the order in which its renderer would go through them.
std::vector<CModel*> Submitted(CRenderer& renderer, EModelSlot slot)
{
	return renderer.GetModelRenderer(slot)->GetModels();
}

// Models go to the renderer of their material and skeleton, their props too.
TEST_F(RendererTest, ModelsReachTheRendererOfTheirKind)
{
	m_Renderer->SetRenderPath(CRenderer::RENDERPATH_SHADER);
	m_Renderer->Open(GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE);
	if (m_Renderer->GetRenderPath() != CRenderer::RENDERPATH_SHADER)
		GTEST_SKIP() << "the driver has no ARB programs";

	CColladaManager collada;
	CSkeletonAnimManager anims(collada);
	SModelVertex vertex = {};
	// With each bone slot at BONE_NONE the vertex hangs on no bone. The first definition copies it
	// in this state; the vertex is then tied to bone 0 with full weight for the skinned one.
	memset(vertex.m_Blend.m_Bone, BONE_NONE, sizeof(vertex.m_Blend.m_Bone));
	CModelDefPtr boneless = std::make_shared<CModelDef>();
	boneless->m_Vertices = { vertex };
	boneless->Finish();
	CModelDefPtr skinned = std::make_shared<CModelDef>();
	vertex.m_Blend.m_Bone[0] = 0;
	vertex.m_Blend.m_Weight[0] = 1.f;
	skinned->m_Vertices = { vertex };
	// One bone must exist for the vertex's bone index 0 to refer to.
	skinned->m_Bones.resize(1);
	skinned->Finish();

	// Returns a new model that the caller must own. Its single vertex sits at the origin, so x
	// alone decides where the model's bounds lie.
	auto model = [&](const CModelDefPtr& def, bool alpha, bool player, float x) {
		CModel* m = new CModel(anims);
		m->InitModel(def);
		CMaterial material;
		material.SetUsesAlpha(alpha);
		material.SetUsePlayerColor(player);
		m->SetMaterial(material);
		CMatrix3D transform;
		transform.SetTranslation(x, 0.f, 0.f);
		m->SetTransform(transform);
		return m;
	};

	// An animated unit with a boneless shield, a translucent tree, a
	// player-coloured flag that also has alpha, and a shadow caster far away.
	std::unique_ptr<CModel> unit(model(skinned, false, false, 0.f));
	SPropPoint hand;
	// Kept in no unique_ptr here: as a prop it is left to the unit. It is not submitted to the
	// scene either, and reaches the renderer only through SubmitRecursive on the unit.
	CModel* shield = model(boneless, false, false, 0.f);
	unit->AddProp(&hand, shield, nullptr);
	std::unique_ptr<CModel> tree(model(boneless, true, false, 0.f));
	std::unique_ptr<CModel> flag(model(skinned, true, true, 0.f));
	std::unique_ptr<CModel> farCaster(model(boneless, false, false, 5000.f));
	farCaster->SetFlags(MODEL_CASTS_SHADOWS);

	TestScene scene;
	scene.Submit(unit.get());
	scene.Submit(tree.get());
	scene.Submit(flag.get());
	scene.Submit(farCaster.get());

	CCamera camera;
	camera.SetViewPort(SViewPort{ 0, 0, GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE });
	camera.SetProjection(1.f, 100.f, 1.f);
	camera.LookAt(CVector3D(0.f, 10.f, -10.f), CVector3D(0.f, 0.f, 0.f), CVector3D(0.f, 1.f, 0.f));
	camera.UpdateFrustum();
	m_Renderer->SetSceneCamera(camera, camera);
	m_Renderer->BeginFrame();
	CFrustum everything;
	// The scene is asked directly, with the renderer as the collector, instead of through
	// RenderScene. The models are therefore queued but not drawn, and the slots can be inspected.
	scene.EnumerateObjects(everything, m_Renderer.get());

	// Only the unit is here: its shield has no bones and goes to the instancing slot, although it
	// came in as part of the unit.
	EXPECT_EQ((std::vector<CModel*>{ unit.get() }), Submitted(*m_Renderer, MODELSLOT_NORMAL));
	// One definition and texture: one slot, drawn in the reverse order of submission.
	EXPECT_EQ((std::vector<CModel*>{ farCaster.get(), shield }), Submitted(*m_Renderer, MODELSLOT_NORMAL_INSTANCING));
	EXPECT_EQ((std::vector<CModel*>{ tree.get() }), Submitted(*m_Renderer, MODELSLOT_TRANSPARENT));
	// Player colour decides before alpha, or the flag would be beside the tree. Its skeleton keeps
	// it out of the instancing slot.
	EXPECT_EQ((std::vector<CModel*>{ flag.get() }), Submitted(*m_Renderer, MODELSLOT_PLAYER));
	EXPECT_TRUE(Submitted(*m_Renderer, MODELSLOT_PLAYER_INSTANCING).empty());

	// Only the shadow caster, far outside the view, grew the shadowed bound.
	const CBound& shadowed = m_Renderer->GetShadowMap().GetShadowedBound();
	EXPECT_FALSE(shadowed.IsEmpty());
	// The other models stand at x = 0 and would have pulled this corner down to 0 had they counted
	// as casters.
	EXPECT_FLOAT_EQ(5000.f, shadowed[0].X);

	m_Renderer->EndFrame();
	EXPECT_TRUE(Submitted(*m_Renderer, MODELSLOT_NORMAL).empty()) << "EndFrame forgets the frame's models";
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

}

namespace {

// A 2 x 2 patch map, red on the left half and blue (blending over red) on
// the right, seen from above the near edge so that its skirt shows.
TEST_F(RendererTest, TerrainShowsTexturesBlendsAndSkirts)
{
	ASSERT_EQ(0, m_Renderer->LoadAlphaMaps()) << CStrW(Log()).ToUTF8();
	EXPECT_FLOAT_EQ(2.f / 1024.f, m_Renderer->m_AlphaMapCoords[0][0]) << "the sample mod's masks are 64 pixels";
	EXPECT_EQ(0, m_Renderer->LoadAlphaMaps()) << "found again in the handle cache";

	// Plain colours let each pixel tell which texture drew it. The loader is declared before the
	// entries that keep its address, so it is destroyed after them.
	SolidTerrainTextures loader({ { L"red", { 255, 0, 0 } }, { L"blue", { 0, 0, 255 } }, { L"white", { 255, 255, 255 } } }, { 0, 0, 0 });
	CTerrainTextureEntry red(std::make_shared<CTerrainProperties>(nullptr), L"art/textures/terrain/types/red", &loader);
	CTerrainTextureEntry blue(std::make_shared<CTerrainProperties>(nullptr), L"art/textures/terrain/types/blue", &loader);

	CTerrain terrain;
	// 2 patches of 16 tiles have 33 vertices on a side; equal heights make the map flat.
	std::vector<u16> heights(33 * 33, 16384);
	ASSERT_TRUE(terrain.Initialize(2, heights.data()));
	for (ssize_t z = 0; z < 32; ++z)
		for (ssize_t x = 0; x < 32; ++x)
		{
			CMiniPatch* tile = terrain.GetTile(x, z);
			tile->Tex = x < 16 ? &red : &blue;
			// The higher priority makes blue blend over red, so the mixed pixels lie on the red
			// side of the border.
			tile->Priority = x < 16 ? 0 : 1;
		}

	for (CRenderer::RenderPath path : { CRenderer::RENDERPATH_FIXED, CRenderer::RENDERPATH_SHADER })
	{
		m_Renderer->SetRenderPath(path);
		m_Renderer->Open(GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE);
		if (m_Renderer->GetRenderPath() != path)
			continue;
		// The terrain outlives the pass, and its patches may still hold data built for the path
		// before. The flag has it rebuilt for this one.
		terrain.MakeDirty(DIRTY_LIGHTING);
		TestScene scene;
		for (ssize_t pz = 0; pz < 2; ++pz)
			for (ssize_t px = 0; px < 2; ++px)
				scene.Submit(terrain.GetPatch(px, pz));
		// A white decal on the red half.
		CModelDecal decal(&terrain, SDecal(loader.CreateTexture(L"art/textures/misc/white"), 32.f, 32.f, 0.f, 0.f, 0.f, false));
		CMatrix3D decalPlace;
		decalPlace.SetTranslation(32.f, 0.f, 64.f);
		decal.SetTransform(decalPlace);
		scene.Submit(&decal);

		CCamera camera;
		camera.SetViewPort(SViewPort{ 0, 0, GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE });
		camera.SetProjection(1.f, 1000.f, 1.2f);
		camera.LookAt(CVector3D(64.f, 100.f, -90.f), CVector3D(64.f, 0.f, 50.f), CVector3D(0.f, 1.f, 0.f));
		camera.UpdateFrustum();
		// Green belongs to no texture here, so background pixels fall into none of the counts
		// below.
		m_Renderer->SetClearColor(SColor4ub(0, 255, 0, 255));
		m_Renderer->SetSceneCamera(camera, camera);
		m_Renderer->BeginFrame();
		m_Renderer->RenderScene(scene);

		// Every pixel is the clear colour, one texture, the blend of both,
		// the black skirt or the white decal.
		int reds = 0, blues = 0, mixed = 0, black = 0, white = 0;
		for (int y = 0; y < GL_TEST_WINDOW_SIZE; ++y)
			for (int x = 0; x < GL_TEST_WINDOW_SIZE; ++x)
			{
				const u32 p = test_ReadPixel(x, y);
				// Red is the lowest byte, then green, then blue: 0x00FF0000 is pure blue.
				const int r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
				// The first match wins, so the order matters: the pure colours are sorted out
				// before the mix. A pixel of (150, 0, 105) is too weak for red or blue and counts
				// as mixed.
				if (r < 20 && g < 20 && b < 20)
					++black;
				else if (g < 40 && r > 200 && b < 40)
					++reds;
				else if (g < 40 && b > 200 && r < 40)
					++blues;
				else if (g < 40 && r > 40 && b > 40)
					++mixed;
				else if (r > 200 && g > 200 && b > 200)
					++white;
			}
		const std::string path_name = CRenderer::GetRenderPathName(path);
		// The limits are loose lower bounds, since the exact counts vary with how a driver
		// rasterises and filters.
		EXPECT_GT(white, 10) << path_name << ": the decal";
		EXPECT_GT(reds, 100) << path_name;
		EXPECT_GT(blues, 100) << path_name;
		EXPECT_GT(mixed, 5) << path_name << ": the border blends the two";
		EXPECT_GT(black, 20) << path_name << ": the near skirt";
		EXPECT_GT(m_Renderer->m_Stats.m_BlendSplats, 0u) << path_name;
		// The bound is 1024, one for each tile of the 2 x 2 patches. The base layer at 6 indices a
		// tile already has two triangles for each tile drawn.
		EXPECT_GT(m_Renderer->m_Stats.m_TerrainTris, 2u * 2 * 256) << path_name;
		m_Renderer->EndFrame();

		// Half the map out of sight: its pixels darken, the seen half stays.
		TestScene halfSeen;
		// Only the patches are taken over, so the decal is not drawn and no white pixels cover the
		// red half.
		halfSeen.m_Patches = scene.m_Patches;
		// 127 of 255 is about half brightness: pure blue falls from 255 to about 127, inside the
		// 100 to 150 window counted below.
		halfSeen.m_LOS.m_Halves[1] = 127;
		m_Renderer->SetSceneCamera(camera, camera);
		m_Renderer->BeginFrame();
		m_Renderer->RenderScene(halfSeen);
		int darkBlues = 0, brightBlues = 0, brightReds = 0;
		for (int y = 0; y < GL_TEST_WINDOW_SIZE; ++y)
			for (int x = 0; x < GL_TEST_WINDOW_SIZE; ++x)
			{
				const u32 p = test_ReadPixel(x, y);
				const int r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
				if (g < 40 && r < 40 && b > 100 && b < 150)
					++darkBlues;
				else if (g < 40 && r < 40 && b > 200)
					++brightBlues;
				else if (g < 40 && b < 40 && r > 200)
					++brightReds;
			}
		EXPECT_GT(darkBlues, 100) << path_name;
		EXPECT_LT(brightBlues, 10) << path_name << ": only the blue fringe blended over the seen side";
		EXPECT_GT(brightReds, 100) << path_name;
		m_Renderer->EndFrame();
		EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError()) << path_name;
	}
	EXPECT_EQ(0u, LogCount(L"GL errors occurred")) << CStrW(Log()).ToUTF8();
	EXPECT_EQ(0u, LogCount(L"Failed to")) << "the terrain programs load and compile: " << CStrW(Log()).ToUTF8();
	m_Renderer->UnloadAlphaMaps();
}

}

namespace {

// Fills the tiles of the columns below its limit in one colour.
class FillOverlay : public TerrainOverlay
{
public:
	// The list is kept by reference and must outlive the overlay.
	FillOverlay(int priority, ssize_t columns, const CColor& colour, std::vector<int>& order, int id)
		: TerrainOverlay(priority), m_Columns(columns), m_Colour(colour), m_Order(order), m_Id(id)
	{
	}
	// Notes that the overlay took its turn, even if it then fills no tile.
	void StartRender() override { m_Order.push_back(m_Id); }
	void ProcessTile(ssize_t i, ssize_t) override
	{
		if (i < m_Columns)
			RenderTile(m_Colour, false);
	}

	ssize_t m_Columns;
	CColor m_Colour;
	std::vector<int>& m_Order;
	int m_Id;
};

// Tile overlays draw over the terrain in priority order, equal priorities in
// the order made: the later white half covers the earlier black whole.
TEST_F(RendererTest, TileOverlaysDrawInPriorityOrder)
{
	m_Renderer->SetRenderPath(CRenderer::RENDERPATH_FIXED);
	m_Renderer->Open(GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE);
	CTerrain terrain;
	std::vector<u16> heights(33 * 33, 16384);
	ASSERT_TRUE(terrain.Initialize(2, heights.data()));
	// The renderer keeps a pointer to this local terrain, so it is set back to null before the
	// test ends.
	m_Renderer->SetGameTerrain(&terrain);

	std::vector<int> order;
	// Constructing an overlay is enough to have it drawn; nothing submits it. White is made first
	// but has the higher priority, so the order of making alone would give the wrong picture.
	FillOverlay white(300, 16, CColor(1.f, 1.f, 1.f, 1.f), order, 1);
	FillOverlay black(100, 32, CColor(0.f, 0.f, 0.f, 1.f), order, 2);
	// With 0 columns it draws nothing and serves only to show the order among equal priorities.
	FillOverlay alsoWhite(300, 0, CColor(1.f, 1.f, 1.f, 1.f), order, 3);
	{
		// Destroyed before the frame. With priority 50 it would have come first, so the missing 4
		// in the order shows that destruction takes an overlay off the list.
		FillOverlay gone(50, 32, CColor(1.f, 0.f, 0.f, 1.f), order, 4);
	}

	TestScene scene;
	for (ssize_t pz = 0; pz < 2; ++pz)
		for (ssize_t px = 0; px < 2; ++px)
			scene.Submit(terrain.GetPatch(px, pz));
	CCamera camera;
	camera.SetViewPort(SViewPort{ 0, 0, GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE });
	camera.SetProjection(1.f, 1000.f, 1.2f);
	// The eye is 1 unit off the vertical: looking straight down would be parallel to the up vector
	// and leave the camera without a sideways direction.
	camera.LookAt(CVector3D(64.f, 150.f, 63.f), CVector3D(64.f, 0.f, 64.f), CVector3D(0.f, 1.f, 0.f));
	camera.UpdateFrustum();
	m_Renderer->SetClearColor(SColor4ub(0, 0, 255, 255));
	m_Renderer->SetSceneCamera(camera, camera);
	m_Renderer->BeginFrame();
	m_Renderer->RenderScene(scene);

	// Priority 100 first, then the two of 300 as they were made.
	EXPECT_EQ((std::vector<int>{ 2, 1, 3 }), order);
	int whites = 0, blacks = 0;
	for (int y = 0; y < GL_TEST_WINDOW_SIZE; ++y)
		for (int x = 0; x < GL_TEST_WINDOW_SIZE; ++x)
		{
			const u32 p = test_ReadPixel(x, y);
			if (test_PixelNear(test_RGBA(255, 255, 255), p, 8))
				++whites;
			else if (test_PixelNear(test_RGBA(0, 0, 0), p, 8))
				++blacks;
		}
	// Black covers all 32 columns and white the first 16, so white can be seen only if it is drawn
	// later. In the reverse order this count would be 0.
	EXPECT_GT(whites, 300);
	EXPECT_GT(blacks, 300);
	m_Renderer->EndFrame();
	m_Renderer->SetGameTerrain(nullptr);
	EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

}
