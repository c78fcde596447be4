#ifndef INCLUDED_ICMPSELECTABLE
#define INCLUDED_ICMPSELECTABLE

// Entities the player can select.
// Interface id IID_Selectable; its script class is "ICmpSelectable".

#include "simulation2/system/Interface.h"

class ICmpSelectable : public IComponent
{
public:
	DECLARE_INTERFACE_TYPE(Selectable)
};

#endif
