/*
 * Implements the click state machine and the choice of look for button-like objects. A left press
 * arms m_Pressed, and a release or double click over the armed object disarms it and raises the
 * events. Drawing and text colour read the same flag together with the hover flag of IGUIObject,
 * so both follow one order: disabled, pressed, hovered, normal.
 */
#include "gui/IGUIButtonBehavior.h"

#include "gui/CGUI.h"
#include "gui/GUIutil.h"

void IGUIButtonBehavior::HandleMessage(SGUIMessage& message)
{
	// The preset value stands if the lookup fails.
	bool enabled = true;
	GUI<bool>::GetSetting(this, "enabled", enabled);
	switch (message.type)
	{
	case MSG_MOUSE_PRESS_LEFT:
		if (enabled)
			m_Pressed = true;
		break;
	case MSG_MOUSE_RELEASE_LEFT:
	case MSG_MOUSE_DBLCLICK_LEFT:
		// Without a press that began on this object there is nothing to raise. An object disabled
		// while held also stops here, and its flag stays set until ResetStates.
		if (!enabled || !m_Pressed)
			break;
		// Cleared before the events go out, so a handler already sees the button as released.
		m_Pressed = false;
		SendEvent(MSG_PRESSED, "press");
		if (message.type == MSG_MOUSE_DBLCLICK_LEFT)
			SendEvent(MSG_DOUBLE_PRESSED, "doublepress");
		break;
	default:
		break;
	}
}

void IGUIButtonBehavior::ResetStates()
{
	// The base clears the hover flag; without this call the object could keep its hovered look.
	IGUIObject::ResetStates();
	m_Pressed = false;
}

CColor IGUIButtonBehavior::ChooseColor()
{
	CColor color, stateColor;
	GUI<CColor>::GetSetting(this, "textcolor", color);
	bool enabled = true;
	GUI<bool>::GetSetting(this, "enabled", enabled);
	// The pressed look needs hovering too: with the button held and the mouse moved off, the
	// normal colour is used.
	const char* state = !enabled ? "textcolor_disabled" : m_MouseHovering && m_Pressed ? "textcolor_pressed"
		: m_MouseHovering ? "textcolor_over" : nullptr;
	if (!state)
		return color;
	GUI<CColor>::GetSetting(this, state, stateColor);
	return stateColor == GUIUnsetColor() ? color : stateColor;
}

void IGUIButtonBehavior::DrawButton(const CRect& rect, const float& z, CGUISpriteInstance& sprite,
	CGUISpriteInstance& spriteOver, CGUISpriteInstance& spritePressed, CGUISpriteInstance& spriteDisabled, int cellID)
{
	if (!GetGUI())
		return;
	bool enabled = true;
	GUI<bool>::GetSetting(this, "enabled", enabled);
	CGUISpriteInstance* chosen = &sprite;
	// An empty state sprite falls back to the normal one, so a style may define just "sprite".
	if (!enabled)
		chosen = spriteDisabled.IsEmpty() ? &sprite : &spriteDisabled;
	else if (m_MouseHovering && m_Pressed)
		chosen = spritePressed.IsEmpty() ? &sprite : &spritePressed;
	else if (m_MouseHovering)
		chosen = spriteOver.IsEmpty() ? &sprite : &spriteOver;
	GetGUI()->DrawSprite(*chosen, cellID, z, rect);
}

void IGUIButtonBehavior::AddButtonSettings()
{
	// AddSetting ignores a name that already exists, so a class that adds one of these itself does
	// no harm.
	AddSetting(GUIST_float, "buffer_zone");
	AddSetting(GUIST_CGUIString, "caption");
	AddSetting(GUIST_int, "cell_id");
	AddSetting(GUIST_CStrW, "font");
	AddSetting(GUIST_CGUISpriteInstance, "sprite");
	AddSetting(GUIST_CGUISpriteInstance, "sprite_over");
	AddSetting(GUIST_CGUISpriteInstance, "sprite_pressed");
	AddSetting(GUIST_CGUISpriteInstance, "sprite_disabled");
	AddSetting(GUIST_CColor, "textcolor");
	AddSetting(GUIST_CColor, "textcolor_over");
	AddSetting(GUIST_CColor, "textcolor_pressed");
	AddSetting(GUIST_CColor, "textcolor_disabled");
	AddSetting(GUIST_CStrW, "tooltip");
	AddSetting(GUIST_CStr, "tooltip_style");
}
