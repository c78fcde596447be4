#include "kt/Hotkey.h"

#include <set>

#include <SDL/SDL.h>

static_assert(SDL_HOTKEYDOWN == SDL_USEREVENT, "hotkey events are SDL user events");

static std::set<CStr8> s_PressedHotkeys;

const char* HotkeyEventName(const SDL_Event* ev)
{
	if (!ev || ev->type != SDL_HOTKEYDOWN)
		return nullptr;
	return static_cast<const char*>(ev->user.data1);
}

bool HotkeyIsPressed(const CStr8& name)
{
	return s_PressedHotkeys.count(name) != 0;
}

void HotkeySetPressed(const CStr8& name, bool pressed)
{
	if (pressed)
		s_PressedHotkeys.insert(name);
	else
		s_PressedHotkeys.erase(name);
}

void HotkeyResetPressed()
{
	s_PressedHotkeys.clear();
}
