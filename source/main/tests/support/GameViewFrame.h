#ifndef INCLUDED_GAMEVIEWFRAME
#define INCLUDED_GAMEVIEWFRAME

#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "../../../../tools/samplemaps/SampleScenario.h"

#include "graphics/Camera.h"
#include "graphics/Color.h"
#include "graphics/GameView.h"
#include "graphics/LightEnv.h"
#include "graphics/Material.h"
#include "graphics/ShaderProgramFile.h"
#include "graphics/Terrain.h"
#include "graphics/TerrainTextureEntry.h"
#include "graphics/TerrainTextureManager.h"
#include "graphics/TextureManager.h"
#include "kt/CLogger.h"
#include "kt/ConfigDB.h"
#include "kt/Filesystem.h"
#include "kt/Game.h"
#include "kt/GameSetup/GameSetup.h"
#include "kt/Globals.h"
#include "kt/ProfileViewer.h"
#include "kt/Loader.h"
#include "kt/Replay.h"
#include "kt/Util.h"
#include "kt/Velmora.h"
#include "kt/World.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/ogl.h"
#include "lib/res/graphics/ogl_tex.h"
#include "lib/tests/support/GLResourceTest.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/timer.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBufferManager.h"
#include "renderer/tests/support/SolidTerrainTextures.h"
#include "scripting/Console.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpRangeManager.h"
#include "simulation2/components/ICmpTemplateManager.h"
#include "simulation2/system/CmpPtr.h"

// A game of the sample scenario drawn through its view with the renderer,
// on the test program's shared window. (The files that use it are named
// test_Windowed* to run after the video mode's tests, which set up SDL's video
// themselves before any test opens the shared window.)
class GameViewFrameTest : public GLResourceTest
{
protected:
	void SetUp() override
	{
		GLResourceTest::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		static bool timerLatched = false;
		if (!timerLatched)
			timer_LatchStartTime();
		timerLatched = true;
		MakeFolder("cache");
		MakeFolder("logs");
		CZezodoziz::Startup();
		ASSERT_EQ(INFO::OK, m_vfs->Mount(L"", Path(VELMORA_SOURCE_DIR "/binaries/data/mods/public/"), 0, 1));
		ASSERT_EQ(INFO::OK, m_vfs->Mount(L"cache/", Path(m_dir / "cache/"), 0, 2));
		g_VFS = m_vfs;
		m_OldLogDir = ktLogDir();
		ktSetLogDir(Path(m_dir / "logs/"));
		g_xres = g_yres = GL_TEST_WINDOW_SIZE;
		g_app_has_focus = true;
		m_Logger.reset(new TestLogger);
		m_Renderer.reset(new CRenderer);
		m_Renderer->SetLightEnv(&g_LightEnv);
		m_Textures.reset(new CTerrainTextureManager);
		m_Textures->SetTextureLoader(&m_Loader);
		// What the game's start-up sets up beside the renderer: the shaders'
		// files and the actors' materials.
		InstallShaderProgramFileReader();
		m_Materials.reset(new CMaterialManager);
		test_ClearDisplayedErrors();
	}

	void ReleaseResources() override
	{
		m_Game.reset();
		m_Materials.reset();
		RemoveShaderProgramFileReader();
		g_Game = nullptr;
		m_Textures.reset();
		m_Renderer.reset();
		g_VBMan.Shutdown();
		g_VBMan.SetUseBufferObjects(false);
		ktSetLogDir(m_OldLogDir);
		g_xres = g_yres = 0;
		m_Logger.reset();
		g_VFS.reset();
		CZezodoziz::Terminate();
		glDisable(GL_DEPTH_TEST);
		glDisable(GL_CULL_FACE);
		test_ClearDisplayedErrors();
	}

	// The sample scenario started as the game's player 1, who sees all, its
	// view aimed at `target` (the map's centre by default).
	void StartScenario()
	{
		ASSERT_TRUE(m_Renderer->Open(GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE));
		m_Config.SetCommandLineSettings({ "view.rotate.x.default:60", "view.rotate.y.default:0", "view.zoom.default:40",
			"view.zoom.min:10", "view.zoom.max:400", "view.rotate.x.min:10", "view.rotate.x.max:89" });

		ASSERT_NO_FATAL_FAILURE(StartGame());
	}

	// The current game of the sample scenario, started and updated once; the
	// line of sight is its player's.
	void StartGame()
	{
		m_Game.reset(new CGame(false));
		g_Game = m_Game.get();
		m_Game->SetPlayerID(1);
		CSimulation2& sim = *m_Game->GetSimulation2();
		m_Game->StartGame(sim.GetScriptInterface().ParseJSON("{\"mapType\": \"scenario\", \"map\": \"twin_hills\", \"settings\": {}}"));
		ASSERT_EQ(0, LDR_NonprogressiveLoad()) << CStrW(m_Logger->GetOutput()).ToUTF8();
		ASSERT_EQ(0, m_Game->ReallyStartGame());

		// The sample map's buildings see nothing: the test's player sees all.
		CmpPtr<ICmpRangeManager>(sim, SYSTEM_ENTITY)->SetLosRevealAll(1, true);
		m_Game->Update(0.2);
	}

	void AimAt(const CVector3D& target)
	{
		CGameView& view = *m_Game->GetView();
		view.ResetCameraTarget(target);
		view.Update(0.01f);
	}

	// Begins the frame as the game's shell does; the caller reads it back
	// and ends it.
	void DrawFrame()
	{
		m_Renderer->SetClearColor(SColor4ub(255, 0, 255, 255));
		m_Game->GetView()->BeginFrame();
		m_Renderer->BeginFrame();
		m_Game->GetView()->Render();
	}

	static bool IsClear(u32 p) { return (p & 0xFF) > 240 && ((p >> 8) & 0xFF) < 15 && ((p >> 16) & 0xFF) > 240; }
	static bool IsGround(u32 p)
	{
		const int r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
		return g > r + 40 && g > b + 40;
	}

	// Every tile green, whatever texture it names.
	SolidTerrainTextures m_Loader{ {}, { 0, 200, 0 } };
	std::unique_ptr<TestLogger> m_Logger;
	std::unique_ptr<CRenderer> m_Renderer;
	std::unique_ptr<CTerrainTextureManager> m_Textures;
	std::unique_ptr<CMaterialManager> m_Materials;
	std::unique_ptr<CGame> m_Game;
	CConfigDB m_Config;
	Path m_OldLogDir;
};

#endif
