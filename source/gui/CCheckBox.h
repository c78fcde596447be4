/*
 * CCheckBox: a box drawn from one of two sprite sets by its "checked"
 * setting, with a caption to its right. A click toggles "checked" before the
 * "press" handler runs, so the handler sees the new value.
 */

#ifndef INCLUDED_CCHECKBOX
#define INCLUDED_CCHECKBOX

#include "gui/IGUIButtonBehavior.h"
#include "gui/IGUITextOwner.h"

class CCheckBox : public IGUIButtonBehavior, public IGUITextOwner
{
public:
	CCheckBox();
	static IGUIObject* ConstructObject() { return new CCheckBox(); }

	void HandleMessage(SGUIMessage& message) override;
	void ResetStates() override { IGUIButtonBehavior::ResetStates(); }
	void UpdateCachedSize() override { IGUITextOwner::UpdateCachedSize(); }
	bool MouseOverIcon() override { return IGUITextOwner::MouseOverIcon(); }
	void Draw() override;
	bool DrawsThroughPage() const override { return true; }

protected:
	void SetupText() override;
};

#endif
