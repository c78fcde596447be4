#include "simulation2/components/ICmpTerrain.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(Terrain)
END_INTERFACE_WRAPPER(Terrain)
