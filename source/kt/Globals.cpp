#include "kt/Globals.h"

int g_xres = 0;
int g_yres = 0;

bool g_keys[SDLK_LAST] = {};

int g_mouse_x = 0, g_mouse_y = 0;
bool g_mouse_active = true;
bool g_app_has_focus = true;
