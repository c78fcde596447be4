#ifndef INCLUDED_ICMPDECAY
#define INCLUDED_ICMPDECAY

// The sinking of corpses into the ground.
// Interface id IID_Decay; its script class is "ICmpDecay".

#include "simulation2/system/Interface.h"

class ICmpDecay : public IComponent
{
public:
	DECLARE_INTERFACE_TYPE(Decay)
};

#endif
