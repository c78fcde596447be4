#ifndef INCLUDED_RUNEXECUTABLE
#define INCLUDED_RUNEXECUTABLE

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "lib/tests/support/TempDir.h"

// Runs this build's executable with HOME set to the test folder, in the
// working folder given (the test folder when empty), without a display or a
// terminal; false when it is not built. The wait status and everything it
// printed come back.
inline bool RunExecutable(const TempDir& temp, const std::vector<std::string>& options, int& status, std::string& output,
	const std::string& workingFolder = "")
{
	const std::string exe = VELMORA_EXECUTABLE;
	if (!std::filesystem::exists(exe))
		return false;

	const std::string log = temp / "run.txt";
	const std::string home = "HOME=" + temp.Get();
	std::vector<char*> argv = { const_cast<char*>(exe.c_str()) };
	for (const std::string& option : options)
		argv.push_back(const_cast<char*>(option.c_str()));
	argv.push_back(nullptr);
	char* const envp[] = { const_cast<char*>(home.c_str()), const_cast<char*>("LC_ALL=C.UTF-8"),
		const_cast<char*>("ALSOFT_DRIVERS=null"), nullptr };
	const std::string cwd = workingFolder.empty() ? temp.Get() : workingFolder;
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
	posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	posix_spawn_file_actions_adddup2(&actions, 1, 2);
	posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	pid_t pid;
	EXPECT_EQ(0, posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp));
	posix_spawn_file_actions_destroy(&actions);
	status = 0;
	EXPECT_EQ(pid, waitpid(pid, &status, 0));

	std::ifstream in(log);
	output.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	return true;
}

inline bool ExitedWith(int status, int code)
{
	return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

#endif
