/*
 * Keeps a column of text items, of which one may be selected, and draws it with an optional scroll
 * bar. SetupText turns the "list" setting into one generated text per item and a table of vertical
 * positions; clicks, scrolling and drawing work from that table. The selection lives in the
 * "selected" setting: mouse and keys write it, its change message raises the script event, and
 * UpdateAutoScroll, called after the write, brings the item into view.
 */
#include "gui/CList.h"

#include <SDL/SDL.h>

#include "gui/CGUI.h"
#include "gui/GUIutil.h"
#include "kt/XML/Zezodoziz.h"

CList::CList()
{
	AddSetting(GUIST_float, "buffer_zone");
	AddSetting(GUIST_CStrW, "font");
	AddSetting(GUIST_bool, "scrollbar");
	AddSetting(GUIST_CStr, "scrollbar_style");
	AddSetting(GUIST_CGUISpriteInstance, "sprite");
	AddSetting(GUIST_CGUISpriteInstance, "sprite_selectarea");
	AddSetting(GUIST_int, "cell_id");
	AddSetting(GUIST_EAlign, "text_align");
	AddSetting(GUIST_CColor, "textcolor");
	AddSetting(GUIST_CColor, "textcolor_selected");
	AddSetting(GUIST_int, "selected");
	AddSetting(GUIST_CStrW, "tooltip");
	AddSetting(GUIST_CStr, "tooltip_style");
	AddSetting(GUIST_CGUIList, "list");
	AddSetting(GUIST_CGUIList, "list_data");

	GUI<bool>::SetSetting(this, "scrollbar", false);
	// -1 stands for no selection.
	GUI<int>::SetSetting(this, "selected", -1);

	CGUIScrollBarVertical* bar = new CGUIScrollBarVertical();
	bar->SetRightAligned(true);
	bar->SetUseEdgeButtons(true);
	AddScrollBar(bar);
}

int CList::ItemCount() const
{
	CGUIList* list = nullptr;
	GUI<CGUIList>::GetSettingPointer(this, "list", list);
	return list ? (int)list->m_Items.size() : 0;
}

// Gives -1 unless the item has both its own position and the next one, so callers may read
// m_ItemsYPositions[selected + 1]. Three items laid out have four positions: 2 passes and 3 does
// not.
int CList::ValidSelection() const
{
	int selected = -1;
	GUI<int>::GetSetting(this, "selected", selected);
	// The positions may lag a list just set: count only laid-out items.
	return selected >= 0 && selected < ItemCount() && selected + 1 < (int)m_ItemsYPositions.size() ? selected : -1;
}

void CList::SetupText()
{
	if (!GetGUI())
		return;
	CGUIList* list = nullptr;
	GUI<CGUIList>::GetSettingPointer(this, "list", list);
	// The texts are held by bare pointers, so the old ones are freed and the vector emptied before
	// new ones are made.
	for (SGUIText* text : m_GeneratedTexts)
		delete text;
	m_GeneratedTexts.clear();
	m_ItemsYPositions.assign(list->m_Items.size() + 1, 0.f);

	CStrW font;
	bool scrollbar = false;
	float bufferZone = 0.f;
	GUI<CStrW>::GetSetting(this, "font", font);
	GUI<bool>::GetSetting(this, "scrollbar", scrollbar);
	GUI<float>::GetSetting(this, "buffer_zone", bufferZone);

	const CRect rect = GetListRect();
	float width = rect.GetWidth();
	if (scrollbar && GetScrollBar(0).GetStyle())
		width -= GetScrollBar(0).GetStyle()->m_Width;

	float height = 0.f;
	for (size_t i = 0; i < list->m_Items.size(); ++i)
	{
		SGUIText* text = new SGUIText(GetGUI()->GenerateText(list->m_Items[i], font, width, bufferZone, this));
		// Items 20, 30 and 20 high give the positions 0, 20, 50 and 70: item i reaches from entry
		// i up to entry i + 1, and the last entry is the total height.
		m_ItemsYPositions[i] = height;
		height += text->m_Size.cy;
		// Added in item order, because DrawList uses one index for a text and its position.
		AddText(text);
	}
	m_ItemsYPositions.back() = height;

	if (scrollbar)
	{
		IGUIScrollBar& bar = GetScrollBar(0);
		bar.SetScrollRange(height);
		bar.SetScrollSpace(rect.GetHeight());
		bar.SetX(rect.right);
		bar.SetY(rect.top);
		bar.SetZ(GetBufferedZ());
		bar.SetLength(rect.GetHeight());
	}
}

void CList::AddItem(const CStrW& text, const CStrW& data)
{
	CGUIList *list = nullptr, *listData = nullptr;
	GUI<CGUIList>::GetSettingPointer(this, "list", list);
	GUI<CGUIList>::GetSettingPointer(this, "list_data", listData);
	CGUIString item, itemData;
	item.SetValue(text);
	itemData.SetValue(data);
	// Pushing through the pointers sends no settings message, so the layout is redone by hand
	// below. Both lists grow together, which lets one index find an item's text and its data.
	list->m_Items.push_back(item);
	listData->m_Items.push_back(itemData);
	SetupText();
}

bool CList::HandleAdditionalChildren(const XMBElement& child, CZezodoziz* file)
{
	if (child.GetNodeName() != file->GetElementID("item"))
		return false;
	const CStrW text = child.GetText().FromUTF8();
	// An item read from the file has its text as its data too.
	AddItem(text, text);
	return true;
}

void CList::HandleMessage(SGUIMessage& message)
{
	IGUIScrollBarOwner::HandleMessage(message);
	switch (message.type)
	{
	case MSG_MOUSE_PRESS_LEFT:
	{
		bool enabled = true;
		GUI<bool>::GetSetting(this, "enabled", enabled);
		if (!enabled)
			break;
		bool scrollbar = false;
		GUI<bool>::GetSetting(this, "scrollbar", scrollbar);
		const float scroll = scrollbar ? GetScrollBar(0).GetPos() : 0.f;
		const CPos mouse = GetMousePos();
		const CRect rect = GetListRect();
		const CRect bar = GetScrollBar(0).GetOuterRect();
		if (mouse.x >= bar.left && mouse.x <= bar.right)
			break;
		// Positions belong to the unscrolled list. With its top at 100, a scroll of 30 and the
		// mouse at 115, y is 145; entries 20 and 50 lie at 120 and 150, so item 1 is selected. A
		// press below the last item selects nothing.
		const float y = mouse.y + scroll;
		for (int i = 0; i + 1 < (int)m_ItemsYPositions.size(); ++i)
			if (rect.top + m_ItemsYPositions[i] <= y && rect.top + m_ItemsYPositions[i + 1] > y)
			{
				GUI<int>::SetSetting(this, "selected", i);
				UpdateAutoScroll();
				break;
			}
		break;
	}
	case MSG_MOUSE_WHEEL_UP:
	case MSG_MOUSE_WHEEL_DOWN:
		ScrollOnWheel(message);
		break;
	case MSG_SETTINGS_UPDATED:
		if (message.value == "list" || message.value == "scrollbar")
			SetupText();
		else if (message.value == "selected")
			ScriptEvent("selectionchange");
		else if (message.value == "scrollbar_style")
		{
			// The style has to be in place before SetupText takes its width off the text.
			ApplyScrollBarStyle();
			SetupText();
		}
		break;
	case MSG_LOAD:
		ApplyScrollBarStyle();
		break;
	default:
		break;
	}
	IGUITextOwner::HandleMessage(message);
}

InReaction CList::ManuallyHandleEvent(const SDL_Event* ev)
{
	if (ev->type != SDL_KEYDOWN)
		return INPUT_PASS;
	const int key = ev->key.keysym.sym;
	switch (key)
	{
	case SDLK_UP:
		// The selection is written first, as UpdateAutoScroll reads it back from the setting.
		SelectPrevElement();
		UpdateAutoScroll();
		return INPUT_HANDLED;
	case SDLK_DOWN:
		SelectNextElement();
		UpdateAutoScroll();
		return INPUT_HANDLED;
	case SDLK_HOME:
		SelectFirstElement();
		UpdateAutoScroll();
		return INPUT_HANDLED;
	case SDLK_END:
		SelectLastElement();
		UpdateAutoScroll();
		return INPUT_HANDLED;
	case SDLK_PAGEUP:
	case SDLK_PAGEDOWN:
		ScrollOnPageKey(key);
		return INPUT_HANDLED;
	default:
		return INPUT_PASS;
	}
}

// The keys move only between existing items: on an empty list they do
// nothing, and from no selection (or one a script left outside the items)
// Next and First go to the first item, Previous and Last to the last.
void CList::SelectNextElement()
{
	StepSelection(true);
}

void CList::SelectPrevElement()
{
	StepSelection(false);
}

void CList::StepSelection(bool forward)
{
	const int count = ItemCount();
	if (count == 0)
		return;
	int selected = -1;
	GUI<int>::GetSetting(this, "selected", selected);
	// The selection stops at the ends instead of going round, and nothing is written there. With
	// three items, a stray selection of 7 goes to 0 forwards and to 2 backwards.
	const int end = forward ? count - 1 : 0;
	if (selected < 0 || selected >= count)
		GUI<int>::SetSetting(this, "selected", forward ? 0 : count - 1);
	else if (selected != end)
		GUI<int>::SetSetting(this, "selected", selected + (forward ? 1 : -1));
}

void CList::SelectFirstElement()
{
	int selected = -1;
	GUI<int>::GetSetting(this, "selected", selected);
	if (ItemCount() > 0 && selected != 0)
		GUI<int>::SetSetting(this, "selected", 0);
}

void CList::SelectLastElement()
{
	const int count = ItemCount();
	int selected = -1;
	GUI<int>::GetSetting(this, "selected", selected);
	if (count > 0 && selected != count - 1)
		GUI<int>::SetSetting(this, "selected", count - 1);
}

void CList::UpdateAutoScroll()
{
	bool scrollbar = false;
	GUI<bool>::GetSetting(this, "scrollbar", scrollbar);
	const int selected = ValidSelection();
	if (!scrollbar || selected < 0)
		return;
	IGUIScrollBar& bar = GetScrollBar(0);
	const float pos = bar.GetPos();
	// An item above the view is lined up with its top, one below it with its bottom: in a view 60
	// high at 0, an item from 50 to 70 moves the bar to 10.
	if (pos > m_ItemsYPositions[selected])
		bar.SetPos(m_ItemsYPositions[selected]);
	else if (m_ItemsYPositions[selected + 1] - GetListRect().GetHeight() > pos)
		bar.SetPos(m_ItemsYPositions[selected + 1] - GetListRect().GetHeight());
}

// Cuts off the side that the bar covers, right or left: a rectangle from 0 to 200 with a bar from
// 184 to 200 ends at 184. Edges outside the bar stay as they are.
CRect CList::ClipToScrollBar(CRect rect) const
{
	const CRect bar = GetScrollBar(0).GetOuterRect();
	if (rect.right > bar.left && rect.right <= bar.right)
		rect.right = bar.left;
	if (rect.left >= bar.left && rect.left < bar.right)
		rect.left = bar.right;
	return rect;
}

// The caller names the settings to use and the item to mark, so one drawing routine can serve
// different sprites and colours; an index of -1 marks nothing.
void CList::DrawList(int selected, const CStr8& spriteName, const CStr8& selectionName, const CStr8& colorName)
{
	bool scrollbar = false;
	GUI<bool>::GetSetting(this, "scrollbar", scrollbar);
	if (scrollbar)
		IGUIScrollBarOwner::Draw();
	if (!GetGUI())
		return;
	UpdateText();

	const float z = GetBufferedZ();
	const float scroll = scrollbar ? GetScrollBar(0).GetPos() : 0.f;
	const CRect rect = GetListRect();
	CGUISpriteInstance *sprite = nullptr, *selection = nullptr;
	int cell = 0;
	GUI<CGUISpriteInstance>::GetSettingPointer(this, spriteName, sprite);
	GUI<CGUISpriteInstance>::GetSettingPointer(this, selectionName, selection);
	GUI<int>::GetSetting(this, "cell_id", cell);
	GetGUI()->DrawSprite(*sprite, cell, z, rect);

	if (selected >= 0 && selected + 1 < (int)m_ItemsYPositions.size())
	{
		CRect band(rect.left, rect.top + m_ItemsYPositions[selected] - scroll, rect.right,
			rect.top + m_ItemsYPositions[selected + 1] - scroll);
		if (band.top <= rect.bottom && band.bottom >= rect.top)
		{
			// DrawSprite gets no clipping rectangle, so the band is trimmed by hand: in a list
			// from 100 to 160 scrolled by 30, an item at 20 to 50 spans 90 to 120 and is cut to
			// 100 to 120.
			band.top = std::max(band.top, rect.top);
			band.bottom = std::min(band.bottom, rect.bottom);
			if (scrollbar)
				band = ClipToScrollBar(band);
			GetGUI()->DrawSprite(*selection, cell, z + 0.05f, band);
		}
	}

	CColor color;
	GUI<CColor>::GetSetting(this, colorName, color);
	const CRect clipping = scrollbar ? ClipToScrollBar(rect) : rect;
	for (int i = 0; i < (int)m_GeneratedTexts.size() && i + 1 < (int)m_ItemsYPositions.size(); ++i)
	{
		// Items wholly outside the view are passed over; one partly inside is drawn and cut by the
		// clipping rectangle.
		if (m_ItemsYPositions[i + 1] - scroll < 0.f || m_ItemsYPositions[i] - scroll > rect.GetHeight())
			continue;
		DrawText(i, color, CPos(rect.left, rect.top + m_ItemsYPositions[i] - scroll), z + 0.1f, clipping);
	}
}

void CList::Draw()
{
	DrawList(ValidSelection(), "sprite", "sprite_selectarea", "textcolor");
}
