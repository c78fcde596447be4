#ifndef INCLUDED_GUESTPROCESS
#define INCLUDED_GUESTPROCESS

// Two-process network tests: the host stays in the test program, the guest
// is a second run of it limited to one (disabled) test, which finds what it
// needs in environment variables the host sets for it.

#include <chrono>
#include <functional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

// Starts this test program running only the named test (also when it is
// disabled), with the variables set for it alone; 0 when it could not start.
inline pid_t test_SpawnGuest(const std::string& test, const std::vector<std::pair<std::string, std::string>>& variables)
{
	for (const auto& v : variables)
		setenv(v.first.c_str(), v.second.c_str(), 1);
	char self[4096] = {};
	pid_t child = 0;
	if (readlink("/proc/self/exe", self, sizeof(self) - 1) > 0)
	{
		std::string filter = "--gtest_filter=" + test;
		char* argv[] = { self, (char*)"--gtest_also_run_disabled_tests", &filter[0], nullptr };
		if (posix_spawn(&child, self, nullptr, nullptr, argv, environ) != 0)
			child = 0;
	}
	for (const auto& v : variables)
		unsetenv(v.first.c_str());
	return child;
}

// Serves the guest (serve runs every millisecond) until it ends, killing it
// after timeoutSeconds; true when it ended with status 0.
inline bool test_ServeGuestUntilItEnds(pid_t child, const std::function<void()>& serve, int timeoutSeconds = 60)
{
	int status = 0;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
	while (waitpid(child, &status, WNOHANG) == 0)
	{
		if (std::chrono::steady_clock::now() > deadline)
		{
			kill(child, SIGKILL);
			waitpid(child, &status, 0);
			return false;
		}
		serve();
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#endif
