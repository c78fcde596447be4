/*
 * CRadioButton: a check box that, when pressed, clears "checked" on every
 * child of its parent and sets its own. Groups are the children of one parent.
 */

#ifndef INCLUDED_CRADIOBUTTON
#define INCLUDED_CRADIOBUTTON

#include "gui/CCheckBox.h"

class CRadioButton : public CCheckBox
{
public:
	static IGUIObject* ConstructObject() { return new CRadioButton(); }
	void HandleMessage(SGUIMessage& message) override;
};

#endif
