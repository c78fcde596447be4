/*
 * Window, keyboard and mouse state shared by the engine's input users
 * (console, profile viewer, hotkeys, GUI): GlobalsInputHandler, early in the
 * input handler chain, keeps it in step with the events, and the video mode
 * sets the window size whenever it changes.
 *
 * Main thread only.
 */

#ifndef INCLUDED_KT_GLOBALS
#define INCLUDED_KT_GLOBALS

#include <SDL/SDL_keysym.h>

#include "lib/input.h"

// The current window width and height in pixels; 0 until a video mode is set.
extern int g_xres, g_yres;

// Whether the window has the input focus (true until the shell learns
// otherwise), and whether it is minimised.
extern bool g_app_has_focus;
extern bool g_app_minimized;

// Whether each key is held, indexed by SDL key code (SDLK_RCTRL = 305,
// SDLK_LCTRL = 306, ...). All false until the shell records key events.
extern bool g_keys[SDLK_LAST];

// Whether each mouse button 0 to 5 is held (SDL button numbers; 6 and 7 are
// never recorded), where the mouse last was (window pixels, origin top left)
// and whether it is over the window.
extern bool g_mouse_buttons[6];
extern int g_mouse_x, g_mouse_y;
extern bool g_mouse_active;

// Keeps the state above from the events it sees: focus, minimising and the
// mouse's presence, keys, mouse motion and buttons. Always passes the event on.
InReaction GlobalsInputHandler(const SDL_Event* ev);

#endif // INCLUDED_KT_GLOBALS
