/*
 * Runs the whole game role with a real window in a child process and judges it by a single line of
 * text. RunWindowedGame starts the role, opens a menu page, puts key events into SDL's queue for
 * Frame() to handle, shuts down, and prints its findings to stderr before it exits. The test at
 * the end matches that line and the exit code. The order counts: the picture is read through g_VFS
 * before shutdown, the files on disk are checked after it.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include "kt/GameSetup/CmdLineArgs.h"
#include "kt/GameSetup/GameSetup.h"
#include "kt/Globals.h"
#include "gui/GUIManager.h"
#include "kt/Filesystem.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/tex/tex.h"
#include "main/tests/support/Display.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TestFiles.h"
#include "main/main.h"
#include "main/tests/support/ScopedEnvironment.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/tests/ScriptEngineEnvironment.h"

namespace fs = std::filesystem;

namespace
{

void PushKey(SDLKey key, bool down)
{
	// Zeroing the event leaves the modifier keys unset, so the hotkeys see a plain key.
	SDL_Event ev = {};
	ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
	ev.key.type = ev.type;
	ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
	ev.key.keysym.sym = key;
	SDL_PushEvent(&ev);
}

// The game role with its window: start-up writes the system information
// log, two presses of the screenshot hotkey write two numbered screenshots,
// the exit hotkey ends the loop. Ends the process with the role's exit code,
// or 2 after printing what went wrong.
[[noreturn]] void RunWindowedGame(const TempDir& temp)
{
	ScopedEnvironment environment;
	// This comes before start-up, so that the folders under .local read at the end lie in the
	// temporary directory.
	environment.IsolateHome(temp.Get());

	const char* argv[] = { "velmora", "-nosound", "-conf=hotkey.screenshot:F2", "-conf=hotkey.exit:Escape" };
	const CmdLineArgs args(4, argv);
	EarlyInit();
	CZezodoziz::Startup();
	InitGameRole(args);
	const int w = g_xres, h = g_yres;
	char* title = nullptr;
	char* icon = nullptr;
	SDL_WM_GetCaption(&title, &icon);
	const std::string caption = std::string(title ? title : "") + "/" + (icon ? icon : "");
	// This test program has no data beside it: the sample mod's main menu is
	// opened by hand.
	g_VFS->Mount(L"", Path(std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public/"), VFS_MOUNT_REQUIRE_EXISTING, 0);
	{
		// The enclosing block ends the script request and its rooted value before the first frame
		// runs.
		ScriptInterface::Request rq(ScriptingHost::GetSingleton().GetScriptInterface());
		JS::RootedValue initData(rq.cx);
		g_GUI->SwitchPage(L"page_pregame.xml", initData);
	}

	for (int shot = 0; shot < 2; ++shot)
	{
		PushKey(SDLK_F2, true);
		PushKey(SDLK_F2, false);
		Frame();
	}
	// The picture is the window's: the main menu's background in a corner.
	std::string picture = "unreadable";
	std::shared_ptr<u8> file;
	size_t size = 0;
	Tex t;
	if (g_VFS->LoadFile(L"screenshots/screenshot0001.png", file, size) == INFO::OK && tex_decode(file, size, &t) == INFO::OK)
	{
		// The pixel is (5, 5): with 1024 columns of 24 bits it starts at byte (5 * 1024 + 5) * 3 =
		// 15375.
		const u8* centre = tex_get_data(&t) + (5 * t.w + 5) * (t.bpp / 8);
		picture = std::to_string(t.w) + "x" + std::to_string(t.h) + " " + std::to_string(centre[0]) + "," +
			std::to_string(centre[1]) + "," + std::to_string(centre[2]);
		tex_free(&t);
	}

	PushKey(SDLK_ESCAPE, true);
	Frame();
	const bool quitting = MainLoopQuitting();
	const int exitCode = ShutdownGameRole(args);

	const std::string shots = temp / ".local/share/orvane/data/screenshots/";
	const std::string info = test_ReadFile(temp / ".local/state/orvane/logs/system_info.txt");
	const bool infoOk = info.find("(generated ") == 0 && info.find("\nVideo Mode     : 1024x768:") != std::string::npos
		&& info.find("\nOpenGL Extensions: \nGL_") != std::string::npos && info.find("\nGL_ARB_multitexture\n") != std::string::npos
		&& info.find("\nSMBIOS: \n") != std::string::npos;
	fprintf(stderr, "window %dx%d %s, shots %d%d%d (%s), system info %d, quitting %d, errors %d, exit %d\n", w, h, caption.c_str(),
		(int)fs::exists(shots + "screenshot0001.png"), (int)fs::exists(shots + "screenshot0002.png"),
		(int)fs::exists(shots + "screenshot0003.png"), picture.c_str(), (int)infoOk, (int)quitting, (int)test_DisplayedErrors().size(), exitCode);
	exit(exitCode);
}

}

TEST(Window, TheGameOpensItsWindowTakesScreenshotsAndQuits)
{
	REQUIRE_DISPLAY();
	// In this style the child runs the test program anew up to the EXPECT_EXIT, so it has its own
	// temporary directory and inherits no threads.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	TempDir temp;
	// The pattern is a regular expression, hence the escaped brackets. "shots 110" means that the
	// first two screenshots exist and a third does not.
	EXPECT_EXIT(RunWindowedGame(temp), testing::ExitedWithCode(0),
		"window 1024x768 Orvane/Orvane, shots 110 \\(1024x768 32,38,48\\), system info 1, quitting 1, errors 0, exit 0");
}
