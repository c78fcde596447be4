/*
 * Holds the installed font module's pointer, null until one is set.
 */
#include "kt/FontModule.h"

static IFontModule* s_FontModule = nullptr;

IFontModule* GetFontModule()
{
	return s_FontModule;
}

void SetFontModule(IFontModule* module)
{
	s_FontModule = module;
}
