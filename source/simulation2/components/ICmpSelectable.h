#ifndef INCLUDED_ICMPSELECTABLE
#define INCLUDED_ICMPSELECTABLE

// Entities the player can select.
// Interface id IID_Selectable; its script class is "ICmpSelectable".

#include "kt/Overlay.h"
#include "simulation2/system/Interface.h"

class ICmpSelectable : public IComponent
{
public:
	virtual void SetSelectionHighlight(const CColor& colour) = 0;

	DECLARE_INTERFACE_TYPE(Selectable)
};

#endif
