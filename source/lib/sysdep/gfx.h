#ifndef INCLUDED_GFX
#define INCLUDED_GFX

// Desktop video mode queries (not supported here: both return
// ERR::NOT_SUPPORTED without writing, and callers keep their own defaults),
// and what the OpenGL context and SDL say about the graphics card (valid once
// a context exists).

#include <string>

#include "lib/status.h"

namespace gfx {

// Opens a connection of our own to the X display that DISPLAY names and keeps
// it until ReleaseDisplay (once held, later calls only say so). An X server
// started without -noreset resets as soon as its last client leaves, and
// SDL 1.2 opens the display once to probe it, closes it and opens it again
// for the window: without another client in between, that second connection
// meets the reset and is refused. False when the display cannot be opened.
bool HoldDisplay();
void ReleaseDisplay();

// Whether the pointer is over SDL's window now, and where in its pixels: a
// window that opens under the pointer is told of no entry until the pointer
// leaves and comes back. False without an X11 window.
bool PointerInWindow(int& x, int& y);

// From now on, a window of SDL's destroyed under the process (BadWindow,
// BadDrawable) or a lost connection to the X server calls the function with
// a line saying which; it must end the process without touching X again
// (Xlib cannot go on after either). Call it once SDL's window exists: SDL
// installs handlers of its own when it starts.
void WhenDisplayLost(void (*lost)(const char* why));

Status GetVideoMode(int* xres, int* yres, int* bpp, int* freq);
Status GetMonitorSize(int* width_mm, int* height_mm, int* width_px, int* height_px);

// Vendor and renderer, the well-known vendor names shortened ("NVIDIA
// Corporation" to NVIDIA and the like); empty without both strings.
std::wstring CardName();
// The card name of the given strings (null when OpenGL gives none), at most
// 127 characters.
std::wstring CardNameFromStrings(const char* vendor, const char* renderer);
// "OpenGL " and the version string, or "(unknown)".
std::wstring DriverInfo();
// The video memory that SDL reports, in MiB.
size_t MemorySizeMiB();

}	// namespace gfx

#endif
