#ifndef INCLUDED_ICMPPROJECTILEMANAGER
#define INCLUDED_ICMPPROJECTILEMANAGER

// Projectiles in flight.
// Interface id IID_ProjectileManager; its script class is "ICmpProjectileManager".

#include "simulation2/system/Interface.h"

class ICmpProjectileManager : public IComponent
{
public:
	DECLARE_INTERFACE_TYPE(ProjectileManager)
};

#endif
