/*
 * Draws a square with a caption beside it and flips the "checked" setting on each press. The
 * constructor declares a second sprite set, and Draw picks the set by "checked" at every frame, so
 * a toggle needs no other update. Whichever of square and caption line is lower gets centred on
 * the other.
 */
#include "gui/CCheckBox.h"

#include "gui/CGUI.h"
#include "gui/GUIutil.h"
#include "kt/Font.h"
#include "lib/ogl.h"

CCheckBox::CCheckBox()
{
	AddButtonSettings();
	AddSetting(GUIST_bool, "checked");
	AddSetting(GUIST_CGUISpriteInstance, "sprite2");
	AddSetting(GUIST_CGUISpriteInstance, "sprite2_over");
	AddSetting(GUIST_CGUISpriteInstance, "sprite2_pressed");
	AddSetting(GUIST_CGUISpriteInstance, "sprite2_disabled");
	AddSetting(GUIST_float, "square_side");
	AddText(new SGUIText());
}

void CCheckBox::SetupText()
{
	// Text is laid out by the page, so nothing can be done before the object belongs to one.
	if (!GetGUI())
		return;
	ENSURE(m_GeneratedTexts.size() == 1);
	CStrW font;
	float side = 0.f;
	// The caption is read in place: a copy would cost its whole markup.
	CGUIString* caption = nullptr;
	GUI<CStrW>::GetSetting(this, "font", font);
	// The square uses up part of the object's width, and the caption wraps in what remains.
	GUI<float>::GetSetting(this, "square_side", side);
	GUI<CGUIString>::GetSettingPointer(this, "caption", caption);
	*m_GeneratedTexts[0] = GetGUI()->GenerateText(*caption, font, m_CachedActualSize.GetWidth() - side, 0.f, this);
}

void CCheckBox::HandleMessage(SGUIMessage& message)
{
	IGUIButtonBehavior::HandleMessage(message);
	IGUITextOwner::HandleMessage(message);
	if (message.type == MSG_PRESSED)
	{
		bool checked = false;
		GUI<bool>::GetSetting(this, "checked", checked);
		GUI<bool>::SetSetting(this, "checked", !checked);
	}
}

void CCheckBox::Draw()
{
	glDisable(GL_TEXTURE_2D);
	float side = 0.f, gap = 0.f;
	CStrW fontName;
	bool checked = false;
	int cell = 0;
	GUI<float>::GetSetting(this, "square_side", side);
	GUI<float>::GetSetting(this, "buffer_zone", gap);
	GUI<CStrW>::GetSetting(this, "font", fontName);
	GUI<bool>::GetSetting(this, "checked", checked);
	GUI<int>::GetSetting(this, "cell_id", cell);
	CFont font(GUIFontName(fontName));
	const float h = (float)font.GetHeight();

	const float z = GetBufferedZ();
	const CRect& r = m_CachedActualSize;
	// A square lower than the text line is centred on it: with side 16 and h 20 it starts 10 - 8 =
	// 2 below the top. The bottom is filled in on the next line, once the top is known.
	CRect box(r.left, side >= h ? r.top : r.top + 0.5f * h - 0.5f * side, r.left + side, 0.f);
	box.bottom = box.top + side;

	// Row 0 is the unchecked set and row 1 the checked one, in the order DrawButton takes them.
	const char* const sets[2][4] = { { "sprite", "sprite_over", "sprite_pressed", "sprite_disabled" },
		{ "sprite2", "sprite2_over", "sprite2_pressed", "sprite2_disabled" } };
	CGUISpriteInstance* sprites[4];
	for (int i = 0; i < 4; ++i)
		GUI<CGUISpriteInstance>::GetSettingPointer(this, sets[checked ? 1 : 0][i], sprites[i]);
	DrawButton(box, z, *sprites[0], *sprites[1], *sprites[2], *sprites[3], cell);

	CPos pos(r.left + side + gap, r.top);
	// The opposite case: with side 24 and h 16 the caption moves down by 12 - 8 = 4.
	if (side > h)
		pos.y += 0.5f * side - 0.5f * h;
	DrawText(0, ChooseColor(), pos, z + 0.1f, r);
}
