#include "main/tests/support/GameViewFrame.h"

#include "gui/GUIManager.h"

namespace
{

TEST_F(GameViewFrameTest, AFrameShowsTheScenariosTerrain)
{
	ASSERT_NO_FATAL_FAILURE(StartScenario());
	const CVector3D ground(128.f, m_Game->GetWorld()->GetTerrain()->GetExactGroundLevel(128.f, 128.f), 128.f);
	AimAt(ground);
	DrawFrame();
	const u32 centre = test_ReadPixel(GL_TEST_WINDOW_SIZE / 2, GL_TEST_WINDOW_SIZE / 2);
	int terrain = 0, clear = 0, other = 0;	// green ground, the magenta clear colour, anything else
	for (int y = 0; y < GL_TEST_WINDOW_SIZE; ++y)
		for (int x = 0; x < GL_TEST_WINDOW_SIZE; ++x)
		{
			const u32 p = test_ReadPixel(x, y);
			if (IsClear(p))
				++clear;
			else if (IsGround(p))
				++terrain;
			else
				++other;
		}
	m_Renderer->EndFrame();
	EXPECT_GT(terrain, GL_TEST_WINDOW_SIZE * GL_TEST_WINDOW_SIZE / 2) << "the ground fills the view: " << clear << " cleared, "
		<< other << " other, centre " << test_PixelString(centre);
	EXPECT_TRUE(g_LightEnv == SampleScenario::LightEnvironment()) << "the map's light reached the renderer's light environment";
	EXPECT_EQ(std::wstring::npos, m_Logger->GetOutput().find(L"GL errors occurred")) << CStrW(m_Logger->GetOutput()).ToUTF8();
}

// The shell's frame before the GUI and the console exist, or after they
// went: the game's view is drawn all the same.
TEST_F(GameViewFrameTest, TheShellsFrameDrawsWithoutAConsoleOrAGui)
{
	ASSERT_NO_FATAL_FAILURE(StartScenario());
	AimAt(CVector3D(128.f, m_Game->GetWorld()->GetTerrain()->GetExactGroundLevel(128.f, 128.f), 128.f));
	CGUIManager* const oldGui = g_GUI;
	CConsole* const oldConsole = g_Console;
	g_GUI = nullptr;
	g_Console = nullptr;
	CProfileViewer profileViewer;
	Render();
	const u32 centre = test_ReadPixel(GL_TEST_WINDOW_SIZE / 2, GL_TEST_WINDOW_SIZE / 2);
	g_GUI = oldGui;
	g_Console = oldConsole;
	EXPECT_TRUE(IsGround(centre)) << "the ground at the centre: " << test_PixelString(centre);
}

TEST_F(GameViewFrameTest, AFrameShowsAUnitWhereItsModelStands)
{
	ASSERT_NO_FATAL_FAILURE(StartScenario());
	CSimulation2& sim = *m_Game->GetSimulation2();
	CmpPtr<ICmpTemplateManager> cmpTemplates(sim, SYSTEM_ENTITY);
	entity_id_t spearman = INVALID_ENTITY;
	for (const auto& entity : sim.GetEntitiesWithInterface(IID_Position))
		if (cmpTemplates->GetCurrentTemplateName(entity.first) == "units/north_spearman")
		{
			spearman = entity.first;
			break;
		}
	ASSERT_NE(INVALID_ENTITY, spearman);

	// Close in on the soldier: its thin figure then covers a few pixels
	// across around the point a metre above its feet.
	m_Config.SetCommandLineSettings({ "view.rotate.x.default:45", "view.rotate.y.default:0", "view.zoom.default:12",
		"view.zoom.min:5", "view.zoom.max:400", "view.rotate.x.min:10", "view.rotate.x.max:89" });
	const CVector3D feet = CmpPtr<ICmpPosition>(sim, spearman)->GetInterpolatedTransform(0.f, false).GetTranslation();
	AimAt(feet);
	DrawFrame();
	float sx, sy;
	m_Game->GetView()->GetCamera()->GetScreenCoordinates(feet + CVector3D(0.f, 1.f, 0.f), sx, sy);
	const int px = (int)sx, py = GL_TEST_WINDOW_SIZE - 1 - (int)sy;
	const bool inFrame = px >= 4 && py >= 4 && px < GL_TEST_WINDOW_SIZE - 4 && py < GL_TEST_WINDOW_SIZE - 4;
	const u32 atUnit = inFrame ? test_ReadPixel(px, py) : 0;
	int unit = 0;	// pixels of the 9x9 square around that point that are neither ground nor clear
	for (int y = py - 4; inFrame && y <= py + 4; ++y)
		for (int x = px - 4; x <= px + 4; ++x)
		{
			const u32 p = test_ReadPixel(x, y);
			unit += !IsGround(p) && !IsClear(p);
		}
	const u32 ground = test_ReadPixel(4, 4);
	m_Renderer->EndFrame();
	ASSERT_TRUE(inFrame) << "the spearman stands at (" << px << ", " << py << ")";
	EXPECT_TRUE(IsGround(ground)) << "the ground around the unit: " << test_PixelString(ground);
	EXPECT_FALSE(IsGround(atUnit) || IsClear(atUnit)) << "the spearman's model at (" << px << ", " << py << "): " << test_PixelString(atUnit);
	EXPECT_GE(unit, 10) << "the spearman's figure around (" << px << ", " << py << ")";
	EXPECT_EQ(std::wstring::npos, m_Logger->GetOutput().find(L"GL errors occurred")) << CStrW(m_Logger->GetOutput()).ToUTF8();
}

// The map rather than the magenta sky around it (the map's edge fades to
// black).
bool IsMapPixel(int r, int g, int b)
{
	return !(r > 200 && g < 60 && b > 200);
}

// The window's size changes in place: SDL keeps the GL context of a window
// whose flags stay the same. Back to the shared size at the end.
struct WindowSize
{
	WindowSize(int w, int h)
	{
		ok = SDL_SetVideoMode(w, h, 0, SDL_OPENGL) != nullptr;
		// GL sees the new size of the drawable at the next swap.
		SDL_GL_SwapBuffers();
		glViewport(0, 0, w, h);
	}
	~WindowSize() { SDL_SetVideoMode(GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE, 0, SDL_OPENGL); }
	bool ok;
};

// The big screenshot is the frame of the window drawn at twice its size: its
// four tiles, each a part of the camera's view, join into the same picture.
TEST_F(GameViewFrameTest, ABigScreenshotJoinsItsTilesIntoTheView)
{
	const int w = 640, h = 480;
	WindowSize window(w, h);
	ASSERT_TRUE(window.ok) << SDL_GetError();
	g_xres = w;
	g_yres = h;
	MakeFolder("screenshots");
	ASSERT_EQ(INFO::OK, m_vfs->Mount(L"screenshots/", Path(m_dir / "screenshots/"), 0, 2));
	ASSERT_TRUE(m_Renderer->Open(w, h));
	m_Config.SetCommandLineSettings({ "view.rotate.x.default:60", "view.rotate.y.default:0", "view.zoom.default:40",
		"view.zoom.min:10", "view.zoom.max:400", "view.rotate.x.min:10", "view.rotate.x.max:89" });
	CConsole console;
	CConsole* const oldConsole = g_Console;
	g_Console = &console;
	CProfileViewer profileViewer;
	ASSERT_NO_FATAL_FAILURE(StartGame());

	// Looking at a corner of the map: ground in part of the view, sky beyond
	// its edges, so that no tile looks like another.
	CGameView& view = *m_Game->GetView();
	view.ResetCameraTarget(CVector3D(3.f, m_Game->GetWorld()->GetTerrain()->GetExactGroundLevel(3.f, 3.f), 3.f));
	view.Update(0.01f);

	WriteBigScreenshot(L".bmp", 2);

	// The same view as one normal frame, to compare with.
	RenderGui(false);
	Render();
	RenderGui(true);
	std::vector<u8> frame((size_t)w * h * 3);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, frame.data());
	g_Console = oldConsole;

	std::vector<std::filesystem::path> files;
	for (const auto& entry : std::filesystem::directory_iterator(m_dir / "screenshots"))
		files.push_back(entry.path());
	ASSERT_EQ(1u, files.size()) << CStrW(m_Logger->GetOutput()).ToUTF8();
	EXPECT_EQ("screenshot0001.bmp", files[0].filename().string());
	std::ifstream in(files[0], std::ios::binary);
	const std::vector<u8> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	const size_t header = 54, pixelBytes = (size_t)(2 * w) * (2 * h) * 3;
	ASSERT_EQ(header + pixelBytes, bmp.size());
	const auto get32 = [&](size_t at) { return (i32)(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | (u32)bmp[at + 3] << 24); };
	EXPECT_EQ('B', bmp[0]);
	EXPECT_EQ('M', bmp[1]);
	EXPECT_EQ((i32)bmp.size(), get32(2));
	EXPECT_EQ((i32)header, get32(10));
	EXPECT_EQ(2 * w, get32(18));
	EXPECT_EQ(2 * h, get32(22)) << "rows bottom-up";
	EXPECT_EQ(24, bmp[28]);

	// Rows bottom-up, blue, green, red.
	const u8* const image = bmp.data() + header;
	const auto imageGround = [&](int x, int y) {
		const u8* p = image + ((size_t)y * 2 * w + x) * 3;
		return IsMapPixel(p[2], p[1], p[0]);
	};
	const u8* const quadrants[4] = { image, image + w * 3, image + (size_t)h * 2 * w * 3, image + ((size_t)h * 2 * w + w) * 3 };
	for (int a = 0; a < 4; ++a)
		for (int b = a + 1; b < 4; ++b)
		{
			bool same = true;
			for (int y = 0; y < h && same; ++y)
				same = memcmp(quadrants[a] + (size_t)y * 2 * w * 3, quadrants[b] + (size_t)y * 2 * w * 3, (size_t)w * 3) == 0;
			EXPECT_FALSE(same) << "quadrants " << a << " and " << b;
		}

	// Sampled on a grid, the big picture shows ground where the frame does;
	// a tile in the wrong place or drawn from the wrong part of the view
	// disagrees over much of the grid.
	int agree = 0, samples = 0, ground = 0;
	for (int y = 8; y < h; y += 16)
		for (int x = 8; x < w; x += 16)
		{
			const u8* p = frame.data() + ((size_t)y * w + x) * 3;
			const bool inFrame = IsMapPixel(p[0], p[1], p[2]);
			ground += inFrame;
			agree += inFrame == imageGround(2 * x, 2 * y);
			++samples;
		}
	EXPECT_GT(ground, samples / 10) << "the ground is in view";
	EXPECT_LT(ground, samples * 9 / 10) << "and so is the sky";
	EXPECT_GT(agree, samples * 99 / 100) << agree << " of " << samples << " samples agree";
	EXPECT_EQ(std::wstring::npos, m_Logger->GetOutput().find(L"GL errors occurred")) << CStrW(m_Logger->GetOutput()).ToUTF8();
	EXPECT_NE(std::wstring::npos, m_Logger->GetOutput().find(L"Screenshot written to")) << CStrW(m_Logger->GetOutput()).ToUTF8();
}

// The tiles are drawn in the window: one smaller than a tile is refused
// before anything is drawn or written.
TEST_F(GameViewFrameTest, ABigScreenshotNeedsAWindowOfATilesSize)
{
	MakeFolder("screenshots");
	ASSERT_EQ(INFO::OK, m_vfs->Mount(L"screenshots/", Path(m_dir / "screenshots/"), 0, 2));
	ASSERT_TRUE(m_Renderer->Open(GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE));
	ASSERT_NO_FATAL_FAILURE(StartGame());

	WriteBigScreenshot(L".bmp", 2);
	EXPECT_TRUE(test_DisplayedErrorsContain(L"g_xres >= tile_w && g_yres >= tile_h"));
	EXPECT_TRUE(std::filesystem::is_empty(m_dir / "screenshots"));
	test_ClearDisplayedErrors();
}

}

#include "renderer/WaterManager.h"

namespace
{

// The game's load turns the water on with its textures; the game's end drops
// the textures its view loaded.
TEST_F(GameViewFrameTest, TheGamesLoadTurnsTheWaterOnAndItsEndDropsWhatItLoaded)
{
	WaterManager& water = *m_Renderer->m_WaterManager;
	ASSERT_FALSE(water.m_RenderWater);
	ASSERT_NO_FATAL_FAILURE(StartScenario());
	EXPECT_TRUE(water.m_RenderWater);
	EXPECT_TRUE(water.m_WaterTexture[0] && water.m_NormalMap[WaterManager::NUMBER_OF_FRAMES - 1]);
	EXPECT_NE(0u, water.m_ReflectionTexture);
	EXPECT_NE(0u, m_Renderer->m_hCompositeAlphaMap);
	EXPECT_FALSE(m_Textures->GetTextures().empty());

	m_Game.reset();
	g_Game = nullptr;
	EXPECT_FALSE(water.m_WaterTexture[0] || water.m_NormalMap[WaterManager::NUMBER_OF_FRAMES - 1]);
	EXPECT_EQ(0u, m_Renderer->m_hCompositeAlphaMap);
	EXPECT_TRUE(m_Textures->GetTextures().empty());

	// The next game loads them again.
	ASSERT_NO_FATAL_FAILURE(StartGame());
	EXPECT_TRUE(water.m_WaterTexture[0]);
	EXPECT_FALSE(m_Textures->GetTextures().empty());
}

}
