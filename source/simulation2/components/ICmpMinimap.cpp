/*
 * Registers the Minimap interface; GetRenderData remains reachable from native code only.
 */
#include "simulation2/components/ICmpMinimap.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(Minimap)
END_INTERFACE_WRAPPER(Minimap)
