#include "simulation2/components/ICmpObstruction.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(Obstruction)
END_INTERFACE_WRAPPER(Obstruction)
