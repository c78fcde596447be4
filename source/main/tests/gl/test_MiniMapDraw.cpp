// The minimap's images for a running game, drawn in the test window.

#include <gtest/gtest.h>

#include "graphics/Terrain.h"
#include "graphics/TerrainTextureManager.h"
#include "gui/CGUI.h"
#include "gui/MiniMap.h"
#include "kt/Game.h"
#include "kt/Globals.h"
#include "kt/Loader.h"
#include "kt/World.h"
#include "lib/ogl.h"
#include "lib/res/h_mgr.h"
#include "lib/tex/tex_codec.h"
#include "lib/tests/support/GLWindow.h"
#include "main/tests/support/GuiSessionSetup.h"
#include "network/tests/support/RecordingReplayLogger.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBufferManager.h"
#include "renderer/tests/support/SolidTerrainTextures.h"
#include "renderer/WaterManager.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpRangeManager.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/system/CmpPtr.h"

namespace
{

class MiniMapDrawTest : public GuiSessionTest
{
protected:
	void SetUp() override
	{
		GuiSessionTest::SetUp();
		m_Page = PageWithMiniMap(m_Map);
		REQUIRE_GL_WINDOW();
		h_mgr_init();
		tex_codec_register_all();
		m_Drawing = true;
		m_Renderer = std::make_unique<CRenderer>();
		m_Textures = std::make_unique<CTerrainTextureManager>();
		m_Textures->SetTextureLoader(&m_Loader);
		// Every tile is land unless a test floods it.
		g_Renderer.m_WaterManager->m_WaterHeight = -1.f;
		g_Game = new CGame(false, std::unique_ptr<IReplayLogger>(new RecordingReplayLogger));
	}

	void TearDown() override
	{
		// The textures go while the context exists.
		m_Page.reset();
		EndGame();
		m_Textures.reset();
		m_Renderer.reset();
		if (m_Drawing)
		{
			g_VBMan.Shutdown();
			tex_codec_unregister_all();
			h_mgr_shutdown();
		}
		GuiSessionTest::TearDown();
	}

	SolidTerrainTextures m_Loader{ {}, { 0, 200, 0 } };
	std::unique_ptr<CRenderer> m_Renderer;
	std::unique_ptr<CTerrainTextureManager> m_Textures;
	std::unique_ptr<CGUI> m_Page;
	CMiniMap* m_Map = nullptr;
	bool m_Drawing = false;
};

TEST_F(MiniMapDrawTest, ImagesFollowTheMapSizeOfEachDraw)
{
	m_Map->Draw();
	EXPECT_EQ(0u, m_Map->GetTextureSize()) << "nothing before the game has started";

	StartEmptyGame(1, 8);
	m_Map->Draw();
	EXPECT_EQ(256u, m_Map->GetTextureSize());
	EXPECT_EQ(128u * 128u, m_Map->GetTerrainData().size());
	// A flat map at height 0 without textures: white at 170/255.
	EXPECT_EQ(0xFFAAAAAAu, m_Map->GetTerrainData()[0]);
	g_GameRestarted = false;

	// Resized in place: the image is made again for the new size rather than
	// written past the old one.
	ResizeTerrain(4);
	m_Map->Draw();
	EXPECT_EQ(128u, m_Map->GetTextureSize());
	EXPECT_EQ(64u * 64u, m_Map->GetTerrainData().size());

	// Flooded: the next rebuild of a new game paints water.
	g_Renderer.m_WaterManager->m_WaterHeight = 1.f;
	g_GameRestarted = true;
	m_Map->Draw();
	EXPECT_EQ(0xFF304080u, m_Map->GetTerrainData()[0]);
	EXPECT_EQ(GL_NO_ERROR, glGetError());
}

TEST_F(MiniMapDrawTest, TheTerrainImageReachesTheScreen)
{
	StartEmptyGame(1, 4);
	CmpPtr<ICmpRangeManager> cmpRangeManager(*g_Game->GetSimulation2(), SYSTEM_ENTITY);
	m_Map->SetSetting("size", L"0 0 64 64");
	m_Map->UpdateCachedSize();
	g_xres = g_yres = GL_TEST_WINDOW_SIZE;
	glViewport(0, 0, GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE);
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	glOrtho(0, GL_TEST_WINDOW_SIZE, 0, GL_TEST_WINDOW_SIZE, -1, 1000);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	// The blending the GUI's pass draws with.
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	glClearColor(0, 0, 0, 1);
	glClear(GL_COLOR_BUFFER_BIT);
	// Seen by the player: the terrain image shows through the fog layer.
	cmpRangeManager->SetLosRevealAll(-1, true);
	m_Map->Draw();
	const u32 pixel = test_ReadPixel(20, 20);
	EXPECT_TRUE(test_PixelNear(test_RGBA(0xAA, 0xAA, 0xAA), pixel, 3)) << "the flat white terrain at 170/255; "
		<< test_PixelString(pixel);
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	glMatrixMode(GL_MODELVIEW);
	glDisable(GL_TEXTURE_2D);
	glBlendFunc(GL_ONE, GL_ZERO);
}

}
