/*
 * Exposes the two ways of issuing a command to scripts; FlushTurn is left out and stays
 * native-only.
 */
#include "simulation2/components/ICmpCommandQueue.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(CommandQueue)
DEFINE_INTERFACE_METHOD("PushLocalCommand", ICmpCommandQueue, PushLocalCommand, 2)
DEFINE_INTERFACE_METHOD("PostNetworkCommand", ICmpCommandQueue, PostNetworkCommand, 1)
END_INTERFACE_WRAPPER(CommandQueue)
