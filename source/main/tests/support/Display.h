#ifndef INCLUDED_MAIN_TESTS_DISPLAY
#define INCLUDED_MAIN_TESTS_DISPLAY

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "lib/tests/support/GLWindow.h"

// Whether an X display is there for a window of the test's own (SDL's
// dummy driver gives none).
inline bool test_HaveDisplay()
{
	const char* display = getenv("DISPLAY");
	const char* driver = getenv("SDL_VIDEODRIVER");
	return display && *display && !(driver && std::string(driver) == "dummy");
}

// In a test body: without a display the test fails under the test command,
// which started one, and is skipped otherwise.
#define REQUIRE_DISPLAY() \
	do \
	{ \
		if (!test_HaveDisplay()) \
		{ \
			if (test_WindowsExpected()) \
				FAIL() << "no X display although the test command started one"; \
			GTEST_SKIP() << "no X display"; \
		} \
	} while (0)

#endif
