/*
 * GUITooltip: decides when the tooltip of the object under the mouse appears,
 * moves and disappears. It draws nothing: a page declares tooltip objects
 * named "__tooltip_" + style, and the controller fills in their caption and
 * mouse position and shows or hides them. An object asks for a tooltip with
 * its "tooltip" text and "tooltip_style" (empty means "default"); text
 * controls give icon tooltips through "_icon_tooltip" and
 * "_icon_tooltip_style" while the mouse is over an icon.
 *
 * Timing (CGUI::Now): a tooltip appears after its object's "delay" (ms) of a
 * resting mouse, at once with delay 0 even while the mouse moves, and at once
 * when the mouse moves straight from one tooltip to another or comes back
 * within 0.25 s of one being hidden.
 *
 * The previous object is a plain pointer: objects live as long as their page,
 * which owns the controller.
 */

#ifndef INCLUDED_GUITOOLTIP
#define INCLUDED_GUITOOLTIP

#include "kt/CStr.h"
#include "kt/Overlay.h"

class IGUIObject;
class CGUI;

class GUITooltip
{
public:
	enum State
	{
		TOOLTIP_MOVING = 0,
		TOOLTIP_STILL_NONE = 1,
		TOOLTIP_WAITING = 2,
		TOOLTIP_SHOWING = 3,
		TOOLTIP_COOLDOWN = 4
	};

	GUITooltip() {}

	void Update(IGUIObject* hovered, const CPos& mousePos, CGUI* gui);

	State GetState() const { return m_State; }

private:
	bool GetTooltip(IGUIObject* obj, CStr8& style);
	int GetTooltipDelay(const CStr8& style, CGUI* gui);
	void ShowTooltip(IGUIObject* obj, const CPos& pos, const CStr8& style, CGUI* gui);
	void HideTooltip(const CStr8& style, CGUI* gui);

	State m_State = TOOLTIP_MOVING;
	IGUIObject* m_PreviousObject = nullptr;
	CStr8 m_PreviousTooltipName;
	CPos m_PreviousMousePos;
	double m_Time = 0.0;
	bool m_IsIconTooltip = false;
};

#endif // INCLUDED_GUITOOLTIP
