/*
 * Checks how the start-up window size is chosen from configuration and desktop, then drives a real
 * window through resizing and fullscreen. The first test passes plain numbers to a static function
 * and needs no display. The second needs one, and follows the window's size through the globals
 * g_xres and g_yres, which have to follow each change of mode. These globals outlive the test, so
 * it zeroes them at its end.
 */
#include <cstdlib>
#include <string>

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include "kt/ConfigDB.h"
#include "kt/Globals.h"
#include "kt/VideoMode.h"
#include "main/tests/support/Display.h"

TEST(VideoMode, TheInitialSize)
{
	struct Case
	{
		const char* name;
		bool fullscreen;
		int configW, configH, desktopW, desktopH;
		int w, h;
	} cases[] = {
		{ "windowed, no size", false, 0, 0, 1920, 1080, 1024, 768 },
		{ "windowed, larger than the desktop", false, 3000, 2000, 1920, 1080, 1920, 1080 },
		{ "windowed, one dimension unknown", false, 800, 0, 1920, 1080, 1024, 768 },
		{ "windowed, desktop unknown", false, 3000, 2000, 0, 0, 3000, 2000 },
		{ "fullscreen, no size", true, 0, 0, 1920, 1080, 1920, 1080 },
		{ "fullscreen, configured beyond the desktop", true, 3000, 2000, 1920, 1080, 3000, 2000 },
		{ "fullscreen, nothing known", true, 0, 0, 0, 0, 1024, 768 },
	};
	for (const Case& c : cases)
	{
		// No case expects a negative size, so an output left unwritten fails the comparison.
		int w = -1, h = -1;
		CVideoMode::ChooseInitialSize(c.fullscreen, c.configW, c.configH, c.desktopW, c.desktopH, w, h);
		EXPECT_EQ(c.w, w) << c.name;
		EXPECT_EQ(c.h, h) << c.name;
	}
}

// A real window on the test command's X server (1024 x 768).
TEST(VideoMode, ResizingAndTogglingPublishTheSize)
{
	REQUIRE_DISPLAY();

	CConfigDB db;
	db.CreateValue(CFG_USER, "xres")->m_String = "800";
	db.CreateValue(CFG_USER, "yres")->m_String = "600";
	ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO));
	CVideoMode videoMode;
	ASSERT_TRUE(videoMode.InitSDL());
	EXPECT_EQ(800, g_xres);
	EXPECT_EQ(600, g_yres);
	EXPECT_EQ(1024, videoMode.GetDesktopXRes());

	EXPECT_TRUE(videoMode.ResizeWindow(1, 1));
	EXPECT_EQ(2, g_xres) << "never smaller than 2 x 2";
	EXPECT_EQ(2, g_yres);

	EXPECT_TRUE(videoMode.ResizeWindow(640, 480));
	EXPECT_EQ(640, videoMode.GetXRes());

	EXPECT_TRUE(videoMode.ToggleFullscreen());
	EXPECT_TRUE(videoMode.IsFullscreen());
	EXPECT_EQ(1024, g_xres) << "the desktop's size";
	EXPECT_TRUE(videoMode.ResizeWindow(300, 200)) << "ignored in fullscreen";
	EXPECT_EQ(1024, g_xres);
	EXPECT_TRUE(videoMode.ToggleFullscreen());
	EXPECT_FALSE(videoMode.IsFullscreen());
	// The window returns to 640 x 480, the last size accepted while windowed; the 300 x 200 asked
	// for in fullscreen left no trace.
	EXPECT_EQ(640, g_xres) << "the window's size before";
	EXPECT_EQ(480, g_yres);

	videoMode.Shutdown();
	SDL_Quit();
	g_xres = g_yres = 0;
}
