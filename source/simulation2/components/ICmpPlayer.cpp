#include "simulation2/components/ICmpPlayer.h"

#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ComponentTypeScript.h"
#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(Player)
END_INTERFACE_WRAPPER(Player)

// The host of script components of this interface.
class CCmpPlayerScripted : public ICmpPlayer
{
public:
	DEFAULT_SCRIPT_WRAPPER(PlayerScripted)
};

REGISTER_COMPONENT_SCRIPT_WRAPPER(PlayerScripted)
