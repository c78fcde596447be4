#ifndef INCLUDED_ICMPOBSTRUCTION
#define INCLUDED_ICMPOBSTRUCTION

// An entity's obstruction shape.
// Interface id IID_Obstruction; its script class is "ICmpObstruction".

#include "simulation2/system/Interface.h"

class ICmpObstruction : public IComponent
{
public:
	DECLARE_INTERFACE_TYPE(Obstruction)
};

#endif
