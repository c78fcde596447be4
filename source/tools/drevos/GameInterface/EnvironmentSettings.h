#ifndef INCLUDED_DREVOS_ENVIRONMENTSETTINGS
#define INCLUDED_DREVOS_ENVIRONMENTSETTINGS

// The editor's environment panel in one record, read from and written to the
// live state: the water level (the editor world's water component), the
// water's look and the sky set (the renderer's), the sun and ambient light
// (g_LightEnv). Without a water component the level is a failed check and is
// neither read (0) nor set; without a renderer its parts are skipped.

#include "tools/drevos/GameInterface/EditingMessages.h"

namespace DrevosMessage {

sEnvironmentSettings GetSettings();
void SetSettings(const sEnvironmentSettings& settings);

}	// namespace DrevosMessage

#endif
