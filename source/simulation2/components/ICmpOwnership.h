#ifndef INCLUDED_ICMPOWNERSHIP
#define INCLUDED_ICMPOWNERSHIP

// The player that owns an entity.
// Interface id IID_Ownership; its script class is "ICmpOwnership".

#include "simulation2/system/Interface.h"

class ICmpOwnership : public IComponent
{
public:
	// The owning player id (-1: none).
	virtual int GetOwner() = 0;

	// Posts MT_OwnershipChanged when the owner changes.
	virtual void SetOwner(int playerID) = 0;

	DECLARE_INTERFACE_TYPE(Ownership)
};

#endif
