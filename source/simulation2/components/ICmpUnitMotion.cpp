#include "simulation2/components/ICmpUnitMotion.h"

#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ComponentTypeScript.h"
#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(UnitMotion)
END_INTERFACE_WRAPPER(UnitMotion)

// The host of script components of this interface.
class CCmpUnitMotionScripted : public ICmpUnitMotion
{
public:
	DEFAULT_SCRIPT_WRAPPER(UnitMotionScripted)
};

REGISTER_COMPONENT_SCRIPT_WRAPPER(UnitMotionScripted)
