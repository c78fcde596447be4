/*
 * Lays out a marked-up caption and paints the stored result, with or without a scroll bar. The
 * "scrollbar" setting chooses between two paths: without it the text's origin comes from its
 * alignment, with it the text starts at the top of the rectangle and moves up by the bar's
 * position. Message handling lays the text out again when the bar or its style changes, since both
 * affect the width left for the lines. The single bar and the single text made in the constructor
 * are the index 0 used everywhere else.
 */
#include "gui/CText.h"

#include "gui/CGUI.h"
#include "gui/GUIutil.h"

CText::CText()
{
	AddSetting(GUIST_float, "buffer_zone");
	AddSetting(GUIST_CGUIString, "caption");
	AddSetting(GUIST_int, "cell_id");
	AddSetting(GUIST_bool, "clip");
	AddSetting(GUIST_CStrW, "font");
	AddSetting(GUIST_bool, "scrollbar");
	AddSetting(GUIST_CStr, "scrollbar_style");
	AddSetting(GUIST_bool, "scroll_bottom");
	AddSetting(GUIST_CGUISpriteInstance, "sprite");
	AddSetting(GUIST_EAlign, "text_align");
	AddSetting(GUIST_EVAlign, "text_valign");
	AddSetting(GUIST_CColor, "textcolor");
	AddSetting(GUIST_CStrW, "tooltip");
	AddSetting(GUIST_CStr, "tooltip_style");
	AddSetting(GUIST_CStrW, "_icon_tooltip");
	AddSetting(GUIST_CStr, "_icon_tooltip_style");

	// The addresses can be taken only after the settings above exist. Draw reads through them,
	// which spares it a lookup by name for each setting in every frame.
	m_Scrollbar = static_cast<const bool*>(SettingAddress("scrollbar", GUIST_bool));
	m_Clip = static_cast<const bool*>(SettingAddress("clip", GUIST_bool));
	m_Sprite = static_cast<CGUISpriteInstance*>(SettingAddress("sprite", GUIST_CGUISpriteInstance));
	m_CellID = static_cast<const int*>(SettingAddress("cell_id", GUIST_int));
	m_TextColor = static_cast<const CColor*>(SettingAddress("textcolor", GUIST_CColor));
	GUI<bool>::SetSetting(this, "scrollbar", false);
	GUI<bool>::SetSetting(this, "clip", true);

	CGUIScrollBarVertical* bar = new CGUIScrollBarVertical();
	bar->SetRightAligned(true);
	bar->SetUseEdgeButtons(true);
	AddScrollBar(bar);
	AddText(new SGUIText());
}

void CText::PlaceScrollBar()
{
	IGUIScrollBar& bar = GetScrollBar(0);
	// The bar was made right-aligned, so its x is the right edge of the rectangle.
	bar.SetX(m_CachedActualSize.right);
	bar.SetY(m_CachedActualSize.top);
	bar.SetZ(GetBufferedZ());
	bar.SetLength(m_CachedActualSize.GetHeight());
}

void CText::SetupText()
{
	if (!GetGUI())
		return;
	CStrW font;
	bool scrollbar = false;
	float bufferZone = 0.f;
	// The caption is read in place: a copy would cost its whole markup.
	CGUIString* caption = nullptr;
	GUI<CStrW>::GetSetting(this, "font", font);
	GUI<bool>::GetSetting(this, "scrollbar", scrollbar);
	GUI<float>::GetSetting(this, "buffer_zone", bufferZone);
	GUI<CGUIString>::GetSettingPointer(this, "caption", caption);

	// The bar's column is taken off before the lines are broken, or they would run under it: a
	// width of 200 with a bar of 16 leaves 184. A bar without a style has no width to take off.
	float width = m_CachedActualSize.GetWidth();
	if (scrollbar && GetScrollBar(0).GetStyle())
		width -= GetScrollBar(0).GetStyle()->m_Width;
	*m_GeneratedTexts[0] = GetGUI()->GenerateText(*caption, font, width, bufferZone, this);

	if (!scrollbar)
	{
		CalculateTextPosition(m_CachedActualSize, m_TextOrigin, *m_GeneratedTexts[0]);
		return;
	}
	IGUIScrollBar& bar = GetScrollBar(0);
	bool scrollBottom = false;
	GUI<bool>::GetSetting(this, "scroll_bottom", scrollBottom);
	// Must be worked out before the new range is stored, because it asks whether the old text was
	// scrolled to its end. With a range of 500 and a space of 200 the end is 300, and any position
	// above 298.5 counts. If the new text is 540 high, the position then becomes 340.
	const bool stick = scrollBottom && bar.GetPos() > bar.GetScrollRange() - bar.GetScrollSpace() - 1.5f;
	bar.SetScrollRange(m_GeneratedTexts[0]->m_Size.cy);
	bar.SetScrollSpace(m_CachedActualSize.GetHeight());
	PlaceScrollBar();
	if (stick)
		bar.SetPos(bar.GetScrollRange() - bar.GetScrollSpace());
}

void CText::HandleMessage(SGUIMessage& message)
{
	IGUIScrollBarOwner::HandleMessage(message);
	switch (message.type)
	{
	case MSG_MOUSE_WHEEL_UP:
	case MSG_MOUSE_WHEEL_DOWN:
		ScrollOnWheel(message);
		break;
	case MSG_SETTINGS_UPDATED:
		if (message.value == "scrollbar_style")
		{
			// A new style can change the bar's width, so the lines have to be broken again.
			ApplyScrollBarStyle();
			SetupText();
		}
		else if (message.value == "scrollbar")
			SetupText();
		break;
	case MSG_LOAD:
	{
		PlaceScrollBar();
		ApplyScrollBarStyle();
		break;
	}
	default:
		break;
	}
	IGUITextOwner::HandleMessage(message);
}

void CText::Draw()
{
	const float z = GetBufferedZ();
	const bool scrollbar = *m_Scrollbar, clip = *m_Clip;
	if (scrollbar)
		IGUIScrollBarOwner::Draw();
	if (!GetGUI())
		return;

	GetGUI()->DrawSprite(*m_Sprite, *m_CellID, z, m_CachedActualSize);

	CRect clipping;
	if (clip)
	{
		clipping = m_CachedActualSize;
		if (scrollbar)
		{
			const CRect outer = GetScrollBar(0).GetOuterRect();
			// Cuts the bar's column off whichever side it covers. For a rectangle from 0 to 200
			// and a bar from 184 to 200, the right edge becomes 184.
			if (clipping.right > outer.left && clipping.right <= outer.right)
				clipping.right = outer.left;
			if (clipping.left >= outer.left && clipping.left < outer.right)
				clipping.left = outer.right;
		}
	}

	const CColor& color = *m_TextColor;
	if (scrollbar)
		DrawText(0, color, m_CachedActualSize.TopLeft() - CPos(0.f, GetScrollBar(0).GetPos()), z + 0.1f, clipping);
	else
		DrawText(0, color, m_TextOrigin, z + 0.1f, clipping);
}

bool CText::MouseOverIcon()
{
	const CPos mouse = GetMousePos() - m_CachedActualSize.TopLeft();
	for (SGUIText* text : m_GeneratedTexts)
		for (const SGUIText::SSpriteCall& call : text->m_SpriteCalls)
			if (call.m_Area.PointInside(mouse))
			{
				// An icon without a tooltip still counts as hit, but leaves the two settings as
				// they were.
				if (!call.m_Tooltip.empty())
				{
					SetSetting("_icon_tooltip_style", call.m_TooltipStyle);
					SetSetting("_icon_tooltip", call.m_Tooltip);
				}
				return true;
			}
	return false;
}
