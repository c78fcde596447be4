#ifndef INCLUDED_GFX
#define INCLUDED_GFX

// Desktop video mode queries. Not supported here: both return
// ERR::NOT_SUPPORTED without writing, and callers keep their own defaults.

#include "lib/status.h"

namespace gfx {

Status GetVideoMode(int* xres, int* yres, int* bpp, int* freq);
Status GetMonitorSize(int* width_mm, int* height_mm, int* width_px, int* height_px);

}	// namespace gfx

#endif
