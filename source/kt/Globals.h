/*
 * Window and keyboard state shared by the engine's input users (console,
 * profile viewer, hotkeys) and maintained by the application shell: the
 * shell's event handling keeps g_keys in step with key presses and sets the
 * window size whenever the video mode changes.
 *
 * Main thread only.
 */

#ifndef INCLUDED_KT_GLOBALS
#define INCLUDED_KT_GLOBALS

#include <SDL/SDL_keysym.h>

// The current window width and height in pixels; 0 until a video mode is set.
extern int g_xres, g_yres;

// Whether each key is held, indexed by SDL key code (SDLK_RCTRL = 305,
// SDLK_LCTRL = 306, ...). All false until the shell records key events.
extern bool g_keys[SDLK_LAST];

// The mouse position in window pixels, and whether the mouse is inside the
// window; the shell updates them from mouse events.
extern int g_mouse_x, g_mouse_y;
extern bool g_mouse_active;

// Whether the window has the input focus (true until the shell learns
// otherwise).
extern bool g_app_has_focus;

#endif // INCLUDED_KT_GLOBALS
