/*
 * The GUI's small shared types: the messages the page sends to its objects'
 * native code, the client area that places rectangles relative to a
 * reference, alignments, the restriction bits of the tree walks, and the
 * page's named records (styles, icons, scroll-bar styles).
 *
 * GUI coordinates are window pixels with the origin at the top-left corner
 * and y downwards; a depth "z" grows towards the viewer. The colour
 * (-1, -1, -1, 1) means "not set" in every GUI record.
 */

#ifndef INCLUDED_GUIBASE
#define INCLUDED_GUIBASE

#include <map>

#include "kt/CStr.h"
#include "kt/Overlay.h"

class IGUIObject;

// The values are fixed: scripts and logs see them.
enum EGUIMessageType
{
	GUIM_MOUSE_OVER = 0,
	GUIM_MOUSE_ENTER = 1,
	GUIM_MOUSE_LEAVE = 2,
	GUIM_MOUSE_PRESS_LEFT = 3,
	GUIM_MOUSE_PRESS_RIGHT = 4,
	GUIM_MOUSE_DBLCLICK_LEFT = 7,
	GUIM_MOUSE_DBLCLICK_RIGHT = 8,
	GUIM_MOUSE_RELEASE_LEFT = 9,
	GUIM_MOUSE_RELEASE_RIGHT = 10,
	GUIM_MOUSE_WHEEL_UP = 11,
	GUIM_MOUSE_WHEEL_DOWN = 12,
	GUIM_SETTINGS_UPDATED = 13,	// value = the setting's name
	GUIM_PRESSED = 14,
	GUIM_DOUBLE_PRESSED = 15,
	GUIM_MOUSE_MOTION = 16,
	GUIM_LOAD = 17,
	GUIM_GOT_FOCUS = 18,
	GUIM_LOST_FOCUS = 19
};

// The names the object model uses.
#define MSG_MOUSE_OVER GUIM_MOUSE_OVER
#define MSG_MOUSE_ENTER GUIM_MOUSE_ENTER
#define MSG_MOUSE_LEAVE GUIM_MOUSE_LEAVE
#define MSG_MOUSE_PRESS_LEFT GUIM_MOUSE_PRESS_LEFT
#define MSG_MOUSE_PRESS_RIGHT GUIM_MOUSE_PRESS_RIGHT
#define MSG_MOUSE_DBLCLICK_LEFT GUIM_MOUSE_DBLCLICK_LEFT
#define MSG_MOUSE_DBLCLICK_RIGHT GUIM_MOUSE_DBLCLICK_RIGHT
#define MSG_MOUSE_RELEASE_LEFT GUIM_MOUSE_RELEASE_LEFT
#define MSG_MOUSE_RELEASE_RIGHT GUIM_MOUSE_RELEASE_RIGHT
#define MSG_MOUSE_WHEEL_UP GUIM_MOUSE_WHEEL_UP
#define MSG_MOUSE_WHEEL_DOWN GUIM_MOUSE_WHEEL_DOWN
#define MSG_SETTINGS_UPDATED GUIM_SETTINGS_UPDATED
#define MSG_PRESSED GUIM_PRESSED
#define MSG_DOUBLE_PRESSED GUIM_DOUBLE_PRESSED
#define MSG_MOUSE_MOTION GUIM_MOUSE_MOTION
#define MSG_LOAD GUIM_LOAD
#define MSG_GOT_FOCUS GUIM_GOT_FOCUS
#define MSG_LOST_FOCUS GUIM_LOST_FOCUS

// A message to an object's native code. A handler that does not consume an
// input message marks it skipped, and the input event then goes on down the
// handler chain.
struct SGUIMessage
{
	SGUIMessage(EGUIMessageType t) : type(t), skipped(false) {}
	SGUIMessage(EGUIMessageType t, const CStr8& v) : type(t), value(v), skipped(false) {}

	void Skip(bool skip = true) { skipped = skip; }

	EGUIMessageType type;
	CStr8 value;
	bool skipped;
};

// Bits of the tree walks: a restricted object is skipped with its subtree.
enum
{
	GUIRR_HIDDEN = 0x1,
	GUIRR_DISABLED = 0x10,
	GUIRR_GHOST = 0x100
};

enum EAlign { EAlign_Left = 0, EAlign_Right = 1, EAlign_Center = 2 };
enum EVAlign { EVAlign_Top = 0, EVAlign_Bottom = 1, EVAlign_Center = 2 };

// A rectangle given edge by edge as a percentage of a reference rectangle
// plus a pixel offset. Text form: four edges (left top right bottom), each
// "N", "N%" or "N%+M" / "N%-M".
class CClientArea
{
public:
	CClientArea() {}
	CClientArea(const CRect& pixel, const CRect& percent) : pixel(pixel), percent(percent) {}
	// Stays all zero when the text does not parse.
	explicit CClientArea(const CStr8& text);

	// Replaces both rectangles only when the whole text parses.
	bool SetClientArea(const CStr8& text);

	// The rectangle in pixels; no ordering of the edges is enforced.
	CRect GetClientArea(const CRect& reference) const;

	bool operator==(const CClientArea& other) const { return pixel == other.pixel && percent == other.percent; }
	bool operator!=(const CClientArea& other) const { return !(*this == other); }

	CRect pixel;
	CRect percent;
};

// The GUI transform: GUI pixels (origin top left, y down) under the frame's
// orthographic GUI projection, depth z at eye depth z - 1000.
void guiLoadIdentity();

// The GL state text is drawn in: 2D texturing, blending by source alpha,
// no culling, no alpha test, modulated texture environment.
void guiSetTextState();

// Clip planes 0 to 3 keeping what lies in rect (GUI coordinates); nothing
// for the empty rectangle. Whether planes were enabled.
bool guiEnableClipping(const CRect& rect);
void guiDisableClipping();

// The unset colour of GUI records.
inline CColor GUIUnsetColor() { return CColor(-1.f, -1.f, -1.f, 1.f); }

struct SGUIStyle
{
	std::map<CStr8, CStrW> m_SettingsDefaults;
};

struct SGUIIcon
{
	CStr8 m_SpriteName;
	CSize m_Size;
	int m_CellID = 0;
};

#endif // INCLUDED_GUIBASE
