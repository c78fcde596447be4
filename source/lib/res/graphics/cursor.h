#ifndef INCLUDED_GRAPHICS_CURSOR
#define INCLUDED_GRAPHICS_CURSOR

// The mouse cursor, drawn by the engine as a textured quad at the mouse
// position while the system's cursor is hidden.
//
// A cursor named N is "art/textures/cursors/N.txt" (the hotspot: x then y,
// pixels from the image's top-left corner; missing numbers are 0) and
// "art/textures/cursors/N.png". Without the hotspot file the cursor fails;
// with it but without a usable image, nothing is drawn and the system's
// cursor is left as it is. Cursors are cached by name ("Cursor" handles), so
// drawing one every frame reads its files once.
//
// Main thread only, with a GL context and a model-view and projection in
// which one unit is one pixel, y upward.

#include "lib/file/vfs/vfs.h"
#include "lib/status.h"

// A null name shows the system's default cursor again.
Status cursor_draw(const PIVFS& vfs, const wchar_t* name, int x, int y);

#endif
