#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kt/GameSetup/CmdLineArgs.h"
#include "kt/GameSetup/Drevos.h"
#include "lib/tests/support/TempDir.h"
#include "main/tests/support/RunExecutable.h"
#include "tools/drevos/GameInterface/tests/support/SemaphoreFiles.h"

namespace fs = std::filesystem;

namespace {

bool Mapped(const std::string& name)
{
	std::ifstream maps("/proc/self/maps");
	std::stringstream text;
	text << maps.rdbuf();
	return text.str().find(name) != std::string::npos;
}

// The message passer's named semaphore that a process has open: its file
// under /dev/shm and that file's inode, so that a semaphore of the same name
// made later by another process is not taken for it. The process maps the
// file under the temporary name it was made with, so the name is found by
// the inode. Empty when there is none.
struct SSemaphoreFile
{
	std::string path;
	ino_t inode = 0;
};

SSemaphoreFile OpenSemaphore(pid_t pid)
{
	for (const ino_t inode : test_MappedSemaphoreInodes(std::to_string(pid)))
	{
		for (const fs::directory_entry& entry : fs::directory_iterator("/dev/shm"))
		{
			struct stat info;
			if (entry.path().filename().string().rfind("sem.qnm-drevos-msgpass-", 0) == 0 &&
				stat(entry.path().c_str(), &info) == 0 && info.st_ino == inode)
				return SSemaphoreFile{ entry.path().string(), inode };
		}
	}
	return SSemaphoreFile();
}

// Starts exe -editor with the script path and HOME in temp; its output goes
// to "editor.txt" there.
pid_t StartEditor(const std::string& exe, const TempDir& temp, const std::string& scriptPath)
{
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
	pid_t pid = 0;
	EXPECT_EQ(0, posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()));
	posix_spawn_file_actions_destroy(&actions);
	return pid;
}

// Waits for the editor; its exit status (-1 when it did not exit) and
// everything it printed come back.
int WaitForEditor(pid_t pid, const TempDir& temp, std::string& output)
{
	int status = -1;
	EXPECT_EQ(pid, waitpid(pid, &status, 0));
	std::ifstream in(temp / "editor.txt");
	output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs exe -editor with the script and HOME in temp.
int RunEditor(const std::string& exe, const TempDir& temp, const std::string& script, std::string& output)
{
	const std::string scriptPath = temp / "script.txt";
	std::ofstream(scriptPath) << script;
	return WaitForEditor(StartEditor(exe, temp, scriptPath), temp, output);
}

// Opens the writing end of the editor's script pipe once the editor reads
// it; -1 when the editor ended first or did not get there in two minutes.
int OpenScriptPipe(const std::string& path, pid_t editor)
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
	while (std::chrono::steady_clock::now() < deadline)
	{
		// Without a reader, a non-blocking open fails at once (ENXIO).
		const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
		if (fd >= 0)
		{
			fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
			return fd;
		}
		int status;
		if (waitpid(editor, &status, WNOHANG) != 0)
			return -1;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return -1;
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
	// The script comes through a pipe, so that the editor waits for its first
	// line while the test looks at the semaphore it made: other tests running
	// at the same time make and remove semaphores of the same kind, so only
	// this editor's own one is checked.
	TempDir temp;
	const std::string pipe = temp / "script.pipe";
	ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
	const pid_t editor = StartEditor(VELMORA_EXECUTABLE, temp, pipe);
	ASSERT_GT(editor, 0);
	const int fd = OpenScriptPipe(pipe, editor);
	std::string output;
	if (fd < 0)
	{
		kill(editor, SIGKILL);
		WaitForEditor(editor, temp, output);
		FAIL() << "the editor never read its script\n" << output;
	}
	// The passer exists before the UI reads its script; it lives until exit.
	const SSemaphoreFile semaphore = OpenSemaphore(editor);
	// A reader that died would otherwise end this process with SIGPIPE.
	void (*oldPipe)(int) = signal(SIGPIPE, SIG_IGN);
	const size_t length = strlen(conversation);
	EXPECT_EQ((ssize_t)length, write(fd, conversation, length));
	close(fd);
	signal(SIGPIPE, oldPipe);

	EXPECT_EQ(0, WaitForEditor(editor, temp, output)) << output;
	EXPECT_NE(std::string::npos, output.find("DrevosUI: the script passed")) << output;
	EXPECT_NE(std::string::npos, output.find("Unrecognised message (Foo)")) << output;
	ASSERT_FALSE(semaphore.path.empty()) << "the editor has no named semaphore for its messages\n" << output;
	struct stat after;
	EXPECT_FALSE(stat(semaphore.path.c_str(), &after) == 0 && after.st_ino == semaphore.inode)
		<< semaphore.path << " is left behind";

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
