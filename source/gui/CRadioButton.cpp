#include "gui/CRadioButton.h"

#include "gui/GUIutil.h"

void CRadioButton::HandleMessage(SGUIMessage& message)
{
	IGUIButtonBehavior::HandleMessage(message);
	IGUITextOwner::HandleMessage(message);
	if (message.type != MSG_PRESSED || !m_pParent)
		return;
	// The parent's list may be rebuilt by a handler: walk a copy.
	const std::vector<IGUIObject*> group = m_pParent->GetChildren();
	for (IGUIObject* sibling : group)
		GUI<bool>::SetSetting(sibling, "checked", false);
	GUI<bool>::SetSetting(this, "checked", true);
}
