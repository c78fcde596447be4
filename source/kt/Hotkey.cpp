/*
 * Turns key and mouse button events into named hotkey events. LoadHotkeys parses the bindings into
 * s_HotkeyMap, which lists under each key code the mappings that key can trigger, along with the
 * other keys they require. HotkeyInputHandler translates an SDL event into a code, and
 * DispatchCode finds the matching mappings, updates the set of pressed hotkeys and queues the
 * events. The state of the other keys comes from the globals, so GlobalsInputHandler must see the
 * events too.
 */
#include "kt/Hotkey.h"

#include <map>
#include <set>
#include <vector>

#include <SDL/SDL.h>

#include "kt/CLogger.h"
#include "kt/ConfigDB.h"
#include "kt/Globals.h"
#include "kt/KeyName.h"
#include "kt/Parser.h"

// PushHotkeyEvent fills the user part of the event and narrows the type to SDL's 8-bit field, so
// the number has to lie in SDL's user range.
static_assert(SDL_HOTKEYDOWN == SDL_USEREVENT, "hotkey events are SDL user events");

namespace
{

struct SKey
{
	int code;
	bool negated;	// the key must be up
};

// One way to trigger a hotkey, filed under the code of its trigger key. The trigger itself is not
// among the requirements.
struct SHotkeyMapping
{
	const CStr* name;	// interned in s_HotkeyNames
	bool negated;		// a "~" trigger: its release presses the hotkey
	std::vector<SKey> requirements;
};

// Node-based, so the names handed out with events never move.
std::set<CStr> s_HotkeyNames;
std::map<int, std::vector<SHotkeyMapping>> s_HotkeyMap;
std::set<CStr8> s_PressedHotkeys;

// Shift, Ctrl, Alt, Meta, Super: either key of the pair is down.
bool s_Unified[5];

// Null until SetHotkeyConsoleCapture is called, which counts as not capturing.
bool (*s_ConsoleCapture)() = nullptr;

// Key codes form consecutive ranges that are tested in ascending order: keyboard keys, mouse
// buttons, then modifier pairs. Each range reads its own table.
bool IsKeyDown(int code)
{
	if (code <= KEYCODE_LAST_KEY)
		return g_keys[code];
	if (code < KEYCODE_ANY_SHIFT)
	{
		// Buttons 6 and 7 are not recorded: they count as up.
		const size_t button = (size_t)(code - KEYCODE_MOUSE_BASE);
		return button < sizeof(g_mouse_buttons) && g_mouse_buttons[button];
	}
	if (code <= KEYCODE_ANY_SUPER)
		return s_Unified[code - KEYCODE_ANY_SHIFT];
	return false;
}

bool RequirementsHold(const SHotkeyMapping& mapping)
{
	for (const SKey& key : mapping.requirements)
	{
		// Codes beyond the pairs have no state to look up, so they are passed over and never block
		// a mapping.
		if (key.code > KEYCODE_ANY_SUPER)
			continue;
		if (IsKeyDown(key.code) == key.negated)
			return false;
	}
	return true;
}

void PushHotkeyEvent(int type, const CStr* name)
{
	SDL_Event ev;
	ev.type = (Uint8)type;
	ev.user.type = (Uint8)type;
	ev.user.code = 0;
	// The event carries a bare pointer, not a copy. It stays usable while the event waits in the
	// queue because names are never removed from s_HotkeyNames.
	ev.user.data1 = const_cast<char*>(name->c_str());
	ev.user.data2 = nullptr;
	SDL_PushEvent(&ev);
}

// The pair code (KEYCODE_ANY_*) of a left or right modifier key, else 0.
int PairCode(int code)
{
	switch (code)
	{
	case SDLK_RSHIFT: case SDLK_LSHIFT: return KEYCODE_ANY_SHIFT;
	case SDLK_RCTRL: case SDLK_LCTRL: return KEYCODE_ANY_CTRL;
	case SDLK_RALT: case SDLK_LALT: return KEYCODE_ANY_ALT;
	case SDLK_RMETA: case SDLK_LMETA: return KEYCODE_ANY_META;
	case SDLK_LSUPER: case SDLK_RSUPER: return KEYCODE_ANY_SUPER;
	default: return 0;
	}
}

void DispatchCode(int code, bool down)
{
	// A modifier is handled twice, first as its pair and then as itself: left Shift runs
	// KEYCODE_ANY_SHIFT and then SDLK_LSHIFT. A pair code has no pair of its own, so the recursion
	// stops after one step.
	if (const int pair = PairCode(code))
	{
		s_Unified[pair - KEYCODE_ANY_SHIFT] = down;
		DispatchCode(pair, down);
	}

	const std::map<int, std::vector<SHotkeyMapping>>::const_iterator it = s_HotkeyMap.find(code);
	if (it == s_HotkeyMap.end())
		return;
	const std::vector<SHotkeyMapping>& mappings = it->second;

	// Capture concerns keyboard codes only; mouse buttons and modifier pairs still trigger
	// hotkeys, as does the console's own toggle.
	const bool captured = code <= KEYCODE_LAST_KEY && s_ConsoleCapture && s_ConsoleCapture();

	std::vector<const SHotkeyMapping*> candidates;
	size_t mostKeys = 0;
	for (const SHotkeyMapping& mapping : mappings)
	{
		// On a press only plain triggers pass, on a release only "~" triggers.
		if (mapping.negated == down || !RequirementsHold(mapping))
			continue;
		if (captured && *mapping.name != "console.toggle")
			continue;
		// Every match is cleared first and the winners are added afterwards, so a hotkey that
		// matches through both a short and a long mapping ends up pressed whatever their order.
		s_PressedHotkeys.erase(*mapping.name);
		const size_t keys = mapping.requirements.size() + 1;
		// The mapping with the most keys wins and ties all fire. With Ctrl held, pressing A
		// triggers a "Ctrl+A" mapping (2 keys) and not a plain "A" one (1 key).
		if (keys > mostKeys)
		{
			candidates.clear();
			mostKeys = keys;
		}
		if (keys == mostKeys)
			candidates.push_back(&mapping);
	}
	for (const SHotkeyMapping* mapping : candidates)
	{
		s_PressedHotkeys.insert(*mapping->name);
		PushHotkeyEvent(SDL_HOTKEYDOWN, mapping->name);
	}

	// The opposite direction ends hotkeys. Neither capture nor the key count filters here, so a
	// key released while the console captures input still ends its hotkey.
	for (const SHotkeyMapping& mapping : mappings)
	{
		if (mapping.negated != down || !RequirementsHold(mapping))
			continue;
		s_PressedHotkeys.erase(*mapping.name);
		PushHotkeyEvent(SDL_HOTKEYUP, mapping.name);
	}
}

}

const char* HotkeyEventName(const SDL_Event* ev)
{
	if (!ev || (ev->type != SDL_HOTKEYDOWN && ev->type != SDL_HOTKEYUP))
		return nullptr;
	return static_cast<const char*>(ev->user.data1);
}

// Adds to s_HotkeyMap without clearing it, so a reload needs UnloadHotkeys first or each binding
// would fire twice.
void LoadHotkeys()
{
	InitKeyNameMap();

	CParser multikeyParser;
	multikeyParser.InputTaskType("multikey", "<[~$arg(_negate)]$value_+_>_[~$arg(_negate)]$value");

	const std::vector<std::pair<CStr, CConfigValueSet>> hotkeys =
		CConfigDB::GetSingleton().GetValuesWithPrefix(CFG_USER, "hotkey.");
	// A key set in several namespaces comes once for each, the one that takes
	// precedence first: only that one binds, so a user's binding replaces the
	// default instead of adding to it.
	std::set<CStr> seen;
	for (const std::pair<CStr, CConfigValueSet>& hotkey : hotkeys)
	{
		if (!seen.insert(hotkey.first).second)
			continue;
		// Drops the 7 characters of "hotkey.", so "hotkey.console.toggle" becomes
		// "console.toggle".
		const CStr* const name = &*s_HotkeyNames.insert(hotkey.first.substr(7)).first;
		for (const CConfigValue& value : hotkey.second)
		{
			CParserLine multikeyIdentifier;
			if (!multikeyIdentifier.ParseString(multikeyParser, value.m_String))
				continue;

			std::vector<SKey> keys;
			bool negateNext = false;
			for (size_t arg = 0; arg < multikeyIdentifier.GetArgCount(); ++arg)
			{
				std::string keyName;
				multikeyIdentifier.GetArgString(arg, keyName);
				// The parser reports "~" as a separate argument before its key, so the mark is
				// remembered until the key arrives.
				if (keyName == "_negate")
				{
					negateNext = true;
					continue;
				}
				const int code = FindKeyCode(keyName);
				if (!code)
				{
					LOGWARNING(L"Hotkey mapping used invalid key '%hs'", keyName.c_str());
					continue;
				}
				keys.push_back({ code, negateNext });
				negateNext = false;
			}

			// Any key of a combination may be the last one pressed, so each gets its own mapping
			// with the others as requirements: three keys make three mappings of two requirements.
			for (size_t i = 0; i < keys.size(); ++i)
			{
				SHotkeyMapping mapping = { name, keys[i].negated, {} };
				for (size_t j = 0; j < keys.size(); ++j)
					if (j != i)
						mapping.requirements.push_back(keys[j]);
				s_HotkeyMap[keys[i].code].push_back(mapping);
			}
		}
	}

	// A binding made only of "~" keys holds while nothing is pressed, so it starts out as pressed,
	// without an event.
	for (const auto& entry : s_HotkeyMap)
	{
		for (const SHotkeyMapping& mapping : entry.second)
		{
			bool allNegated = mapping.negated;
			for (const SKey& key : mapping.requirements)
				allNegated = allNegated && key.negated;
			if (allNegated)
				s_PressedHotkeys.insert(*mapping.name);
		}
	}
}

InReaction HotkeyInputHandler(const SDL_Event* ev)
{
	int code;
	switch (ev->type)
	{
	case SDL_KEYDOWN:
	case SDL_KEYUP:
		code = (int)ev->key.keysym.sym;
		// Keyboards whose backquote key gives a quote trigger the quote's
		// hotkeys.
		if (code == SDLK_BACKQUOTE && (ev->key.keysym.unicode == '\'' || ev->key.keysym.unicode == '"'))
			code = ev->key.keysym.unicode;
		break;
	case SDL_MOUSEBUTTONDOWN:
	case SDL_MOUSEBUTTONUP:
		if (ev->button.button > 7)
			return INPUT_PASS;
		code = KEYCODE_MOUSE_BASE + ev->button.button;
		break;
	default:
		return INPUT_PASS;
	}

	DispatchCode(code, ev->type == SDL_KEYDOWN || ev->type == SDL_MOUSEBUTTONDOWN);
	return INPUT_PASS;
}

void SetHotkeyConsoleCapture(bool (*isCapturing)())
{
	s_ConsoleCapture = isCapturing;
}

bool HotkeyIsPressed(const CStr8& name)
{
	return s_PressedHotkeys.count(name) != 0;
}

// Changes only what HotkeyIsPressed reports; no hotkey event is queued.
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

// The names are kept on purpose, since events still in the queue may point to them. The console
// callback also stays set.
void UnloadHotkeys()
{
	s_HotkeyMap.clear();
	s_PressedHotkeys.clear();
	for (bool& unified : s_Unified)
		unified = false;
}
