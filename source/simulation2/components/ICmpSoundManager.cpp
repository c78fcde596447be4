/*
 * Lets scripts play a sound group by name for a source entity.
 */
#include "simulation2/components/ICmpSoundManager.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(SoundManager)
DEFINE_INTERFACE_METHOD("PlaySoundGroup", ICmpSoundManager, PlaySoundGroup, 2)
END_INTERFACE_WRAPPER(SoundManager)
