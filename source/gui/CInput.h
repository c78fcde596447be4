/*
 * CInput: the editable text box: one line that scrolls sideways, or several
 * with word wrap and a vertical scroll bar. Its "caption" is plain wide
 * text, measured character by character in one font and drawn by the input
 * itself.
 *
 * Rows: each row holds the right edge x of each of its characters; a line
 * feed that ends a row and the space at which a line wrapped belong to no
 * row. A row's content depends only on where it starts, so an edit re-lays
 * rows from just before the change until a rebuilt row starts where an old
 * one (shifted by the edit) started, and keeps the rest: the result always
 * equals a full layout.
 *
 * Caret and anchor are positions 0 .. length (before character i); the caret
 * is -1 while the input has no focus, the anchor -1 for no selection. Edits
 * change the caption in place: no settings message, no script event.
 */

#ifndef INCLUDED_CINPUT
#define INCLUDED_CINPUT

#include <vector>

#include "gui/IGUIScrollBar.h"

class CFont;

class CInput : public IGUIScrollBarOwner
{
public:
	struct SRow
	{
		int m_FirstChar = 0;
		std::vector<float> m_CharX;

		bool operator==(const SRow& other) const { return m_FirstChar == other.m_FirstChar && m_CharX == other.m_CharX; }
	};

	CInput();
	static IGUIObject* ConstructObject() { return new CInput(); }

	void Draw() override;
	void HandleMessage(SGUIMessage& message) override;
	InReaction ManuallyHandleEvent(const SDL_Event* ev) override;
	virtual InReaction ManuallyHandleHotkeyEvent(const SDL_Event* ev);
	void UpdateCachedSize() override;

	// Full layout with no arguments; after an edit that replaced the
	// characters [from, toBefore) of the old caption by [from, toAfter) of the
	// new one, the rows that changed.
	void UpdateText(int from = 0, int toBefore = -1, int toAfter = -1);

	float GetTextAreaWidth();
	int GetXTextPosition(const SRow& row, float x, float& goalX) const;
	int GetMouseHoveringTextPosition();
	void UpdateAutoScroll();
	bool SelectingText() const { return m_iAnchorPos != -1 && m_iAnchorPos != m_iBufferPos; }
	void DeleteCurSelection();

	const std::vector<SRow>& GetRows() const { return m_Rows; }
	int GetCaret() const { return m_iBufferPos; }
	int GetAnchor() const { return m_iAnchorPos; }
	void SetCaret(int caret, int anchor = -1) { m_iBufferPos = caret; m_iAnchorPos = anchor; }
	float GetScrollX() const { return m_ScrollX; }
	const CStrW& GetCaption() const;

protected:
	CStrW& Caption();
	// Builds rows from start; stops at the caption's end, or once a row
	// would start at one of the positions in resync (ascending), whose index
	// it then reports.
	void BuildRows(CFont& font, int start, const std::vector<int>& resync, std::vector<SRow>& out, int& resyncIndex);
	// The first row whose positions include pos; the last row when none does.
	size_t RowOf(int pos) const;
	void ApplyAnchorRule();
	void InsertText(const CStrW& text);
	void PlaceScrollBar();
	void SelectWord();

	int m_iBufferPos = -1;
	int m_iAnchorPos = -1;
	std::vector<SRow> m_Rows;
	float m_GoalX = 0.f;
	bool m_DragSelecting = false;
	float m_ScrollX = 0.f;
};

#endif
