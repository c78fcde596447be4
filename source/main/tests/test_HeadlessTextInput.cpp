// Typing into a text input of the game run without a window (SDL's dummy
// video driver): the page's fonts load without a GL context, measure the
// text for the input's rows, and nothing is bound or drawn.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include "gui/CGUI.h"
#include "gui/CInput.h"
#include "gui/GUIManager.h"
#include "kt/Filesystem.h"
#include "kt/GameSetup/CmdLineArgs.h"
#include "kt/GameSetup/GameSetup.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "main/main.h"
#include "main/tests/support/ScopedEnvironment.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{

const std::string SampleMod = std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public";

void TypeCharacter(wchar_t c)
{
	SDL_Event ev = {};
	ev.type = SDL_KEYDOWN;
	ev.key.type = SDL_KEYDOWN;
	ev.key.state = SDL_PRESSED;
	ev.key.keysym.sym = (SDLKey)c;
	ev.key.keysym.unicode = (Uint16)c;
	SDL_PushEvent(&ev);
}

// The game role headless on the join page: the address input is emptied,
// focused and typed into through the main loop's event dispatch. Ends the
// process with 0 after printing what the input holds, or 2.
[[noreturn]] void TypeIntoTheJoinPage(const TempDir& temp)
{
	ScopedEnvironment environment;
	environment.IsolateHome(temp.Get());
	environment.Set("SDL_VIDEODRIVER", "dummy");

	const char* argv[] = { "velmora", "-nosound" };
	const CmdLineArgs args(2, argv);
	EarlyInit();
	CZezodoziz::Startup();
	InitGameRole(args);
	// This test program has no data folder beside it.
	if (g_VFS->Mount(L"", Path(SampleMod), VFS_MOUNT_REQUIRE_EXISTING, 0) < 0)
	{
		fprintf(stderr, "mount failed\n");
		exit(2);
	}

	{
		ScriptInterface::Request rq(g_GUI->GetScriptInterface());
		JS::RootedValue none(rq.cx);
		g_GUI->SwitchPage(L"page_join.xml", none);
	}
	CInput* input = dynamic_cast<CInput*>(g_GUI->FindObjectByName("joinAddress"));
	if (!input)
	{
		fprintf(stderr, "the join page has no address input\n");
		exit(2);
	}
	input->SetSetting("caption", L"");
	g_GUI->top()->SetFocusedObject(input);

	for (const wchar_t c : std::wstring(L"10.0.0.7"))
		TypeCharacter(c);
	Frame();

	const std::wstring caption = input->GetCaption();
	float width = 0;
	for (const CInput::SRow& row : input->GetRows())
		if (!row.m_CharX.empty())
			width = std::max(width, row.m_CharX.back());

	SDL_Event quit = {};
	quit.type = SDL_QUIT;
	SDL_PushEvent(&quit);
	Frame();
	const int exitCode = ShutdownGameRole(args);
	const size_t errors = test_DisplayedErrors().size();
	fprintf(stderr, "window %d, caption '%ls', measured %d, errors %d, exit %d\n", (int)(SDL_GetVideoSurface() != nullptr),
		caption.c_str(), (int)(width > 0), (int)errors, exitCode);
	exit(errors == 0 ? exitCode : 2);
}

}

// The role ends the script engine for good, so it runs in a process of its own.
TEST(HeadlessTextInput, TypingIntoAnInputMeasuresTextWithoutAContext)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	TempDir temp;
	EXPECT_EXIT(TypeIntoTheJoinPage(temp), testing::ExitedWithCode(0),
		"window 0, caption '10.0.0.7', measured 1, errors 0, exit 0");
}
