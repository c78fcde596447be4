/*
 * Opens a GL window at most once per process and compares the pixels drawn in it. The first call
 * to test_GLWindowOpen makes the single attempt, and its outcome stays in state and
 * unavailableReason for later callers. The fixture goes through the same call before it touches
 * GL.
 */
#include "lib/tests/support/GLWindow.h"

#include <cstdio>
#include <cstdlib>

#include <SDL/SDL.h>
#include <unistd.h>

#include "lib/ogl.h"

namespace {

enum class WindowState
{
	NotTried,
	Open,
	Unavailable
};

WindowState state = WindowState::NotTried;
std::string unavailableReason;
pid_t openerPid;

// Death tests fork and exit in the child: closing the window there would tear
// down the parent's X connection (and crash the child).
void QuitInOpener()
{
	if (getpid() == openerPid)
		SDL_Quit();
}

void Open()
{
	const char* driver = getenv("SDL_VIDEODRIVER");
	if (driver && std::string(driver) == "dummy")
	{
		unavailableReason = "SDL_VIDEODRIVER=dummy: no display for a GL window";
		return;
	}
	if (!getenv("DISPLAY"))
	{
		unavailableReason = "DISPLAY is not set: no X server for a GL window";
		return;
	}
	if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) < 0)
	{
		unavailableReason = std::string("SDL_Init failed: ") + SDL_GetError();
		return;
	}
	SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
	SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
	SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
	if (!SDL_SetVideoMode(GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE, 0, SDL_OPENGL))
	{
		unavailableReason = std::string("SDL_SetVideoMode with OpenGL failed: ") + SDL_GetError();
		SDL_Quit();
		return;
	}
	ogl_Init();
	// Recorded before the exit handler is registered, because the handler compares against it.
	openerPid = getpid();
	atexit(QuitInOpener);
	state = WindowState::Open;
}

} // namespace

bool test_WindowsExpected()
{
	const char* expected = getenv("VELMORA_EXPECT_WINDOWS");
	return expected && *expected && std::string(expected) != "0";
}

bool test_GLWindowOpen(std::string* why)
{
	if (state == WindowState::NotTried)
	{
		// Set before the attempt, so that an early return in Open leaves the failure recorded and
		// it is not tried again.
		state = WindowState::Unavailable;
		Open();
	}
	if (state != WindowState::Open && why)
		*why = unavailableReason;
	return state == WindowState::Open;
}

u32 test_ReadPixel(int x, int y)
{
	u8 rgba[4] = { 0, 0, 0, 0 };
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
	return test_RGBA(rgba[0], rgba[1], rgba[2], rgba[3]);
}

std::string test_PixelString(u32 rgba)
{
	char buf[32];
	// The red channel is the lowest byte: 0xFF000080 prints as "128,0,0,255".
	snprintf(buf, sizeof(buf), "%u,%u,%u,%u", rgba & 0xFF, (rgba >> 8) & 0xFF, (rgba >> 16) & 0xFF, rgba >> 24);
	return buf;
}

bool test_PixelNear(u32 a, u32 b, int tolerance)
{
	for (int shift = 0; shift < 32; shift += 8)
	{
		const int ca = int((a >> shift) & 0xFF), cb = int((b >> shift) & 0xFF);
		if (abs(ca - cb) > tolerance)
			return false;
	}
	return true;
}

void GLWindowTest::SetUp()
{
	REQUIRE_GL_WINDOW();
	// GL may hold several error flags and returns one per call, so errors from an earlier test are
	// drained here.
	while (glGetError() != GL_NO_ERROR)
	{
	}
	glViewport(0, 0, GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE);
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	glClearColor(0, 0, 0, 0);
	glClearDepth(1);
	// glClear obeys the write masks, so they are reopened before clearing.
	glDepthMask(GL_TRUE);
	glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
	glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void GLWindowTest::TearDown()
{
	// TearDown also runs after a skipped SetUp, when there is no context to ask for errors.
	if (state == WindowState::Open)
	{
		EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError()) << "a GL error was left pending by the test";
	}
}
