/*
 * Sizes and places a tooltip box around its text, then draws it at a fixed depth. SetupText does
 * the layout: it generates the text, hangs the box from the mouse position plus offset, pushes it
 * back onto the screen and stores the result as the object's own "size". Draw therefore brings the
 * text up to date before it uses the rectangle.
 */
#include "gui/CTooltip.h"

#include <algorithm>

#include "gui/CGUI.h"
#include "gui/GUIutil.h"
#include "kt/Globals.h"

CTooltip::CTooltip()
{
	AddSetting(GUIST_float, "buffer_zone");
	AddSetting(GUIST_CGUIString, "caption");
	AddSetting(GUIST_CStrW, "font");
	AddSetting(GUIST_CGUISpriteInstance, "sprite");
	AddSetting(GUIST_int, "delay");
	AddSetting(GUIST_CColor, "textcolor");
	AddSetting(GUIST_float, "maxwidth");
	AddSetting(GUIST_CPos, "offset");
	AddSetting(GUIST_EVAlign, "anchor");
	AddSetting(GUIST_CStr, "use_object");
	AddSetting(GUIST_bool, "hide_object");
	AddSetting(GUIST_CPos, "_mousepos");

	GUI<int>::SetSetting(this, "delay", 500);
	GUI<EVAlign>::SetSetting(this, "anchor", EVAlign_Bottom);
	AddText(new SGUIText());
}

void CTooltip::SetupText()
{
	if (!GetGUI())
		return;
	CStrW font;
	float bufferZone = 0.f, maxWidth = 0.f;
	// The caption is read in place: a copy would cost its whole markup.
	CGUIString* caption = nullptr;
	CPos mousePos, offset;
	EVAlign anchor = EVAlign_Bottom;
	GUI<CStrW>::GetSetting(this, "font", font);
	GUI<float>::GetSetting(this, "buffer_zone", bufferZone);
	GUI<float>::GetSetting(this, "maxwidth", maxWidth);
	GUI<CGUIString>::GetSettingPointer(this, "caption", caption);
	GUI<CPos>::GetSetting(this, "_mousepos", mousePos);
	GUI<CPos>::GetSetting(this, "offset", offset);
	GUI<EVAlign>::GetSetting(this, "anchor", anchor);

	*m_GeneratedTexts[0] = GetGUI()->GenerateText(*caption, font, maxWidth, bufferZone, this);
	// A short text gets a box as narrow as itself; "maxwidth" is the upper limit.
	const float w = std::min(m_GeneratedTexts[0]->m_Size.cx, maxWidth);
	const float h = m_GeneratedTexts[0]->m_Size.cy;
	const CPos anchorPoint = mousePos + offset;

	CRect box(anchorPoint.x, 0.f, anchorPoint.x + w, 0.f);
	// For an anchor point at y 300 and a height of 40, the box spans 300 to 340 with the top
	// anchor, 260 to 300 with the bottom one and 280 to 320 otherwise.
	if (anchor == EVAlign_Top)
		box.top = anchorPoint.y;
	else if (anchor == EVAlign_Bottom)
		box.top = anchorPoint.y - h;
	else
		box.top = anchorPoint.y - h / 2.f;
	box.bottom = box.top + h;

	// The box is moved, not cut, so its size still fits the text: on a screen 768 high, a bottom
	// of 790 moves it up by 22.
	if (box.top < 0.f)
		box += CPos(0.f, -box.top);
	else if (box.bottom > (float)g_yres)
		box -= CPos(0.f, box.bottom - (float)g_yres);
	if (box.left < 0.f)
		box += CPos(-box.left, 0.f);
	else if (box.right > (float)g_xres)
		box -= CPos(box.right - (float)g_xres, 0.f);

	GUI<CClientArea>::SetSetting(this, "size", CClientArea(box, CRect()));
}

void CTooltip::Draw()
{
	if (!GetGUI())
		return;
	// The layout changes the size, which would mark the text stale again.
	UpdateText();
	m_GeneratedTextsValid = true;
	CGUISpriteInstance* sprite = nullptr;
	GUI<CGUISpriteInstance>::GetSettingPointer(this, "sprite", sprite);
	GetGUI()->DrawSprite(*sprite, 0, 900.f, m_CachedActualSize);
	CColor color;
	GUI<CColor>::GetSetting(this, "textcolor", color);
	DrawText(0, color, m_CachedActualSize.TopLeft(), 900.1f);
}
