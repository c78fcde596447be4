/*
 * The mix-in of objects clicked like a button (button, check box, radio
 * button): turns the left button's press and release over the object into
 * "press" and "doublepress", remembers whether it is held down, and picks the
 * sprite and text colour of the four looks (normal, hovered, pressed,
 * disabled). A release elsewhere raises nothing: the page resets every
 * visible object's states after each release, which clears the pressed flag.
 */

#ifndef INCLUDED_IGUIBUTTONBEHAVIOR
#define INCLUDED_IGUIBUTTONBEHAVIOR

#include "gui/IGUIObject.h"

class CGUISpriteInstance;

class IGUIButtonBehavior : virtual public IGUIObject
{
public:
	void HandleMessage(SGUIMessage& message) override;
	void ResetStates() override;

	void DrawButton(const CRect& rect, const float& z, CGUISpriteInstance& sprite, CGUISpriteInstance& spriteOver,
		CGUISpriteInstance& spritePressed, CGUISpriteInstance& spriteDisabled, int cellID);
	// The text colour of the current look; unset state colours fall back to
	// "textcolor".
	CColor ChooseColor();

	bool IsPressed() const { return m_Pressed; }

protected:
	// The settings every clickable control has: caption and its layout, the
	// four sprites and text colours of the looks, the tooltip.
	void AddButtonSettings();

	bool m_Pressed = false;
};

#endif
