/*
 * CText: a block of marked-up text over a background sprite, aligned inside
 * the rectangle or, with "scrollbar", laid out from the top and scrolled.
 * Inline icons with tooltips report them through "_icon_tooltip" and
 * "_icon_tooltip_style" while the mouse is over them.
 */

#ifndef INCLUDED_CTEXT
#define INCLUDED_CTEXT

#include "gui/IGUIScrollBar.h"
#include "gui/IGUITextOwner.h"

class CGUISpriteInstance;

class CText : public IGUIScrollBarOwner, public IGUITextOwner
{
public:
	CText();
	static IGUIObject* ConstructObject() { return new CText(); }

	void Draw() override;
	bool DrawsThroughPage() const override { return true; }
	void HandleMessage(SGUIMessage& message) override;
	void ResetStates() override { IGUIScrollBarOwner::ResetStates(); }
	void UpdateCachedSize() override { IGUITextOwner::UpdateCachedSize(); }
	bool MouseOverIcon() override;

protected:
	void SetupText() override;
	void PlaceScrollBar();

	CPos m_TextOrigin;

private:
	// What every drawing reads (see IGUIObject::SettingAddress).
	const bool* m_Scrollbar;
	const bool* m_Clip;
	CGUISpriteInstance* m_Sprite;
	const int* m_CellID;
	const CColor* m_TextColor;
};

#endif
