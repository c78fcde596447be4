#include <filesystem>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>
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

// The headless replay runner, from the executable as a user runs it; with
// the archive builder's option as well only the replay runs.
TEST_F(Roles, TheReplayRunnerReportsTheFinalStateOrWhatIsWrong)
{
	const std::string start = "start {\"mapType\":\"scenario\",\"map\":\"twin_hills\"}\n";
	test_WriteFile(m_Temp / "commands.txt", start + "turn 0 200\nend\nturn 1 200\nend\n");
	test_WriteFile(m_Temp / "damaged.txt", start + "turn x 200\nend\n");
	fs::create_directories(m_Temp / "mods/foo");

	struct Case
	{
		const char* name;
		std::vector<std::string> options;
		int status;
		std::string message;
	};
	const Case cases[] = {
		{ "a whole replay", { "-replay=" + (m_Temp / "commands.txt") }, 0, "# Final state: " },
		{ "a damaged replay", { "-replay=" + (m_Temp / "damaged.txt") }, 1, "damaged.txt:2: " },
		{ "no replay", { "-replay=" + (m_Temp / "none.txt") }, 1, "The replay \"" + (m_Temp / "none.txt") + "\" cannot be opened" },
		{ "with the archive builder", { "-replay=" + (m_Temp / "commands.txt"), "-archivebuild=" + (m_Temp / "mods/foo") }, 0,
			"# Final state: " },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		int status;
		std::string output;
		if (!RunExecutable(m_Temp, c.options, status, output))
			GTEST_SKIP() << VELMORA_EXECUTABLE " is not built";
		EXPECT_TRUE(ExitedWith(status, c.status)) << output;
		EXPECT_NE(std::string::npos, output.find(c.message)) << output;
		EXPECT_EQ(std::string::npos, output.find("Assertion failed")) << output;
	}
	EXPECT_FALSE(fs::exists(m_Temp / "foo.zip")) << "no archive is built";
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

// Without a display the game says what it needs and what runs without one,
// instead of letting SDL take over the terminal with its text-mode driver.
TEST_F(Roles, TheGameWithoutADisplaySaysWhatItNeeds)
{
	int status;
	std::string output;
	if (!RunExecutable(m_Temp, { "-writableRoot" }, status, output))
		GTEST_SKIP() << VELMORA_EXECUTABLE " is not built";
	EXPECT_TRUE(ExitedWith(status, 1)) << output;
	EXPECT_NE(std::string::npos, output.find("needs a display")) << output;
	EXPECT_NE(std::string::npos, output.find("-replay=")) << "the roles without a display are named: " << output;
	EXPECT_EQ(std::string::npos, output.find("SetVideoMode")) << "no video mode is tried: " << output;
}
