/*
 * Registers a script host for ICmpSettlement. The interface declares no operations of its own, so
 * the host forwards nothing and the method table is empty.
 */
#include "simulation2/components/ICmpSettlement.h"

#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ComponentTypeScript.h"
#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(Settlement)
END_INTERFACE_WRAPPER(Settlement)

// The host of script components of this interface.
class CCmpSettlementScripted : public ICmpSettlement
{
public:
	DEFAULT_SCRIPT_WRAPPER(SettlementScripted)
};

REGISTER_COMPONENT_SCRIPT_WRAPPER(SettlementScripted)
