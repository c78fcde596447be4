#include "kt/Globals.h"

int g_xres = 0;
int g_yres = 0;

bool g_keys[SDLK_LAST] = {};
