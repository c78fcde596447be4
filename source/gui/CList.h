/*
 * CList: a vertical list of marked-up items with a background, a highlight
 * behind the selected item, selection by mouse and keys, and an optional
 * vertical scroll bar. It is also the base of the drop-down.
 *
 * "selected" is -1 (none) or the index of an item. Scripts may store any
 * number there: drawing and scrolling treat a value outside the items as
 * none, and the keys only ever select existing items.
 */

#ifndef INCLUDED_CLIST
#define INCLUDED_CLIST

#include "gui/IGUIScrollBar.h"
#include "gui/IGUITextOwner.h"

class CList : public IGUIScrollBarOwner, public IGUITextOwner
{
public:
	CList();
	static IGUIObject* ConstructObject() { return new CList(); }

	void Draw() override;
	bool DrawsThroughPage() const override { return true; }
	void HandleMessage(SGUIMessage& message) override;
	void ResetStates() override { IGUIScrollBarOwner::ResetStates(); }
	void UpdateCachedSize() override { IGUITextOwner::UpdateCachedSize(); }
	bool MouseOverIcon() override { return IGUITextOwner::MouseOverIcon(); }
	InReaction ManuallyHandleEvent(const SDL_Event* ev) override;
	bool HandleAdditionalChildren(const XMBElement& child, CZezodoziz* file) override;

	virtual void AddItem(const CStrW& text, const CStrW& data);
	virtual void SelectNextElement();
	virtual void SelectPrevElement();
	virtual void SelectFirstElement();
	virtual void SelectLastElement();
	virtual CRect GetListRect() const { return m_CachedActualSize; }

	// The top of each item in the content, then the total height.
	const std::vector<float>& GetItemsYPositions() const { return m_ItemsYPositions; }

protected:
	void SetupText() override;
	void UpdateAutoScroll();
	// The next or previous item; see the header's rule for no selection.
	void StepSelection(bool forward);
	// The selected index when it names an item, else -1.
	int ValidSelection() const;
	int ItemCount() const;
	// The rectangle less the scroll bar's column where they overlap.
	CRect ClipToScrollBar(CRect rect) const;
	void DrawList(int selected, const CStr8& spriteName, const CStr8& selectionName, const CStr8& colorName);

	std::vector<float> m_ItemsYPositions;
};

#endif
