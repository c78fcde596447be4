#ifndef INCLUDED_ICMPGUIINTERFACE
#define INCLUDED_ICMPGUIINTERFACE

// The simulation side of the GUI (implemented in script).
// Interface id IID_GuiInterface; its script class is "ICmpGuiInterface".

#include <string>

#include "scriptinterface/ScriptVal.h"
#include "simulation2/system/Interface.h"

class ICmpGuiInterface : public IComponent
{
public:
	// Calls the GUI-facing function name for player with data (values of the simulation's context).
	virtual CScriptVal ScriptCall(int player, const std::wstring& name, const CScriptVal& data) = 0;

	DECLARE_INTERFACE_TYPE(GuiInterface)
};

#endif
