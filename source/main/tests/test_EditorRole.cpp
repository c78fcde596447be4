#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kt/GameSetup/CmdLineArgs.h"
#include "kt/GameSetup/Drevos.h"
#include "lib/tests/support/TempDir.h"
#include "main/tests/support/RunExecutable.h"
#include "tools/drevos/GameInterface/tests/support/SemaphoreNames.h"

namespace fs = std::filesystem;

namespace {

bool Mapped(const std::string& name)
{
	std::ifstream maps("/proc/self/maps");
	std::stringstream text;
	text << maps.rdbuf();
	return text.str().find(name) != std::string::npos;
}

// Runs exe -editor with the script and HOME in temp; the exit status and
// everything printed come back.
int RunEditor(const std::string& exe, const TempDir& temp, const std::string& script, std::string& output)
{
	const std::string scriptPath = temp / "script.txt";
	std::ofstream(scriptPath) << script;
	const std::string log = temp / "editor.txt";
	const std::string home = "HOME=" + temp.Get();
	const std::string scriptVar = "DREVOS_SCRIPT=" + scriptPath;
	char* const argv[] = { const_cast<char*>(exe.c_str()), const_cast<char*>("-editor"), nullptr };
	std::vector<std::string> env = { home, scriptVar, "LC_ALL=C.UTF-8" };
	const std::vector<std::string> sanitizer = SanitizerEnvironment();
	env.insert(env.end(), sanitizer.begin(), sanitizer.end());
	std::vector<char*> envp;
	for (std::string& e : env)
		envp.push_back(const_cast<char*>(e.c_str()));
	envp.push_back(nullptr);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	posix_spawn_file_actions_adddup2(&actions, 1, 2);
	posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	pid_t pid;
	EXPECT_EQ(0, posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()));
	posix_spawn_file_actions_destroy(&actions);
	int status = -1;
	EXPECT_EQ(pid, waitpid(pid, &status, 0));
	std::ifstream in(log);
	output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char* const conversation = R"(# the first conversation of an editor run
ping
message Foo
query FooQuery
error Unrecognised message
do TestAdd 5
do TestAdd 2
value 7
undo
value 5
redo
merge
no-error
value 7
undo
value 0
redo
value 7
do Missing 1
error Unrecognised command
exit
)";

}	// namespace

TEST(EditorRole, WithoutTheOptionNothingIsLoaded)
{
	const char* argv[] = { "velmora", "-mod=public" };
	EXPECT_FALSE(DREVOS_RunIfOnCmdLine(CmdLineArgs(2, argv), false));
	EXPECT_FALSE(Mapped("libDrevosUI"));
}

TEST(EditorRole, TheScriptDrivesTheEngineAndTheProcessEndsCleanly)
{
	TempDir temp;
	const std::set<std::string> before = test_DrevosSemaphoreNames();
	std::string output;
	EXPECT_EQ(0, RunEditor(VELMORA_EXECUTABLE, temp, conversation, output)) << output;
	EXPECT_NE(std::string::npos, output.find("DrevosUI: the script passed")) << output;
	EXPECT_NE(std::string::npos, output.find("Unrecognised message (Foo)")) << output;
	EXPECT_EQ(before, test_DrevosSemaphoreNames()) << "no semaphore name is left behind";

	// A failed expectation makes the process fail, named by its line.
	EXPECT_EQ(1, RunEditor(VELMORA_EXECUTABLE, temp, "value 3\nexit\n", output)) << output;
	EXPECT_NE(std::string::npos, output.find("script.txt:1: the test value is 0, not 3")) << output;
}

TEST(EditorRole, WithoutTheLibraryTheErrorIsShownAndTheProcessFails)
{
	TempDir temp;
	const std::string lonely = temp / "velmora";
	fs::copy_file(VELMORA_EXECUTABLE, lonely);
	std::string output;
	EXPECT_NE(0, RunEditor(lonely, temp, "exit\n", output)) << output;
	EXPECT_NE(std::string::npos, output.find("The Drevos UI was not successfully loaded and therefore cannot be started as requested.")) << output;
}
