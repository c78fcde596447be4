#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include "kt/Filesystem.h"
#include "kt/Game.h"
#include "kt/GameSetup/CmdLineArgs.h"
#include "kt/GameSetup/GameSetup.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TestFiles.h"
#include "lib/timer.h"
#include "main/main.h"
#include "main/tests/support/ScopedEnvironment.h"
#include "network/tests/support/RecordingReplayLogger.h"
#include "simulation2/Simulation2.h"
#include "scriptinterface/ScriptEngine.h"
#include "scriptinterface/ScriptInterface.h"
#include "simulation2/tests/ScriptEngineEnvironment.h"

namespace fs = std::filesystem;

namespace
{

const std::string SampleMod = std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public";

// The whole game role of one process, headless: start-up, the sample
// scenario loaded progressively and played over 100 frames, a component script edited on disk while it
// runs, a quit event, shut-down. Ends the process with the role's exit code,
// or 2 after printing what went wrong.
[[noreturn]] void RunHeadlessGame(const TempDir& temp)
{
	ScopedEnvironment environment;
	environment.IsolateHome(temp.Get());
	environment.Set("SDL_VIDEODRIVER", "dummy");

	const std::string mod = temp / "mod/";
	fs::create_directories(mod);
	fs::copy(SampleMod, mod, fs::copy_options::recursive);

	const char* argv[] = { "velmora", "-nosound" };
	const CmdLineArgs args(2, argv);
	// As the main entry does before any role.
	EarlyInit();
	CZezodoziz::Startup();
	InitGameRole(args);
	// This test program has no data folder beside it: the game's mod is
	// mounted by hand, watched as start-up watches every mod.
	if (g_VFS->Mount(L"", Path(mod), VFS_MOUNT_WATCH_CHANGES | VFS_MOUNT_REQUIRE_EXISTING, 0) < 0)
	{
		fprintf(stderr, "mount failed\n");
		exit(2);
	}

	// The sample scenario, loaded by the main loop's progressive load.
	RecordingReplayLogger* replay = new RecordingReplayLogger;
	g_Game = new CGame(true, std::unique_ptr<IReplayLogger>(replay));
	CSimulation2& sim = *g_Game->GetSimulation2();
	{
		ScriptInterface::Request rq(sim.GetScriptInterface());
		JS::RootedValue attribs(rq.cx);
		sim.GetScriptInterface().Eval("({ mapType: 'scenario', map: 'twin_hills' })", &attribs);
		g_Game->StartGame(CScriptValRooted(rq.cx, attribs));
	}

	// Without a window nothing but the loop's own pacing holds the frames
	// back: unpaced, these frames took a few milliseconds in all.
	const int frames = 100;
	const double start = timer_Time();
	for (int frame = 0; frame < frames; ++frame)
		Frame();
	// Each frame waits out all but the last part of a millisecond its delay
	// is rounded down by.
	const bool paced = timer_Time() - start >= frames * (1.0 / UNPRESENTED_FRAME_RATE - 0.001);
	const size_t turns = replay->m_Turns.size();
	const bool started = g_Game->IsGameStarted();

	// A real change on disk, seen by the folder watcher at the next frame.
	std::string script = test_ReadFile(mod + "simulation/components/Counter.js");
	script += "\nEngine.RegisterGlobal(\"g_Reloaded\", \"yes\");\n";
	test_WriteFile(mod + "simulation/components/Counter.js", script);
	Frame();
	std::string reloaded;
	sim.GetScriptInterface().Eval("typeof g_Reloaded == 'undefined' ? 'no' : g_Reloaded", reloaded);

	SDL_Event quit;
	quit.type = SDL_QUIT;
	SDL_PushEvent(&quit);
	Frame();
	const bool quitting = MainLoopQuitting();

	const int exitCode = ShutdownGameRole(args);
	const size_t errors = test_DisplayedErrors().size();
	fprintf(stderr, "started %d, turns %d, paced %d, reloaded %s, quitting %d, game %s, errors %d, exit %d\n", (int)started, (int)turns,
		(int)paced, reloaded.c_str(), (int)quitting, g_Game ? "left" : "gone", (int)errors, exitCode);
	exit(started && turns > 0 && paced && reloaded == "yes" && quitting && !g_Game && errors == 0 ? exitCode : 2);
}

}

// The role ends the script engine for good, so it runs in a process of its own.
TEST(MainLoop, AHeadlessGameRunsHotReloadsAndQuits)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	TempDir temp;
	EXPECT_EXIT(RunHeadlessGame(temp), testing::ExitedWithCode(0),
		"started 1, turns [1-9][0-9]*, paced 1, reloaded yes, quitting 1, game gone, errors 0, exit 0");
}

TEST(MainLoop, AFrameThatShowsNothingWaitsOutItsTime)
{
	const double frameTime = 1.0 / UNPRESENTED_FRAME_RATE;
	const struct
	{
		const char* name;
		bool presented;
		double frameSeconds;
		unsigned delay;
	} cases[] = {
		{ "a swapped frame is held by the swap", true, 0.0, 0 },
		{ "a swapped frame that was quick", true, 0.001, 0 },
		{ "an instant frame without a picture", false, 0.0, unsigned(frameTime * 1000.0) },
		{ "a frame that used half its time", false, frameTime / 2, unsigned(frameTime / 2 * 1000.0) },
		{ "a frame that used all its time", false, frameTime, 0 },
		{ "a frame that took longer", false, 0.25, 0 },
		{ "a clock that went backwards waits one frame at most", false, -1.0, unsigned(frameTime * 1000.0) },
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.delay, FramePacingDelay(c.presented, c.frameSeconds)) << c.name;
}
