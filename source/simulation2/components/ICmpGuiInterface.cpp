/*
 * Lets a script component serve as the GUI's entry into the simulation, forwarding each native
 * ScriptCall to the script method of that name.
 */
#include "simulation2/components/ICmpGuiInterface.h"

#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ComponentTypeScript.h"
#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(GuiInterface)
END_INTERFACE_WRAPPER(GuiInterface)

// The host of script components of this interface.
class CCmpGuiInterfaceScripted : public ICmpGuiInterface
{
public:
	DEFAULT_SCRIPT_WRAPPER(GuiInterfaceScripted)

	CScriptVal ScriptCall(int player, const std::wstring& name, const CScriptVal& data) override
	{
		// The script method must take player, name and data in this order.
		return m_Script.Call<CScriptVal>("ScriptCall", player, name, data);
	}
};

REGISTER_COMPONENT_SCRIPT_WRAPPER(GuiInterfaceScripted)
