#include <filesystem>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestFiles.h"
#include "main/tests/support/Display.h"
#include "main/tests/support/RunExecutable.h"

namespace fs = std::filesystem;

class Roles : public TempDirTest
{
protected:
	static size_t Occurrences(const std::string& text, const std::string& what)
	{
		size_t n = 0;
		for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
			++n;
		return n;
	}
};

TEST_F(Roles, DumpSchemaWritesTheEntitySchemaAndEnds)
{
	int status;
	std::string output;
	ASSERT_TRUE(RunExecutable(m_Temp, { "-writableRoot", "-dumpSchema" }, status, output)) << VELMORA_EXECUTABLE " is not built";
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
	ASSERT_TRUE(RunExecutable(m_Temp, { "-dumpSchema" }, status, output)) << VELMORA_EXECUTABLE " is not built";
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
		ASSERT_TRUE(RunExecutable(m_Temp, c.options, status, output)) << VELMORA_EXECUTABLE " is not built";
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
	ASSERT_NE(0, pid) << VELMORA_EXECUTABLE " is not built";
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
	ASSERT_TRUE(RunExecutable(m_Temp, { "-writableRoot" }, status, output)) << VELMORA_EXECUTABLE " is not built";
	EXPECT_TRUE(ExitedWith(status, 1)) << output;
	const std::string line =
		"velmora: the game needs a display for its window and DISPLAY is empty; -replay, -archivebuild and -dumpSchema run without one\n";
	EXPECT_EQ(line, output) << "one line, naming the roles that run without a display";
	EXPECT_NE(std::string::npos, test_ReadFile(VELMORA_SOURCE_DIR "/README.md").find("    " + line)) << "the README says it as it is";
}

// An option no role reads is named in one line, with where the options are
// described, and the run goes on; a mod that is not there ends the run before
// anything starts.
TEST_F(Roles, UnknownOptionsAreNamedAndAMissingModEndsTheRun)
{
	test_WriteFile(m_Temp / "commands.txt", "start {\"mapType\":\"scenario\",\"map\":\"twin_hills\"}\nturn 0 200\nend\n");
	const std::string replay = "-replay=" + (m_Temp / "commands.txt");
	struct Case
	{
		const char* name;
		std::vector<std::string> options;
		int status;
		std::vector<std::string> said;
	};
	const Case cases[] = {
		{ "help, asked for two ways", { "-help", "--help", replay }, 0,
			{ "unknown option \"-help\"", "unknown option \"--help\"" } },
		{ "a made-up option, given twice", { "-frobnicate", "-frobnicate=1", replay }, 0, { "unknown option \"-frobnicate\"" } },
		{ "the options every role knows", { "-writableRoot", "-nosound", "-quickstart", "-conf=a:b", "-d", "-mod=public", replay }, 0, {} },
		{ "values that cannot be taken", { "-g=abc", "-conf=nonsense", "-conf=shadows:maybe", "-conf=shadows:on",
			"-autostart-random=abc", "-autostart-random=-1", "-autostart-size=big", "-xres=wide", replay }, 0,
			{ "-g=abc is ignored: the gamma is a number", "-conf=nonsense is ignored: the option is -conf=<key>:<value>",
				"-conf=shadows:maybe is ignored: \"shadows\" is a switch, true or false",
				"-autostart-random=abc is no seed (a number, or -1 for a seed of chance): the map is made with seed 0",
				"-autostart-size=big is ignored: a map's size is a number of tiles",
				"-xres=wide is ignored: a size is a number of pixels" } },
		{ "a missing mod of the replay runner", { "-mod=nosuchmod", replay }, 1,
			{ "the mod \"nosuchmod\" (-mod=nosuchmod) cannot be found in " } },
		{ "a missing mod of the game", { "-writableRoot", "-mod=public", "-mod=nosuchmod" }, 1,
			{ "the mod \"nosuchmod\" (-mod=nosuchmod) cannot be found in " } },
	};
	ASSERT_TRUE(fs::exists(VELMORA_EXECUTABLE)) << VELMORA_EXECUTABLE " is not built";
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		int status = -1;
		std::string output;
		ASSERT_TRUE(RunExecutable(m_Temp, c.options, status, output));
		EXPECT_TRUE(ExitedWith(status, c.status)) << output;
		EXPECT_EQ(c.status ? 0 : Occurrences(output, "unknown option"), Occurrences(output, "README.md"))
			<< "one line for each option no role reads:\n" << output;
		EXPECT_EQ(c.status ? 1 : c.said.size(), Occurrences(output, "velmora: ")) << "one line for each:\n" << output;
		for (const std::string& text : c.said)
			EXPECT_NE(std::string::npos, output.find("velmora: " + text)) << output;
		if (c.status)
		{
			EXPECT_EQ(std::string::npos, output.find("# Final state")) << "nothing ran: " << output;
			EXPECT_EQ(std::string::npos, output.find("needs a display")) << "nothing started: " << output;
		}
		else
			EXPECT_NE(std::string::npos, output.find("# Final state: ")) << output;
	}
}

// The video that cannot start is said in one line, and the run ends with 1:
// never an uncaught exception, and never SDL's drawing on the terminal when
// the display named cannot be opened or a driver without OpenGL is asked for.
TEST_F(Roles, AVideoThatCannotStartIsSaidInOneLine)
{
	// A display number no X server here listens on.
	int free = 4000 + (int)(getpid() % 1000);
	while (fs::exists("/tmp/.X11-unix/X" + std::to_string(free)) || fs::exists("/tmp/.X" + std::to_string(free) + "-lock"))
		++free;
	const std::string display = ":" + std::to_string(free);
	struct Case
	{
		const char* name;
		std::vector<std::string> environment;
		std::string said;
	};
	std::vector<Case> cases = {
		{ "a display without a server", { "DISPLAY=" + display }, "velmora: the X display \"" + display + "\" cannot be opened" },
		{ "a driver for the terminal", { "DISPLAY=" + display, "SDL_VIDEODRIVER=aalib" },
			"velmora: SDL's video driver \"aalib\" (SDL_VIDEODRIVER) cannot open the game's OpenGL window" },
	};
	// On the test run's display, a window whose OpenGL library is not there.
	if (test_HaveDisplay())
		cases.push_back({ "no OpenGL", { std::string("DISPLAY=") + getenv("DISPLAY"), "SDL_VIDEO_GL_DRIVER=" + (m_Temp / "none/libGL.so") },
			"velmora: the game's window could not be opened on the display \"" + std::string(getenv("DISPLAY")) +
				"\": no " });
	else
		EXPECT_FALSE(test_WindowsExpected()) << "no X display although the test command started one";
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const pid_t pid = StartExecutable(m_Temp, { "-writableRoot", "-quickstart" }, c.environment);
		ASSERT_NE(0, pid) << VELMORA_EXECUTABLE " is not built";
		int status;
		std::string output;
		WaitForExecutable(m_Temp, pid, status, output);
		EXPECT_TRUE(ExitedWith(status, 1)) << output;
		EXPECT_NE(std::string::npos, output.find(c.said)) << output;
		EXPECT_EQ(1u, Occurrences(output, "velmora: ")) << output;
		EXPECT_EQ(std::string::npos, output.find("ERROR")) << "said once: " << output;
		EXPECT_EQ(std::string::npos, output.find("terminate")) << output;
	}
}

// A home folder that cannot hold the per-user folders: each is named with
// why, the run says once that it keeps nothing, plays on, and writes nothing
// beside the executable; its temporary folder is gone at its end.
TEST_F(Roles, AnUnwritableHomeIsNamedAndNothingIsWrittenBesideTheExecutable)
{
	// A root of its own, so that nothing else writes beside this executable.
	const std::string root = m_Temp / "binaries", exe = root + "/velmora";
	ASSERT_TRUE(fs::exists(VELMORA_EXECUTABLE)) << VELMORA_EXECUTABLE " is not built";
	fs::create_directories(root + "/data");
	fs::copy_file(VELMORA_EXECUTABLE, exe);
	fs::create_directory_symlink(fs::canonical(fs::path(VELMORA_EXECUTABLE).parent_path() / "data/mods"), root + "/data/mods");
	fs::create_directories(m_Temp / "tmp");
	test_WriteFile(m_Temp / "file", "");
	test_WriteFile(m_Temp / "commands.txt", "start {\"mapType\":\"scenario\",\"map\":\"twin_hills\"}\nturn 0 200\nend\n");
	const std::vector<std::string> environment = { "HOME=" + (m_Temp / "file/home"), "TMPDIR=" + (m_Temp / "tmp"),
		"SDL_VIDEODRIVER=dummy" };

	struct Case
	{
		const char* name;
		std::vector<std::string> options;
		bool endsItself;
	};
	const Case cases[] = {
		{ "the replay runner", { "-replay=" + (m_Temp / "commands.txt") }, true },
		{ "the game", { "-nosound", "-autostart=twin_hills" }, false },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const pid_t pid = StartExecutable(m_Temp, c.options, environment, "", exe);
		ASSERT_NE(0, pid);
		if (!c.endsItself)
		{
			// Until the game has played a while, then asked to quit.
			for (int i = 0; i < 600 && test_ReadFile(m_Temp / "run.txt").find("GAME STARTED") == std::string::npos; ++i)
				usleep(100000);
			sleep(2);
			kill(pid, SIGTERM);
		}
		int status;
		std::string output;
		WaitForExecutable(m_Temp, pid, status, output);
		EXPECT_TRUE(ExitedWith(status, 0)) << output;
		for (const char* folder : { "/file/home/.local/share/orvane/data/\" cannot be made: Not a directory",
				 "/file/home/.config/orvane/\" cannot be made: Not a directory",
				 "/file/home/.cache/orvane/\" cannot be made: Not a directory",
				 "/file/home/.local/state/orvane/logs/\" cannot be made: Not a directory" })
			EXPECT_NE(std::string::npos, output.find(folder)) << output;
		EXPECT_EQ(1u, Occurrences(output, "cannot keep its files")) << "said once: " << output;
		EXPECT_NE(std::string::npos, output.find("GAME STARTED")) << "it plays on: " << output;
		EXPECT_EQ(std::string::npos, output.find("Function call failed")) << output;
		EXPECT_EQ(std::string::npos, output.find("crashlog")) << output;

		std::vector<std::string> written;
		for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
			if (entry.path() != root + "/data" && entry.path() != root + "/data/mods" && entry.path() != exe)
				written.push_back(entry.path().string());
		EXPECT_TRUE(written.empty()) << "beside the executable: " << written.front();
		EXPECT_TRUE(fs::is_empty(m_Temp / "tmp")) << "the temporary folder is removed";
	}
}
