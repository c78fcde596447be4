#include <filesystem>
#include <csignal>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestFiles.h"
#include "main/tests/support/RunExecutable.h"

namespace fs = std::filesystem;

class Roles : public TempDirTest
{
};

TEST_F(Roles, DumpSchemaWritesTheEntitySchemaAndEnds)
{
	int status;
	std::string output;
	if (!RunExecutable(m_Temp, { "-writableRoot", "-dumpSchema" }, status, output))
		GTEST_SKIP() << VELMORA_EXECUTABLE " is not built";
	EXPECT_TRUE(ExitedWith(status, 0)) << output;
	EXPECT_NE(std::string::npos, output.find("Generated entity.rng\n")) << output;
	const std::string schema = test_ReadFile(m_Temp / "entity.rng");
	EXPECT_NE(std::string::npos, schema.find("<grammar")) << schema.substr(0, 200);
	// The sample mod's scripted components are in it.
	EXPECT_NE(std::string::npos, schema.find("Counter")) << "the default scripts were loaded";
	EXPECT_EQ(std::string::npos, output.find("TIMER| InitScripting")) << "it ends before scripting starts";
}

TEST_F(Roles, DumpSchemaIntoAnUnwritableFolderFails)
{
	fs::create_directories(m_Temp / "entity.rng");
	int status;
	std::string output;
	if (!RunExecutable(m_Temp, { "-dumpSchema" }, status, output))
		GTEST_SKIP() << VELMORA_EXECUTABLE " is not built";
	EXPECT_TRUE(ExitedWith(status, 1)) << output;
	EXPECT_NE(std::string::npos, output.find("Could not write entity.rng")) << output;
}

namespace
{

// Whether the process has a handler of its own for the signal.
bool CatchesSignal(pid_t pid, int signal)
{
	std::ifstream status("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	while (std::getline(status, line))
		if (line.compare(0, 7, "SigCgt:") == 0)
			return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
	return false;
}

}

// The platform's quit request (here a termination signal) reaches the main
// loop as a quit event, so the game shuts down in order and succeeds.
TEST_F(Roles, TheGameEndsInOrderOnAQuitRequest)
{
	const pid_t pid = StartExecutable(m_Temp, { "-nosound" }, { "SDL_VIDEODRIVER=dummy" });
	if (!pid)
		GTEST_SKIP() << VELMORA_EXECUTABLE " is not built";
	// Once the window system's quit handling stands, the loop runs.
	for (int i = 0; i < 3000 && !CatchesSignal(pid, SIGTERM); ++i)
		usleep(10000);
	EXPECT_TRUE(CatchesSignal(pid, SIGTERM));
	kill(pid, SIGTERM);

	int status;
	std::string output;
	WaitForExecutable(m_Temp, pid, status, output);
	EXPECT_TRUE(ExitedWith(status, 0)) << output;
	EXPECT_NE(std::string::npos, output.find("TIMER| shutdown misc")) << output;
	const std::string mainlog = test_ReadFile(m_Temp / ".local/state/orvane/logs/mainlog.html");
	EXPECT_NE(std::string::npos, mainlog.find("Engine exited successfully")) << mainlog;
}
