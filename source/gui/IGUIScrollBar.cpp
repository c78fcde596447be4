/*
 * Turns mouse, wheel and page-key input into a scroll position and draws the vertical bar from it.
 * Range and space give the bar's relative size and the position's upper limit; GetBarRect converts
 * both to pixels, and SetPosFromMousePos goes the other way during a drag. A bar gets its mouse
 * position, page and style through its owner, so it is inert until AddScrollBar. Motion messages
 * set the hover flags that the next press reads, which is why a wheel step or a click on the track
 * is followed by a motion message made here.
 */
#include "gui/IGUIScrollBar.h"

#include <algorithm>

#include "gui/CGUI.h"

#include <SDL/SDL_keysym.h>
#include "gui/GUIutil.h"

void IGUIScrollBar::SetScrollRange(float range)
{
	// The floor of 1 keeps the division in SetupBarSize defined for empty content.
	m_ScrollRange = std::max(range, 1.f);
	SetupBarSize();
	UpdatePosBoundaries();
}

void IGUIScrollBar::SetScrollSpace(float space)
{
	m_ScrollSpace = space;
	SetupBarSize();
	UpdatePosBoundaries();
}

void IGUIScrollBar::SetupBarSize()
{
	// Visible share of the content: space 200 of range 500 gives 0.4; content that fits gives 1.
	m_BarSize = std::min(m_ScrollSpace / m_ScrollRange, 1.f);
}

void IGUIScrollBar::UpdatePosBoundaries()
{
	// With range 500 and space 200 the limit is 300, so 350 becomes 300. Run after every change of
	// range or space, because shrinking content can leave the old position past its end.
	if (m_Pos < 0.f || m_ScrollRange < m_ScrollSpace)
		m_Pos = 0.f;
	else if (m_Pos > m_ScrollRange - m_ScrollSpace)
		m_Pos = m_ScrollRange - m_ScrollSpace;
}

const SGUIScrollBarStyle* IGUIScrollBar::GetStyle() const
{
	return m_Owner ? m_Owner->GetScrollBarStyle(m_ScrollBarStyle) : nullptr;
}

CGUI* IGUIScrollBar::GetGUI() const
{
	return m_Owner ? m_Owner->GetGUI() : nullptr;
}

void IGUIScrollBar::HandleMessage(SGUIMessage& message)
{
	switch (message.type)
	{
	case MSG_MOUSE_MOTION:
	{
		if (!m_Owner)
			break;
		const CPos mouse = m_Owner->GetMousePos();
		if (m_BarPressed)
		{
			// The position changes before the hover tests below, so they see the bar where the
			// drag has put it. SetPosFromMousePos does not clamp, hence the second call.
			SetPosFromMousePos(mouse);
			UpdatePosBoundaries();
		}
		m_BarHovered = GetBarRect().PointInside(mouse);
		m_ButtonMinusHovered = HoveringButtonMinus(mouse);
		m_ButtonPlusHovered = HoveringButtonPlus(mouse);
		// Leaving a button drops its pressed look; coming back with the mouse still held does not
		// restore it.
		if (!m_ButtonMinusHovered)
			m_ButtonMinusPressed = false;
		if (!m_ButtonPlusHovered)
			m_ButtonPlusPressed = false;
		break;
	}
	case MSG_MOUSE_PRESS_LEFT:
	{
		if (!m_Owner || !GetStyle())
			break;
		const CPos mouse = m_Owner->GetMousePos();
		// The bar is tested first, so it wins where a minimum-size bar overlaps a button.
		if (GetBarRect().PointInside(mouse))
		{
			m_BarPressed = true;
			// A drag is measured from these two values and not step by step, so clamping at an end
			// loses nothing when the mouse comes back.
			m_BarPressedAtPos = mouse;
			m_PosWhenPressed = m_Pos;
		}
		else if (m_ButtonMinusHovered)
		{
			m_ButtonMinusPressed = true;
			ScrollMinus();
		}
		else if (m_ButtonPlusHovered)
		{
			m_ButtonPlusPressed = true;
			ScrollPlus();
		}
		else if (GetOuterRect().PointInside(mouse))
		{
			if (mouse.y < GetBarRect().top)
				ScrollMinusPlenty();
			else
				ScrollPlusPlenty();
			// The bar has moved under a mouse that has not, so its hover flags are refreshed at
			// once.
			SGUIMessage motion(MSG_MOUSE_MOTION);
			HandleMessage(motion);
		}
		break;
	}
	case MSG_MOUSE_RELEASE_LEFT:
		m_ButtonMinusPressed = false;
		m_ButtonPlusPressed = false;
		break;
	default:
		break;
	}
}

//------------------------------------------------------------------------
// Owner

IGUIScrollBarOwner::~IGUIScrollBarOwner()
{
	for (IGUIScrollBar* bar : m_ScrollBars)
		delete bar;
}

// Takes ownership: the destructor deletes the bar, so it must come from new and be added to one
// owner only.
void IGUIScrollBarOwner::AddScrollBar(IGUIScrollBar* bar)
{
	bar->SetOwner(this);
	m_ScrollBars.push_back(bar);
}

const SGUIScrollBarStyle* IGUIScrollBarOwner::GetScrollBarStyle(const CStr8& style) const
{
	return GetGUI() ? GetGUI()->GetScrollBarStyle(style) : nullptr;
}

void IGUIScrollBarOwner::Draw()
{
	for (IGUIScrollBar* bar : m_ScrollBars)
		bar->Draw();
}

void IGUIScrollBarOwner::HandleMessage(SGUIMessage& message)
{
	for (IGUIScrollBar* bar : m_ScrollBars)
		bar->HandleMessage(message);
}

void IGUIScrollBarOwner::ResetStates()
{
	IGUIObject::ResetStates();
	for (IGUIScrollBar* bar : m_ScrollBars)
		bar->StopDragging();
}

bool IGUIScrollBarOwner::ScrollOnWheel(const SGUIMessage& message)
{
	if (message.type != MSG_MOUSE_WHEEL_DOWN && message.type != MSG_MOUSE_WHEEL_UP)
		return false;
	if (message.type == MSG_MOUSE_WHEEL_DOWN)
		GetScrollBar(0).ScrollPlus();
	else
		GetScrollBar(0).ScrollMinus();
	// HandleMessage is virtual, so this runs the control's own override and not just the bars'.
	SGUIMessage motion(MSG_MOUSE_MOTION);
	HandleMessage(motion);
	return true;
}

bool IGUIScrollBarOwner::ScrollOnPageKey(int key)
{
	if (key == SDLK_PAGEUP)
		GetScrollBar(0).ScrollMinusPlenty();
	else if (key == SDLK_PAGEDOWN)
		GetScrollBar(0).ScrollPlusPlenty();
	else
		return false;
	return true;
}

// Needs a bar added beforehand, as index 0 is used unchecked; the wheel and page-key helpers need
// the same.
void IGUIScrollBarOwner::ApplyScrollBarStyle()
{
	CStr8 style;
	GUI<CStr8>::GetSetting(this, "scrollbar_style", style);
	GetScrollBar(0).SetScrollBarStyle(style);
}

//------------------------------------------------------------------------
// Vertical bar

CRect CGUIScrollBarVertical::GetOuterRect() const
{
	const SGUIScrollBarStyle* style = GetStyle();
	if (!style)
		return CRect();
	const float w = style->m_Width;
	return m_RightAligned ? CRect(m_X - w, m_Y, m_X, m_Y + m_Length) : CRect(m_X, m_Y, m_X + w, m_Y + m_Length);
}

// Example with m_Y 0, length 200, width 16, buttons on, range 500, space 200, position 150: the
// track runs from 16 to 184, the bar is 168 * 0.4 = 67.2 long unless the style's minimum is
// larger, and its top is 16 + 100.8 * 150 / 300 = 66.4.
CRect CGUIScrollBarVertical::GetBarRect() const
{
	const SGUIScrollBarStyle* style = GetStyle();
	if (!style)
		return CRect();
	const float w = style->m_Width;
	const float from = m_UseEdgeButtons ? m_Y + w : m_Y;
	const float to = m_UseEdgeButtons ? m_Y + m_Length - w : m_Y + m_Length;
	const float barLength = std::max((to - from) * m_BarSize, style->m_MinimumBarSize);
	// At least 1, so content that just fits does not divide by zero.
	const float d = m_ScrollRange - m_ScrollSpace > 1.f ? m_ScrollRange - m_ScrollSpace : 1.f;
	const float top = from + (to - barLength - from) * m_Pos / d;
	const CRect outer = GetOuterRect();
	return CRect(outer.left, top, outer.right, top + barLength);
}

bool CGUIScrollBarVertical::HoveringButtonMinus(const CPos& mouse)
{
	const SGUIScrollBarStyle* style = GetStyle();
	if (!style)
		return false;
	const CRect outer = GetOuterRect();
	const float w = style->m_Width;
	return mouse.x >= outer.left && mouse.x <= outer.left + w && mouse.y >= m_Y && mouse.y <= m_Y + w;
}

bool CGUIScrollBarVertical::HoveringButtonPlus(const CPos& mouse)
{
	const SGUIScrollBarStyle* style = GetStyle();
	if (!style)
		return false;
	const CRect outer = GetOuterRect();
	const float w = style->m_Width;
	return mouse.x > outer.left && mouse.x < outer.left + w && mouse.y > m_Y + m_Length - w && mouse.y < m_Y + m_Length;
}

void CGUIScrollBarVertical::SetPosFromMousePos(const CPos& mouse)
{
	const SGUIScrollBarStyle* style = GetStyle();
	if (!style)
		return;
	// Scales mouse pixels to content pixels: with range 500, length 200 and width 16, moving 42
	// pixels scrolls 42 * 500 / 168 = 125.
	m_Pos = m_PosWhenPressed + (mouse.y - m_BarPressedAtPos.y) * m_ScrollRange / (m_Length - 2.f * style->m_Width);
}

void CGUIScrollBarVertical::Draw()
{
	const SGUIScrollBarStyle* constStyle = GetStyle();
	CGUI* page = GetGUI();
	if (!constStyle || !page)
		return;
	// Drawing rebuilds the sprites' caches, which live in the style.
	SGUIScrollBarStyle* style = const_cast<SGUIScrollBarStyle*>(constStyle);
	const float w = style->m_Width;
	CRect outer = GetOuterRect();
	CRect track = outer;
	if (m_UseEdgeButtons)
	{
		track.top += w;
		track.bottom -= w;
	}
	page->DrawSprite(style->m_SpriteBackVertical, 0, m_Z + 0.1f, track);

	if (m_UseEdgeButtons)
	{
		// The pressed sprite shows only while the button is also hovered, and a state the style
		// gives no sprite falls back to the plain one.
		const auto choose = [](bool hovered, bool pressed, CGUISpriteInstance& plain, CGUISpriteInstance& over,
			CGUISpriteInstance& down) -> CGUISpriteInstance& {
			CGUISpriteInstance& chosen = hovered ? (pressed ? down : over) : plain;
			return chosen.IsEmpty() ? plain : chosen;
		};
		page->DrawSprite(choose(m_ButtonMinusHovered, m_ButtonMinusPressed, style->m_SpriteButtonTop,
			style->m_SpriteButtonTopOver, style->m_SpriteButtonTopPressed), 0, m_Z + 0.2f,
			CRect(outer.left, m_Y, outer.right, m_Y + w));
		page->DrawSprite(choose(m_ButtonPlusHovered, m_ButtonPlusPressed, style->m_SpriteButtonBottom,
			style->m_SpriteButtonBottomOver, style->m_SpriteButtonBottomPressed), 0, m_Z + 0.2f,
			CRect(outer.left, m_Y + m_Length - w, outer.right, m_Y + m_Length));
	}
	// Drawn at a greater depth value than the track, like the buttons.
	page->DrawSprite(style->m_SpriteBarVertical, 0, m_Z + 0.2f, GetBarRect());
}
