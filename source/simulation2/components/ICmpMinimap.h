#ifndef INCLUDED_ICMPMINIMAP
#define INCLUDED_ICMPMINIMAP

// An entity's mark on the minimap.
// Interface id IID_Minimap; its script class is "ICmpMinimap".

#include "simulation2/system/Interface.h"

class ICmpMinimap : public IComponent
{
public:
	DECLARE_INTERFACE_TYPE(Minimap)
};

#endif
