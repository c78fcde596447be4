#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/Color.h"
#include "graphics/LightEnv.h"
#include "graphics/Patch.h"
#include "graphics/ShaderProgramFile.h"
#include "graphics/Terrain.h"
#include "kt/CLogger.h"
#include "kt/CStr.h"
#include "kt/Filesystem.h"
#include "kt/tests/support/XMLTestSetup.h"
#include "lib/ogl.h"
#include "lib/tests/support/GLResourceTest.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "renderer/Renderer.h"
#include "renderer/ShadowMap.h"
#include "renderer/SkyManager.h"
#include "renderer/PatchRData.h"
#include "renderer/VertexBufferManager.h"
#include "renderer/WaterManager.h"
#include "renderer/WaterSurface.h"
#include "renderer/tests/RendererFixture.h"

namespace {

// The patches of a terrain, or nothing.
class TerrainScene : public Scene
{
public:
	explicit TerrainScene(CTerrain* terrain = nullptr) : m_Terrain(terrain) {}
	void EnumerateObjects(const CFrustum&, SceneCollector* collector) override
	{
		if (!m_Terrain)
			return;
		for (ssize_t pz = 0; pz < m_Terrain->GetPatchesPerSide(); ++pz)
			for (ssize_t px = 0; px < m_Terrain->GetPatchesPerSide(); ++px)
				collector->Submit(m_Terrain->GetPatch(px, pz));
	}
	ISceneTexture& GetLOSTexture() override { return m_LOS; }
	ISceneTexture& GetTerritoryTexture() override { std::abort(); }

private:
	CTerrain* m_Terrain;
	TestSceneTexture m_LOS;
};
typedef TerrainScene EmptyScene;

// The simulation's water at one level.
class FlatWater : public IWaterLevelSource
{
public:
	explicit FlatWater(float level) : m_Level(level) {}
	float GetWaterLevelAt(float, float) const override { return m_Level; }

private:
	float m_Level;
};

// An opened renderer on the sample mod, drawing into the shared window.
class ShadowSkyWaterTest : public RendererFixture
{
protected:
	void SetUp() override
	{
		RendererFixture::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		ASSERT_TRUE(m_Renderer->Open(GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE));
		InstallShaderProgramFileReader();
		test_ClearDisplayedErrors();
	}

	void ReleaseResources() override
	{
		if (m_Renderer)
			m_Renderer->SetGameTerrain(nullptr);
		// Its patches give their vertex chunks back to the pool.
		m_Terrain.reset();
		ShadowMap::SetFramebufferStatusHook(nullptr);
		SetWaterLevelSource(nullptr);
		RemoveShaderProgramFileReader();
		RendererFixture::ReleaseResources();
		glMatrixMode(GL_PROJECTION);
		glLoadIdentity();
		glMatrixMode(GL_MODELVIEW);
		glLoadIdentity();
		glViewport(0, 0, GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE);
	}

	// Looking along +z from 10 above the origin, slightly down.
	static CCamera Camera()
	{
		CCamera camera;
		camera.SetViewPort(SViewPort{ 0, 0, GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE });
		camera.SetProjection(1.f, 500.f, 1.f);
		camera.LookAt(CVector3D(0.f, 10.f, 0.f), CVector3D(0.f, 8.f, 50.f), CVector3D(0.f, 1.f, 0.f));
		camera.UpdateFrustum();
		return camera;
	}

	void EnableShadows()
	{
		ASSERT_EQ(CRenderer::RENDERPATH_SHADER, m_Renderer->GetRenderPath());
		ASSERT_TRUE(m_Renderer->m_Caps.m_Shadows);
		m_Renderer->SetOptionBool(CRenderer::OPTION_SHADOWS, true);
	}

	// Waits for the texture manager's worker to finish the textures.
	void WaitForTextures(const std::vector<CTexturePtr>& textures)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
		for (;;)
		{
			while (m_Renderer->GetTextureManager().MakeProgress())
				;
			bool all = true;
			for (const CTexturePtr& texture : textures)
				all = texture->TryLoad() && all;
			if (all)
				return;
			ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the textures did not load";
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
	}

	// The pixel at (x, y) of a texture of the given size.
	static u32 TexturePixel(GLuint texture, int size, int x, int y)
	{
		std::vector<u32> pixels((size_t)size * size);
		glBindTexture(GL_TEXTURE_2D, texture);
		glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
		glBindTexture(GL_TEXTURE_2D, 0);
		return pixels[(size_t)y * size + x];
	}

	// A bowl over 2 x 2 patches: 12 (d / 16)^2 high at d vertices from the
	// centre (64, 64), so water at 5 fills it up to about 41 units out.
	static float BowlHeight(float x, float z)
	{
		const float d = std::sqrt((x - 64.f) * (x - 64.f) + (z - 64.f) * (z - 64.f)) / 4.f;
		return 12.f * (d / 16.f) * (d / 16.f);
	}

	// The bowl under water at 5, the game's terrain, with the water textures
	// loaded.
	CTerrain& WaterOverBowl()
	{
		SetWaterLevelSource(&m_Level);
		m_Terrain = std::make_unique<CTerrain>();
		std::vector<u16> heights(33 * 33);
		for (int z = 0; z < 33; ++z)
			for (int x = 0; x < 33; ++x)
				heights[z * 33 + x] = (u16)std::min(65535.f, BowlHeight(x * 4.f, z * 4.f) * HEIGHT_UNITS_PER_WORLD_UNIT);
		m_Terrain->Initialize(2, heights.data());
		m_Renderer->SetGameTerrain(m_Terrain.get());
		EXPECT_EQ(0, m_Renderer->m_WaterManager->LoadWaterTextures());
		return *m_Terrain;
	}

	// Looking down into the bowl from its near side.
	static CCamera BowlCamera()
	{
		CCamera camera;
		camera.SetViewPort(SViewPort{ 0, 0, GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE });
		camera.SetProjection(1.f, 1000.f, 1.2f);
		camera.LookAt(CVector3D(64.f, 110.f, -10.f), CVector3D(64.f, 0.f, 60.f), CVector3D(0.f, 1.f, 0.f));
		camera.UpdateFrustum();
		return camera;
	}

	// The window pixel showing the ground at (x, z) of the bowl.
	static u32 BowlPixel(float x, float z)
	{
		float sx, sy;
		BowlCamera().GetScreenCoordinates(CVector3D(x, BowlHeight(x, z), z), sx, sy);
		return test_ReadPixel((int)sx, GL_TEST_WINDOW_SIZE - 1 - (int)sy);
	}

	// One frame of the scene with the camera; the pixels asked for, read
	// before the frame ends.
	std::vector<u32> DrawFrame(Scene& scene, const CCamera& camera, const std::vector<std::pair<float, float>>& ground = {})
	{
		m_Renderer->SetClearColor(SColor4ub(0, 0, 0, 255));
		m_Renderer->SetSceneCamera(camera, camera);
		m_Renderer->BeginFrame();
		m_Renderer->RenderScene(scene);
		std::vector<u32> pixels;
		for (const std::pair<float, float>& p : ground)
			pixels.push_back(BowlPixel(p.first, p.second));
		m_Renderer->EndFrame();
		return pixels;
	}

	static int Channel(u32 pixel, int i) { return (int)((pixel >> (8 * i)) & 0xFF); }
	static int Distance(u32 a, u32 b)
	{
		int d = 0;
		for (int i = 0; i < 3; ++i)
			d += std::abs(Channel(a, i) - Channel(b, i));
		return d;
	}

	FlatWater m_Level{ 5.f };
	std::unique_ptr<CTerrain> m_Terrain;
};

TEST_F(ShadowSkyWaterTest, ShadowTextureFollowsTheSettings)
{
	EnableShadows();
	ShadowMap& shadow = m_Renderer->GetShadowMap();
	EXPECT_EQ(0u, shadow.GetTexture()) << "made at the first frame";

	m_Renderer->SetSceneCamera(Camera(), Camera());
	EXPECT_EQ(1u, LogCount(L"Creating shadow texture (size 64x64) (format = DEPTH_COMPONENT)"));
	EXPECT_EQ(0u, LogCount(L"Framebuffer object incomplete"));
	EXPECT_TRUE(m_Renderer->GetOptionBool(CRenderer::OPTION_SHADOWS)) << "the framebuffer is complete";
	const GLuint texture = shadow.GetTexture();
	EXPECT_TRUE(glIsTexture(texture));
	EXPECT_FLOAT_EQ(1.f / 64.f, shadow.GetFilterOffsets()[1]);

	// The same bits change nothing; others make a texture of their format.
	shadow.SetDepthTextureBits(0);
	m_Renderer->SetSceneCamera(Camera(), Camera());
	EXPECT_EQ(texture, shadow.GetTexture());
	EXPECT_EQ(1u, LogCount(L"Creating shadow texture"));
	shadow.SetDepthTextureBits(24);
	EXPECT_EQ(0u, shadow.GetTexture());
	m_Renderer->SetSceneCamera(Camera(), Camera());
	EXPECT_EQ(1u, LogCount(L"Creating shadow texture (size 64x64) (format = DEPTH_COMPONENT24)"));

	// A resize makes the next frame's texture with the window's new size, and
	// the size setting wins over the window.
	m_Renderer->Resize(100, 40);
	m_Renderer->SetSceneCamera(Camera(), Camera());
	EXPECT_EQ(1u, LogCount(L"Creating shadow texture (size 128x64)"));
	m_Renderer->m_ShadowMapSize = 32;
	shadow.RecreateTexture();
	m_Renderer->SetSceneCamera(Camera(), Camera());
	EXPECT_EQ(1u, LogCount(L"Creating shadow texture (size 32x32)"));
	EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(ShadowSkyWaterTest, ShadowPassFitsTheCasters)
{
	EnableShadows();
	ShadowMap& shadow = m_Renderer->GetShadowMap();
	m_LightEnv.SetElevation(1.f);
	m_LightEnv.SetRotation(0.5f);
	m_Renderer->SetSceneCamera(Camera(), Camera());

	const CBound caster(CVector3D(-2.f, 0.f, 20.f), CVector3D(2.f, 6.f, 24.f));
	shadow.AddShadowedBound(caster);
	shadow.BeginRender();
	GLint framebuffer = 0, viewport[4] = {};
	glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
	glGetIntegerv(GL_VIEWPORT, viewport);
	EXPECT_NE(0, framebuffer);
	EXPECT_EQ(shadow.GetWidth(), viewport[2]);
	EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
	shadow.EndRender();

	glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
	glGetIntegerv(GL_VIEWPORT, viewport);
	EXPECT_EQ(0, framebuffer);
	EXPECT_EQ(GL_TEST_WINDOW_SIZE, viewport[2]);
	EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
	GLint depth = 0;
	glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
	EXPECT_EQ(1, depth) << "the matrices are popped";

	// Every corner of the caster lands inside the map, in front of its far end.
	for (int i = 0; i < 8; ++i)
	{
		const CVector3D corner(caster[i & 1].X, caster[(i >> 1) & 1].Y, caster[(i >> 2) & 1].Z);
		const CVector3D t = shadow.GetTextureMatrix().Transform(corner);
		EXPECT_GE(t.X, 0.f) << "corner " << i;
		EXPECT_LE(t.X, 1.f) << "corner " << i;
		EXPECT_GE(t.Y, 0.f) << "corner " << i;
		EXPECT_LE(t.Y, 1.f) << "corner " << i;
		EXPECT_GT(t.Z, 0.f) << "corner " << i;
		EXPECT_LE(t.Z, 1.f) << "corner " << i;
	}
	EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(ShadowSkyWaterTest, IncompleteFramebufferSwitchesShadowsOff)
{
	EnableShadows();
	ShadowMap::SetFramebufferStatusHook([](GLenum) { return (GLenum)GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT; });
	m_Renderer->SetSceneCamera(Camera(), Camera());
	EXPECT_EQ(1u, LogCount(L"Framebuffer object incomplete: 36054"));
	EXPECT_FALSE(m_Renderer->GetOptionBool(CRenderer::OPTION_SHADOWS));

	// The frame goes on without the shadow pass.
	EmptyScene scene;
	m_Renderer->BeginFrame();
	m_Renderer->RenderScene(scene);
	m_Renderer->EndFrame();
	EXPECT_EQ(0u, LogCount(L"GL errors occurred"));
}

TEST_F(ShadowSkyWaterTest, SkySets)
{
	SkyManager& sky = *m_Renderer->m_SkyManager;
	EXPECT_EQ((std::vector<CStrW>{ L"clear", L"default", L"dusk" }), sky.GetSkySets()) << "the sample mod's, with the set an empty one falls back to";
	// Listed in order whatever order the folders were made in.
	for (const char* name : { "zenith", "clear", "aurora" })
	{
		MakeFolder(std::string("skies/art/textures/skies/") + name);
		ASSERT_EQ(0, system(("touch '" + (m_dir / "skies/art/textures/skies/") + name + "/front.dds'").c_str()));
	}
	g_VFS = CreateVfs(1024 * 1024);
	ASSERT_EQ(INFO::OK, g_VFS->Mount(L"", Path(m_dir / "skies/")));
	EXPECT_EQ((std::vector<CStrW>{ L"aurora", L"clear", L"zenith" }), sky.GetSkySets());
	g_VFS = m_vfs;

	EXPECT_FALSE(sky.GetSkyTexture(0)) << "no set, no textures";
	sky.SetSkySet(L"clear");
	const CTexturePtr front = sky.GetSkyTexture(0);
	ASSERT_TRUE(front);
	sky.SetSkySet(L"clear");
	EXPECT_EQ(front, sky.GetSkyTexture(0)) << "the same set loads once";

	// Without the folder only the current set is offered.
	g_VFS = CreateVfs(1024 * 1024);
	EXPECT_EQ((std::vector<CStrW>{ L"clear" }), sky.GetSkySets());
	EXPECT_EQ(1u, LogCount(L"Error opening directory 'art/textures/skies/'"));
	test_ClearDisplayedErrors();
}

TEST_F(ShadowSkyWaterTest, WaterTextures)
{
	WaterManager& water = *m_Renderer->m_WaterManager;
	EXPECT_FALSE(water.m_RenderWater);
	EXPECT_EQ(0, water.LoadWaterTextures());
	EXPECT_TRUE(water.m_RenderWater);
	EXPECT_EQ(64u, water.m_ReflectionTextureSize);
	EXPECT_EQ(64u, water.m_RefractionTextureSize);
	ASSERT_TRUE(water.m_WaterTexture[59]);
	ASSERT_TRUE(water.m_NormalMap[0]);

	struct SCase { GLuint texture; GLint minFilter; };
	for (const SCase& c : { SCase{ water.m_ReflectionTexture, GL_NEAREST }, SCase{ water.m_RefractionTexture, GL_LINEAR } })
	{
		ASSERT_TRUE(glIsTexture(c.texture));
		glBindTexture(GL_TEXTURE_2D, c.texture);
		GLint width = 0, minFilter = 0;
		glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
		glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
		EXPECT_EQ(64, width);
		EXPECT_EQ(c.minFilter, minFilter);
	}
	glBindTexture(GL_TEXTURE_2D, 0);

	// The animated frames are real files of the mod.
	WaitForTextures({ water.m_WaterTexture[0], water.m_NormalMap[59] });
	EXPECT_TRUE(test_DisplayedErrors().empty());
	EXPECT_EQ(0u, LogCount(L"Texture failed"));

	water.UnloadWaterTextures();
	EXPECT_FALSE(water.m_WaterTexture[0]);
	EXPECT_FALSE(water.m_NormalMap[59]);
	EXPECT_TRUE(water.m_RenderWater) << "unloading keeps the water drawn";
	EXPECT_TRUE(glIsTexture(water.m_ReflectionTexture));
}

TEST_F(ShadowSkyWaterTest, ReflectionAndRefractionPictures)
{
	WaterManager& water = *m_Renderer->m_WaterManager;
	SkyManager& sky = *m_Renderer->m_SkyManager;
	ASSERT_EQ(0, water.LoadWaterTextures());
	water.m_WaterHeight = 5.f;
	const CBound screen(CVector3D(-1.f, -1.f, -1.f), CVector3D(1.f, 1.f, 1.f));
	const u32 red = test_RGBA(255, 0, 0);

	auto drawPictures = [&](const CBound& scissor, SScreenRect& reflection, SScreenRect& refraction) {
		m_Renderer->SetClearColor(SColor4ub(255, 0, 0, 255));
		m_Renderer->SetSceneCamera(Camera(), Camera());
		m_Renderer->BeginFrame();
		glClearColor(1.f, 0.f, 0.f, 1.f);
		glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
		reflection = m_Renderer->RenderReflections(scissor);
		refraction = m_Renderer->RenderRefractions(scissor);
		m_Renderer->EndFrame();
	};

	// No sky set: the reflection shows the clear colour; the refraction
	// starts from grey.
	SScreenRect reflection, refraction;
	drawPictures(screen, reflection, refraction);
	EXPECT_EQ(0, reflection.x1);
	EXPECT_EQ(64, reflection.x2);
	EXPECT_EQ(64, refraction.y2);
	EXPECT_PRED3(test_PixelNear, red, TexturePixel(water.m_ReflectionTexture, 64, 32, 32), 2);
	EXPECT_PRED3(test_PixelNear, test_RGBA(128, 128, 128), TexturePixel(water.m_RefractionTexture, 64, 32, 32), 2);
	EXPECT_NE(water.m_ReflectionMatrix, water.m_RefractionMatrix);

	// With the sky the reflection shows its faces; the view camera is loaded
	// again afterwards.
	sky.SetSkySet(L"clear");
	std::vector<CTexturePtr> faces;
	for (size_t i = 0; i < SkyManager::NUMBER_OF_TEXTURES; ++i)
		faces.push_back(sky.GetSkyTexture(i));
	WaitForTextures(faces);
	drawPictures(screen, reflection, refraction);
	const u32 skyPixel = TexturePixel(water.m_ReflectionTexture, 64, 32, 32);
	const int r = skyPixel & 0xFF, g = (skyPixel >> 8) & 0xFF, b = (skyPixel >> 16) & 0xFF;
	EXPECT_GT(b, 150) << test_PixelString(skyPixel);
	EXPECT_GT(b, r) << test_PixelString(skyPixel);
	EXPECT_GT(g, 60) << test_PixelString(skyPixel);
	float projection[16];
	glGetFloatv(GL_PROJECTION_MATRIX, projection);
	EXPECT_EQ(0, memcmp(projection, &Camera().GetProjection()._data[0], sizeof(projection)));

	// An empty scissor draws and copies nothing but still stores the matrix.
	CBound none;
	none.SetEmpty();
	water.m_ReflectionMatrix.SetIdentity();
	drawPictures(none, reflection, refraction);
	EXPECT_TRUE(reflection.IsEmpty());
	EXPECT_TRUE(refraction.IsEmpty());
	EXPECT_EQ(skyPixel, TexturePixel(water.m_ReflectionTexture, 64, 32, 32));
	CMatrix3D identity;
	identity.SetIdentity();
	EXPECT_NE(identity, water.m_ReflectionMatrix);
	EXPECT_EQ(0u, LogCount(L"GL errors occurred"));
}

TEST_F(ShadowSkyWaterTest, SimpleWaterTintsTheBowlByDepth)
{
	CTerrain& terrain = WaterOverBowl();
	WaterManager& water = *m_Renderer->m_WaterManager;
	WaitForTextures({ water.m_WaterTexture[0] });
	TerrainScene scene(&terrain);

	// The deep middle (5 under), the shallows (about 2 under) and dry ground.
	const std::vector<std::pair<float, float>> ground = { { 64.f, 64.f }, { 96.f, 64.f }, { 120.f, 64.f } };
	for (CRenderer::RenderPath path : { CRenderer::RENDERPATH_FIXED, CRenderer::RENDERPATH_SHADER })
	{
		const std::string name = CRenderer::GetRenderPathName(path);
		m_Renderer->SetRenderPath(path);
		terrain.MakeDirty(DIRTY_VERTICES);
		water.m_RenderWater = false;
		const std::vector<u32> dry = DrawFrame(scene, BowlCamera(), ground);
		EXPECT_EQ(0u, m_Renderer->m_Stats.m_WaterTris) << name;
		water.m_RenderWater = true;
		const std::vector<u32> wet = DrawFrame(scene, BowlCamera(), ground);
		EXPECT_GT(m_Renderer->m_Stats.m_WaterTris, 0u) << name;

		// Blue water over the middle, fainter where it is shallow, none on
		// dry ground.
		EXPECT_GT(Channel(wet[0], 2), Channel(wet[0], 0) + 20) << name << ": " << test_PixelString(wet[0]);
		EXPECT_GT(Distance(wet[0], dry[0]), Distance(wet[1], dry[1])) << name << ": "
			<< test_PixelString(dry[0]) << " -> " << test_PixelString(wet[0]) << ", "
			<< test_PixelString(dry[1]) << " -> " << test_PixelString(wet[1]);
		EXPECT_GT(Distance(wet[1], dry[1]), 10) << name;
		EXPECT_LE(Distance(wet[2], dry[2]), 6) << name << ": " << test_PixelString(dry[2]) << " -> " << test_PixelString(wet[2]);
	}
	EXPECT_EQ(0u, LogCount(L"GL errors occurred"));
}

TEST_F(ShadowSkyWaterTest, FancyWaterReflectsTheBowlAndTheSky)
{
	CTerrain& terrain = WaterOverBowl();
	WaterManager& water = *m_Renderer->m_WaterManager;
	m_Renderer->m_SkyManager->SetSkySet(L"clear");
	std::vector<CTexturePtr> textures = { water.m_NormalMap[0] };
	for (size_t i = 0; i < SkyManager::NUMBER_OF_TEXTURES; ++i)
		textures.push_back(m_Renderer->m_SkyManager->GetSkyTexture(i));
	WaitForTextures(textures);
	m_Renderer->SetOptionBool(CRenderer::OPTION_FANCYWATER, true);
	ASSERT_TRUE(water.WillRenderFancyWater());
	TerrainScene scene(&terrain);

	// Just above the water, looking across it at the far slope.
	CCamera low = BowlCamera();
	low.LookAt(CVector3D(64.f, 9.f, 26.f), CVector3D(64.f, 5.f, 80.f), CVector3D(0.f, 1.f, 0.f));
	low.UpdateFrustum();
	DrawFrame(scene, low);
	EXPECT_GT(m_Renderer->m_Stats.m_WaterTris, 0u);
	EXPECT_EQ(0u, LogCount(L"Failed to load water shader"));
	EXPECT_TRUE(m_Renderer->GetOptionBool(CRenderer::OPTION_FANCYWATER));

	// The reflection holds the sky and the mirrored far slope of the bowl
	// (the untextured ground shows the error texture's magenta).
	std::vector<u32> pixels(64 * 64);
	glBindTexture(GL_TEXTURE_2D, water.m_ReflectionTexture);
	glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
	glBindTexture(GL_TEXTURE_2D, 0);
	int sky = 0, slopes = 0;
	for (u32 p : pixels)
	{
		if (Channel(p, 2) > 150 && Channel(p, 1) > Channel(p, 0))
			++sky;
		else if (Channel(p, 0) > Channel(p, 1) + 30 && Channel(p, 2) > Channel(p, 1) + 30)
			++slopes;
	}
	EXPECT_GT(sky, 100) << "sky pixels";
	EXPECT_GT(slopes, 100) << "terrain pixels";
	// The refraction shows the ground under the water, not its grey.
	std::vector<u32> below(64 * 64);
	glBindTexture(GL_TEXTURE_2D, water.m_RefractionTexture);
	glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, below.data());
	glBindTexture(GL_TEXTURE_2D, 0);
	EXPECT_FALSE(test_PixelNear(test_RGBA(128, 128, 128), below[32 * 64 + 32], 8)) << test_PixelString(below[32 * 64 + 32]);

	// Looking straight up no water is on screen: no reflection is made.
	std::vector<u32> green(64 * 64, test_RGBA(0, 255, 0));
	glBindTexture(GL_TEXTURE_2D, water.m_ReflectionTexture);
	glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, green.data());
	glBindTexture(GL_TEXTURE_2D, 0);
	CCamera up = BowlCamera();
	up.LookAt(CVector3D(64.f, 30.f, 64.f), CVector3D(64.f, 100.f, 64.5f), CVector3D(0.f, 0.f, 1.f));
	up.UpdateFrustum();
	DrawFrame(scene, up);
	EXPECT_EQ(0u, m_Renderer->m_Stats.m_WaterTris);
	EXPECT_EQ(test_RGBA(0, 255, 0), TexturePixel(water.m_ReflectionTexture, 64, 32, 32));
	EXPECT_EQ(0u, LogCount(L"GL errors occurred"));
}

// The water itself shows what the reflection pass drew: with black murk
// under it and no tint over the reflection, the water pixel where the far
// slope's mirror image lies has the slope's magenta (the untextured ground),
// and one whose mirrored ray rises over the rim into the sky has the sky's
// colour.
TEST_F(ShadowSkyWaterTest, FancyWaterShowsTheMirroredSlopeAndSky)
{
	CTerrain& terrain = WaterOverBowl();
	WaterManager& water = *m_Renderer->m_WaterManager;
	m_Renderer->m_SkyManager->SetSkySet(L"clear");
	std::vector<CTexturePtr> textures = { water.m_NormalMap[0] };
	for (size_t i = 0; i < SkyManager::NUMBER_OF_TEXTURES; ++i)
		textures.push_back(m_Renderer->m_SkyManager->GetSkyTexture(i));
	WaitForTextures(textures);
	m_Renderer->SetOptionBool(CRenderer::OPTION_FANCYWATER, true);
	ASSERT_TRUE(water.WillRenderFancyWater());
	water.m_WaterTint = CColor(0.f, 0.f, 0.f, 1.f);
	water.m_Murkiness = 1.f;
	water.m_WaterFullDepth = 0.01f;
	water.m_ReflectionTintStrength = 0.f;
	water.m_SpecularStrength = 0.f;
	water.m_Waviness = 0.f;
	TerrainScene scene(&terrain);

	CCamera low = BowlCamera();
	const CVector3D eye(64.f, 9.f, 26.f);
	low.LookAt(eye, CVector3D(64.f, 5.f, 80.f), CVector3D(0.f, 1.f, 0.f));
	low.UpdateFrustum();
	// Where on the screen the mirror image of a point lies (its reflection in
	// the plane at 5), and the water point seen there.
	auto mirrored = [&](const CVector3D& point, CVector3D& onWater) {
		const CVector3D image(point.X, 10.f - point.Y, point.Z);
		const float t = (eye.Y - 5.f) / (eye.Y - image.Y);
		onWater = eye + (image - eye) * t;
		float sx, sy;
		low.GetScreenCoordinates(image, sx, sy);
		return std::make_pair((int)sx, GL_TEST_WINDOW_SIZE - 1 - (int)sy);
	};
	CVector3D slopeWater, skyWater;
	const CVector3D slope(64.f, BowlHeight(64.f, 124.f), 124.f);
	const auto slopePixel = mirrored(slope, slopeWater);
	const auto skyPixel = mirrored(CVector3D(64.f, 60.f, 300.f), skyWater);
	// Both seen on the water, inside the bowl's shore.
	for (const CVector3D& w : { slopeWater, skyWater })
		ASSERT_GT(5.f, BowlHeight(w.X, w.Z)) << w.X << ", " << w.Z;

	m_Renderer->SetClearColor(SColor4ub(0, 0, 0, 255));
	m_Renderer->SetSceneCamera(low, low);
	m_Renderer->BeginFrame();
	m_Renderer->RenderScene(scene);
	const u32 onSlope = test_ReadPixel(slopePixel.first, slopePixel.second);
	const u32 onSky = test_ReadPixel(skyPixel.first, skyPixel.second);
	m_Renderer->EndFrame();
	EXPECT_GT(m_Renderer->m_Stats.m_WaterTris, 0u);

	EXPECT_TRUE(Channel(onSlope, 0) > Channel(onSlope, 1) + 30 && Channel(onSlope, 2) > Channel(onSlope, 1) + 30)
		<< "the slope's magenta: " << test_PixelString(onSlope) << " at " << slopePixel.first << ", " << slopePixel.second;
	EXPECT_TRUE(Channel(onSky, 2) > 60 && Channel(onSky, 1) > Channel(onSky, 0))
		<< "the sky: " << test_PixelString(onSky) << " at " << skyPixel.first << ", " << skyPixel.second;
	EXPECT_EQ(0u, LogCount(L"GL errors occurred"));
}

TEST_F(ShadowSkyWaterTest, FailedFancyWaterProgramFallsBackOnce)
{
	MakeFolder("override/shaders");
	ASSERT_EQ(0, system(("printf '<Program><Shaders><Shader type=\"VERTEX_SHADER\">shaders/missing.vs</Shader>"
		"</Shaders></Program>' > '" + (m_dir / "override/shaders/water_high.xml") + "'").c_str()));
	ASSERT_EQ(INFO::OK, m_vfs->Mount(L"", Path(m_dir / "override/"), 0, 5));

	TerrainScene scene(&WaterOverBowl());
	m_Renderer->SetOptionBool(CRenderer::OPTION_FANCYWATER, true);
	for (int frame = 0; frame < 3; ++frame)
	{
		DrawFrame(scene, BowlCamera());
		EXPECT_GT(m_Renderer->m_Stats.m_WaterTris, 0u) << "simple water instead, frame " << frame;
	}
	EXPECT_EQ(1u, LogCount(L"Failed to load water shader. Falling back to non-fancy water."));
	EXPECT_FALSE(m_Renderer->GetOptionBool(CRenderer::OPTION_FANCYWATER));
	test_ClearDisplayedErrors();
}

TEST_F(ShadowSkyWaterTest, FramesWithWaterShadowsAndSkyOnBothPaths)
{
	TerrainScene scene(&WaterOverBowl());
	m_Renderer->m_SkyManager->SetSkySet(L"clear");
	m_Renderer->SetOptionBool(CRenderer::OPTION_FANCYWATER, true);
	for (CRenderer::RenderPath path : { CRenderer::RENDERPATH_SHADER, CRenderer::RENDERPATH_FIXED })
	{
		m_Renderer->SetRenderPath(path);
		m_Renderer->SetOptionBool(CRenderer::OPTION_SHADOWS, true);
		m_Renderer->m_DisplayFrustum = true;
		for (int frame = 0; frame < 2; ++frame)
			DrawFrame(scene, BowlCamera());
		EXPECT_GT(m_Renderer->m_Stats.m_WaterTris, 0u) << CRenderer::GetRenderPathName(path);
		EXPECT_EQ(0u, LogCount(L"GL errors occurred")) << CRenderer::GetRenderPathName(path);
		EXPECT_EQ(0u, LogCount(L"failed")) << CRenderer::GetRenderPathName(path);
	}
}

TEST_F(ShadowSkyWaterTest, PatchWaterFollowsTheSimulationsWater)
{
	TerrainScene scene(&WaterOverBowl());
	DrawFrame(scene, BowlCamera());
	const CPatchRData* data = static_cast<CPatchRData*>(m_Terrain->GetPatch(0, 0)->GetRenderData());
	ASSERT_TRUE(data);
	ASSERT_TRUE(data->GetWaterVertices());
	EXPECT_FALSE(data->GetWaterBounds().IsEmpty());
	EXPECT_EQ(5.f, data->GetWaterBounds()[1].Y);

	// Without the simulation's water component the patches have none.
	SetWaterLevelSource(nullptr);
	m_Terrain->MakeDirty(DIRTY_VERTICES);
	DrawFrame(scene, BowlCamera());
	EXPECT_FALSE(data->GetWaterVertices());
	EXPECT_TRUE(data->GetWaterBounds().IsEmpty());
	EXPECT_EQ(0u, m_Renderer->m_Stats.m_WaterTris);
}

TEST_F(ShadowSkyWaterTest, RidgeShadowsTheGroundBehindIt)
{
	// Flat ground with a wall 30 high along x = 64; a low sun from -x. The
	// terrain is drawn into the map; the casters' bound decides its extent.
	m_Terrain = std::make_unique<CTerrain>();
	std::vector<u16> heights(33 * 33, 0);
	for (int z = 0; z < 33; ++z)
		heights[z * 33 + 16] = u16(30 * HEIGHT_UNITS_PER_WORLD_UNIT);
	m_Terrain->Initialize(2, heights.data());
	m_LightEnv.SetElevation(0.5f);
	m_LightEnv.SetRotation(1.5707963f);
	TerrainScene scene(m_Terrain.get());
	CCamera camera;
	camera.SetViewPort(SViewPort{ 0, 0, GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE });
	camera.SetProjection(1.f, 1000.f, 1.2f);
	camera.LookAt(CVector3D(64.f, 150.f, 20.f), CVector3D(64.f, 0.f, 64.f), CVector3D(0.f, 1.f, 0.f));
	camera.UpdateFrustum();
	auto groundPixel = [&](float x, float z) {
		float sx, sy;
		camera.GetScreenCoordinates(CVector3D(x, 0.f, z), sx, sy);
		return test_ReadPixel((int)sx, GL_TEST_WINDOW_SIZE - 1 - (int)sy);
	};
	auto frame = [&](bool shadows) {
		m_Renderer->SetOptionBool(CRenderer::OPTION_SHADOWS, shadows);
		m_Renderer->SetSceneCamera(camera, camera);
		// The wall's bound, as a caster standing there would give it.
		m_Renderer->GetShadowMap().AddShadowedBound(CBound(CVector3D(60.f, 0.f, 0.f), CVector3D(68.f, 30.f, 128.f)));
		m_Renderer->BeginFrame();
		m_Renderer->RenderScene(scene);
		const std::vector<u32> pixels = { groundPixel(40.f, 64.f), groundPixel(80.f, 64.f) };
		m_Renderer->EndFrame();
		return pixels;
	};
	ASSERT_EQ(CRenderer::RENDERPATH_SHADER, m_Renderer->GetRenderPath());
	const std::vector<u32> lit = frame(false);
	for (bool pcf : { false, true })
	{
		m_Renderer->SetOptionBool(CRenderer::OPTION_SHADOWPCF, pcf);
		const std::vector<u32> shadowed = frame(true);
		ASSERT_TRUE(m_Renderer->GetOptionBool(CRenderer::OPTION_SHADOWS));

		// The sun side keeps its light (the filtered lookups of the coarse
		// map take a little of it); behind the wall the sun's part goes.
		if (!pcf)
		{
			EXPECT_LE(Distance(lit[0], shadowed[0]), 12) << test_PixelString(lit[0]) << " -> " << test_PixelString(shadowed[0]);
		}
		EXPECT_GT(Channel(shadowed[0], 0), Channel(shadowed[1], 0) + 40) << "pcf " << pcf;
		EXPECT_GT(Distance(lit[1], shadowed[1]), 40) << "pcf " << pcf << ": " << test_PixelString(lit[1]) << " -> " << test_PixelString(shadowed[1]);
		EXPECT_LT(Channel(shadowed[1], 0), Channel(lit[1], 0)) << "pcf " << pcf;
	}
	EXPECT_EQ(0u, LogCount(L"GL errors occurred"));
	EXPECT_EQ(0u, LogCount(L"failed"));
}

}
