#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include "kt/GameSetup/CmdLineArgs.h"
#include "kt/GameSetup/GameSetup.h"
#include "kt/Globals.h"
#include "kt/Filesystem.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/tex/tex.h"
#include "lib/tests/support/GLWindow.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TestFiles.h"
#include "main/main.h"
#include "main/tests/support/ScopedEnvironment.h"
#include "simulation2/tests/ScriptEngineEnvironment.h"

namespace fs = std::filesystem;

namespace
{

void PushKey(SDLKey key, bool down)
{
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
	environment.IsolateHome(temp.Get());

	const char* argv[] = { "velmora", "-nosound", "-conf=hotkey.screenshot:F2", "-conf=hotkey.exit:Escape" };
	const CmdLineArgs args(4, argv);
	EarlyInit();
	CZezodoziz::Startup();
	InitGameRole(args);
	const int w = g_xres, h = g_yres;

	for (int shot = 0; shot < 2; ++shot)
	{
		PushKey(SDLK_F2, true);
		PushKey(SDLK_F2, false);
		Frame();
	}
	// The picture is the window's (without a game nothing clears it, so its
	// colours say nothing yet).
	std::string picture = "unreadable";
	std::shared_ptr<u8> file;
	size_t size = 0;
	Tex t;
	if (g_VFS->LoadFile(L"screenshots/screenshot0001.png", file, size) == INFO::OK && tex_decode(file, size, &t) == INFO::OK)
	{
		const u8* centre = tex_get_data(&t) + ((t.h / 2) * t.w + t.w / 2) * (t.bpp / 8);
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
	fprintf(stderr, "window %dx%d, shots %d%d%d (%s), system info %d, quitting %d, errors %d, exit %d\n", w, h,
		(int)fs::exists(shots + "screenshot0001.png"), (int)fs::exists(shots + "screenshot0002.png"),
		(int)fs::exists(shots + "screenshot0003.png"), picture.c_str(), (int)infoOk, (int)quitting, (int)test_DisplayedErrors().size(), exitCode);
	exit(exitCode);
}

}

TEST(Window, TheGameOpensItsWindowTakesScreenshotsAndQuits)
{
	const char* display = getenv("DISPLAY");
	if (!display || !*display)
	{
		if (test_WindowsExpected())
			FAIL() << "no X display although the test command started one";
		GTEST_SKIP() << "no X display";
	}
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	TempDir temp;
	EXPECT_EXIT(RunWindowedGame(temp), testing::ExitedWithCode(0),
		"window 1024x768, shots 110 \\(1024x768 [0-9,]*\\), system info 1, quitting 1, errors 0, exit 0");
}
