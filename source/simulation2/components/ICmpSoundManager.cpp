#include "simulation2/components/ICmpSoundManager.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(SoundManager)
END_INTERFACE_WRAPPER(SoundManager)
