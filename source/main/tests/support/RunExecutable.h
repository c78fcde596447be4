#ifndef INCLUDED_RUNEXECUTABLE
#define INCLUDED_RUNEXECUTABLE

#include <cstdlib>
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

// The sanitizer settings of the test run, for a child of a sanitized build:
// without them the child reports the engine's and libxml2's own caches as
// leaks and fails where the run asked for no leak check.
inline std::vector<std::string> SanitizerEnvironment()
{
	std::vector<std::string> env;
	for (const char* name : { "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS" })
		if (const char* value = getenv(name))
			env.push_back(std::string(name) + "=" + value);
	return env;
}

// Starts this build's executable (or the copy of it given) with HOME set to
// the test folder and the extra environment given, in the working folder
// given (the test folder when empty), without a terminal, its output going to
// "run.txt" of the test folder; 0 when it is not built.
inline pid_t StartExecutable(const TempDir& temp, const std::vector<std::string>& options,
	const std::vector<std::string>& environment = {}, const std::string& workingFolder = "",
	const std::string& exe = VELMORA_EXECUTABLE)
{
	if (!std::filesystem::exists(exe))
		return 0;

	const std::string log = temp / "run.txt";
	std::vector<char*> argv = { const_cast<char*>(exe.c_str()) };
	for (const std::string& option : options)
		argv.push_back(const_cast<char*>(option.c_str()));
	argv.push_back(nullptr);
	// The environment given comes first: a variable given there (HOME too)
	// wins over the default of the same name.
	std::vector<std::string> env = environment;
	env.insert(env.end(), { "HOME=" + temp.Get(), "LC_ALL=C.UTF-8", "ALSOFT_DRIVERS=null" });
	const std::vector<std::string> sanitizer = SanitizerEnvironment();
	env.insert(env.end(), sanitizer.begin(), sanitizer.end());
	std::vector<char*> envp;
	for (std::string& e : env)
		envp.push_back(const_cast<char*>(e.c_str()));
	envp.push_back(nullptr);
	const std::string cwd = workingFolder.empty() ? temp.Get() : workingFolder;
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
	posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	posix_spawn_file_actions_adddup2(&actions, 1, 2);
	posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	pid_t pid = 0;
	EXPECT_EQ(0, posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()));
	posix_spawn_file_actions_destroy(&actions);
	return pid;
}

// Waits for the run and gives its wait status and everything it printed.
inline void WaitForExecutable(const TempDir& temp, pid_t pid, int& status, std::string& output)
{
	status = 0;
	EXPECT_EQ(pid, waitpid(pid, &status, 0));
	std::ifstream in(temp / "run.txt");
	output.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the executable as StartExecutable does and waits for it; false when it
// is not built.
inline bool RunExecutable(const TempDir& temp, const std::vector<std::string>& options, int& status, std::string& output,
	const std::string& workingFolder = "")
{
	const pid_t pid = StartExecutable(temp, options, {}, workingFolder);
	if (!pid)
		return false;
	WaitForExecutable(temp, pid, status, output);
	return true;
}

inline bool ExitedWith(int status, int code)
{
	return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

#endif
