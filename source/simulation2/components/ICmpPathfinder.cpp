/*
 * Exposes only the debug overlay switch to scripts; path requests stay native.
 */
#include "simulation2/components/ICmpPathfinder.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(Pathfinder)
DEFINE_INTERFACE_METHOD("SetDebugOverlay", ICmpPathfinder, SetDebugOverlay, 1)
END_INTERFACE_WRAPPER(Pathfinder)
