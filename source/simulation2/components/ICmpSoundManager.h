#ifndef INCLUDED_ICMPSOUNDMANAGER
#define INCLUDED_ICMPSOUNDMANAGER

// Sounds played by the simulation.
// Interface id IID_SoundManager; its script class is "ICmpSoundManager".

#include "simulation2/system/Interface.h"

class ICmpSoundManager : public IComponent
{
public:
	DECLARE_INTERFACE_TYPE(SoundManager)
};

#endif
