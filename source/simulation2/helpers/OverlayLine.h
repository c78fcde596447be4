#ifndef INCLUDED_OVERLAYLINE
#define INCLUDED_OVERLAYLINE

// The overlay records have one home in graphics/Overlay.h.
#include "graphics/Overlay.h"

#endif
