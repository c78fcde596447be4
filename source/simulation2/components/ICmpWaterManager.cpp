#include "simulation2/components/ICmpWaterManager.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(WaterManager)
END_INTERFACE_WRAPPER(WaterManager)
