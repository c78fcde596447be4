/*
 * Lets scripts set and read the fixed-point water level; the floating-point getter is not
 * registered here.
 */
#include "simulation2/components/ICmpWaterManager.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(WaterManager)
DEFINE_INTERFACE_METHOD("SetWaterLevel", ICmpWaterManager, SetWaterLevel, 1)
DEFINE_INTERFACE_METHOD("GetWaterLevel", ICmpWaterManager, GetWaterLevel, 2)
END_INTERFACE_WRAPPER(WaterManager)
