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
};

REGISTER_COMPONENT_SCRIPT_WRAPPER(GuiInterfaceScripted)
