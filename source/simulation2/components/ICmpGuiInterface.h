#ifndef INCLUDED_ICMPGUIINTERFACE
#define INCLUDED_ICMPGUIINTERFACE

// The simulation side of the GUI (implemented in script).
// Interface id IID_GuiInterface; its script class is "ICmpGuiInterface".

#include "simulation2/system/Interface.h"

class ICmpGuiInterface : public IComponent
{
public:
	DECLARE_INTERFACE_TYPE(GuiInterface)
};

#endif
