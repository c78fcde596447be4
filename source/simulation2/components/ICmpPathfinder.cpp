#include "simulation2/components/ICmpPathfinder.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(Pathfinder)
END_INTERFACE_WRAPPER(Pathfinder)
