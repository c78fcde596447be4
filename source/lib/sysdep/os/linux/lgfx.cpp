/*
 * Handles the X11 side of the SDL window: keeps a separate display connection open, reports a lost
 * window or display through one callback, and locates the pointer. Xlib's error handlers are
 * process-wide and take no user data, so they reach the callback through s_DisplayLost, which
 * WhenDisplayLost sets before installing them.
 */
#include "lib/sysdep/gfx.h"

#include <cstdlib>
#include <unistd.h>

#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>
#include <X11/Xlib.h>
// Xlib names its result type Status too; ours is meant below.
#undef Status

namespace gfx {

namespace {
// While this connection is open, the X server does not reset when its other clients leave.
Display* s_HeldDisplay = nullptr;

void (*s_DisplayLost)(const char* why) = nullptr;
XErrorHandler s_PreviousErrorHandler = nullptr;

int OnXError(Display* display, XErrorEvent* error)
{
	if (s_DisplayLost && (error->error_code == BadWindow || error->error_code == BadDrawable))
		s_DisplayLost("the game's window was destroyed");
	return s_PreviousErrorHandler ? s_PreviousErrorHandler(display, error) : 0;
}

int OnXIOError(Display*)
{
	if (s_DisplayLost)
		s_DisplayLost("the connection to the X display was lost");
	// Xlib would end the process anyway if this handler returned; _exit skips exit handlers and
	// static destructors.
	_exit(1);
}
}

bool HoldDisplay()
{
	// The last client of another program may just have left such a server:
	// a connection refused during its reset is tried again.
	for (int attempt = 0; attempt < 5 && !s_HeldDisplay; ++attempt)
	{
		if (attempt)
			usleep(100 * 1000);
		s_HeldDisplay = XOpenDisplay(nullptr);
	}
	return s_HeldDisplay != nullptr;
}

void ReleaseDisplay()
{
	if (s_HeldDisplay)
		XCloseDisplay(s_HeldDisplay);
	s_HeldDisplay = nullptr;
}

void WhenDisplayLost(void (*lost)(const char* why))
{
	s_DisplayLost = lost;
	const XErrorHandler previous = XSetErrorHandler(OnXError);
	// On a repeated call the previous handler is OnXError itself; storing it would make OnXError
	// call itself endlessly.
	if (previous != OnXError)
		s_PreviousErrorHandler = previous;
	XSetIOErrorHandler(OnXIOError);
}

bool PointerInWindow(int& x, int& y)
{
	if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_GetVideoSurface())
		return false;
	SDL_SysWMinfo info;
	SDL_VERSION(&info.version);
	if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11)
		return false;
	info.info.x11.lock_func();
	Window root, child;
	int rootX, rootY, windowX = 0, windowY = 0;
	unsigned int mask;
	XWindowAttributes attributes;
	const bool sameScreen = XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &rootX, &rootY,
		&windowX, &windowY, &mask) == True;
	const bool sized = XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) != 0;
	info.info.x11.unlock_func();
	// Coordinates are relative to the window, so a width of 1024 accepts 0 to 1023; on failure x
	// and y stay untouched.
	if (!sameScreen || !sized || windowX < 0 || windowY < 0 || windowX >= attributes.width || windowY >= attributes.height)
		return false;
	x = windowX;
	y = windowY;
	return true;
}

Status GetVideoMode(int* /*xres*/, int* /*yres*/, int* /*bpp*/, int* /*freq*/)
{
	return ERR::NOT_SUPPORTED;
}

Status GetMonitorSize(int* /*width_mm*/, int* /*height_mm*/, int* /*width_px*/, int* /*height_px*/)
{
	return ERR::NOT_SUPPORTED;
}

}	// namespace gfx
