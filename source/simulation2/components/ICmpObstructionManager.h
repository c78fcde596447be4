#ifndef INCLUDED_ICMPOBSTRUCTIONMANAGER
#define INCLUDED_ICMPOBSTRUCTIONMANAGER

// The obstruction shapes of all entities.
// Interface id IID_ObstructionManager; its script class is "ICmpObstructionManager".

#include "simulation2/system/Interface.h"

class ICmpObstructionManager : public IComponent
{
public:
	virtual void SetPassabilityCircular(bool enabled) = 0;

	virtual void SetDebugOverlay(bool enabled) = 0;

	DECLARE_INTERFACE_TYPE(ObstructionManager)
};

#endif
