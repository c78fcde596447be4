/*
 * Lets scripts read and change the player that owns an entity.
 */
#include "simulation2/components/ICmpOwnership.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(Ownership)
DEFINE_INTERFACE_METHOD("GetOwner", ICmpOwnership, GetOwner, 0)
DEFINE_INTERFACE_METHOD("SetOwner", ICmpOwnership, SetOwner, 1)
END_INTERFACE_WRAPPER(Ownership)
