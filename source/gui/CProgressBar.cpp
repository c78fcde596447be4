/*
 * Keeps the number in "caption" between 0 and 100 whenever that setting is updated, then draws it
 * as a sprite whose width is that percentage of the rectangle.
 */
#include "gui/CProgressBar.h"

#include "gui/CGUI.h"
#include "gui/GUIutil.h"

CProgressBar::CProgressBar()
{
	AddSetting(GUIST_CGUISpriteInstance, "sprite_background");
	AddSetting(GUIST_CGUISpriteInstance, "sprite_bar");
	AddSetting(GUIST_float, "caption");
	AddSetting(GUIST_CStrW, "tooltip");
	AddSetting(GUIST_CStr, "tooltip_style");
}

void CProgressBar::HandleMessage(SGUIMessage& message)
{
	if (message.type != MSG_SETTINGS_UPDATED || message.value != "caption")
		return;
	float value = 0.f;
	GUI<float>::GetSetting(this, "caption", value);
	// If storing the limit raises this message again, the value is by then in range, so the
	// correction ends there.
	if (value > 100.f)
		GUI<float>::SetSetting(this, "caption", 100.f);
	else if (value < 0.f)
		GUI<float>::SetSetting(this, "caption", 0.f);
}

void CProgressBar::Draw()
{
	if (!GetGUI())
		return;
	const float z = GetBufferedZ();
	CGUISpriteInstance *background = nullptr, *bar = nullptr;
	float value = 0.f;
	GUI<CGUISpriteInstance>::GetSettingPointer(this, "sprite_background", background);
	GUI<CGUISpriteInstance>::GetSettingPointer(this, "sprite_bar", bar);
	GUI<float>::GetSetting(this, "caption", value);
	const CRect& r = m_CachedActualSize;
	GetGUI()->DrawSprite(*background, 0, z, r);
	// With a value of 25 and a rectangle from x 100 to 300, the bar ends at 100 + 0.25 * 200 =
	// 150.
	GetGUI()->DrawSprite(*bar, 0, z + 0.01f, CRect(r.left, r.top, r.left + value / 100.f * r.GetWidth(), r.bottom));
}
