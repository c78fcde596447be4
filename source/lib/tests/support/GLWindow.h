#ifndef INCLUDED_GLWINDOW
#define INCLUDED_GLWINDOW

#include <string>

#include <gtest/gtest.h>

#include "lib/types.h"

// One 64x64 SDL window with a GL context for the whole test process, opened on
// first use and closed at exit; ogl_Init has run on it. Opening a context per
// test would cost more than the tests themselves, so tests share it and must
// put back any GL state they change that others could see (GLWindowTest
// resets the little that drawing tests rely on).
//
// It needs an X display (the test runner starts Xvfb and sets DISPLAY). With
// SDL_VIDEODRIVER=dummy or without DISPLAY there is no GL, and the window is
// reported unavailable; SDL is then not even started, since SDL 1.2 without a
// display would take over the terminal.

const int GL_TEST_WINDOW_SIZE = 64;

// Whether the window is open (opening it on the first call). When it is not,
// why tells the reason for the skip message.
bool test_GLWindowOpen(std::string* why = nullptr);

// True when the test command started an X server for the window tests
// (VELMORA_EXPECT_WINDOWS): a test that cannot open its window must then fail.
bool test_WindowsExpected();

// RGBA of the pixel (x, y) of the back buffer, origin at the bottom left,
// packed as r | g << 8 | b << 16 | a << 24. Read before swapping buffers.
u32 test_ReadPixel(int x, int y);

// The pixel as "r,g,b,a" for readable failure messages.
std::string test_PixelString(u32 rgba);

// Whether every channel of two pixels differs by at most tolerance.
bool test_PixelNear(u32 a, u32 b, int tolerance = 2);

inline u32 test_RGBA(int r, int g, int b, int a = 255)
{
	return u32(r) | u32(g) << 8 | u32(b) << 16 | u32(a) << 24;
}

// In a test body or a fixture's SetUp: opens the shared window; without one
// the test fails under the test command, which asked for windows (or a
// broken X start-up would pass every drawing test in silence), and is
// skipped otherwise.
#define REQUIRE_GL_WINDOW() \
	do \
	{ \
		std::string requireGLWindowWhy; \
		if (!test_GLWindowOpen(&requireGLWindowWhy)) \
		{ \
			if (test_WindowsExpected()) \
				FAIL() << "no GL window although the test command started an X server: " << requireGLWindowWhy; \
			GTEST_SKIP() << "no GL window: " << requireGLWindowWhy; \
		} \
	} while (0)

// Fixture for tests that draw: skipped with a message when no window can be
// opened; otherwise the context is current, the viewport covers the window,
// the projection and modelview are identity (so a quad from -1 to 1 fills the
// window), the buffers are cleared to black and no GL error is pending.
class GLWindowTest : public testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;
};

#endif
