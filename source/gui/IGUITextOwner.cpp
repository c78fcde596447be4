/*
 * Keeps a control's laid-out texts and rebuilds them only when they are needed and stale. Messages
 * and size changes clear one flag; UpdateText, which DrawText calls first, runs the control's
 * SetupText and sets it again. The texts are owned here and deleted with the object.
 */
#include "gui/IGUITextOwner.h"

#include <cmath>

#include "gui/CGUI.h"
#include "gui/GUIutil.h"

IGUITextOwner::~IGUITextOwner()
{
	for (SGUIText* text : m_GeneratedTexts)
		delete text;
}

void IGUITextOwner::AddText(SGUIText* text)
{
	m_GeneratedTexts.push_back(text);
}

void IGUITextOwner::HandleMessage(SGUIMessage& message)
{
	if (message.type != MSG_SETTINGS_UPDATED)
		return;
	static const char* const layoutSettings[] = { "size", "z", "absolute", "caption", "font", "textcolor", "buffer_zone" };
	// Alignment settings are not listed: CalculateTextPosition reads them on each call and needs
	// only the text's finished size.
	for (const char* name : layoutSettings)
		if (message.value == name)
			m_GeneratedTextsValid = false;
}

void IGUITextOwner::UpdateCachedSize()
{
	IGUIObject::UpdateCachedSize();
	m_GeneratedTextsValid = false;
}

void IGUITextOwner::UpdateText()
{
	if (m_GeneratedTextsValid)
		return;
	SetupText();
	++m_SetupCount;
	// Set last, so a SetupText that throws leaves the texts stale and the next call tries again.
	m_GeneratedTextsValid = true;
}

void IGUITextOwner::DrawText(int index, const CColor& color, const CPos& pos, float z, const CRect& clipping)
{
	// Must precede the index check, since a rebuild can change the number of texts.
	UpdateText();
	if (index < 0 || index >= (int)m_GeneratedTexts.size())
	{
		debug_warn(L"Trying to draw a Text Index within a IGUITextOwner that doesn't exist");
		return;
	}
	if (GetGUI())
		GetGUI()->DrawText(*m_GeneratedTexts[index], color, pos, z, clipping);
}

bool IGUITextOwner::MouseOverIcon()
{
	return false;
}

void IGUITextOwner::CalculateTextPosition(CRect& area, CPos& pos, SGUIText& text)
{
	EAlign align = EAlign_Left;
	EVAlign valign = EVAlign_Top;
	GUI<EAlign>::GetSetting(this, "text_align", align);
	GUI<EVAlign>::GetSetting(this, "text_valign", valign);

	switch (align)
	{
	case EAlign_Left:
		pos.x = area.left;
		break;
	case EAlign_Right:
		pos.x = area.right - text.m_Size.cx;
		break;
	case EAlign_Center:
		// Rounded down to a whole pixel: a text 33 wide in an area from 10 to 110 starts at 43,
		// not 43.5.
		pos.x = std::floor(area.CenterPoint().x - text.m_Size.cx / 2.f);
		break;
	default:
		debug_warn(L"Broken EAlign in IGUITextOwner::CalculateTextPosition()");
		break;
	}
	switch (valign)
	{
	case EVAlign_Top:
		pos.y = area.top;
		break;
	case EVAlign_Bottom:
		pos.y = area.bottom - text.m_Size.cy;
		break;
	case EVAlign_Center:
		pos.y = std::floor(area.CenterPoint().y - text.m_Size.cy / 2.f);
		break;
	default:
		debug_warn(L"Broken EVAlign in IGUITextOwner::CalculateTextPosition()");
		break;
	}
}
