/*
 * Registers the host for script components without native operations, so there is nothing to
 * forward and the method table is empty.
 */
#include "simulation2/components/ICmpUnknownScript.h"

#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ComponentTypeScript.h"
#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(UnknownScript)
END_INTERFACE_WRAPPER(UnknownScript)

// The host of script components of this interface.
class CCmpUnknownScript : public ICmpUnknownScript
{
public:
	DEFAULT_SCRIPT_WRAPPER(UnknownScript)
};

REGISTER_COMPONENT_SCRIPT_WRAPPER(UnknownScript)
