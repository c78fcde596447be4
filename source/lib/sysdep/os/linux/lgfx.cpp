#include "lib/sysdep/gfx.h"

#include <cstdlib>
#include <unistd.h>

#include <X11/Xlib.h>
// Xlib names its result type Status too; ours is meant below.
#undef Status

namespace gfx {

namespace {
Display* s_HeldDisplay = nullptr;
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

Status GetVideoMode(int* /*xres*/, int* /*yres*/, int* /*bpp*/, int* /*freq*/)
{
	return ERR::NOT_SUPPORTED;
}

Status GetMonitorSize(int* /*width_mm*/, int* /*height_mm*/, int* /*width_px*/, int* /*height_px*/)
{
	return ERR::NOT_SUPPORTED;
}

}	// namespace gfx
