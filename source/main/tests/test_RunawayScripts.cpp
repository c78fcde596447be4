// Mods' page scripts that run too long or hold too much, in real runs of
// the executable (headless, on SDL's dummy video driver): the game stops
// them and goes on, never cuts a simulation script they reach, and quits at
// once when told to.

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "lib/tests/support/TempDir.h"
#include "main/tests/support/ModPages.h"
#include "main/tests/support/NetworkPlay.h"
#include "main/tests/support/RunExecutable.h"

namespace
{

// The main menu gains an object whose tick handler loops for ever.
void WriteRunawayMod(const TempDir& home)
{
	test_WriteModPage(home, "page_pregame.xml", "pregame/mainmenu.xml", "runaway",
		"\t<object name=\"runaway\" type=\"empty\" size=\"0 0 0 0\">\n"
		"\t\t<action on=\"tick\">while (true) {}</action>\n"
		"\t</object>\n");
}

// The sample mod's system components, with the GUI's calls "Spin" (runs the
// seconds given between two counts) and "Counts" (the counts, and whether the
// script's own load, which takes the seconds given, ended).
void WriteSpinningSimulation(const TempDir& home, double loadSeconds)
{
	const std::string folder = home / ".cache/orvane/mods/internal/simulation/components/";
	std::filesystem::create_directories(folder);
	test_WriteFile(folder + "Systems.js",
		test_ReadFile(std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public/simulation/components/Systems.js") +
		"\nvar g_Spins = [0, 0];\n"
		"function spinFor(seconds) { for (var end = Date.now() + seconds * 1000; Date.now() < end;) {} }\n"
		"var g_Loaded = false;\n"
		"spinFor(" + std::to_string(loadSeconds) + ");\n"
		"g_Loaded = true;\n"
		"GuiInterface.calls[\"Spin\"] = function(player, seconds) { ++g_Spins[0]; spinFor(seconds); ++g_Spins[1]; };\n"
		"GuiInterface.calls[\"Counts\"] = function() { return g_Spins.concat([g_Loaded]).join(); };\n");
}

// The text printed after prefix up to the end of its line ("" when none).
std::string PrintedAfter(const TempDir& home, const std::string& prefix)
{
	const std::string out = RunOutput(home);
	const size_t at = out.find(prefix);
	if (at == std::string::npos)
		return "";
	return out.substr(at + prefix.size(), out.find('\n', at) - at - prefix.size());
}

// Sends SIGTERM; the seconds until the game ended (-1: it did not within 30 s,
// and was killed), with the exit status.
double QuitTime(pid_t pid, int& status)
{
	const auto signalled = std::chrono::steady_clock::now();
	kill(pid, SIGTERM);
	while (std::chrono::steady_clock::now() - signalled < std::chrono::seconds(30))
	{
		if (waitpid(pid, &status, WNOHANG) == pid)
			return std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	kill(pid, SIGKILL);
	waitpid(pid, &status, 0);
	return -1;
}

}

TEST(RunawayScripts, AnEndlessPageScriptIsStoppedAndAQuitSignalEndsTheGame)
{
	TempDir home;
	WriteRunawayMod(home);
	const pid_t pid = StartExecutable(home, { "-nosound" }, { "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy" });
	ASSERT_NE(0, pid) << "the executable is not built";

	// Stopped with its script and page named, and the game goes on to the
	// next frame's tick, which is stopped again.
	const std::string stopped = "ran longer than 8 s and was stopped: the handler \"tick\" of object \"runaway\" of page \"page_pregame.xml\"";
	int status = 0;
	bool exited = false;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
	while (std::chrono::steady_clock::now() < deadline && MainLog(home).find(stopped) == std::string::npos)
	{
		exited = waitpid(pid, &status, WNOHANG) == pid;
		if (exited)
			break;
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
	}
	ASSERT_FALSE(exited) << "status " << status << "\n" << MainLog(home);
	EXPECT_NE(std::string::npos, MainLog(home).find(stopped)) << MainLog(home);

	// A quit signal in the middle of the next run of the loop ends the game
	// well before the time limit would have stopped it.
	std::this_thread::sleep_for(std::chrono::seconds(1));
	ASSERT_EQ(0, waitpid(pid, &status, WNOHANG)) << MainLog(home);
	const auto signalled = std::chrono::steady_clock::now();
	kill(pid, SIGTERM);
	while (!exited && std::chrono::steady_clock::now() - signalled < std::chrono::seconds(30))
	{
		exited = waitpid(pid, &status, WNOHANG) == pid;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	if (!exited)
	{
		kill(pid, SIGKILL);
		waitpid(pid, &status, 0);
	}
	ASSERT_TRUE(exited) << "a quit signal did not end the game\n" << MainLog(home);
	EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(6));
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
	EXPECT_NE(std::string::npos, MainLog(home).find("stopped: the process is quitting")) << MainLog(home);
}

// The session's handler loops on a simulation call that runs 0.4 s: the time
// limit passes inside the simulation's script, which runs to its end; the
// handler is stopped in its own script, once, and the next tick reads counts
// that agree.
TEST(RunawayScripts, APageLoopingOnTheSimulationIsStoppedInItsOwnScriptAndNoSimulationScriptIsCut)
{
	TempDir home;
	WriteSpinningSimulation(home, 0);
	test_WriteModPage(home, "page_session.xml", "session/session.xml", "spin",
		"\t<script>var g_Spun = 0;</script>\n"
		"\t<object name=\"spin\" type=\"empty\" size=\"0 0 0 0\">\n"
		"\t\t<action on=\"tick\">if (g_Spun++ == 0) for (;;) Engine.GuiInterfaceCall(\"Spin\", 0.4);"
		" else if (g_Spun == 2) print(\"COUNTS \" + Engine.GuiInterfaceCall(\"Counts\") + \"\\n\");</action>\n"
		"\t</object>\n");
	const pid_t pid = StartHeadlessGame(home, { "-autostart=twin_hills" });
	ASSERT_NE(0, pid) << "the executable is not built";

	const bool told = WaitUntil(60, [&] { return !PrintedAfter(home, "COUNTS ").empty(); });
	const std::string log = MainLog(home);
	KillGame(home, pid);
	ASSERT_TRUE(told) << log;
	const std::string counts = PrintedAfter(home, "COUNTS ");
	const int started = std::stoi(counts);
	EXPECT_EQ(std::to_string(started) + "," + std::to_string(started) + ",true", counts) << log;
	EXPECT_GE(started, 15) << log;
	EXPECT_LE(started, 25) << log;
	EXPECT_NE(std::string::npos, log.find("ran longer than 8 s and was stopped: the handler \"tick\" of object \"spin\"")) << log;
	EXPECT_EQ(std::string::npos, log.find("simulation/components/Systems.js\" (line")) << log;
}

// The main menu's handler starts a game 7 s into its 8 s, and the
// simulation's scripts take 2 s to load: they load whole, and the handler
// is stopped in its own loop after the start returned.
TEST(RunawayScripts, AGameStartThatCrossesThePagesLimitLoadsTheSimulationWhole)
{
	TempDir home;
	WriteSpinningSimulation(home, 2);
	test_WriteModPage(home, "page_pregame.xml", "pregame/mainmenu.xml", "late",
		"\t<script>var g_Ticks = 0;</script>\n"
		"\t<object name=\"late\" type=\"empty\" size=\"0 0 0 0\">\n"
		"\t\t<action on=\"tick\">if (g_Ticks++ == 0) {"
		" for (var end = Date.now() + 7000; Date.now() &lt; end;) {}"
		" Engine.StartGame(skirmishAttributes(false, \"late\"), 1); for (;;) {} }"
		" else if (g_Ticks == 2) print(\"COUNTS \" + Engine.GuiInterfaceCall(\"Counts\") + \"\\n\");</action>\n"
		"\t</object>\n");
	const pid_t pid = StartHeadlessGame(home, {});
	ASSERT_NE(0, pid) << "the executable is not built";

	const bool told = WaitUntil(60, [&] { return !PrintedAfter(home, "COUNTS ").empty(); });
	const std::string log = MainLog(home);
	KillGame(home, pid);
	ASSERT_TRUE(told) << log;
	EXPECT_EQ("0,0,true", PrintedAfter(home, "COUNTS ")) << log;
	EXPECT_NE(std::string::npos, log.find("ran longer than 8 s and was stopped: the handler \"tick\" of object \"late\"")) << log;
	EXPECT_EQ(std::string::npos, log.find("simulation/components/Systems.js\" (line")) << log;
}

// Three tick handlers that each end just under the limit: a quit signal
// ends the one running and every later one at once.
TEST(RunawayScripts, AQuitStopsEveryPageScriptAtOnce)
{
	TempDir home;
	std::string objects;
	for (const char* name : { "first", "second", "third" })
		objects += std::string("\t<object name=\"") + name + "\" type=\"empty\" size=\"0 0 0 0\">\n"
			"\t\t<action on=\"tick\">print(\"TICK " + name + "\\n\"); for (var end = Date.now() + 7000; Date.now() &lt; end;) {}</action>\n"
			"\t</object>\n";
	test_WriteModPage(home, "page_pregame.xml", "pregame/mainmenu.xml", "slow", objects);
	const pid_t pid = StartHeadlessGame(home, {});
	ASSERT_NE(0, pid) << "the executable is not built";
	ASSERT_TRUE(WaitUntil(60, [&] { return RunOutput(home).find("TICK first") != std::string::npos; })) << MainLog(home);
	std::this_thread::sleep_for(std::chrono::seconds(1));

	int status = 0;
	const double seconds = QuitTime(pid, status);
	const std::string log = MainLog(home);
	ASSERT_GE(seconds, 0) << "a quit signal did not end the game\n" << log;
	EXPECT_LT(seconds, 3) << log;
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
	EXPECT_NE(std::string::npos, log.find("stopped: the process is quitting")) << log;
	EXPECT_EQ(std::string::npos, log.find("ran longer")) << log;
}

// Page scripts that keep what they make, in elements and in buffers (400 MB
// each if nothing stopped them), are stopped once their zone holds more
// than the GUI's 16 MiB, well before the time limit.
TEST(RunawayScripts, APageScriptPastTheMemoryLimitIsStopped)
{
	TempDir home;
	std::string objects = "\t<script>var g_Kept = [], g_Done = {};</script>\n";
	for (const char* kind : { "elements", "buffers" })
		objects += std::string("\t<object name=\"") + kind + "\" type=\"empty\" size=\"0 0 0 0\">\n"
			"\t\t<action on=\"tick\">if (!g_Done." + std::string(kind) + ") { g_Done." + kind + " = true; g_Kept = []; for (var i = 0; i &lt; 400; ++i) g_Kept.push(" +
			(std::string(kind) == "elements" ? "new Array(125000).fill(i + 0.5)" : "new Float64Array(125000)") +
			"); for (;;) {} }</action>\n"
			"\t</object>\n";
	test_WriteModPage(home, "page_pregame.xml", "pregame/mainmenu.xml", "hoard", objects);
	const pid_t pid = StartHeadlessGame(home, {});
	ASSERT_NE(0, pid) << "the executable is not built";

	const auto stopped = [&](const char* kind) {
		return MainLog(home).find(std::string("MiB allowed, and was stopped: the handler \"tick\" of object \"") + kind + "\"") != std::string::npos;
	};
	const bool both = WaitUntil(60, [&] { return stopped("elements") && stopped("buffers"); });
	const std::string log = MainLog(home);
	int status = 0;
	const double seconds = QuitTime(pid, status);
	ASSERT_TRUE(both) << log;
	EXPECT_NE(std::string::npos, log.find("more than the 16 MiB allowed")) << log;
	EXPECT_EQ(std::string::npos, log.find("ran longer")) << log;
	EXPECT_GE(seconds, 0) << log;
}
