#ifndef INCLUDED_ICMPSOUNDMANAGER
#define INCLUDED_ICMPSOUNDMANAGER

// Sounds played by the simulation.
// Interface id IID_SoundManager; its script class is "ICmpSoundManager".

#include <string>

#include "simulation2/system/Interface.h"

class ICmpSoundManager : public IComponent
{
public:
	// name is the group file's path under "audio/".
	virtual void PlaySoundGroup(const std::wstring& name, entity_id_t source) = 0;

	DECLARE_INTERFACE_TYPE(SoundManager)
};

#endif
