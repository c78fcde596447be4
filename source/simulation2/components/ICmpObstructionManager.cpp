/*
 * Exposes just two settings to scripts; adding, moving and testing shapes is left to native code.
 */
#include "simulation2/components/ICmpObstructionManager.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(ObstructionManager)
DEFINE_INTERFACE_METHOD("SetPassabilityCircular", ICmpObstructionManager, SetPassabilityCircular, 1)
DEFINE_INTERFACE_METHOD("SetDebugOverlay", ICmpObstructionManager, SetDebugOverlay, 1)
END_INTERFACE_WRAPPER(ObstructionManager)
