#ifndef INCLUDED_DREVOS_ENVIRONMENTSETTINGS
#define INCLUDED_DREVOS_ENVIRONMENTSETTINGS

// The editor's environment panel in one record, read from and written to the
// live state: the water level (the editor world's water component), the
// water's look and the sky set (the renderer's), the sun and ambient light
// (g_LightEnv). Without a water component (no map) the level is neither read
// (0) nor set; without a renderer its parts are skipped.

#include <string>

#include "graphics/LightEnv.h"
#include "kt/CStr.h"
#include "kt/Overlay.h"
#include "maths/Fixed.h"
#include "renderer/WaterManager.h"
#include "tools/drevos/GameInterface/EditingMessages.h"

namespace DrevosMessage {

sEnvironmentSettings GetSettings();
void SetSettings(const sEnvironmentSettings& settings);

// False, after an error naming the field and its value, when a number of the
// record is not finite or too large to mean anything (the water level must
// fit the simulation's fixed point).
bool CheckSettings(const sEnvironmentSettings& settings);

// Everything the record stands for, exactly as the live state holds it (the
// record's colours are bytes): what an undo of the environment gives back.
struct EnvironmentState
{
	bool hasWaterLevel = false;
	CFixed waterLevel;
	bool hasRendererWater = false;
	SWaterLook water;
	CLightEnv light;
	bool hasSky = false;
	CStrW skySet;
};

EnvironmentState CaptureEnvironment();
// Parts that were missing when captured (no water component, no renderer)
// are left as they are.
void RestoreEnvironment(const EnvironmentState& state);

}	// namespace DrevosMessage

#endif
