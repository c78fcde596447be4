/*
 * Turns key and mouse-button names into codes through one map, filled from a constant table on
 * first use. Names and aliases go in lower-cased and each query is lower-cased the same way, which
 * is what makes the comparison ignore case. Code 0 both ends the table and answers for an unknown
 * name, so no real key can use it.
 */
#include "kt/KeyName.h"

#include <map>

namespace
{

// One key with its two spellings, which end up as equal entries in the map: nothing records which
// of them was the alias.
struct SKeycodeMapping
{
	// Nonzero in each row but the last. Rows are not in strict numeric order (326 stands before
	// 325), and nothing relies on that.
	int keycode;
	const char* name;
	// Null when the key has a single spelling.
	const char* altName;
};

// In this order: a name met again keeps its first code.
const SKeycodeMapping keycodeMapping[] = {
	{ 8, "Backspace", "BkSp" },
	{ 9, "Tab", nullptr },
	{ 12, "Clear", nullptr },
	{ 13, "Return", "Ret" },
	{ 19, "Pause", nullptr },
	{ 27, "Escape", "Esc" },
	{ 32, "Space", "Spc" },
	{ 33, "!", "Exclaim" },
	{ 34, "\"", "DoubleQuote" },
	{ 35, "#", "Hash" },
	{ 36, "$", "Dollar" },
	{ 38, "&", "Ampersand" },
	{ 39, "'", "SingleQuote" },
	{ 40, "(", "LeftParen" },
	{ 41, ")", "RightParen" },
	{ 42, "*", "Asterisk" },
	{ 43, "+", "Plus" },
	{ 44, ",", "Comma" },
	{ 45, "-", "Minus" },
	{ 46, ".", "Period" },
	{ 47, "/", "ForwardSlash" },
	{ 48, "0", nullptr },
	{ 49, "1", nullptr },
	{ 50, "2", nullptr },
	{ 51, "3", nullptr },
	{ 52, "4", nullptr },
	{ 53, "5", nullptr },
	{ 54, "6", nullptr },
	{ 55, "7", nullptr },
	{ 56, "8", nullptr },
	{ 57, "9", nullptr },
	{ 58, ":", "Colon" },
	{ 59, ";", "Semicolon" },
	{ 60, "<", "LessThan" },
	{ 61, "=", "Equals" },
	{ 62, ">", "GreaterThan" },
	{ 63, "?", "Question" },
	{ 64, "@", "At" },
	{ 91, "[", "LeftBracket" },
	{ 92, "\\", "BackSlash" },
	{ 93, "]", "RightBracket" },
	{ 94, "^", "Caret" },
	{ 95, "_", "Underscore" },
	{ 96, "`", "BackQuote" },
	{ 97, "A", nullptr },
	{ 98, "B", nullptr },
	{ 99, "C", nullptr },
	{ 100, "D", nullptr },
	{ 101, "E", nullptr },
	{ 102, "F", nullptr },
	{ 103, "G", nullptr },
	{ 104, "H", nullptr },
	{ 105, "I", nullptr },
	{ 106, "J", nullptr },
	{ 107, "K", nullptr },
	{ 108, "L", nullptr },
	{ 109, "M", nullptr },
	{ 110, "N", nullptr },
	{ 111, "O", nullptr },
	{ 112, "P", nullptr },
	{ 113, "Q", nullptr },
	{ 114, "R", nullptr },
	{ 115, "S", nullptr },
	{ 116, "T", nullptr },
	{ 117, "U", nullptr },
	{ 118, "V", nullptr },
	{ 119, "W", nullptr },
	{ 120, "X", nullptr },
	{ 121, "Y", nullptr },
	{ 122, "Z", nullptr },
	{ 127, "Delete", "Del" },
	{ 256, "Numpad 0", "Num0" },
	{ 257, "Numpad 1", "Num1" },
	{ 258, "Numpad 2", "Num2" },
	{ 259, "Numpad 3", "Num3" },
	{ 260, "Numpad 4", "Num4" },
	{ 261, "Numpad 5", "Num5" },
	{ 262, "Numpad 6", "Num6" },
	{ 263, "Numpad 7", "Num7" },
	{ 264, "Numpad 8", "Num8" },
	{ 265, "Numpad 9", "Num9" },
	{ 266, "Numpad .", "NumPoint" },
	{ 267, "Numpad /", "NumDivide" },
	{ 268, "Numpad *", "NumMultiply" },
	{ 269, "Numpad -", "NumMinus" },
	{ 270, "Numpad +", "NumPlus" },
	{ 271, "Numpad Enter", "NumEnter" },
	{ 272, "Numpad =", "NumEquals" },
	{ 273, "Arrow Up", "UpArrow" },
	{ 274, "Arrow Down", "DownArrow" },
	{ 275, "Arrow Right", "RightArrow" },
	{ 276, "Arrow Left", "LeftArrow" },
	{ 277, "Insert", "Ins" },
	{ 278, "Home", nullptr },
	{ 279, "End", nullptr },
	{ 280, "Page Up", "PgUp" },
	{ 281, "Page Down", "PgDn" },
	{ 282, "F1", nullptr },
	{ 283, "F2", nullptr },
	{ 284, "F3", nullptr },
	{ 285, "F4", nullptr },
	{ 286, "F5", nullptr },
	{ 287, "F6", nullptr },
	{ 288, "F7", nullptr },
	{ 289, "F8", nullptr },
	{ 290, "F9", nullptr },
	{ 291, "F10", nullptr },
	{ 292, "F11", nullptr },
	{ 293, "F12", nullptr },
	{ 294, "F13", nullptr },
	{ 295, "F14", nullptr },
	{ 296, "F15", nullptr },
	{ 300, "Num Lock", "NumLock" },
	{ 301, "Caps Lock", "CapsLock" },
	{ 302, "Scroll Lock", "ScrlLock" },
	{ 303, "Right Shift", "RightShift" },
	{ 304, "Left Shift", "LeftShift" },
	{ 305, "Right Ctrl", "RightCtrl" },
	{ 306, "Left Ctrl", "LeftCtrl" },
	{ 307, "Right Alt", "RightAlt" },
	{ 308, "Left Alt", "LeftAlt" },
	{ 309, "Right Meta", nullptr },
	{ 310, "Left Meta", nullptr },
	{ 311, "Left Super", "LeftWin" },
	{ 312, "Right Super", "RightWin" },
	{ 313, "Alt Gr", "AltGr" },
	{ 314, "Compose", nullptr },
	{ 315, "Help", nullptr },
	{ 316, "Print Screen", "PrtSc" },
	{ 317, "SysRq", nullptr },
	{ 318, "Break", nullptr },
	{ 319, "Menu", nullptr },
	{ 320, "Power", nullptr },
	{ 321, "Euro", nullptr },
	{ 322, "Undo", nullptr },
	{ 324, "Left Mouse Button", "MouseLeft" },
	{ 326, "Right Mouse Button", "MouseRight" },
	{ 325, "Middle Mouse Button", "MouseMiddle" },
	{ 327, "Mouse Wheel Up", "WheelUp" },
	{ 328, "Mouse Wheel Down", "WheelDown" },
	{ 329, "Mouse X1", "MouseX1" },
	{ 330, "Mouse X2", "MouseX2" },
	{ 331, "Shift", "AnyShift" },
	{ 332, "Ctrl", "AnyCtrl" },
	{ 333, "Alt", "AnyAlt" },
	{ 334, "Meta", "AnyMeta" },
	{ 335, "Super", "AnyWindows" },
	{ 0, nullptr, nullptr }
};

// Keys are lower-case; a lookup with capitals would miss. Being empty is the sign that the table
// has not been read yet.
std::map<CStr, int> keymap;

}

// The row for code 8 yields two entries, "backspace" and "bksp", both mapped to 8.
void InitKeyNameMap()
{
	// The loop is bounded by the zero code alone: without the closing row it would run past the
	// array, and a row placed after it would be ignored.
	for (const SKeycodeMapping* it = keycodeMapping; it->keycode != 0; ++it)
	{
		// emplace leaves an existing entry alone, where assignment through operator[] would
		// replace it. Both the rule that the first code wins and the harmless second run depend on
		// this.
		keymap.emplace(CStr(it->name).LowerCase(), it->keycode);
		// The test must come before the CStr is built, since many rows have a null alias.
		if (it->altName)
			keymap.emplace(CStr(it->altName).LowerCase(), it->keycode);
	}
}

// "ESC" becomes "esc" and gives 27, as "Escape" does. The name must otherwise match in full:
// blanks inside it count, so "NumpadEnter" is unknown while "Numpad Enter" and "NumEnter" both
// give 271.
int FindKeyCode(const CStr& name)
{
	if (keymap.empty())
		InitKeyNameMap();
	// find, unlike operator[], adds no entry for an unknown name, so failed lookups do not grow
	// the map.
	const std::map<CStr, int>::const_iterator it = keymap.find(name.LowerCase());
	return it == keymap.end() ? 0 : it->second;
}
