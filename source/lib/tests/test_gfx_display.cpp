// The X connection the game holds over its window system's start-up, against
// an X server of the test's own that resets when its last client leaves.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/sysdep/gfx.h"
#include "lib/tests/support/GLWindow.h"

// After the test headers: Xlib's macros (None, Status) would clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

extern char** environ;

namespace {

// Xvfb on a display of its own choice, without -noreset; stopped with the
// object.
class ResettingXServer
{
public:
	ResettingXServer()
	{
		int fds[2];
		if (pipe(fds) != 0)
			return;
		const std::string fd = std::to_string(fds[1]);
		const char* argv[] = { "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "64x64x24", "-nolisten", "tcp", nullptr };
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
		posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
		posix_spawn_file_actions_addclose(&actions, fds[0]);
		if (posix_spawnp(&m_Pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
			m_Pid = 0;
		posix_spawn_file_actions_destroy(&actions);
		close(fds[1]);
		// The number comes in one write and its line end in another, and the
		// server ends itself when it cannot write the second: read the line.
		std::string number;
		char c;
		while (m_Pid && number.size() < 16 && read(fds[0], &c, 1) == 1 && c != '\n')
			number += c;
		if (!number.empty())
			m_Display = ":" + number;
		close(fds[0]);
	}

	~ResettingXServer()
	{
		if (m_Pid)
		{
			kill(m_Pid, SIGTERM);
			waitpid(m_Pid, nullptr, 0);
		}
	}

	const std::string& Display() const { return m_Display; }

private:
	pid_t m_Pid = 0;
	std::string m_Display;
};

// A client that leaves a mark on the server and goes: the mark lasts as long
// as the server does not reset.
void LeaveMark(const std::string& display)
{
	::Display* d = XOpenDisplay(display.c_str());
	ASSERT_TRUE(d);
	const Atom mark = XInternAtom(d, "VELMORA_TEST_MARK", False);
	const unsigned char value = 1;
	XChangeProperty(d, DefaultRootWindow(d), mark, XA_INTEGER, 8, PropModeReplace, &value, 1);
	XCloseDisplay(d);
}

bool MarkIsThere(const std::string& display)
{
	// A connection met by a reset in progress is tried again.
	::Display* d = nullptr;
	for (int attempt = 0; attempt < 20 && !d; ++attempt, std::this_thread::sleep_for(std::chrono::milliseconds(50)))
		d = XOpenDisplay(display.c_str());
	if (!d)
		return false;
	// Only if the atom still exists: a reset forgets atoms as well.
	const Atom mark = XInternAtom(d, "VELMORA_TEST_MARK", True);
	bool there = false;
	if (mark != None)
	{
		Atom type;
		int format;
		unsigned long items, after;
		unsigned char* data = nullptr;
		there = XGetWindowProperty(d, DefaultRootWindow(d), mark, 0, 1, False, XA_INTEGER, &type, &format, &items, &after, &data) == Success &&
			items == 1;
		if (data)
			XFree(data);
	}
	XCloseDisplay(d);
	return there;
}

}

TEST(GfxDisplay, AHeldDisplayKeepsAResettingServerFromResetting)
{
	ResettingXServer server;
	if (server.Display().empty())
	{
		if (test_WindowsExpected())
			FAIL() << "no X server could be started";
		GTEST_SKIP() << "no Xvfb";
	}
	const char* previous = getenv("DISPLAY");
	const std::string saved = previous ? previous : "";
	setenv("DISPLAY", server.Display().c_str(), 1);

	// Without a held connection the server resets once the marking client
	// leaves: the window system's second connection would meet that reset.
	LeaveMark(server.Display());
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	EXPECT_FALSE(MarkIsThere(server.Display())) << "the server resets when its last client leaves";

	ASSERT_TRUE(gfx::HoldDisplay());
	EXPECT_TRUE(gfx::HoldDisplay()) << "held already";
	LeaveMark(server.Display());
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	EXPECT_TRUE(MarkIsThere(server.Display())) << "no reset while the display is held";
	gfx::ReleaseDisplay();

	if (previous)
		setenv("DISPLAY", saved.c_str(), 1);
	else
		unsetenv("DISPLAY");

	// A display without a server cannot be held.
	setenv("DISPLAY", ":59999", 1);
	EXPECT_FALSE(gfx::HoldDisplay());
	if (previous)
		setenv("DISPLAY", saved.c_str(), 1);
	else
		unsetenv("DISPLAY");
}
