/*
 * The GUI's value classes for page scripts: "GUISize" (a client area: pixel
 * edges left/top/right/bottom and percentages rleft/rtop/rright/rbottom),
 * "GUIColor" (r, g, b, a in 0..1) and "GUIMouse" (x, y, buttons), and the
 * conversion of input events into the plain objects page hooks receive.
 */

#ifndef INCLUDED_JSI_GUITYPES
#define INCLUDED_JSI_GUITYPES

#include "kt/CStr.h"
#include "scriptinterface/ScriptTypes.h"

class CClientArea;
struct CColor;
struct JSClass;
union SDL_Event;

namespace JSI_GUITypes
{
	// Defines "GUISize", "GUIColor" and "GUIMouse" on the scripting host.
	void init();

	// The class record of one of the three by name.
	const JSClass* GetClass(const char* name);

	bool NewColor(JSContext* cx, const CColor& color, JS::MutableHandleValue out);
	bool NewSize(JSContext* cx, const CClientArea& area, JS::MutableHandleValue out);

	// One edge in the size text form: "10", "50%", "100%-4", "50%+2.5".
	CStr8 ToPercentString(double pixels, double percent);

	// The event as a plain object {type, ...}; undefined when no object can
	// be made.
	void EventToJSVal(JSContext* cx, const SDL_Event& ev, JS::MutableHandleValue out);
}

#endif
