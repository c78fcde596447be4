/*
 * Lets script components implement the Motion interface. It declares no methods of its own, so the
 * host class forwards none.
 */
#include "simulation2/components/ICmpMotion.h"

#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ComponentTypeScript.h"
#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(Motion)
END_INTERFACE_WRAPPER(Motion)

// The host of script components of this interface.
class CCmpMotionScripted : public ICmpMotion
{
public:
	DEFAULT_SCRIPT_WRAPPER(MotionScripted)
};

REGISTER_COMPONENT_SCRIPT_WRAPPER(MotionScripted)
