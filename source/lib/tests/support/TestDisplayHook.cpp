#include "lib/tests/support/TestDisplayHook.h"

#include <cstdio>
#include <mutex>

#include "lib/app_hooks.h"
#include "lib/debug.h"
#include "lib/timer.h"
#include "lib/utf8.h"

// Errors may be reported from worker threads of the code under test.
static std::mutex s_mutex;
static std::vector<std::wstring> s_errors;
static std::vector<size_t> s_flags;
static int s_reaction = REACTION_CONTINUE;

static ErrorReactionInternal TestDisplayError(const wchar_t* text, size_t flags)
{
	Status err;
	fprintf(stderr, "[error display] %s\n", utf8_from_wstring(text, &err).c_str());
	fflush(stderr);

	std::lock_guard<std::mutex> lock(s_mutex);
	s_errors.push_back(text);
	s_flags.push_back(flags);
	return (ErrorReactionInternal)s_reaction;
}

void test_InstallDisplayHook()
{
	// The program latches the timer in its early initialisation, before anything
	// can log or fail; tests must see the same order, or every timed log line
	// would report an unlatched timer.
	timer_LatchStartTime();

	AppHooks hooks = {};
	hooks.display_error = TestDisplayError;
	app_hooks_update(&hooks);
}

const std::vector<std::wstring>& test_DisplayedErrors()
{
	return s_errors;
}

const std::vector<size_t>& test_DisplayedFlags()
{
	return s_flags;
}

void test_ClearDisplayedErrors()
{
	std::lock_guard<std::mutex> lock(s_mutex);
	s_errors.clear();
	s_flags.clear();
}

bool test_DisplayedErrorsContain(const wchar_t* text)
{
	std::lock_guard<std::mutex> lock(s_mutex);
	for (const std::wstring& error : s_errors)
	{
		if (error.find(text) != std::wstring::npos)
			return true;
	}
	return false;
}

void test_SetDisplayReaction(int reaction)
{
	std::lock_guard<std::mutex> lock(s_mutex);
	s_reaction = reaction;
}

TestDisplayReaction::~TestDisplayReaction()
{
	test_SetDisplayReaction(REACTION_CONTINUE);
}
