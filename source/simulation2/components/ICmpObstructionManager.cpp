#include "simulation2/components/ICmpObstructionManager.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(ObstructionManager)
END_INTERFACE_WRAPPER(ObstructionManager)
