/*
 * Registers the Decay interface for scripts, with no native methods exposed.
 */
#include "simulation2/components/ICmpDecay.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(Decay)
END_INTERFACE_WRAPPER(Decay)
