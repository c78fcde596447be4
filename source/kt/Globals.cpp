/*
 * Holds the shared window and input state and updates it from SDL events, each event changing only
 * the parts it concerns.
 */
#include "kt/Globals.h"

#include <SDL/SDL.h>

int g_xres = 0;
int g_yres = 0;

bool g_app_has_focus = true;
bool g_app_minimized = false;

bool g_keys[SDLK_LAST] = {};

bool g_mouse_buttons[6] = {};
int g_mouse_x = 0;
int g_mouse_y = 0;
bool g_mouse_active = false;

InReaction GlobalsInputHandler(const SDL_Event* ev)
{
	switch (ev->type)
	{
	case SDL_ACTIVEEVENT:
		// Several of the bits may come in one event.
		if (ev->active.state & SDL_APPACTIVE)
			g_app_minimized = !ev->active.gain;
		if (ev->active.state & SDL_APPINPUTFOCUS)
			g_app_has_focus = ev->active.gain != 0;
		if (ev->active.state & SDL_APPMOUSEFOCUS)
			g_mouse_active = ev->active.gain != 0;
		break;

	case SDL_KEYDOWN:
	case SDL_KEYUP:
		// A key code beyond the table is ignored instead of being written past its end.
		if ((int)ev->key.keysym.sym < SDLK_LAST)
			g_keys[ev->key.keysym.sym] = ev->type == SDL_KEYDOWN;
		break;

	case SDL_MOUSEMOTION:
		g_mouse_x = ev->motion.x;
		g_mouse_y = ev->motion.y;
		break;

	case SDL_MOUSEBUTTONDOWN:
	case SDL_MOUSEBUTTONUP:
		// sizeof gives the number of buttons only because bool takes one byte here; a wider
		// element type would break this bound.
		if (ev->button.button < sizeof(g_mouse_buttons))
			g_mouse_buttons[ev->button.button] = ev->type == SDL_MOUSEBUTTONDOWN;
		break;
	}
	return INPUT_PASS;
}
