/*
 * CButton: the push button. Four sprites and four text colours by state
 * (normal, hovered, pressed, disabled) and a caption laid out inside; a click
 * fires "press", a quick second click "press" and "doublepress".
 */

#ifndef INCLUDED_CBUTTON
#define INCLUDED_CBUTTON

#include "gui/IGUIButtonBehavior.h"
#include "gui/IGUITextOwner.h"

class CButton : public IGUIButtonBehavior, public IGUITextOwner
{
public:
	CButton();
	static IGUIObject* ConstructObject() { return new CButton(); }

	void HandleMessage(SGUIMessage& message) override;
	void ResetStates() override { IGUIButtonBehavior::ResetStates(); }
	void UpdateCachedSize() override { IGUITextOwner::UpdateCachedSize(); }
	bool MouseOverIcon() override { return IGUITextOwner::MouseOverIcon(); }
	void Draw() override;
	bool DrawsThroughPage() const override { return true; }

protected:
	void SetupText() override;

	CPos m_TextOrigin;
};

#endif
