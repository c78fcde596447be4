/*
 * Declares how a projectile is launched from a source entity, either at another entity or at a
 * point, with speed and gravity in fixed-point.
 */
#ifndef INCLUDED_ICMPPROJECTILEMANAGER
#define INCLUDED_ICMPPROJECTILEMANAGER

// Projectiles in flight.
// Interface id IID_ProjectileManager; its script class is "ICmpProjectileManager".

#include "maths/Fixed.h"
#include "maths/FixedVector3D.h"
#include "simulation2/system/Interface.h"

class ICmpProjectileManager : public IComponent
{
public:
	virtual void LaunchProjectileAtEntity(entity_id_t source, entity_id_t target, const CFixed& speed, const CFixed& gravity) = 0;

	// The target carries its own height, so the caller chooses all three coordinates.
	virtual void LaunchProjectileAtPoint(entity_id_t source, const CFixedVector3D& target, const CFixed& speed, const CFixed& gravity) = 0;

	DECLARE_INTERFACE_TYPE(ProjectileManager)
};

#endif
