#include "lib/sysdep/gfx.h"

namespace gfx {

Status GetVideoMode(int* /*xres*/, int* /*yres*/, int* /*bpp*/, int* /*freq*/)
{
	return ERR::NOT_SUPPORTED;
}

Status GetMonitorSize(int* /*width_mm*/, int* /*height_mm*/, int* /*width_px*/, int* /*height_px*/)
{
	return ERR::NOT_SUPPORTED;
}

}	// namespace gfx
