#include "simulation2/components/ICmpFootprint.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(Footprint)
END_INTERFACE_WRAPPER(Footprint)
