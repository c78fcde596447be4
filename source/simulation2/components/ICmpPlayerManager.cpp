#include "simulation2/components/ICmpPlayerManager.h"

#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ComponentTypeScript.h"
#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(PlayerManager)
END_INTERFACE_WRAPPER(PlayerManager)

// The host of script components of this interface.
class CCmpPlayerManagerScripted : public ICmpPlayerManager
{
public:
	DEFAULT_SCRIPT_WRAPPER(PlayerManagerScripted)
};

REGISTER_COMPONENT_SCRIPT_WRAPPER(PlayerManagerScripted)
