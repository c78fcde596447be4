/*
 * CTooltip: the box a page's setup file declares for one tooltip style
 * ("__tooltip_" + name). It places itself next to "_mousepos" + "offset" by
 * "anchor" and stays on the screen; the tooltip controller fills its caption
 * and position and shows or hides it.
 */

#ifndef INCLUDED_CTOOLTIP
#define INCLUDED_CTOOLTIP

#include "gui/IGUITextOwner.h"

class CTooltip : public IGUITextOwner
{
public:
	CTooltip();
	void HandleMessage(SGUIMessage& message) override { IGUITextOwner::HandleMessage(message); }
	void Draw() override;
	bool DrawsThroughPage() const override { return true; }

protected:
	void SetupText() override;
};

#endif
