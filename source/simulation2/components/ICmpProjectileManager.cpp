#include "simulation2/components/ICmpProjectileManager.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(ProjectileManager)
END_INTERFACE_WRAPPER(ProjectileManager)
