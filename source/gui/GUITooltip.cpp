/*
 * Runs a small state machine, one step per Update call, that decides when a hover tooltip shows.
 * Update compares the mouse position and hovered object with those of the previous call, asks
 * GetTooltip for a style, and calls ShowTooltip or HideTooltip on the objects that style names.
 * GetTooltip also records whether the text comes from an icon, and ShowTooltip relies on that
 * flag, so the two must run in this order for the same object. One time field serves both as the
 * end of the wait and as the end of the cooldown.
 */
#include "gui/GUITooltip.h"

#include "gui/CGUI.h"
#include "gui/GUIutil.h"

namespace
{
	// In seconds, like CGUI::Now, while delays are in milliseconds.
	const double COOLDOWN = 0.25;
	const int DEFAULT_DELAY = 500;
}

namespace
{
	// The tooltip object of a style and the object its "use_object" names
	// (null when it names none). False, logged, when either is missing.
	bool FindTooltipObjects(const CStr8& style, CGUI* gui, IGUIObject*& tooltip, IGUIObject*& used)
	{
		tooltip = gui->FindObjectByName("__tooltip_" + style);
		used = nullptr;
		if (!tooltip)
		{
			LOGERROR(L"Cannot find tooltip named '%hs'", style.c_str());
			return false;
		}
		CStr8 useObject;
		if (tooltip->SettingExists("use_object"))
			GUI<CStr8>::GetSetting(tooltip, "use_object", useObject);
		if (useObject.empty())
			return true;
		used = gui->FindObjectByName(useObject);
		if (!used)
			LOGERROR(L"Cannot find object named '%hs' used by tooltip '%hs'", useObject.c_str(), style.c_str());
		return used != nullptr;
	}
}

bool GUITooltip::GetTooltip(IGUIObject* obj, CStr8& style)
{
	if (!obj)
		return false;
	if (obj->SettingExists("_icon_tooltip_style") && obj->MouseOverIcon())
	{
		CStrW text;
		// An icon under the mouse takes precedence: when its text is empty the answer is no,
		// without falling back to the object's own tooltip.
		if (GUI<CStr8>::GetSetting(obj, "_icon_tooltip_style", style) != KTRETURN_OK ||
			GUI<CStrW>::GetSetting(obj, "_icon_tooltip", text) != KTRETURN_OK || text.empty())
			return false;
		if (style.empty())
			style = "default";
		m_IsIconTooltip = true;
		return true;
	}
	if (obj->SettingExists("tooltip_style") && GUI<CStr8>::GetSetting(obj, "tooltip_style", style) == KTRETURN_OK)
	{
		CStrW text;
		if (GUI<CStrW>::GetSetting(obj, "tooltip", text) == KTRETURN_OK && !text.empty())
		{
			if (style.empty())
				style = "default";
			m_IsIconTooltip = false;
			return true;
		}
	}
	return false;
}

int GUITooltip::GetTooltipDelay(const CStr8& style, CGUI* gui)
{
	IGUIObject* tooltip = gui->FindObjectByName("__tooltip_" + style);
	if (!tooltip)
	{
		LOGERROR(L"Cannot find tooltip object named '%hs'", style.c_str());
		return DEFAULT_DELAY;
	}
	int delay = DEFAULT_DELAY;
	if (tooltip->SettingExists("delay"))
		GUI<int>::GetSetting(tooltip, "delay", delay);
	return delay;
}

void GUITooltip::ShowTooltip(IGUIObject* obj, const CPos& pos, const CStr8& style, CGUI* gui)
{
	ENSURE(obj);
	if (style.empty())
		return;
	IGUIObject *tooltip, *used;
	if (!FindTooltipObjects(style, gui, tooltip, used))
		return;
	IGUIObject* target = used ? used : tooltip;
	GUI<bool>::SetSetting(target, "hidden", false);
	// Only the tooltip object itself is given the mouse position; an object named by "use_object"
	// gets just the caption and visibility.
	if (!used && GUI<CPos>::SetSetting(tooltip, "_mousepos", pos) != KTRETURN_OK)
		debug_warn(L"Failed to set tooltip mouse position");

	CStrW text;
	if (m_IsIconTooltip)
	{
		if (GUI<CStrW>::GetSetting(obj, "_icon_tooltip", text) != KTRETURN_OK)
			debug_warn(L"Failed to retrieve icon tooltip text");
	}
	else if (GUI<CStrW>::GetSetting(obj, "tooltip", text) != KTRETURN_OK)
		debug_warn(L"Failed to retrieve tooltip text");

	if (target->SetSetting("caption", text.UnescapeBackslashes()) != KTRETURN_OK)
		debug_warn(L"Failed to set tooltip caption");
	SGUIMessage msg(MSG_SETTINGS_UPDATED, "caption");
	target->HandleMessage(msg);
}

void GUITooltip::HideTooltip(const CStr8& style, CGUI* gui)
{
	// The previous tooltip's name is empty until one has been shown.
	if (style.empty())
		return;
	IGUIObject *tooltip, *used;
	if (!FindTooltipObjects(style, gui, tooltip, used))
		return;
	if (used)
	{
		used->SetSetting("caption", L"");
		SGUIMessage msg(MSG_SETTINGS_UPDATED, "caption");
		used->HandleMessage(msg);
		bool hideObject = true;
		if (tooltip->SettingExists("hide_object"))
			GUI<bool>::GetSetting(tooltip, "hide_object", hideObject);
		if (hideObject)
			GUI<bool>::SetSetting(used, "hidden", true);
	}
	else
		GUI<bool>::SetSetting(tooltip, "hidden", true);
}

void GUITooltip::Update(IGUIObject* hovered, const CPos& mousePos, CGUI* gui)
{
	const double now = CGUI::Now();
	const bool moved = mousePos != m_PreviousMousePos;
	CStr8 style;

	const auto show = [&]() {
		ShowTooltip(hovered, mousePos, style, gui);
		m_PreviousTooltipName = style;
		m_State = TOOLTIP_SHOWING;
	};

	switch (m_State)
	{
	case TOOLTIP_MOVING:
		if (!moved)
		{
			if (GetTooltip(hovered, style))
			{
				// A delay of 500 ms at time 10.0 gives 10.5. Moving before then drops back to
				// TOOLTIP_MOVING, and the wait starts afresh at the next rest.
				m_Time = now + GetTooltipDelay(style, gui) / 1000.0;
				m_State = TOOLTIP_WAITING;
			}
			else
				m_State = TOOLTIP_STILL_NONE;
		}
		else if (GetTooltip(hovered, style) && GetTooltipDelay(style, gui) == 0)
		{
			HideTooltip(m_PreviousTooltipName, gui);
			show();
		}
		break;

	case TOOLTIP_STILL_NONE:
		// The mouse rests where there is no tooltip: text that appears later is not noticed until
		// it moves.
		if (moved)
			m_State = TOOLTIP_MOVING;
		break;

	case TOOLTIP_WAITING:
		if (moved)
			m_State = TOOLTIP_MOVING;
		else if (now < m_Time)
			break;
		else if (GetTooltip(hovered, style))
			show();
		else
			m_State = TOOLTIP_MOVING;
		break;

	case TOOLTIP_SHOWING:
		// On the same object, text and position are refreshed with each call. Leaving the icon
		// while staying on its object counts as a change of target.
		if (hovered == m_PreviousObject && !(m_IsIconTooltip && hovered && !hovered->MouseOverIcon()))
		{
			if (GetTooltip(hovered, style))
				ShowTooltip(hovered, mousePos, style, gui);
		}
		else if (!GetTooltip(hovered, style))
		{
			HideTooltip(m_PreviousTooltipName, gui);
			m_Time = now + COOLDOWN;
			m_State = TOOLTIP_COOLDOWN;
		}
		else
		{
			// Asking the previous object must not change whose text is shown.
			const bool iconFlag = m_IsIconTooltip;
			CStr8 previousStyle;
			// An instant tooltip earns no head start: going from delay 0 to one of 500 ms hides
			// the old one and waits in full. Other changes swap at once.
			const bool previousInstant = GetTooltip(m_PreviousObject, previousStyle) &&
				GetTooltipDelay(previousStyle, gui) == 0;
			m_IsIconTooltip = iconFlag;
			if (previousInstant && GetTooltipDelay(style, gui) != 0)
			{
				HideTooltip(m_PreviousTooltipName, gui);
				m_State = TOOLTIP_MOVING;
			}
			else
			{
				HideTooltip(m_PreviousTooltipName, gui);
				show();
			}
		}
		break;

	case TOOLTIP_COOLDOWN:
		// Checked before the time, so a tooltip found during the cooldown appears at once whatever
		// its delay.
		if (GetTooltip(hovered, style))
			show();
		else if (now >= m_Time)
			m_State = TOOLTIP_MOVING;
		break;
	}

	// Updated last, since the cases above compare against the values of the previous call.
	m_PreviousMousePos = mousePos;
	m_PreviousObject = hovered;
}
