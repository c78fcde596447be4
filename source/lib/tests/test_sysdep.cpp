/*
 * Exercises the system layer against the real process: its executable path, environment,
 * clipboard, cursor and child processes. ScopedEnv changes variables such as LOGNAME and PATH for
 * one scope and puts them back, so later tests see the old environment. The URL tests replace the
 * opener through PATH and watch what the started process does, since sys_open_url returns without
 * waiting for it.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>

#include <gtest/gtest.h>

#include "lib/path.h"
#include "lib/sysdep/gfx.h"
#include "lib/sysdep/sysdep.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TestFiles.h"

namespace {

// Sets an environment variable for the lifetime of the object.
class ScopedEnv
{
public:
	ScopedEnv(const char* name, const char* value)
		: m_name(name)
	{
		// The old text is copied into m_old before setenv, which may invalidate the pointer from
		// getenv.
		const char* old = getenv(name);
		m_hadValue = old != nullptr;
		if (old)
			m_old = old;
		setenv(name, value, 1);
	}
	~ScopedEnv()
	{
		// A variable that was unset is removed again, because an empty value is not the same as no
		// value.
		if (m_hadValue)
			setenv(m_name, m_old.c_str(), 1);
		else
			unsetenv(m_name);
	}

private:
	// Only the pointer is kept, so the name must outlive the object; the callers pass literals.
	const char* m_name;
	bool m_hadValue;
	std::string m_old;
};

}	// namespace

TEST(Sysdep, ExecutablePathnameIsAbsoluteAndResolved)
{
	const Path& pathname = sys_ExecutablePathname();
	ASSERT_FALSE(pathname.empty());
	EXPECT_EQ(L'/', pathname.string()[0]);
	EXPECT_EQ(L"test_lib", pathname.Filename().string());
	// With a null buffer realpath allocates the result, which is freed below. Equal strings mean
	// that no symbolic link or ".." is left in the pathname.
	char* resolved = realpath(OsString(pathname).c_str(), nullptr);
	ASSERT_TRUE(resolved);
	EXPECT_EQ(std::string(resolved), OsString(pathname));
	free(resolved);
}

TEST(Sysdep, RandomBytes)
{
	EXPECT_EQ(INFO::OK, sys_generate_random_bytes(nullptr, 0));
	unsigned char a[64] = {};
	unsigned char b[64] = {};
	EXPECT_EQ(INFO::OK, sys_generate_random_bytes(a, sizeof(a)));
	EXPECT_EQ(INFO::OK, sys_generate_random_bytes(b, sizeof(b)));
	// Both arrays start as zeros, so a call that wrote nothing would be noticed here. Two random
	// blocks of 64 bytes practically never match.
	EXPECT_NE(0, memcmp(a, b, sizeof(a)));
}

TEST(Sysdep, UserName)
{
	{
		ScopedEnv logname("LOGNAME", "somebody");
		EXPECT_EQ(L"somebody", sys_get_user_name());
	}
	{
		// An empty LOGNAME falls back to the login name (which may not exist
		// without a controlling terminal).
		ScopedEnv logname("LOGNAME", "");
		char buf[256];
		const std::wstring expected = getlogin_r(buf, sizeof(buf)) == 0 ? std::wstring(buf, buf + strlen(buf)) : L"";
		EXPECT_EQ(expected, sys_get_user_name());
	}
}

TEST(Sysdep, WideFromArgvDecodesUtf8)
{
	test_ClearDisplayedErrors();
	EXPECT_EQ(L"-mod=\u00E9", sys_WideFromArgv("-mod=\xC3\xA9"));
	EXPECT_TRUE(test_DisplayedErrors().empty());
	// The byte 0xFF can't occur in UTF-8; it becomes the replacement character and gives one
	// report.
	EXPECT_EQ(L"\uFFFD", sys_WideFromArgv("\xFF"));
	EXPECT_EQ(1u, test_DisplayedErrors().size());
	test_ClearDisplayedErrors();
}

TEST(Sysdep, Vswprintf)
{
	wchar_t buf[4] = L"abc";
	// sys_vswprintf takes a va_list, which only a variadic function can make, hence the wrapper.
	const auto format = [&](const wchar_t* fmt, ...) {
		va_list args;
		va_start(args, fmt);
		const int ret = sys_vswprintf(buf, 4, fmt, args);
		va_end(args);
		return ret;
	};
	EXPECT_EQ(2, format(L"%d", 12));
	EXPECT_EQ(L"12", std::wstring(buf));
	EXPECT_LT(format(L"%ls", L"too long"), 0);
	EXPECT_EQ(L'\0', buf[3]) << "the buffer stays terminated";
}

TEST(Sysdep, ClipboardStubsAndPageSize)
{
	EXPECT_EQ((size_t)sysconf(_SC_PAGESIZE), sys_max_sector_size());
	// Without a window the clipboard is this process's own.
	EXPECT_EQ(INFO::OK, sys_clipboard_set(L"x \u00e9"));
	// The caller owns the returned copy and gives it back through sys_clipboard_free, which also
	// accepts null.
	wchar_t* copy = sys_clipboard_get();
	ASSERT_NE(nullptr, copy);
	EXPECT_EQ(std::wstring(L"x \u00e9"), copy);
	EXPECT_EQ(INFO::OK, sys_clipboard_free(copy));
	EXPECT_EQ(INFO::OK, sys_clipboard_free(nullptr));
	std::wstring proxy = L"unchanged";
	EXPECT_EQ(INFO::SKIPPED, sys_get_proxy_config(L"http://example.invalid/", proxy));
	EXPECT_EQ(L"unchanged", proxy);
	int a = 7, b = 7, c = 7, d = 7;
	EXPECT_EQ(ERR::NOT_SUPPORTED, gfx::GetVideoMode(&a, &b, &c, &d));
	EXPECT_EQ(ERR::NOT_SUPPORTED, gfx::GetMonitorSize(&a, &b, &c, &d));
	// Four untouched sevens make 28, and 28 - 21 is 7: the failed calls must leave their outputs
	// alone.
	EXPECT_EQ(7, a + b + c + d - 21);
}

TEST(Sysdep, CursorTokenHidesAndFreeShowsTheSystemCursor)
{
	// The shared GL test window may already have started SDL's video: quitting
	// it here would destroy that window's context under the later GL tests.
	const bool videoWasRunning = SDL_WasInit(SDL_INIT_VIDEO) != 0;
	// The dummy driver needs no display. SDL reads the variable when video starts, so it has to be
	// set before SDL_Init.
	ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
	if(!videoWasRunning)
	{
		ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO));
	}

	// A non-null start value shows that the call itself stores the null.
	void* cursor = (void*)1234;
	EXPECT_EQ(INFO::OK, sys_cursor_create(2, 2, nullptr, 0, 0, &cursor));
	EXPECT_EQ(nullptr, cursor);

	EXPECT_EQ(INFO::OK, sys_cursor_create_empty(&cursor));
	ASSERT_NE(nullptr, cursor);
	EXPECT_EQ(INFO::OK, sys_cursor_set(cursor));
	EXPECT_EQ(SDL_DISABLE, SDL_ShowCursor(SDL_QUERY));
	// Freeing the token that is currently set must make the cursor visible again, or it would stay
	// hidden with nothing left to show it.
	EXPECT_EQ(INFO::OK, sys_cursor_free(cursor));
	EXPECT_EQ(SDL_ENABLE, SDL_ShowCursor(SDL_QUERY));
	EXPECT_EQ(INFO::OK, sys_cursor_set(nullptr));
	EXPECT_EQ(SDL_ENABLE, SDL_ShowCursor(SDL_QUERY));
	EXPECT_EQ(INFO::OK, sys_cursor_reset());

	if(!videoWasRunning)
		SDL_Quit();
}

using SysdepOpenUrl = TempDirTest;

TEST_F(SysdepOpenUrl, UrlReachesTheOpenerAsOneArgumentWithoutAShell)
{
	// A stand-in opener on PATH records its arguments, one per line.
	const std::string record = m_Temp / "args.txt";
	const std::string opener = m_Temp / "xdg-open";
	{
		std::ofstream script(opener);
		// The script writes to a temporary name and renames it, so the polling loop below can't
		// find a half-written record. The first line recorded is the number of arguments.
		script << "#!/bin/sh\n"
			   << "printf '%s\\n' \"$#\" \"$@\" > '" << record << ".tmp'\n"
			   << "mv '" << record << ".tmp' '" << record << "'\n";
	}
	ASSERT_EQ(0, chmod(opener.c_str(), 0755));
	ScopedEnv path("PATH", (m_Temp.Get() + ":/usr/bin:/bin").c_str());

	// A shell would split this at the space and the &, and would run the touch command, creating
	// the file checked at the end.
	const std::string url = "http://127.0.0.1/a b?x=1&y=$(touch " + (m_Temp / "pwned") + ");'q'|`id`";
	EXPECT_EQ(INFO::OK, sys_open_url(url));

	// The opener runs on its own; wait a bounded time for its record.
	for (int i = 0; i < 500 && access(record.c_str(), F_OK) != 0; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	EXPECT_EQ("1\n" + url + "\n", test_ReadFile(record));
	EXPECT_NE(0, access((m_Temp / "pwned").c_str(), F_OK)) << "the URL must never reach a shell";
}

TEST_F(SysdepOpenUrl, MissingOpenerEndsOnlyTheChild)
{
	// PATH will name a directory without an opener. EXPECT_EXIT runs its block in a child process,
	// so the changed PATH and the subreaper setting don't reach other tests. Exit code 1 means
	// sys_open_url failed, 2 that the opener didn't end with 127; 0 needs both a successful call
	// and that ending.
	const std::string emptyPath = m_Temp.Get();
	EXPECT_EXIT(
		{
			// The opener is orphaned on purpose; adopt it to see how it ended.
			prctl(PR_SET_CHILD_SUBREAPER, 1);
			setenv("PATH", emptyPath.c_str(), 1);
			if (sys_open_url("http://127.0.0.1/") != INFO::OK)
				_exit(1);
			int status;
			const pid_t opener = wait(&status);
			_exit(opener > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 127 ? 0 : 2);
		},
		testing::ExitedWithCode(0), "Failed to run 'open' command");
}
