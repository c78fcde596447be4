#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/app_hooks.h"
#include "lib/debug.h"
#include "lib/path.h"
#include "lib/sysdep/sysdep.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TestFiles.h"
#include "lib/utf8.h"

namespace {

// The log folder and log bundle seen by the crash log while a test runs; outside
// the tests of this file they behave like the defaults.
Path s_logDir;
std::wstring s_bundleText;

const Path& TestLogDir()
{
	return s_logDir;
}

void TestBundleLogs(FILE* f)
{
	fwprintf(f, L"%ls", s_bundleText.c_str());
}

bool FileExists(const std::string& pathname)
{
	return access(pathname.c_str(), F_OK) == 0;
}

class DebugReport : public TempDirTest
{
protected:
	void SetUp() override
	{
		static bool installed = false;
		if (!installed)
		{
			AppHooks hooks = {};
			hooks.get_log_dir = TestLogDir;
			hooks.bundle_logs = TestBundleLogs;
			app_hooks_update(&hooks);
			installed = true;
		}
		s_logDir = Path(m_Temp.Get());
		s_bundleText = L"[bundled logs]\n";
		test_ClearDisplayedErrors();
	}

	void TearDown() override
	{
		s_logDir = sys_ExecutablePathname().Parent();
		s_bundleText.clear();
		test_ClearDisplayedErrors();
	}

	std::string CrashlogPath() const { return m_Temp / "crashlog.txt"; }
};

// One check site; its suppress word lives as long as the process.
int s_failLine;
void FailWithInvalidParameter()
{
	s_failLine = __LINE__ + 1;
	WARN_IF_FAILED(ERR::INVALID_PARAMETER);
}

int s_assertLine;
void FailAssertion()
{
	const int answer = 41;
	s_assertLine = __LINE__ + 1;
	ENSURE(answer == 42);
}

// A second failed-status site, so that suppressing it leaves the one above
// reporting for the other tests.
int s_suppressedFailLine;
void FailWithInvalidParameterUntilSuppressed()
{
	s_suppressedFailLine = __LINE__ + 1;
	WARN_IF_FAILED(ERR::INVALID_PARAMETER);
}

// What an application display hook answers when it leaves the error to the
// console prompt (as the engine's own hook does).
ErrorReactionInternal UnhandledDisplay(const wchar_t* /*text*/, size_t /*flags*/)
{
	return REACTION_UNHANDLED;
}

}	// namespace

TEST_F(DebugReport, CrashlogHoldsTheMessageThenTheSeparatorThenTheBundle)
{
	errno = EINVAL;
	FailWithInvalidParameter();
	EXPECT_EQ(EINVAL, errno) << "the report must leave errno as it found it";

	const std::string message =
		"Function call failed: return value was -100026 (Invalid parameter)\r\n"
		"Location: test_debug.cpp:" + std::to_string(s_failLine) + " (FailWithInvalidParameter)\r\n"
		"\r\n"
		"Call stack:\r\n"
		"\r\n"
		"(error while dumping stack: Function not supported)\r\n"
		"errno = 22 (Invalid alignment)\r\n"
		"OS error = ?\r\n";
	const std::string expected =
		"\xEF\xBB\xBF" + message + "\n"
		"\n\n====================================\n\n"
		"[bundled logs]\n";
	EXPECT_EQ(expected, test_ReadFile(CrashlogPath()));

	// The display shows the same message, with Suppress offered and the break
	// left to the caller.
	ASSERT_EQ(1u, test_DisplayedErrors().size());
	EXPECT_EQ(wstring_from_utf8(message), test_DisplayedErrors()[0]);
	EXPECT_EQ(size_t(DISPLAY_MANUAL_BREAK | DISPLAY_ALLOW_SUPPRESS), test_DisplayedFlags()[0]);
}

TEST_F(DebugReport, SuppressedSiteShowsNothingAgain)
{
	const struct
	{
		const char* name;
		void (*fail)();
		const wchar_t* message;
		const int* line;
		const wchar_t* func;
	} sites[] = {
		{ "failed status", FailWithInvalidParameterUntilSuppressed, L"Function call failed: return value was -100026 (Invalid parameter)",
			&s_suppressedFailLine, L"FailWithInvalidParameterUntilSuppressed" },
		{ "failed assertion", FailAssertion, L"Assertion failed: \"answer == 42\"", &s_assertLine, L"FailAssertion" },
	};
	for (const auto& site : sites)
	{
		test_ClearDisplayedErrors();
		{
			TestDisplayReaction suppress(REACTION_SUPPRESS);
			site.fail();
		}
		ASSERT_EQ(1u, test_DisplayedErrors().size()) << site.name;
		EXPECT_EQ(0u, test_DisplayedErrors()[0].find(std::wstring(site.message) + L"\r\nLocation: test_debug.cpp:"
			+ std::to_wstring(*site.line) + L" (" + site.func + L")\r\n")) << site.name;
		ASSERT_EQ(0, unlink(CrashlogPath().c_str())) << site.name;

		test_ClearDisplayedErrors();
		site.fail();
		EXPECT_TRUE(test_DisplayedErrors().empty()) << site.name;
		EXPECT_FALSE(FileExists(CrashlogPath())) << site.name << ": a suppressed site writes no crash log";
	}
}

TEST_F(DebugReport, UnattendedRunShowsAndLogsTheErrorAndGoesOn)
{
	// The whole path of a failed check in CI or on a dedicated server: the
	// application's hook leaves the error to the console prompt, and standard
	// input is no terminal. The error must reach the crash log and standard
	// output, and the program must go on without a debugger or a trap.
	EXPECT_EXIT(
		{
			if (!freopen("/dev/null", "r", stdin))
				_exit(100);
			AppHooks hooks = {};
			hooks.display_error = UnhandledDisplay;
			app_hooks_update(&hooks);
			testing::internal::CaptureStdout();
			FailWithInvalidParameter();
			const std::string output = testing::internal::GetCapturedStdout();
			const std::string message = "Function call failed: return value was -100026 (Invalid parameter)\r\nLocation: test_debug.cpp:";
			if (output.find(message) == std::string::npos || output.find("(standard input is not a terminal: continuing)") == std::string::npos)
				_exit(101);
			if (test_ReadFile(CrashlogPath()).find("\xEF\xBB\xBF" + message) != 0)
				_exit(102);
			fprintf(stderr, "survived\n");
			_exit(0);
		},
		testing::ExitedWithCode(0), "survived");
}

TEST_F(DebugReport, SuppressIsOfferedOnlyWithASuppressWord)
{
	EXPECT_EQ(ER_CONTINUE, debug_DisplayError(L"no word", 0, nullptr, L"", L"f.cpp", 1, "f", nullptr));
	volatile intptr_t suppress = 0;
	EXPECT_EQ(ER_CONTINUE, debug_DisplayError(L"with word", 0, nullptr, L"", L"f.cpp", 1, "f", &suppress));
	ASSERT_EQ(2u, test_DisplayedFlags().size());
	EXPECT_EQ(0u, test_DisplayedFlags()[0]);
	EXPECT_EQ(size_t(DISPLAY_ALLOW_SUPPRESS), test_DisplayedFlags()[1]);

	// A word holding DEBUG_SUPPRESS shows nothing.
	suppress = DEBUG_SUPPRESS;
	test_ClearDisplayedErrors();
	EXPECT_EQ(ER_CONTINUE, debug_DisplayError(L"suppressed", 0, nullptr, L"", L"f.cpp", 1, "f", &suppress));
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

TEST_F(DebugReport, Reactions)
{
	volatile intptr_t suppress = 0;
	{
		TestDisplayReaction answer(REACTION_BREAK);
		// With a manual break the caller breaks; otherwise the display does
		// (which an unattended run turns into a note on stderr).
		EXPECT_EQ(ER_BREAK, debug_DisplayError(L"x", DISPLAY_MANUAL_BREAK, nullptr, L"", L"f.cpp", 1, "f", &suppress));
	}
	{
		TestDisplayReaction answer(REACTION_SUPPRESS);
		EXPECT_EQ(ER_CONTINUE, debug_DisplayError(L"x", 0, nullptr, L"", L"f.cpp", 1, "f", &suppress));
		EXPECT_EQ(DEBUG_SUPPRESS, suppress);
	}
}

TEST_F(DebugReport, ExitEndsTheProcessAndLaterReportsShowNothing)
{
	// Exit runs the normal exit processing, where further reports (from exit
	// handlers) must continue at once instead of asking again.
	EXPECT_EXIT(
		{
			atexit([] {
				debug_DisplayError(L"from an exit handler", 0, nullptr, L"", L"f.cpp", 1, "f", nullptr);
				fprintf(stderr, "displays after exit: %zu\n", test_DisplayedErrors().size() - 1);
			});
			test_SetDisplayReaction(REACTION_EXIT);
			debug_DisplayError(L"x", 0, nullptr, L"", L"f.cpp", 1, "f", nullptr);
			_exit(2);
		},
		testing::ExitedWithCode(1), "displays after exit: 0");
}

TEST_F(DebugReport, NoDebugInfoShowsTheTextAloneWithoutCrashlog)
{
	EXPECT_EQ(ER_CONTINUE, debug_DisplayError(L"plain text", DISPLAY_NO_DEBUG_INFO, nullptr, L"", L"f.cpp", 1, "f", nullptr));
	ASSERT_EQ(1u, test_DisplayedErrors().size());
	EXPECT_EQ(L"plain text", test_DisplayedErrors()[0]);
	EXPECT_FALSE(FileExists(CrashlogPath()));
}

TEST_F(DebugReport, MissingLocationIsShownAsUnknown)
{
	debug_DisplayError(L"x", 0, nullptr, L"", nullptr, -3, nullptr, nullptr);
	ASSERT_EQ(1u, test_DisplayedErrors().size());
	EXPECT_NE(std::wstring::npos, test_DisplayedErrors()[0].find(L"\r\nLocation: unknown:0 (?)\r\n"));
}

TEST_F(DebugReport, UnwritableLogFolderIsReportedOnceThenAnotherFolderIsTried)
{
	// Tests run as root: a folder below a regular file cannot be created.
	std::ofstream(m_Temp / "file") << "x";
	s_logDir = Path(m_Temp / "file") / Path(L"logs");

	DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
	ASSERT_EQ(2u, test_DisplayedErrors().size());
	EXPECT_EQ(0u, test_DisplayedErrors()[0].find(L"Unable to open crashlog.txt for writing (please ensure the log directory is writable)\r\nLocation: debug.cpp:"));
	EXPECT_NE(std::wstring::npos, test_DisplayedErrors()[0].find(L"(debug_WriteCrashlog)"));
	EXPECT_EQ(0u, test_DisplayedErrors()[1].find(L"Function call failed: return value was -100010 (Logic error in code)"));

	test_ClearDisplayedErrors();
	EXPECT_EQ(ERR::REENTERED, debug_WriteCrashlog(L"again"));
	DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
	EXPECT_EQ(1u, test_DisplayedErrors().size()) << "the failure is shown only once per folder";

	s_logDir = Path(m_Temp.Get());
	EXPECT_EQ(INFO::OK, debug_WriteCrashlog(L"new folder"));
	EXPECT_EQ("\xEF\xBB\xBFnew folder\n\n\n====================================\n\n[bundled logs]\n", test_ReadFile(CrashlogPath()));
}

// Before a program has a log folder there is none: no crash log lands in the
// working folder, and the folder set later is used as ever.
TEST_F(DebugReport, WithoutALogFolderNoCrashlogIsWritten)
{
	s_logDir = Path();
	const std::string cwd = m_Temp / "cwd";
	ASSERT_EQ(0, mkdir(cwd.c_str(), 0700));
	char previous[4096];
	ASSERT_TRUE(getcwd(previous, sizeof(previous)));
	ASSERT_EQ(0, chdir(cwd.c_str()));
	DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
	EXPECT_EQ(INFO::SKIPPED, debug_WriteCrashlog(L"no folder"));
	EXPECT_EQ(0, chdir(previous));
	EXPECT_FALSE(FileExists(cwd + "/crashlog.txt"));
	ASSERT_EQ(1u, test_DisplayedErrors().size()) << "the error alone is shown";

	s_logDir = Path(m_Temp.Get());
	EXPECT_EQ(INFO::OK, debug_WriteCrashlog(L"a folder"));
	EXPECT_TRUE(FileExists(CrashlogPath()));
}

TEST_F(DebugReport, CrashlogIsUtf8WhateverTheLocale)
{
	setlocale(LC_CTYPE, "C");
	const Status ret = debug_WriteCrashlog(L"caf\u00E9 \u4E2D");
	setlocale(LC_CTYPE, "C.UTF-8");
	EXPECT_EQ(INFO::OK, ret);
	EXPECT_EQ("\xEF\xBB\xBF" "caf\xC3\xA9 \xE4\xB8\xAD\n\n\n====================================\n\n[bundled logs]\n", test_ReadFile(CrashlogPath()));
}

TEST_F(DebugReport, OverlongMessageGivesTheFormattingErrorText)
{
	const std::wstring huge(200000, L'x');
	ErrorMessageMem mem = { nullptr };
	EXPECT_EQ(std::wstring(L"(error while formatting error message)"),
		debug_BuildErrorMessage(huge.c_str(), L"f.cpp", 1, "f", nullptr, L"", &mem));
	debug_FreeErrorMessage(&mem);
	EXPECT_EQ(nullptr, mem.pa_mem);
}

TEST_F(DebugReport, SkipErrors)
{
	debug_SkipErrors(ERR::INVALID_PARAMETER);
	FailWithInvalidParameter();
	EXPECT_TRUE(test_DisplayedErrors().empty()) << "the skipped code is not shown";
	DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
	EXPECT_EQ(1u, test_DisplayedErrors().size()) << "other codes are shown";

	// Skipping twice is a reentrance.
	debug_SkipErrors(ERR::INVALID_PARAMETER);
	EXPECT_EQ(2u, test_DisplayedErrors().size());
	EXPECT_NE(std::wstring::npos, test_DisplayedErrors()[1].find(L"-100013"));

	// Every report while active counts, skipped or not.
	EXPECT_EQ(3u, debug_StopSkippingErrors());

	FailWithInvalidParameter();
	EXPECT_EQ(3u, test_DisplayedErrors().size()) << "no skipping after the stop";
	EXPECT_EQ(0u, debug_StopSkippingErrors());
	EXPECT_EQ(4u, test_DisplayedErrors().size());
}

TEST(DebugFilter, Tags)
{
	debug_filter_clear();
	const struct
	{
		const wchar_t* text;
		bool allowed;
	} before[] = {
		{ L"TIMER|x took 3 ms", false },
		{ L"TIMER x took 3 ms", true },
		{ L"plain text", true },
		{ L"", true },
		{ L"|leading bar", true },
		{ L"a b|c", true },
	};
	for (const auto& c : before)
		EXPECT_EQ(c.allowed, debug_filter_allows(c.text)) << c.text;

	debug_filter_add(L"TIMER");
	EXPECT_TRUE(debug_filter_allows(L"TIMER|x took 3 ms"));
	EXPECT_FALSE(debug_filter_allows(L"TIMERS|x"));
	debug_filter_remove(L"TIMER");
	EXPECT_FALSE(debug_filter_allows(L"TIMER|x"));
	debug_filter_clear();
}

TEST(DebugFilter, AtMostTwentyTags)
{
	debug_filter_clear();
	test_ClearDisplayedErrors();
	for (int i = 0; i < 20; i++)
		debug_filter_add((L"T" + std::to_wstring(i)).c_str());
	debug_filter_add(L"T0");	// already present: nothing happens
	EXPECT_TRUE(test_DisplayedErrors().empty());

	debug_filter_add(L"T20");
	ASSERT_EQ(1u, test_DisplayedErrors().size());
	EXPECT_NE(std::wstring::npos, test_DisplayedErrors()[0].find(L"-100010 (Logic error in code)"));
	EXPECT_FALSE(debug_filter_allows(L"T20|x"));

	// Removing moves the last tag into the hole; all others stay.
	debug_filter_remove(L"T5");
	debug_filter_add(L"T20");
	for (int i = 0; i <= 20; i++)
		EXPECT_EQ(i != 5, debug_filter_allows((L"T" + std::to_wstring(i) + L"|x").c_str())) << i;

	debug_filter_clear();
	EXPECT_FALSE(debug_filter_allows(L"T0|x"));
	test_ClearDisplayedErrors();
}

TEST(DebugPrintf, FilteredTextsAreNotPrinted)
{
	debug_filter_clear();
	testing::internal::CaptureStdout();
	debug_printf(L"TIMER|hidden %d\n", 1);
	debug_printf(L"shown %d %ls %hs\n", 2, L"\u00E9", "x");
	debug_filter_add(L"TIMER");
	debug_printf(L"TIMER|now shown\n");
	debug_filter_clear();
	EXPECT_EQ("shown 2 \xC3\xA9 x\nTIMER|now shown\n", testing::internal::GetCapturedStdout());
}

// Names and texts from data files reach the debug output: a long message is
// printed whole, not a failed check.
TEST(DebugPrintf, LongMessagesArePrintedWhole)
{
	debug_filter_clear();
	test_ClearDisplayedErrors();
	const std::wstring name(10000, L'n');
	testing::internal::CaptureStdout();
	debug_printf(L"skipping \"%ls\"\n", name.c_str());
	EXPECT_EQ("skipping \"" + std::string(10000, 'n') + "\"\n", testing::internal::GetCapturedStdout());
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

//-----------------------------------------------------------------------------
// The console prompt, driven through a pseudo-terminal or without a terminal.

namespace {

// Runs sys_display_error in a child whose standard input is a terminal that
// receives the given keystrokes. Returns the child's wait status; the prompt
// output is stored in *output.
int RunPromptOnTerminal(size_t flags, const std::string& keys, std::string* output)
{
	int master;
	const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
	if (pid == 0)
	{
		const ErrorReactionInternal er = sys_display_error(L"the error text", flags);
		fflush(stdout);
		_exit(er);
	}
	if (pid < 0)
		return -1;

	if (write(master, keys.data(), keys.size()) != (ssize_t)keys.size())
		return -1;
	output->clear();
	char buf[256];
	for (;;)
	{
		const ssize_t n = read(master, buf, sizeof(buf));
		if (n <= 0)
			break;	// EIO once the child has gone
		output->append(buf, n);
	}
	close(master);
	int status = 0;
	waitpid(pid, &status, 0);
	return status;
}

}	// namespace

TEST(DebugPrompt, AnswersOnATerminal)
{
	const size_t all = DISPLAY_ALLOW_SUPPRESS | DISPLAY_MANUAL_BREAK;
	const struct
	{
		const char* name;
		size_t flags;
		std::string keys;
		int reaction;
	} cases[] = {
		{ "continue", all, "c\n", REACTION_CONTINUE },
		{ "suppress", all, "S\n", REACTION_SUPPRESS },
		{ "suppress not offered, then continue", DISPLAY_MANUAL_BREAK, "s\nc\n", REACTION_CONTINUE },
		{ "continue not offered, then break", DISPLAY_NO_CONTINUE | DISPLAY_MANUAL_BREAK, "c\nb\n", REACTION_BREAK },
		{ "unknown key asks again", all, "x\nB\n", REACTION_BREAK },
		// The break of an assertion is the caller's: the prompt only answers it.
		{ "break of an assertion", all, "b\n", REACTION_BREAK },
		// End of input: no debugger, no trap.
		{ "end of input", all, "\x04", REACTION_CONTINUE },
		{ "end of input where continuing is not allowed", DISPLAY_NO_CONTINUE, "\x04", REACTION_EXIT },
	};
	for (const auto& c : cases)
	{
		std::string output;
		const int status = RunPromptOnTerminal(c.flags, c.keys, &output);
		ASSERT_TRUE(WIFEXITED(status)) << c.name << ": " << output;
		EXPECT_EQ(c.reaction, WEXITSTATUS(status)) << c.name << ": " << output;
		EXPECT_NE(std::string::npos, output.find("the error text\r\n\r\n")) << c.name;
		const bool offersContinue = !(c.flags & DISPLAY_NO_CONTINUE);
		const bool offersSuppress = (c.flags & DISPLAY_ALLOW_SUPPRESS) != 0;
		const std::string prompt = std::string(offersContinue ? "(C)ontinue, " : "") + (offersSuppress ? "(S)uppress, " : "")
			+ "(B)reak, Launch (D)ebugger, or (E)xit?";
		EXPECT_NE(std::string::npos, output.find(prompt)) << c.name << ": " << output;
	}

	std::string output;
	const int status = RunPromptOnTerminal(all, "e\n", &output);
	EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "Exit at the prompt aborts";
}

TEST(DebugPrompt, WithoutTerminalNothingIsAskedAndNothingTraps)
{
	// The whole path of a failed check with the console prompt: no application
	// display, standard input not a terminal. The child must neither wait for
	// input nor launch a debugger nor die of SIGTRAP.
	EXPECT_EXIT(
		{
			if (!freopen("/dev/null", "r", stdin))
				_exit(100);
			const ErrorReactionInternal er = sys_display_error(L"x", DISPLAY_MANUAL_BREAK | DISPLAY_ALLOW_SUPPRESS);
			if (er != REACTION_CONTINUE)
				_exit(101);
			debug_break();
			fprintf(stderr, "survived\n");
			_exit(0);
		},
		testing::ExitedWithCode(0), "not raising SIGTRAP(.|\n)*survived");

	EXPECT_EXIT(
		{
			if (!freopen("/dev/null", "r", stdin))
				_exit(100);
			_exit(sys_display_error(L"x", DISPLAY_NO_CONTINUE));
		},
		testing::ExitedWithCode(REACTION_EXIT), "");
}

TEST(DebugPrompt, BreakOnATerminalRaisesSigtrap)
{
	int master;
	const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
	if (pid == 0)
	{
		debug_break();
		_exit(0);
	}
	ASSERT_GT(pid, 0);
	char buf[256];
	while (read(master, buf, sizeof(buf)) > 0)
	{
	}
	close(master);
	int status = 0;
	waitpid(pid, &status, 0);
	EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTRAP);
}

TEST(Debug, PrintfWriterAppendsAndKeepsItsPlaceOnFailure)
{
	wchar_t buf[8];
	PrintfWriter writer(buf, 8);
	EXPECT_TRUE(writer(L"%d", 123));
	EXPECT_EQ(5u, writer.CharsLeft());
	EXPECT_FALSE(writer(L"%ls", L"too long"));
	EXPECT_EQ(buf + 3, writer.Position());
	EXPECT_TRUE(writer(L"ab"));
	EXPECT_EQ(L"123ab", std::wstring(buf));
}

TEST(Debug, PlatformStubs)
{
	unsigned char context[DEBUG_CONTEXT_SIZE];
	EXPECT_EQ(INFO::SKIPPED, debug_CaptureContext(context));
	wchar_t buf[16] = L"unchanged";
	EXPECT_EQ(ERR::NOT_SUPPORTED, debug_DumpStack(buf, 16, nullptr, L""));
	EXPECT_EQ(L"unchanged", std::wstring(buf));
	EXPECT_EQ(nullptr, debug_GetCaller(nullptr, L""));
	EXPECT_EQ(-1, sys_StatusDescription(0, buf, 16));
	EXPECT_FALSE(debug_IsPointerBogus(buf));
}
