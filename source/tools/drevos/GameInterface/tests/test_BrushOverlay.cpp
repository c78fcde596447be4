// The brush's overlay drawn over a flat terrain seen from above: the tiles its
// vertices span show green, the others stay black. And the brush against the
// map loaded.

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <vector>

#include "graphics/Terrain.h"
#include "kt/CLogger.h"
#include "lib/tests/support/GLWindow.h"
#include "tools/drevos/GameInterface/Brushes.h"
#include "tools/drevos/GameInterface/EditorSession.h"
#include "tools/drevos/GameInterface/tests/support/NullEditorSession.h"

using namespace DrevosMessage;

namespace {

class BrushOverlayTest : public GLWindowTest
{
};

TEST_F(BrushOverlayTest, ShowsOverTheTilesItSpans)
{
	// 16 x 16 tiles of 4 world units fill the 64 x 64 window: one pixel a
	// world unit, x to the right and z upwards.
	CTerrain terrain;
	ASSERT_TRUE(terrain.Initialize(1, nullptr));
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	glOrtho(0, GL_TEST_WINDOW_SIZE, 0, GL_TEST_WINDOW_SIZE, -1, 1);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	glRotatef(-90.f, 1.f, 0.f, 0.f);
	glEnable(GL_BLEND);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

	Brush brush;
	brush.SetData(5, 5, std::vector<float>(25, 1.f));
	brush.m_Centre = CVector3D(32.f, 0.f, 32.f);	// vertex (8, 8): tiles 6..9
	brush.SetRenderEnabled(true);
	brush.SetRenderEnabled(true);
	ASSERT_TRUE(brush.GetOverlay());
	brush.GetOverlay()->Render(&terrain);

	glDisable(GL_BLEND);
	glDisable(GL_DEPTH_TEST);
	glDisable(GL_CULL_FACE);
	glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();

	// Colour only: the alpha channel holds what blending left there.
	const auto rgb = [](int x, int y) { return test_ReadPixel(x, y) | 0xff000000u; };
	const u32 fill = test_RGBA(0, 204, 0);	// green at alpha 0.8 over black
	for (const int p : { 26, 30, 34, 38 })
		EXPECT_TRUE(test_PixelNear(fill, rgb(p, p), 3)) << p << ": " << test_PixelString(rgb(p, p));
	for (const int p : { 10, 22, 42, 60 })
		EXPECT_EQ(test_RGBA(0, 0, 0), rgb(p, p)) << p << ": " << test_PixelString(rgb(p, p));

	brush.SetRenderEnabled(false);
	EXPECT_FALSE(brush.GetOverlay());
}

}	// namespace

// A brush sent before any map, or kept from a larger one, is dropped with an
// error once a map smaller than it is there; a brush that fits stays, however
// often it is checked.
TEST(BrushFit, ABrushLargerThanTheMapNowLoadedIsDropped)
{
	CTerrain small, larger;
	ASSERT_TRUE(small.Initialize(1, nullptr));
	ASSERT_TRUE(larger.Initialize(2, nullptr));
	WorldEditorSession world;
	g_CurrentBrush.SetData(20, 20, std::vector<float>(400, 1.f));
	FitBrushToMap();
	EXPECT_EQ(20, g_CurrentBrush.m_Width) << "no map, nothing to check against";

	world.terrain = &small;
	SetEditorSession(&world);
	{
		TestLogger logger;
		FitBrushToMap();
		EXPECT_NE(std::wstring::npos, logger.GetOutput().find(L"The brush of 20 x 20 is larger than the map now loaded (17 vertices per side)"))
			<< logger.GetOutput();
	}
	EXPECT_EQ(0, g_CurrentBrush.m_Width);
	EXPECT_EQ(0, g_CurrentBrush.GetWeight(0, 0));

	g_CurrentBrush.SetData(17, 3, std::vector<float>(51, 1.f));
	{
		TestLogger logger;
		FitBrushToMap();
		world.terrain = &larger;
		FitBrushToMap();
		EXPECT_EQ(std::wstring::npos, logger.GetOutput().find(L"ERROR")) << logger.GetOutput();
	}
	EXPECT_EQ(17, g_CurrentBrush.m_Width) << "a brush that fits stays";
	SetEditorSession(nullptr);
	g_CurrentBrush.SetData(0, 0, std::vector<float>());
}
