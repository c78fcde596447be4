#include <cstdio>

#include <gtest/gtest.h>

#include "lib/app_hooks.h"
#include "lib/path.h"
#include "lib/sysdep/sysdep.h"

// These tests change process-wide hooks, so each runs in a fresh child process
// (the "threadsafe" death-test style re-executes the test binary) whose only
// earlier change is the test main's display hook.

#define CHILD_CHECK(condition) \
	do \
	{ \
		if (!(condition)) \
		{ \
			fprintf(stderr, "check failed: %s\n", #condition); \
			fflush(stderr); \
			_exit(1); \
		} \
	} while (0)

namespace {

const wchar_t* MarkingTranslate(const wchar_t* /*text*/)
{
	return L"translated";
}

}	// namespace

TEST(AppHooks, DefaultsAndPartialUpdate)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			// Only the test main's display hook differs from the defaults.
			CHILD_CHECK(!AH_IS_DEFINED(override_gl_upload_caps));
			CHILD_CHECK(!AH_IS_DEFINED(get_log_dir));
			CHILD_CHECK(!AH_IS_DEFINED(bundle_logs));
			CHILD_CHECK(!AH_IS_DEFINED(translate));
			CHILD_CHECK(!AH_IS_DEFINED(translate_free));
			CHILD_CHECK(!AH_IS_DEFINED(log));
			CHILD_CHECK(AH_IS_DEFINED(display_error));

			// Default behaviour.
			CHILD_CHECK(ah_get_log_dir() == sys_ExecutablePathname().Parent());
			CHILD_CHECK(!ah_get_log_dir().empty());
			const wchar_t* text = L"text";
			CHILD_CHECK(ah_translate(text) == text);
			ah_override_gl_upload_caps();

			// Only translate set: every other slot keeps its hook.
			AppHooks hooks = {};
			hooks.translate = MarkingTranslate;
			app_hooks_update(&hooks);
			CHILD_CHECK(AH_IS_DEFINED(translate));
			CHILD_CHECK(!AH_IS_DEFINED(translate_free));
			CHILD_CHECK(!AH_IS_DEFINED(get_log_dir));
			CHILD_CHECK(AH_IS_DEFINED(display_error));
			CHILD_CHECK(ah_display_error(L"x", 0) == REACTION_CONTINUE);
			CHILD_CHECK(std::wstring(ah_translate(text)) == L"translated");
			_exit(0);
		},
		testing::ExitedWithCode(0), "");
}

TEST(AppHooks, NullRecordIsAFailedCheck)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			app_hooks_update(nullptr);
			CHILD_CHECK(!AH_IS_DEFINED(translate));
			_exit(0);
		},
		testing::ExitedWithCode(0), "Assertion failed: \"new_ah\"");
}

TEST(AppHooks, DefaultLogWritesToStandardOutput)
{
	testing::internal::CaptureStdout();
	ah_log(L"line \u00E9\n");
	fflush(stdout);
	EXPECT_EQ("line \xC3\xA9\n", testing::internal::GetCapturedStdout());
}
