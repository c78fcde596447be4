/*
 * Gives scripts the fixed-point ground height and normal; the float height has no entry.
 */
#include "simulation2/components/ICmpTerrain.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(Terrain)
DEFINE_INTERFACE_METHOD("GetGroundLevel", ICmpTerrain, GetGroundLevel, 2)
DEFINE_INTERFACE_METHOD("CalcNormal", ICmpTerrain, CalcNormal, 2)
END_INTERFACE_WRAPPER(Terrain)
