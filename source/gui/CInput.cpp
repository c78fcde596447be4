/*
 * Turns keys, hotkeys and the mouse into changes of one caption and two positions in it, the caret
 * and the anchor, and draws the result. Code here that alters the caption calls UpdateText at
 * once, which lays the text out as rows; mouse hits, vertical caret moves, scrolling and drawing
 * then read those rows. Gaining focus gives the caret a position and losing it sets -1, so key
 * events may come only in between. A single line scrolls by m_ScrollX, several lines by scroll bar
 * 0.
 */
#include "gui/CInput.h"

#include <algorithm>
#include <cwctype>

#include <SDL/SDL.h>

#include "gui/CGUI.h"
#include "gui/GUIutil.h"
#include "kt/Font.h"
#include "kt/Globals.h"
#include "kt/Hotkey.h"
#include "lib/ogl.h"
#include "lib/res/graphics/unifont.h"
#include "lib/sysdep/sysdep.h"

namespace
{
	bool ShiftHeld()
	{
		return g_keys[SDLK_LSHIFT] || g_keys[SDLK_RSHIFT];
	}

	bool IsSpace(wchar_t c)
	{
		return std::iswspace(c) != 0;
	}

	bool IsPunct(wchar_t c)
	{
		return std::iswpunct(c) != 0;
	}

	// Whatever is neither white space nor punctuation counts, digits included. The three groups
	// cover every character, so WordStartBefore gets at least one character further whenever pos
	// is above 0.
	bool IsWordChar(wchar_t c)
	{
		return !IsSpace(c) && !IsPunct(c);
	}

	// Where a word move or deletion leftwards from pos ends: back over white
	// space, then over one punctuation character or a run of word characters.
	int WordStartBefore(const CStrW& text, int pos)
	{
		// In "one two  " from 9, the spaces take pos to 7 and the word takes it to 4.
		while (pos > 0 && IsSpace(text[pos - 1]))
			--pos;
		if (pos > 0 && IsPunct(text[pos - 1]))
			return pos - 1;
		while (pos > 0 && IsWordChar(text[pos - 1]))
			--pos;
		return pos;
	}

	// Rightwards from pos (below the length): one character, the word
	// characters after it, then white space.
	int WordEndAfter(const CStrW& text, int pos)
	{
		const int length = (int)text.length();
		// The first character is passed whatever it is, so the result always lies above pos. In
		// "one two", 0 becomes 1, the word runs to 3 and the space to 4.
		++pos;
		while (pos < length && IsWordChar(text[pos]))
			++pos;
		while (pos < length && IsSpace(text[pos]))
			++pos;
		return pos;
	}
}

CInput::CInput()
{
	AddSetting(GUIST_float, "buffer_zone");
	AddSetting(GUIST_CStrW, "caption");
	AddSetting(GUIST_int, "cell_id");
	AddSetting(GUIST_CStrW, "font");
	AddSetting(GUIST_int, "max_length");
	AddSetting(GUIST_bool, "multiline");
	AddSetting(GUIST_bool, "scrollbar");
	AddSetting(GUIST_CStr, "scrollbar_style");
	AddSetting(GUIST_CGUISpriteInstance, "sprite");
	AddSetting(GUIST_CGUISpriteInstance, "sprite_selectarea");
	AddSetting(GUIST_CColor, "textcolor");
	AddSetting(GUIST_CColor, "textcolor_selected");
	AddSetting(GUIST_CStrW, "tooltip");
	AddSetting(GUIST_CStr, "tooltip_style");

	CGUIScrollBarVertical* bar = new CGUIScrollBarVertical();
	bar->SetRightAligned(true);
	bar->SetUseEdgeButtons(true);
	AddScrollBar(bar);
}

// Hands out the setting itself, so a write through it sends no settings message. Whoever changes
// the text must call UpdateText with the changed range, or the rows keep describing the old text.
CStrW& CInput::Caption()
{
	CStrW* caption = nullptr;
	GUI<CStrW>::GetSettingPointer(this, "caption", caption);
	return *caption;
}

const CStrW& CInput::GetCaption() const
{
	CStrW* caption = nullptr;
	GUI<CStrW>::GetSettingPointer(this, "caption", caption);
	return *caption;
}

void CInput::PlaceScrollBar()
{
	IGUIScrollBar& bar = GetScrollBar(0);
	bar.SetX(m_CachedActualSize.right);
	bar.SetY(m_CachedActualSize.top);
	bar.SetZ(GetBufferedZ());
	bar.SetLength(m_CachedActualSize.GetHeight());
}

void CInput::UpdateCachedSize()
{
	IGUIObject::UpdateCachedSize();
	bool scrollbar = false;
	GUI<bool>::GetSetting(this, "scrollbar", scrollbar);
	if (scrollbar)
		PlaceScrollBar();
}

// A box 200 wide with a buffer zone of 5 and a bar 16 wide leaves 174 for a row. A bar without a
// style takes no room, so the style has to be applied before rows are built.
float CInput::GetTextAreaWidth()
{
	float bufferZone = 0.f;
	bool scrollbar = false;
	GUI<float>::GetSetting(this, "buffer_zone", bufferZone);
	GUI<bool>::GetSetting(this, "scrollbar", scrollbar);
	float width = m_CachedActualSize.GetWidth() - 2.f * bufferZone;
	if (scrollbar && GetScrollBar(0).GetStyle())
		width -= GetScrollBar(0).GetStyle()->m_Width;
	return width;
}

//------------------------------------------------------------------------
// Layout

void CInput::BuildRows(CFont& font, int start, const std::vector<int>& resync, std::vector<SRow>& out, int& resyncIndex)
{
	// Walks the caption from start, adding up widths in x and storing x as each character's right
	// edge; on overflow the row is cut back and the walk resumes where the next row starts.
	// Without "multiline" nothing ends a row early, so one row holds the whole text.
	const CStrW& caption = GetCaption();
	const int length = (int)caption.length();
	bool wrap = false;
	GUI<bool>::GetSetting(this, "multiline", wrap);
	const float areaWidth = GetTextAreaWidth();

	resyncIndex = -1;
	size_t nextResync = 0;
	SRow row;
	row.m_FirstChar = start;
	// First character after the latest space in this row, or the row's start while it has had
	// none: the place where a wrap would break.
	int lastWordStart = start;
	float x = 0.f;

	// A row is complete: keep it, and stop when the next one starts where an
	// old row did.
	const auto startRow = [&](int at) -> bool {
		out.push_back(row);
		row = SRow();
		row.m_FirstChar = at;
		lastWordStart = at;
		x = 0.f;
		while (nextResync < resync.size() && resync[nextResync] < at)
			++nextResync;
		if (nextResync < resync.size() && resync[nextResync] == at)
		{
			resyncIndex = (int)nextResync;
			return true;
		}
		return false;
	};

	for (int i = start; i < length; ++i)
	{
		const wchar_t c = caption[i];
		if (c == L'\n' && wrap)
		{
			if (startRow(i + 1))
				return;
			continue;
		}
		// Set before the width test, so a space that itself overflows becomes the break: the row
		// keeps what came before it and the next one starts after it.
		if (c == L' ')
			lastWordStart = i + 1;
		x += (float)font.GetCharacterWidth(c);
		if (wrap && x >= areaWidth)
		{
			if (row.m_CharX.empty())
			{
				// A character wider than the whole row stands alone on it.
				row.m_CharX.push_back(x);
				if (startRow(i + 1))
					return;
			}
			else if (row.m_FirstChar == lastWordStart)
			{
				// One word fills the row: it is cut before c.
				if (startRow(i))
					return;
				--i;
			}
			else
			{
				// The last word moves to the next row; the space before it
				// belongs to no row.
				row.m_CharX.resize(lastWordStart - 1 - row.m_FirstChar);
				// For "ab cd" overflowing at d, lastWordStart is 3: the row is cut to 3 - 1 - 0 =
				// 2 characters, and c is measured again on the new row.
				const int next = lastWordStart;
				if (startRow(next))
					return;
				i = next - 1;
			}
			continue;
		}
		row.m_CharX.push_back(x);
	}
	// Kept even when empty, so an empty caption still has one row, and multiline text ending in a
	// line feed has a blank last row for the caret.
	out.push_back(row);
}

void CInput::UpdateText(int from, int toBefore, int toAfter)
{
	const int length = (int)GetCaption().length();
	// The caption may have been set to a shorter text, and a position past its end would read
	// beyond it. A value of -1 stays as it is.
	if (m_iBufferPos > length)
		m_iBufferPos = length;
	if (m_iAnchorPos > length)
		m_iAnchorPos = length;

	CStrW fontName;
	GUI<CStrW>::GetSetting(this, "font", fontName);
	// Nothing can be measured without a font, so there are no rows; code that indexes m_Rows has
	// to allow for that.
	if (fontName.empty())
	{
		m_Rows.clear();
		return;
	}
	CFont font(GUIFontName(fontName));

	if (toBefore == -1 && from != 0)
		debug_warn(L"to_before != -1");

	if (toBefore == -1 || m_Rows.empty())
	{
		m_Rows.clear();
		int unused;
		BuildRows(font, 0, std::vector<int>(), m_Rows, unused);
	}
	else
	{
		// Rebuild from the row before the one holding the change; rows that
		// start after the old changed range are kept, moved by the edit, as
		// soon as a rebuilt row starts where one of them does.
		size_t first = RowOf(from);
		// One row back, because an edit can shorten the first word of a row until it fits at the
		// end of the row above.
		if (first > 0)
			--first;
		// Typing one character at 5 gives the arguments 5, 5, 6: delta is 1, and an old row that
		// began at 12 is looked for at 13.
		const int delta = toAfter - toBefore;
		std::vector<SRow> kept;
		std::vector<int> resync;
		for (size_t r = first + 1; r < m_Rows.size(); ++r)
			if (m_Rows[r].m_FirstChar > toBefore)
			{
				// The characters from this start onwards are unchanged, so the stored edges stay
				// right and only the start moves.
				SRow row = m_Rows[r];
				row.m_FirstChar += delta;
				kept.push_back(row);
				resync.push_back(row.m_FirstChar);
			}
		const int start = m_Rows[first].m_FirstChar;
		m_Rows.resize(first);
		int resyncIndex = -1;
		BuildRows(font, start, resync, m_Rows, resyncIndex);
		// The index into resync also fits kept, as the two were filled together. With -1 the
		// rebuild reached the caption's end and m_Rows is already complete.
		if (resyncIndex >= 0)
			m_Rows.insert(m_Rows.end(), kept.begin() + resyncIndex, kept.end());
	}

	bool scrollbar = false;
	GUI<bool>::GetSetting(this, "scrollbar", scrollbar);
	if (scrollbar)
	{
		float bufferZone = 0.f;
		GUI<float>::GetSetting(this, "buffer_zone", bufferZone);
		GetScrollBar(0).SetScrollRange((float)m_Rows.size() * (float)font.GetLineSpacing() + 2.f * bufferZone);
		GetScrollBar(0).SetScrollSpace(m_CachedActualSize.GetHeight());
	}
}

size_t CInput::RowOf(int pos) const
{
	// Both ends count, since the caret may stand after the last character. Where a long word was
	// cut, the end of one row is also the start of the next, and the upper row wins.
	for (size_t r = 0; r < m_Rows.size(); ++r)
		if (pos >= m_Rows[r].m_FirstChar && pos <= m_Rows[r].m_FirstChar + (int)m_Rows[r].m_CharX.size())
			return r;
	return m_Rows.empty() ? 0 : m_Rows.size() - 1;
}

// Picks the nearer edge of the character under x: with edges 10 and 20, 14 gives 1, and 15, the
// middle, gives 2. goalX becomes 0 when x falls within the row; past its end it keeps x, so the up
// and down keys can return to that column after a short row.
int CInput::GetXTextPosition(const SRow& row, float x, float& goalX) const
{
	float prev = 0.f;
	for (size_t k = 0; k < row.m_CharX.size(); ++k)
	{
		const float e = row.m_CharX[k];
		if (e >= x)
		{
			goalX = 0.f;
			return x - prev >= e - x ? (int)k + 1 : (int)k;
		}
		prev = e;
	}
	goalX = x;
	return (int)row.m_CharX.size();
}

int CInput::GetMouseHoveringTextPosition()
{
	if (m_Rows.empty())
		return 0;
	float bufferZone = 0.f;
	bool multiline = false, scrollbar = false;
	GUI<float>::GetSetting(this, "buffer_zone", bufferZone);
	GUI<bool>::GetSetting(this, "multiline", multiline);
	GUI<bool>::GetSetting(this, "scrollbar", scrollbar);
	const CPos mouse = GetMousePos() - m_CachedActualSize.TopLeft();
	float mx = mouse.x - bufferZone;
	size_t index = 0;
	if (multiline)
	{
		CStrW fontName;
		GUI<CStrW>::GetSetting(this, "font", fontName);
		CFont font(GUIFontName(fontName));
		const float my = mouse.y - bufferZone + (scrollbar ? GetScrollBar(0).GetPos() : 0.f);
		const int row = (int)(my / (float)font.GetLineSpacing());
		// A mouse above the text can give a negative row and one below it a row past the end; both
		// are pulled to the nearest row.
		index = (size_t)std::max(0, std::min(row, (int)m_Rows.size() - 1));
	}
	else
		mx += m_ScrollX;
	float scratch;
	return m_Rows[index].m_FirstChar + GetXTextPosition(m_Rows[index], mx, scratch);
}

void CInput::UpdateAutoScroll()
{
	float bufferZone = 0.f;
	bool multiline = false, scrollbar = false;
	GUI<float>::GetSetting(this, "buffer_zone", bufferZone);
	GUI<bool>::GetSetting(this, "multiline", multiline);
	GUI<bool>::GetSetting(this, "scrollbar", scrollbar);
	if (m_Rows.empty())
		return;
	const size_t r = RowOf(m_iBufferPos);
	if (multiline)
	{
		if (!scrollbar)
			return;
		CStrW fontName;
		GUI<CStrW>::GetSetting(this, "font", fontName);
		CFont font(GUIFontName(fontName));
		const float ls = (float)font.GetLineSpacing();
		const float height = m_CachedActualSize.GetHeight();
		IGUIScrollBar& bar = GetScrollBar(0);
		// With rows 15 high, a box of 60, a buffer zone of 5 and the bar at 0, a caret in row 4
		// has its bottom at 75, so the bar goes to 25. A row above the view is brought to the top
		// instead.
		const float bottom = (float)(r + 1) * ls;
		if (bottom - bar.GetPos() + 2.f * bufferZone > height)
			bar.SetPos(bottom - height + 2.f * bufferZone);
		else if ((float)r * ls - bar.GetPos() < 0.f)
			bar.SetPos((float)r * ls);
		return;
	}
	const SRow& row = m_Rows[0];
	const int k = m_iBufferPos - row.m_FirstChar;
	const float x = k > 0 && k <= (int)row.m_CharX.size() ? row.m_CharX[k - 1] : 0.f;
	const float last = row.m_CharX.empty() ? 0.f : row.m_CharX.back();
	const float w = m_CachedActualSize.GetWidth();
	if (x - m_ScrollX + 2.f * bufferZone > w)
		m_ScrollX = x - w + 2.f * bufferZone;
	if (x - m_ScrollX < 0.f)
		m_ScrollX = x;
	// After a deletion the text may end short of the right side; the offset is reduced so that it
	// fills the box again.
	if (m_ScrollX != 0.f && w > last - m_ScrollX + 2.f * bufferZone)
		m_ScrollX = last - w + 2.f * bufferZone;
	// Must come last: for text that fits, the step above can leave a negative offset, such as 60 -
	// 100 + 10 = -30.
	if (w > last + 2.f * bufferZone)
		m_ScrollX = 0.f;
}

//------------------------------------------------------------------------
// Mouse

void CInput::SelectWord()
{
	// Selects around the character under the mouse, leaving the caret at the start and the anchor
	// at the end. A hit past the last character is moved onto it so that text[h] exists.
	const CStrW& text = GetCaption();
	const int length = (int)text.length();
	if (length == 0)
		return;
	int h = GetMouseHoveringTextPosition();
	if (h >= length)
		h = length - 1;
	int start = h, end = h;
	if (IsSpace(text[h]))
	{
		const bool run = (h + 1 < length && IsSpace(text[h + 1])) || (h >= 2 && IsSpace(text[h - 1]));
		if (run)
		{
			// A run of spaces is taken together with the words on both sides: "ab  cd" hit at 2
			// gives 0 to 6.
			while (start > 0 && IsSpace(text[start - 1]))
				--start;
			while (start > 0 && !IsSpace(text[start - 1]))
			{
				--start;
				if (IsPunct(text[start]))
					break;
			}
			while (end < length && IsSpace(text[end]))
				++end;
			if (end < length)
			{
				++end;
				while (end < length && IsWordChar(text[end]))
					++end;
			}
		}
		else
		{
			// A lone space selects the word after it: "ab cd" hit at 2 gives 3 to 5. With no word
			// after it, start stays at h and the space itself is selected.
			end = h;
			while (end < length && IsSpace(text[end]))
				++end;
			if (end < length)
			{
				start = end;
				++end;
				while (end < length && IsWordChar(text[end]))
					++end;
			}
		}
	}
	else
	{
		// Leftwards the nearest punctuation mark is included, rightwards it is not: in "foo-bar
		// baz" a hit on the a of bar gives 3 to 7, which is "-bar".
		while (start > 0 && !IsSpace(text[start - 1]))
		{
			--start;
			if (IsPunct(text[start]))
				break;
		}
		end = h + 1;
		while (end < length && IsWordChar(text[end]))
			++end;
	}
	m_iBufferPos = start;
	m_iAnchorPos = end;
}

void CInput::HandleMessage(SGUIMessage& message)
{
	IGUIScrollBarOwner::HandleMessage(message);
	bool scrollbar = false, multiline = false;
	GUI<bool>::GetSetting(this, "scrollbar", scrollbar);
	GUI<bool>::GetSetting(this, "multiline", multiline);

	switch (message.type)
	{
	case MSG_MOUSE_PRESS_LEFT:
	{
		const SGUIScrollBarStyle* style = GetScrollBar(0).GetStyle();
		if (style && multiline && GetMousePos().x > m_CachedActualSize.right - style->m_Width)
			break;
		m_iBufferPos = GetMouseHoveringTextPosition();
		// With Shift the old anchor stays and the selection stretches to the pressed point;
		// without it both positions meet and nothing is selected until a drag moves the caret.
		if (!ShiftHeld())
			m_iAnchorPos = m_iBufferPos;
		m_DragSelecting = true;
		UpdateAutoScroll();
		break;
	}
	case MSG_MOUSE_MOTION:
		if (m_DragSelecting)
		{
			if (!GetGUI() || !(GetGUI()->GetMouseButtons() & (1u << SDL_BUTTON_LEFT)))
				m_DragSelecting = false;
			else
				m_iBufferPos = GetMouseHoveringTextPosition();
			UpdateAutoScroll();
		}
		break;
	case MSG_MOUSE_RELEASE_LEFT:
		m_DragSelecting = false;
		break;
	case MSG_MOUSE_DBLCLICK_LEFT:
		SelectWord();
		break;
	case MSG_MOUSE_WHEEL_UP:
	case MSG_MOUSE_WHEEL_DOWN:
		ScrollOnWheel(message);
		break;
	case MSG_SETTINGS_UPDATED:
	{
		const CStr8& name = message.value;
		if (scrollbar && (name == "size" || name == "z" || name == "absolute"))
			PlaceScrollBar();
		if (name == "scrollbar_style")
			ApplyScrollBarStyle();
		if (name == "size" || name == "z" || name == "font" || name == "absolute" || name == "caption" ||
			name == "scrollbar" || name == "scrollbar_style")
			UpdateText();
		if (name == "multiline")
		{
			GetScrollBar(0).SetLength(multiline ? m_CachedActualSize.GetHeight() : 0.f);
			UpdateText();
		}
		break;
	}
	case MSG_LOAD:
	{
		// The order counts: UpdateText wraps rows to the width that the bar's style leaves.
		PlaceScrollBar();
		ApplyScrollBarStyle();
		UpdateText();
		break;
	}
	case MSG_GOT_FOCUS:
		m_iBufferPos = 0;
		break;
	case MSG_LOST_FOCUS:
		// With -1 the caret is not drawn, and ManuallyHandleEvent fails its first check if a key
		// still arrives.
		m_iBufferPos = -1;
		m_iAnchorPos = -1;
		break;
	default:
		break;
	}
}

//------------------------------------------------------------------------
// Editing

void CInput::ApplyAnchorRule()
{
	// Has to run before the caret moves. With Shift it pins the anchor to the caret's present
	// place, unless a selection already has one, so the move stretches the selection; without
	// Shift the selection is dropped.
	if (ShiftHeld())
	{
		if (m_iAnchorPos == -1 || m_iAnchorPos == m_iBufferPos)
			m_iAnchorPos = m_iBufferPos;
	}
	else
		m_iAnchorPos = -1;
}

void CInput::DeleteCurSelection()
{
	const int a = std::min(m_iBufferPos, m_iAnchorPos);
	const int b = std::max(m_iBufferPos, m_iAnchorPos);
	CStrW& caption = Caption();
	caption.erase(a, b - a);
	// The rows still describe the old caption here, and UpdateText relies on that to find the row
	// that held a.
	UpdateText(a, b, a);
	m_iAnchorPos = -1;
	m_iBufferPos = a;
}

void CInput::InsertText(const CStrW& text)
{
	if (SelectingText())
		DeleteCurSelection();
	m_iAnchorPos = -1;
	CStrW& caption = Caption();
	const int at = std::min(m_iBufferPos, (int)caption.length());
	caption.insert(at, text);
	UpdateText(at, at, at + (int)text.length());
	m_iBufferPos = at + (int)text.length();
}

InReaction CInput::ManuallyHandleEvent(const SDL_Event* ev)
{
	ENSURE(m_iBufferPos != -1);
	if (ev->type == SDL_HOTKEYDOWN)
		return ManuallyHandleHotkeyEvent(ev);
	if (ev->type != SDL_KEYDOWN)
		return INPUT_PASS;

	const int key = ev->key.keysym.sym;
	const wchar_t c = (wchar_t)ev->key.keysym.unicode;
	CStrW& caption = Caption();
	const int length = (int)caption.length();
	bool multiline = false;
	GUI<bool>::GetSetting(this, "multiline", multiline);

	switch (key)
	{
	case SDLK_BACKSPACE:
		// Edits and sideways moves drop the column remembered for the up and down keys.
		m_GoalX = 0.f;
		if (SelectingText())
			DeleteCurSelection();
		else
		{
			m_iAnchorPos = -1;
			if (length == 0 || m_iBufferPos == 0)
				return INPUT_HANDLED;
			caption.erase(m_iBufferPos - 1, 1);
			--m_iBufferPos;
			UpdateText(m_iBufferPos, m_iBufferPos + 1, m_iBufferPos);
		}
		UpdateAutoScroll();
		return INPUT_HANDLED;
	case SDLK_TAB:
		return INPUT_HANDLED;
	case SDLK_RETURN:
		if (!multiline)
		{
			SendEvent(MSG_PRESSED, "press");
			return INPUT_HANDLED;
		}
		break;	// a typed line feed, below
	case SDLK_DELETE:
		m_GoalX = 0.f;
		if (SelectingText())
			DeleteCurSelection();
		else
		{
			if (length == 0 || m_iBufferPos >= length)
				return INPUT_HANDLED;
			caption.erase(m_iBufferPos, 1);
			UpdateText(m_iBufferPos, m_iBufferPos + 1, m_iBufferPos);
		}
		UpdateAutoScroll();
		return INPUT_HANDLED;
	case SDLK_UP:
	case SDLK_DOWN:
	{
		ApplyAnchorRule();
		if (!m_Rows.empty())
		{
			const size_t r = RowOf(m_iBufferPos);
			const SRow& row = m_Rows[r];
			const int k = m_iBufferPos - row.m_FirstChar;
			float x = k > 0 ? row.m_CharX[k - 1] : 0.f;
			// Moving from x = 80 onto a row 30 wide puts the caret at 30 while m_GoalX keeps 80,
			// so the next step aims at 80 again. Up on the first row and down on the last leave
			// the caret where it is.
			x = std::max(x, m_GoalX);
			if (key == SDLK_UP && r > 0)
				m_iBufferPos = m_Rows[r - 1].m_FirstChar + GetXTextPosition(m_Rows[r - 1], x, m_GoalX);
			else if (key == SDLK_DOWN && r + 1 < m_Rows.size())
				m_iBufferPos = m_Rows[r + 1].m_FirstChar + GetXTextPosition(m_Rows[r + 1], x, m_GoalX);
		}
		UpdateAutoScroll();
		return INPUT_HANDLED;
	}
	case SDLK_RIGHT:
	case SDLK_LEFT:
		m_GoalX = 0.f;
		if (!ShiftHeld() && SelectingText())
		{
			// The arrow only collapses the selection to the side it points to: with the caret at 2
			// and the anchor at 6, Right goes to 6 and Left to 2.
			m_iBufferPos = key == SDLK_RIGHT ? std::max(m_iBufferPos, m_iAnchorPos) : std::min(m_iBufferPos, m_iAnchorPos);
			m_iAnchorPos = -1;
			return INPUT_HANDLED;
		}
		ApplyAnchorRule();
		if (key == SDLK_RIGHT && m_iBufferPos < length)
			++m_iBufferPos;
		else if (key == SDLK_LEFT && m_iBufferPos > 0)
			--m_iBufferPos;
		UpdateAutoScroll();
		return INPUT_HANDLED;
	case SDLK_HOME:
	case SDLK_END:
		ApplyAnchorRule();
		m_iBufferPos = key == SDLK_HOME ? 0 : length;
		m_GoalX = 0.f;
		UpdateAutoScroll();
		return INPUT_HANDLED;
	case SDLK_PAGEUP:
	case SDLK_PAGEDOWN:
		ScrollOnPageKey(key);
		return INPUT_HANDLED;
	default:
		if (c == 0)
			return INPUT_PASS;
		break;
	}

	// A typed character.
	int maxLength = 0;
	GUI<int>::GetSetting(this, "max_length", maxLength);
	if (maxLength > 0 && length >= maxLength)
		return INPUT_HANDLED;
	m_GoalX = 0.f;
	// SDL reports Return as a carriage return, while BuildRows breaks rows at a line feed.
	InsertText(CStrW(1, key == SDLK_RETURN ? L'\n' : c));
	UpdateAutoScroll();
	return INPUT_HANDLED;
}

InReaction CInput::ManuallyHandleHotkeyEvent(const SDL_Event* ev)
{
	const char* name = HotkeyEventName(ev);
	if (!name)
		return INPUT_PASS;
	const CStr8 hotkey = name;
	CStrW& caption = Caption();

	if (hotkey == "paste")
	{
		m_GoalX = 0.f;
		wchar_t* text = sys_clipboard_get();
		if (text)
		{
			InsertText(text);
			// The buffer has to be given back here, after InsertText has put its characters into
			// the caption.
			sys_clipboard_free(text);
		}
		return INPUT_HANDLED;
	}
	if (hotkey == "copy" || hotkey == "cut")
	{
		m_GoalX = 0.f;
		if (SelectingText())
		{
			const int a = std::min(m_iBufferPos, m_iAnchorPos);
			const int b = std::max(m_iBufferPos, m_iAnchorPos);
			sys_clipboard_set(caption.substr(a, b - a).c_str());
			if (hotkey == "cut")
				DeleteCurSelection();
		}
		return INPUT_HANDLED;
	}
	if (hotkey == "text.delete.left" || hotkey == "text.delete.right")
	{
		m_GoalX = 0.f;
		if (SelectingText())
			DeleteCurSelection();
		const int length = (int)caption.length();
		if (hotkey == "text.delete.left")
		{
			if (length == 0 || m_iBufferPos == 0)
				return INPUT_HANDLED;
			// The word is made a selection so that DeleteCurSelection can remove it: in "one two"
			// with the caret at 7 it spans 4 to 7, and "one " remains.
			m_iAnchorPos = m_iBufferPos;
			m_iBufferPos = WordStartBefore(caption, m_iBufferPos);
		}
		else
		{
			if (length == 0 || m_iBufferPos >= length)
				return INPUT_HANDLED;
			m_iAnchorPos = m_iBufferPos;
			m_iBufferPos = WordEndAfter(caption, m_iBufferPos);
		}
		if (SelectingText())
			DeleteCurSelection();
		else
			m_iAnchorPos = -1;
		UpdateAutoScroll();
		return INPUT_HANDLED;
	}
	if (hotkey == "text.move.left" || hotkey == "text.move.right")
	{
		m_GoalX = 0.f;
		const bool left = hotkey == "text.move.left";
		if (!ShiftHeld() && SelectingText())
		{
			m_iBufferPos = left ? std::min(m_iBufferPos, m_iAnchorPos) : std::max(m_iBufferPos, m_iAnchorPos);
			m_iAnchorPos = -1;
			return INPUT_HANDLED;
		}
		ApplyAnchorRule();
		const int length = (int)caption.length();
		if (left && length > 0 && m_iBufferPos > 0)
			m_iBufferPos = WordStartBefore(caption, m_iBufferPos);
		else if (!left && m_iBufferPos < length)
			m_iBufferPos = WordEndAfter(caption, m_iBufferPos);
		UpdateAutoScroll();
		return INPUT_HANDLED;
	}
	return INPUT_PASS;
}

//------------------------------------------------------------------------
// Drawing

void CInput::Draw()
{
	bool scrollbar = false, multiline = false;
	GUI<bool>::GetSetting(this, "scrollbar", scrollbar);
	GUI<bool>::GetSetting(this, "multiline", multiline);
	if (scrollbar && multiline)
		IGUIScrollBarOwner::Draw();
	if (!GetGUI())
		return;

	const float z = GetBufferedZ();
	const CRect& r = m_CachedActualSize;
	float bz = 0.f;
	int cell = 0;
	CStrW fontName;
	CColor color, selectedColor;
	CGUISpriteInstance *sprite = nullptr, *selectArea = nullptr;
	GUI<float>::GetSetting(this, "buffer_zone", bz);
	GUI<int>::GetSetting(this, "cell_id", cell);
	GUI<CStrW>::GetSetting(this, "font", fontName);
	GUI<CColor>::GetSetting(this, "textcolor", color);
	GUI<CColor>::GetSetting(this, "textcolor_selected", selectedColor);
	GUI<CGUISpriteInstance>::GetSettingPointer(this, "sprite", sprite);
	GUI<CGUISpriteInstance>::GetSettingPointer(this, "sprite_selectarea", selectArea);
	// Depth sets the layers: this sprite at z, the selection at z + 0.05 and the text at z + 0.1.
	GetGUI()->DrawSprite(*sprite, cell, z, r);
	if (fontName.empty())
		return;

	const float s = scrollbar ? GetScrollBar(0).GetPos() : 0.f;
	guiSetTextState();
	CFont font(GUIFontName(fontName));
	font.Bind();
	const float h = (float)font.GetHeight();
	const float ls = (float)font.GetLineSpacing();
	glPushMatrix();

	CRect clip = r;
	if (scrollbar)
	{
		const CRect bar = GetScrollBar(0).GetOuterRect();
		if (clip.right > bar.left && bar.right >= clip.right)
			clip.right = bar.left;
		if (clip.left >= bar.left && bar.right > clip.left)
			clip.left = bar.right;
	}
	const bool clipped = guiEnableClipping(clip);

	glTranslatef((float)(int)(bz + r.left), (float)(int)(h + r.top) + bz, z + 0.1f);

	const bool selecting = SelectingText();
	const int lo = selecting ? std::min(m_iBufferPos, m_iAnchorPos) : -1;
	const int hi = selecting ? std::max(m_iBufferPos, m_iAnchorPos) : -1;
	if (selecting)
	{
		float y = bz - s;
		const float spaceWidth = (float)font.GetCharacterWidth(L' ');
		for (const SRow& row : m_Rows)
		{
			if (multiline && y > r.GetHeight())
				break;
			const int size = (int)row.m_CharX.size();
			const int rowEnd = row.m_FirstChar + size;
			// hi is exclusive: a selection ending at a row's start paints nothing there, while one
			// starting at a row's end still shows the break after it.
			if (hi > row.m_FirstChar && lo <= rowEnd)
			{
				const int a = std::max(lo, row.m_FirstChar) - row.m_FirstChar;
				const float start = a > 0 ? row.m_CharX[a - 1] : 0.f;
				float end;
				// A selection that goes on past the row gets one extra space width. For rows "ab"
				// and "cd" starting at 0 and 3, positions 1 to 4 paint b and a space, then c.
				if (hi > rowEnd)
					end = (size > 0 ? row.m_CharX.back() : 0.f) + spaceWidth;
				else
					end = hi - row.m_FirstChar > 0 ? row.m_CharX[hi - row.m_FirstChar - 1] : 0.f;
				CRect box(r.left + bz + start, r.top + y + (h - ls) / 2.f, r.left + bz + end, r.top + y + (h + ls) / 2.f);
				bool draw = true;
				if (multiline)
				{
					if (box.bottom < r.top)
						draw = false;
					box.top = std::max(box.top, r.top);
					box.bottom = std::min(box.bottom, r.bottom);
				}
				else
				{
					// The edges in a row know nothing of the sideways scroll, so it is taken off
					// here before the box is cut to the input.
					box.left = std::max(box.left - m_ScrollX, r.left);
					box.right = std::min(box.right - m_ScrollX, r.right);
				}
				if (draw)
				{
					glPushMatrix();
					// box is in GUI coordinates, but the matrix already stands at the text's
					// origin, so it is set aside while the sprite is drawn.
					guiLoadIdentity();
					glEnable(GL_BLEND);
					glDisable(GL_TEXTURE_2D);
					GetGUI()->DrawSprite(*selectArea, cell, z + 0.05f, box);
					glEnable(GL_BLEND);
					glEnable(GL_TEXTURE_2D);
					glDisable(GL_ALPHA_TEST);
					glPopMatrix();
					font.Bind();
				}
			}
			if (hi <= rowEnd)
				break;
			y += ls;
		}
	}

	// The font draws with y up: flip each row back under the GUI transform.
	glColor4f(color.r, color.g, color.b, color.a);
	bool usingSelected = false;
	const CStrW& caption = GetCaption();
	float y = -s;
	for (const SRow& row : m_Rows)
	{
		// Rows above the view are not printed, but the matrix must still step down with y, or the
		// rows after them would come out too high.
		if (multiline && y + bz < -ls)
		{
			glTranslatef(0.f, ls, 0.f);
			y += ls;
			continue;
		}
		if (multiline && y + bz > r.GetHeight())
			break;
		// Printing moves the matrix along the row; the matching pop returns to the row's left end
		// before the step down by ls.
		glPushMatrix();
		if (multiline)
			glTranslatef(0.f, (float)(int)-s, 0.f);
		else
			glTranslatef((float)(int)-m_ScrollX, 0.f, 0.f);
		const int size = (int)row.m_CharX.size();
		// Goes one step beyond the last character, so that a selection ending at the row's end
		// switches the colour back.
		for (int k = 0; k <= size; ++k)
		{
			const int index = row.m_FirstChar + k;
			if (!multiline && k < size && row.m_CharX[k] - m_ScrollX < -bz)
			{
				glTranslatef((float)font.GetCharacterWidth(caption[index]), 0.f, 0.f);
				continue;
			}
			if (selecting && index == hi)
			{
				glColor4f(color.r, color.g, color.b, color.a);
				usingSelected = false;
			}
			if (k < size && index == m_iBufferPos)
			{
				// The caret has its own push and pop, so it shares the next character's place
				// instead of shifting it. It comes between the colour tests: at hi the plain
				// colour is already back, and at lo the selected one is not yet set by this step.
				glPushMatrix();
				glScalef(1.f, -1.f, 1.f);
				glwprintf(L"_");
				glPopMatrix();
			}
			if (selecting && index >= lo && index < hi && !usingSelected)
			{
				glColor4f(selectedColor.r, selectedColor.g, selectedColor.b, selectedColor.a);
				usingSelected = true;
			}
			if (k < size)
			{
				glScalef(1.f, -1.f, 1.f);
				glwprintf(L"%lc", caption[index]);
				glScalef(1.f, -1.f, 1.f);
				if (!multiline && row.m_CharX[k] - m_ScrollX > r.GetWidth() - bz)
					break;
			}
		}
		// This position has no character in the row for the loop to draw the caret at. Without
		// focus the caret is -1 and matches no row.
		if (m_iBufferPos == row.m_FirstChar + size)
		{
			glColor4f(color.r, color.g, color.b, color.a);
			glScalef(1.f, -1.f, 1.f);
			glwprintf(L"_");
			glScalef(1.f, -1.f, 1.f);
			if (usingSelected)
				glColor4f(selectedColor.r, selectedColor.g, selectedColor.b, selectedColor.a);
		}
		glPopMatrix();
		glTranslatef(0.f, ls, 0.f);
		y += ls;
	}

	glPopMatrix();
	if (clipped)
		guiDisableClipping();
	glDisable(GL_TEXTURE_2D);
}
