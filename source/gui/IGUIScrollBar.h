/*
 * Scroll bars and their owners.
 *
 * IGUIScrollBar keeps the scroll position in content pixels within
 * 0 .. range - space (range never below 1), handles presses on its bar, its
 * end buttons and its track, dragging and hover states; the geometry and
 * drawing of an orientation belong to a subclass (CGUIScrollBarVertical). A
 * bar whose style is not a style of the page is invisible and inert.
 *
 * IGUIScrollBarOwner is the mix-in of objects that own bars: it owns and
 * deletes them, forwards drawing and every message to them, and resets their
 * drags with its own states (the page resets after every button release,
 * which is how a drag ends).
 */

#ifndef INCLUDED_IGUISCROLLBAR
#define INCLUDED_IGUISCROLLBAR

#include <vector>

#include "gui/IGUIObject.h"

struct SGUIScrollBarStyle;
class IGUIScrollBarOwner;

class IGUIScrollBar
{
public:
	IGUIScrollBar() {}
	virtual ~IGUIScrollBar() {}
	IGUIScrollBar(const IGUIScrollBar&) = delete;
	IGUIScrollBar& operator=(const IGUIScrollBar&) = delete;

	virtual void Draw() = 0;
	virtual void HandleMessage(SGUIMessage& message);
	virtual void SetPosFromMousePos(const CPos& mouse) = 0;
	virtual bool HoveringButtonMinus(const CPos&) { return false; }
	virtual bool HoveringButtonPlus(const CPos&) { return false; }
	virtual void SetPos(float pos) { m_Pos = pos; UpdatePosBoundaries(); }
	virtual void ScrollPlus() { SetPos(m_Pos + 30.f); }
	virtual void ScrollMinus() { SetPos(m_Pos - 30.f); }
	virtual void ScrollPlusPlenty() { SetPos(m_Pos + 90.f); }
	virtual void ScrollMinusPlenty() { SetPos(m_Pos - 90.f); }
	virtual CRect GetBarRect() const = 0;
	virtual CRect GetOuterRect() const = 0;

	void SetX(float x) { m_X = x; }
	void SetY(float y) { m_Y = y; }
	void SetZ(float z) { m_Z = z; }
	void SetLength(float length) { m_Length = length; }
	void SetScrollBarStyle(const CStr8& style) { m_ScrollBarStyle = style; }
	void SetUseEdgeButtons(bool use) { m_UseEdgeButtons = use; }
	void SetRightAligned(bool right) { m_RightAligned = right; }
	void SetScrollRange(float range);
	void SetScrollSpace(float space);
	float GetPos() const { return m_Pos; }
	float GetScrollRange() const { return m_ScrollRange; }
	float GetScrollSpace() const { return m_ScrollSpace; }
	float GetBarSize() const { return m_BarSize; }
	bool IsDragging() const { return m_BarPressed; }
	void StopDragging() { m_BarPressed = false; }

	const SGUIScrollBarStyle* GetStyle() const;
	CGUI* GetGUI() const;
	void SetOwner(IGUIScrollBarOwner* owner) { m_Owner = owner; }

protected:
	void SetupBarSize();
	void UpdatePosBoundaries();

	bool m_UseEdgeButtons = true;
	bool m_RightAligned = false;
	float m_X = 300.f, m_Y = 300.f, m_Z = 0.f;
	float m_Length = 200.f;
	float m_ScrollRange = 1.f;
	float m_ScrollSpace = 0.f;
	float m_BarSize = 0.5f;
	CStr8 m_ScrollBarStyle;
	IGUIScrollBarOwner* m_Owner = nullptr;
	CPos m_BarPressedAtPos;
	bool m_BarPressed = false;
	bool m_BarHovered = false;
	bool m_ButtonMinusHovered = false, m_ButtonPlusHovered = false;
	bool m_ButtonMinusPressed = false, m_ButtonPlusPressed = false;
	float m_Pos = 0.f;
	float m_PosWhenPressed = 0.f;
};

class IGUIScrollBarOwner : virtual public IGUIObject
{
public:
	~IGUIScrollBarOwner() override;

	void Draw() override;
	void HandleMessage(SGUIMessage& message) override;
	void ResetStates() override;
	virtual const SGUIScrollBarStyle* GetScrollBarStyle(const CStr8& style) const;
	virtual void AddScrollBar(IGUIScrollBar* bar);
	virtual IGUIScrollBar& GetScrollBar(const int& index) { return *m_ScrollBars[index]; }
	const IGUIScrollBar& GetScrollBar(const int& index) const { return *m_ScrollBars[index]; }

protected:
	// The wheel steps the first bar, then the owner takes a motion message
	// of its own so that hover states follow. Whether message was a wheel.
	bool ScrollOnWheel(const SGUIMessage& message);
	// Page Up and Page Down step the first bar by 90 pixels. Whether key was one.
	bool ScrollOnPageKey(int key);
	// The first bar takes the owner's "scrollbar_style" setting.
	void ApplyScrollBarStyle();

	std::vector<IGUIScrollBar*> m_ScrollBars;
};

// The one concrete bar: a vertical track with a button at each end, hung
// inside its owner's right edge when right-aligned.
class CGUIScrollBarVertical : public IGUIScrollBar
{
public:
	void Draw() override;
	void HandleMessage(SGUIMessage& message) override { IGUIScrollBar::HandleMessage(message); }
	void SetPosFromMousePos(const CPos& mouse) override;
	bool HoveringButtonMinus(const CPos& mouse) override;
	bool HoveringButtonPlus(const CPos& mouse) override;
	CRect GetBarRect() const override;
	CRect GetOuterRect() const override;
};

#endif
