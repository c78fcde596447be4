#include "kt/Globals.h"

int g_xres = 0;
int g_yres = 0;

bool g_app_has_focus = true;
bool g_app_minimized = false;

bool g_keys[SDLK_LAST] = {};
