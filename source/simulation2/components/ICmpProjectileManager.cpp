/*
 * Makes both launch methods callable from script, each with four arguments: source, target entity
 * or point, speed and gravity.
 */
#include "simulation2/components/ICmpProjectileManager.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(ProjectileManager)
DEFINE_INTERFACE_METHOD("LaunchProjectileAtEntity", ICmpProjectileManager, LaunchProjectileAtEntity, 4)
DEFINE_INTERFACE_METHOD("LaunchProjectileAtPoint", ICmpProjectileManager, LaunchProjectileAtPoint, 4)
END_INTERFACE_WRAPPER(ProjectileManager)
