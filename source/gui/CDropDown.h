/*
 * CDropDown: a list that shows only its selected item until a click opens
 * the list area below it. While open it is drawn and hit above the objects
 * around it (depth + 500, at most 1000) and its hit area covers the list.
 */

#ifndef INCLUDED_CDROPDOWN
#define INCLUDED_CDROPDOWN

#include "gui/CList.h"

class CDropDown : public CList
{
public:
	CDropDown();
	static IGUIObject* ConstructObject() { return new CDropDown(); }

	void Draw() override;
	bool DrawsThroughPage() const override { return true; }
	void HandleMessage(SGUIMessage& message) override;
	InReaction ManuallyHandleEvent(const SDL_Event* ev) override;
	CRect GetListRect() const override { return m_ListArea; }
	bool MouseOver() override;
	float GetBufferedZ() const override;

	bool IsOpen() const { return m_IsOpen; }
	int GetHighlightIndex() const { return m_HighlightIndex; }

protected:
	void SetupText() override;
	void SetupListRect();

	bool m_IsOpen = false;
	CRect m_ListArea;
	bool m_ScrollBarHidden = false;
	int m_HighlightIndex = -1;
};

#endif
