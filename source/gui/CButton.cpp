/*
 * Lays out a button's caption once and draws it over the sprite for the current state. SetupText
 * stores the laid-out text and its origin, and Draw only reads them. Clicks and text updates are
 * left to the two base classes, which both receive every message.
 */
#include "gui/CButton.h"

#include "gui/CGUI.h"
#include "gui/GUIutil.h"

CButton::CButton()
{
	AddButtonSettings();
	AddSetting(GUIST_EAlign, "text_align");
	AddSetting(GUIST_EVAlign, "text_valign");
	AddText(new SGUIText());
}

void CButton::SetupText()
{
	if (!GetGUI())
		return;
	// The constructor adds exactly one text, and slot 0 is refilled at each layout.
	ENSURE(m_GeneratedTexts.size() == 1);
	CStrW font;
	GUI<CStrW>::GetSetting(this, "font", font);
	// The caption is read in place: a copy would cost its whole markup.
	CGUIString* caption = nullptr;
	GUI<CGUIString>::GetSettingPointer(this, "caption", caption);
	float bufferZone = 0.f;
	GUI<float>::GetSetting(this, "buffer_zone", bufferZone);
	*m_GeneratedTexts[0] = GetGUI()->GenerateText(*caption, font, m_CachedActualSize.GetWidth(), bufferZone, this);
	// Alignment depends on the size of the new layout, so this has to come after it.
	CalculateTextPosition(m_CachedActualSize, m_TextOrigin, *m_GeneratedTexts[0]);
}

void CButton::HandleMessage(SGUIMessage& message)
{
	IGUIButtonBehavior::HandleMessage(message);
	IGUITextOwner::HandleMessage(message);
}

void CButton::Draw()
{
	const float z = GetBufferedZ();
	CGUISpriteInstance *sprite = nullptr, *over = nullptr, *pressed = nullptr, *disabled = nullptr;
	int cell = 0;
	GUI<CGUISpriteInstance>::GetSettingPointer(this, "sprite", sprite);
	GUI<CGUISpriteInstance>::GetSettingPointer(this, "sprite_over", over);
	GUI<CGUISpriteInstance>::GetSettingPointer(this, "sprite_pressed", pressed);
	GUI<CGUISpriteInstance>::GetSettingPointer(this, "sprite_disabled", disabled);
	GUI<int>::GetSetting(this, "cell_id", cell);
	DrawButton(m_CachedActualSize, z, *sprite, *over, *pressed, *disabled, cell);
	// The extra 0.1 of depth puts the caption in front of the sprite.
	DrawText(0, ChooseColor(), m_TextOrigin, z + 0.1f);
}
