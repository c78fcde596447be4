/*
 * Lets scripts ask, for a world position (x, z), who owns it and whether it is connected.
 */
#include "simulation2/components/ICmpTerritoryManager.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(TerritoryManager)
DEFINE_INTERFACE_METHOD("GetOwner", ICmpTerritoryManager, GetOwner, 2)
DEFINE_INTERFACE_METHOD("IsConnected", ICmpTerritoryManager, IsConnected, 2)
END_INTERFACE_WRAPPER(TerritoryManager)
