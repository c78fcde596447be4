/*
 * Extends the list with a closed state in which only the selected item is drawn. m_IsOpen steers
 * nearly everything: depth, hit area, which messages count and whether the list is drawn.
 * SetupListRect derives the list area from the item positions, so it runs again whenever the items
 * or the sizes change. The highlighted item is kept apart from the "selected" setting: the mouse
 * moves the highlight, and the keys turn it into the selection.
 */
#include "gui/CDropDown.h"

#include <SDL/SDL.h>

#include "gui/CGUI.h"
#include "gui/GUIutil.h"

CDropDown::CDropDown()
{
	AddSetting(GUIST_float, "button_width");
	AddSetting(GUIST_float, "dropdown_size");
	AddSetting(GUIST_float, "dropdown_buffer");
	AddSetting(GUIST_CGUISpriteInstance, "sprite_list");
	AddSetting(GUIST_CGUISpriteInstance, "sprite2");
	AddSetting(GUIST_CGUISpriteInstance, "sprite2_over");
	AddSetting(GUIST_CGUISpriteInstance, "sprite2_pressed");
	AddSetting(GUIST_CGUISpriteInstance, "sprite2_disabled");
	AddSetting(GUIST_EVAlign, "text_valign");
	GUI<bool>::SetSetting(this, "scrollbar", true);
}

void CDropDown::SetupListRect()
{
	float size = 0.f, gap = 0.f;
	GUI<float>::GetSetting(this, "dropdown_size", size);
	GUI<float>::GetSetting(this, "dropdown_buffer", gap);
	const CRect& r = m_CachedActualSize;
	// The last entry of m_ItemsYPositions is the total height of the items. With dropdown_size
	// 100, items of 140 give an area 100 high with a scroll bar; items of 60 give one 60 high
	// without it. No items at all counts as the first case.
	if (m_ItemsYPositions.empty() || m_ItemsYPositions.back() >= size)
	{
		m_ListArea = CRect(r.left, r.bottom + gap, r.right, r.bottom + gap + size);
		m_ScrollBarHidden = false;
	}
	else
	{
		// Without the bar's style its width counts as 0.
		const SGUIScrollBarStyle* style = GetScrollBar(0).GetStyle();
		const float w = style ? style->m_Width : 0.f;
		m_ListArea = CRect(r.left, r.bottom + gap, r.right - w, r.bottom + gap + m_ItemsYPositions.back());
		m_ScrollBarHidden = true;
	}
}

void CDropDown::SetupText()
{
	// This first pass works from the old item positions, so that the base class does its layout
	// with an up-to-date area.
	SetupListRect();
	CList::SetupText();
	// The fit of the items is known only now.
	SetupListRect();
}

float CDropDown::GetBufferedZ() const
{
	const float z = CList::GetBufferedZ();
	// An open list at depth 300 moves to 800, one at 700 stops at 1000.
	return m_IsOpen ? std::min(z + 500.f, 1000.f) : z;
}

bool CDropDown::MouseOver()
{
	if (!GetGUI())
		throw KTERROR_GUI_OperationNeedsGUIObject();
	const CPos mouse = GetGUI()->GetMousePos();
	if (!m_IsOpen)
		return m_CachedActualSize.PointInside(mouse);
	const CRect& r = m_CachedActualSize;
	// The open hit area runs from the top of the box to the bottom of the list, so the gap between
	// them counts as inside.
	return CRect(r.left, r.top, r.right, m_ListArea.bottom).PointInside(mouse);
}

void CDropDown::HandleMessage(SGUIMessage& message)
{
	int selected = -1;
	GUI<int>::GetSetting(this, "selected", selected);
	switch (message.type)
	{
	case MSG_MOUSE_LEAVE:
		// An item that was only hovered is dropped again in favour of the selected one.
		m_HighlightIndex = selected;
		break;
	case MSG_MOUSE_PRESS_LEFT:
	{
		bool enabled = true;
		GUI<bool>::GetSetting(this, "enabled", enabled);
		if (!enabled)
			break;
		const CPos mouse = GetMousePos();
		if (!m_IsOpen)
		{
			// Set before the calls below, because GetBufferedZ depends on it and the scroll bar
			// has to get the raised depth.
			m_IsOpen = true;
			SetupText();
			GetScrollBar(0).SetPos(0.f);
			GetScrollBar(0).SetZ(GetBufferedZ());
			m_HighlightIndex = selected;
			// Returning here keeps the opening click from the base class, which could otherwise
			// take it as a click on the list.
			return;
		}
		if (m_CachedActualSize.PointInside(mouse))
		{
			m_IsOpen = false;
			GetScrollBar(0).SetZ(GetBufferedZ());
			return;
		}
		const CRect bar = GetScrollBar(0).GetOuterRect();
		// A press in the bar's column leaves the list open and goes on to the base class.
		if (mouse.x >= bar.left && mouse.x <= bar.right)
			break;
		// A press on the list closes it, but the base class still receives the message afterwards.
		if (mouse.y >= m_ListArea.top)
		{
			m_IsOpen = false;
			GetScrollBar(0).SetZ(GetBufferedZ());
		}
		break;
	}
	case MSG_SETTINGS_UPDATED:
		if (message.value == "size" || message.value == "absolute" || message.value == "dropdown_size" ||
			message.value == "dropdown_buffer" || message.value == "scrollbar_style" || message.value == "button_width")
			SetupListRect();
		break;
	case MSG_MOUSE_MOTION:
	{
		const CPos mouse = GetMousePos();
		if (!m_IsOpen || !m_ListArea.PointInside(mouse))
			break;
		bool scrollbar = false;
		GUI<bool>::GetSetting(this, "scrollbar", scrollbar);
		// The scroll position turns the mouse position into one within the items. With the area's
		// top at 100, a scroll of 30 and the mouse at 115, y is 145, which is 45 below the top:
		// the item spanning 40 to 60.
		const float y = mouse.y + (scrollbar ? GetScrollBar(0).GetPos() : 0.f);
		const CRect bar = GetScrollBar(0).GetOuterRect();
		if (mouse.x >= bar.left && mouse.x <= bar.right)
			break;
		// There is one more position than there are items. Each span includes its top and excludes
		// its bottom, so a border belongs to one item only.
		for (int i = 0; i + 1 < (int)m_ItemsYPositions.size(); ++i)
			if (m_ListArea.top + m_ItemsYPositions[i] <= y && y < m_ListArea.top + m_ItemsYPositions[i + 1])
				m_HighlightIndex = i;
		break;
	}
	case MSG_LOAD:
		SetupListRect();
		break;
	case MSG_LOST_FOCUS:
		m_IsOpen = false;
		break;
	default:
		break;
	}
	CList::HandleMessage(message);
}

InReaction CDropDown::ManuallyHandleEvent(const SDL_Event* ev)
{
	if (ev->type != SDL_KEYDOWN)
		return INPUT_PASS;
	switch (ev->key.keysym.sym)
	{
	case SDLK_RETURN:
		m_IsOpen = false;
		CList::ManuallyHandleEvent(ev);
		return INPUT_HANDLED;
	case SDLK_UP:
	case SDLK_DOWN:
	case SDLK_HOME:
	case SDLK_END:
	case SDLK_PAGEUP:
	case SDLK_PAGEDOWN:
	{
		if (!m_IsOpen)
			return INPUT_PASS;
		// The base class works from "selected", so the highlighted item is stored there first and
		// the result is read back as the new highlight.
		GUI<int>::SetSetting(this, "selected", m_HighlightIndex);
		CList::ManuallyHandleEvent(ev);
		int selected = -1;
		GUI<int>::GetSetting(this, "selected", selected);
		m_HighlightIndex = selected;
		return INPUT_HANDLED;
	}
	default:
		CList::ManuallyHandleEvent(ev);
		return INPUT_HANDLED;
	}
}

void CDropDown::Draw()
{
	if (!GetGUI())
		return;
	UpdateText();
	const float z = GetBufferedZ();
	const CRect& r = m_CachedActualSize;
	CGUISpriteInstance* sprite = nullptr;
	int cell = 0;
	float buttonWidth = 0.f;
	bool enabled = true;
	GUI<CGUISpriteInstance>::GetSettingPointer(this, "sprite", sprite);
	GUI<int>::GetSetting(this, "cell_id", cell);
	GUI<float>::GetSetting(this, "button_width", buttonWidth);
	GUI<bool>::GetSetting(this, "enabled", enabled);
	GetGUI()->DrawSprite(*sprite, cell, z, r);

	if (buttonWidth > 0.f)
	{
		// The first match wins: disabled, then open, then hovered. A state without a sprite of its
		// own uses "sprite2".
		const char* state = !enabled ? "sprite2_disabled" : m_IsOpen ? "sprite2_pressed" : m_MouseHovering ? "sprite2_over"
			: "sprite2";
		CGUISpriteInstance *button = nullptr, *plain = nullptr;
		GUI<CGUISpriteInstance>::GetSettingPointer(this, state, button);
		GUI<CGUISpriteInstance>::GetSettingPointer(this, "sprite2", plain);
		GetGUI()->DrawSprite(button->IsEmpty() ? *plain : *button, cell, z + 0.05f,
			CRect(r.right - buttonWidth, r.top, r.right, r.bottom));
	}

	const int selected = ValidSelection();
	// The index is also checked against the laid-out texts, which are what gets drawn.
	if (selected >= 0 && selected < (int)m_GeneratedTexts.size())
	{
		CColor color;
		GUI<CColor>::GetSetting(this, "textcolor", color);
		DrawText(selected, color, r.TopLeft(), z + 0.1f, CRect(r.left, r.top, r.right - buttonWidth, r.bottom));
	}

	if (m_IsOpen)
	{
		// The setting is switched off in place for this one draw when all items fit, and restored
		// right after DrawList.
		bool* scrollbar = nullptr;
		GUI<bool>::GetSettingPointer(this, "scrollbar", scrollbar);
		const bool old = *scrollbar;
		if (m_ScrollBarHidden)
			*scrollbar = false;
		const int count = ItemCount();
		// A highlight outside the current items is passed as -1, meaning none.
		DrawList(m_HighlightIndex >= 0 && m_HighlightIndex < count ? m_HighlightIndex : -1, "sprite_list",
			"sprite_selectarea", "textcolor");
		*scrollbar = old;
	}
}
