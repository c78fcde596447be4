// A mod's page script that never ends, in a real run of the executable
// (headless, on SDL's dummy video driver): it once hung the game for ever,
// and only SIGKILL ended it.

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "lib/tests/support/TempDir.h"
#include "main/tests/support/ModPages.h"
#include "main/tests/support/RunExecutable.h"

namespace
{

std::string MainLog(const TempDir& home)
{
	std::ifstream in(home / ".local/state/orvane/logs/mainlog.html");
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The main menu gains an object whose tick handler loops for ever.
void WriteRunawayMod(const TempDir& home)
{
	test_WriteModPage(home, "page_pregame.xml", "pregame/mainmenu.xml", "runaway",
		"\t<object name=\"runaway\" type=\"empty\" size=\"0 0 0 0\">\n"
		"\t\t<action on=\"tick\">while (true) {}</action>\n"
		"\t</object>\n");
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
