#include "simulation2/components/ICmpTerritoryManager.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(TerritoryManager)
END_INTERFACE_WRAPPER(TerritoryManager)
