/*
 * The names of keys and mouse buttons as configuration files write them, and
 * the one code space that hotkeys use: SDL 1.2 key symbols 0 to 322 (letters
 * by their lower-case codes), mouse buttons 1 to 7 as 323 + the button, and
 * 331 to 335 for either key of a modifier pair.
 *
 * Names compare without regard to case; names with blanks ("Numpad 0", "Left
 * Mouse Button") keep their blanks. Main thread only.
 */

#ifndef INCLUDED_KT_KEYNAME
#define INCLUDED_KT_KEYNAME

#include "kt/CStr.h"

enum
{
	// The last SDL key symbol that the input state records.
	KEYCODE_LAST_KEY = 322,
	// Mouse button b is KEYCODE_MOUSE_BASE + b.
	KEYCODE_MOUSE_BASE = 323,
	KEYCODE_ANY_SHIFT = 331,
	KEYCODE_ANY_CTRL = 332,
	KEYCODE_ANY_ALT = 333,
	KEYCODE_ANY_META = 334,
	KEYCODE_ANY_SUPER = 335
};

// Builds the name map (once is enough; again changes nothing).
void InitKeyNameMap();

// The code of a key name or its alias, 0 when unknown. Builds the map when
// it does not exist yet.
int FindKeyCode(const CStr& name);

#endif // INCLUDED_KT_KEYNAME
