/*
 * Reads and writes the look of the map: water, sun, ambient light and sky. Two forms of it are
 * used. GetSettings and SetSettings convert to and from the message record, whose units and byte
 * colours suit the editor, while CaptureEnvironment and RestoreEnvironment copy the live values
 * unconverted for undo and redo. The SetEnvironmentSettings command joins them: it checks the
 * record, captures, applies and captures again. The water component, the renderer's water and the
 * sky may each be absent, and each is then skipped.
 */
#include <algorithm>
#include <cmath>

#include "graphics/LightEnv.h"
#include "kt/CLogger.h"
#include "kt/CStr.h"
#include "kt/Overlay.h"
#include "maths/Fixed.h"
#include "renderer/Renderer.h"
#include "renderer/SkyManager.h"
#include "renderer/WaterManager.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpWaterManager.h"
#include "simulation2/system/CmpPtr.h"
#include "tools/drevos/GameInterface/CommandProc.h"
#include "tools/drevos/GameInterface/EditingMessages.h"
#include "tools/drevos/GameInterface/EditorSession.h"
#include "tools/drevos/GameInterface/EnvironmentSettings.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"

namespace DrevosMessage {

// World units per unit of the record's water height: the heightmap's range.
static const float HEIGHT_RANGE = 89.53005f;

// Null without a simulation. The water level lives here, in the simulation, while the water's look
// belongs to the renderer's manager.
static ICmpWaterManager* GetWaterComponent()
{
	CSimulation2* sim = GetEditorSimulation();
	if (!sim)
		return nullptr;
	return CmpPtr<ICmpWaterManager>(*sim, SYSTEM_ENTITY).get();
}

static WaterManager* GetRendererWater()
{
	return CRenderer::IsInitialised() ? g_Renderer.m_WaterManager : nullptr;
}

static SkyManager* GetSky()
{
	return CRenderer::IsInitialised() ? g_Renderer.m_SkyManager : nullptr;
}

// Truncates, so 0.5 gives 127, which FromColour turns back into about 0.498. The input must lie in
// 0..1: a component of 2 would be 510 and wrap round to 254.
static unsigned char ToByte(float c)
{
	return (unsigned char)(int)(255.f * c);
}

static Colour ToColour(const CColor& c)
{
	return Colour(ToByte(c.r), ToByte(c.g), ToByte(c.b));
}

static Colour ToColour(const CVector3D& c)
{
	return Colour(ToByte(c.X), ToByte(c.Y), ToByte(c.Z));
}

// The record carries no alpha, so the colour is made opaque.
static CColor FromColour(const Colour& c)
{
	return CColor(c.r / 255.f, c.g / 255.f, c.b / 255.f, 1.f);
}

// The scale undoes the division GetSettings makes for an overbright sun; the ambient colours pass
// 1.
static CVector3D FromColour(const Colour& c, float scale)
{
	return CVector3D(c.r / 255.f * scale, c.g / 255.f * scale, c.b / 255.f * scale);
}

// Fields whose source is absent keep the values the record was constructed with.
sEnvironmentSettings GetSettings()
{
	sEnvironmentSettings s;

	ICmpWaterManager* cmpWater = GetWaterComponent();
	if (cmpWater)
		s.waterHeight = cmpWater->GetExactWaterLevel(0.f, 0.f) / HEIGHT_RANGE;

	if (const WaterManager* water = GetRendererWater())
	{
		s.waterShininess = water->m_Shininess;
		s.waterWaviness = water->m_Waviness;
		s.waterMurkiness = water->m_Murkiness;
		s.waterColour = ToColour(water->m_WaterColor);
		s.waterTint = ToColour(water->m_WaterTint);
		s.reflectionTint = ToColour(water->m_ReflectionTint);
		s.reflectionTintStrength = water->m_ReflectionTintStrength;
	}

	// Angles past half a turn are sent as negative ones: 5 radians becomes about -1.283.
	float rotation = g_LightEnv.GetRotation();
	if (rotation > 3.1415927f)
		rotation -= 6.2831855f;
	s.sunRotation = rotation;
	s.sunElevation = g_LightEnv.GetElevation();
	s.lightingModel = CStr8(g_LightEnv.GetLightingModel()).FromUTF8();
	if (const SkyManager* sky = GetSky())
		s.skySet = std::wstring(sky->GetSkySet());

	// An overbright sun travels as a colour in 0..1 and its factor. The
	// division is on a copy: reading never changes the lighting.
	CVector3D sun = g_LightEnv.m_SunColor;
	// Dividing by the largest component keeps the hue and brings all of them within ToByte's
	// range. A sun of (2, 1, 0.5) is sent as the factor 2 and the bytes 255, 127, 63. A sun that
	// is nowhere above 1 is sent as it stands, with the factor 1.
	const float m = MaxComponent(sun);
	if (m > 1.f)
	{
		s.sunOverbrightness = m;
		sun = CVector3D(sun.X / m, sun.Y / m, sun.Z / m);
	}
	else
		s.sunOverbrightness = 1.f;
	s.sunColour = ToColour(sun);
	s.terrainAmbientColour = ToColour(g_LightEnv.m_TerrainAmbientColor);
	s.unitsAmbientColour = ToColour(g_LightEnv.m_UnitsAmbientColor);
	return s;
}

// Checks nothing itself: the command runs CheckSettings first, since the water height is about to
// become fixed point. A height of 0.5 sets a level of about 44.77 units.
void SetSettings(const sEnvironmentSettings& s)
{
	ICmpWaterManager* cmpWater = GetWaterComponent();
	if (cmpWater)
		cmpWater->SetWaterLevel(CFixed::FromFloat(s.waterHeight * HEIGHT_RANGE));

	if (WaterManager* water = GetRendererWater())
	{
		water->m_Shininess = s.waterShininess;
		water->m_Waviness = s.waterWaviness;
		water->m_Murkiness = s.waterMurkiness;
		water->m_ReflectionTintStrength = s.reflectionTintStrength;
		water->m_WaterColor = FromColour(s.waterColour);
		water->m_WaterTint = FromColour(s.waterTint);
		water->m_ReflectionTint = FromColour(s.reflectionTint);
	}

	g_LightEnv.SetRotation(s.sunRotation);
	g_LightEnv.SetElevation(s.sunElevation);
	g_LightEnv.SetLightingModel(CStrW(s.lightingModel.Unwrap()).ToUTF8());

	if (SkyManager* sky = GetSky())
	{
		const std::wstring skySet = s.skySet.Unwrap();
		// A record that names no sky set selects the one called default.
		sky->SetSkySet(skySet.empty() ? CStrW(L"default") : CStrW(skySet));
	}

	g_LightEnv.m_SunColor = FromColour(s.sunColour, s.sunOverbrightness);
	g_LightEnv.m_TerrainAmbientColor = FromColour(s.terrainAmbientColour, 1.f);
	g_LightEnv.m_UnitsAmbientColor = FromColour(s.unitsAmbientColour, 1.f);
}

// No look of the water or the sun means anything beyond this size; a value
// past it (or one that is no number) would be saved into the map and read
// back as something else.
static const float ENVIRONMENT_LIMIT = 1e6f;

// Stops at the first bad value and names it in the error. Only the numbers are tested; the colours
// and the two names are not looked at.
bool CheckSettings(const sEnvironmentSettings& s)
{
	// The level is kept in fixed point, whose largest value is 32767.
	const float waterLimit = 32767.f / HEIGHT_RANGE;
	// With the scale applied, the limit is about 365.99 record units. The finite test is needed
	// beside the comparison, because NaN compares false with every limit and would pass.
	if (!std::isfinite(s.waterHeight) || std::fabs(s.waterHeight) > waterLimit)
	{
		LOGERROR(L"SetEnvironmentSettings refused: waterHeight is %g, not a finite number of at most %g in size", s.waterHeight, waterLimit);
		return false;
	}
	const struct
	{
		const char* name;
		float value;
	} numbers[] = {
		{ "waterShininess", s.waterShininess }, { "waterWaviness", s.waterWaviness }, { "waterMurkiness", s.waterMurkiness },
		{ "reflectionTintStrength", s.reflectionTintStrength }, { "sunRotation", s.sunRotation },
		{ "sunElevation", s.sunElevation }, { "sunOverbrightness", s.sunOverbrightness },
	};
	for (const auto& number : numbers)
		if (!std::isfinite(number.value) || std::fabs(number.value) > ENVIRONMENT_LIMIT)
		{
			LOGERROR(L"SetEnvironmentSettings refused: %hs is %g, not a finite number of at most %g in size", number.name, number.value,
				ENVIRONMENT_LIMIT);
			return false;
		}
	return true;
}

// Each flag records that its source was there, so a restore can tell a captured value from a
// default one.
EnvironmentState CaptureEnvironment()
{
	EnvironmentState state;
	if (ICmpWaterManager* cmpWater = GetWaterComponent())
	{
		state.hasWaterLevel = true;
		// Read in fixed point, unlike in GetSettings, so that the restored level is the same
		// number with no rounding through float.
		state.waterLevel = cmpWater->GetWaterLevel(CFixed(), CFixed());
	}
	if (const WaterManager* water = GetRendererWater())
	{
		state.hasRendererWater = true;
		state.water = water->GetLook();
	}
	state.light = g_LightEnv;
	if (const SkyManager* sky = GetSky())
	{
		state.hasSky = true;
		state.skySet = sky->GetSkySet();
	}
	return state;
}

// A part is put back only if it was captured and its owner exists now; the light is a global and
// is copied back whole.
void RestoreEnvironment(const EnvironmentState& state)
{
	if (ICmpWaterManager* cmpWater = GetWaterComponent())
		if (state.hasWaterLevel)
			cmpWater->SetWaterLevel(state.waterLevel);
	if (WaterManager* water = GetRendererWater())
		if (state.hasRendererWater)
			water->SetLook(state.water);
	g_LightEnv = state.light;
	if (SkyManager* sky = GetSky())
		if (state.hasSky)
			sky->SetSkySet(state.skySet);
}

QUERYHANDLER(GetEnvironmentSettings)
{
	// The error does not end the query: the light, and the renderer's values if it runs, are still
	// answered.
	if (!GetWaterComponent())
		LOGERROR(L"GetEnvironmentSettings: no map is loaded, so there is no water level (no cmpWater); it is answered as 0");
	msg->settings = GetSettings();
}

QUERYHANDLER(GetSkySets)
{
	// Stays empty when there is no sky manager.
	std::vector<std::wstring> sets;
	if (const SkyManager* sky = GetSky())
		for (const CStrW& name : sky->GetSkySets())
			sets.push_back(name);
	msg->skySets = sets;
}

}	// namespace DrevosMessage

BEGIN_COMMAND(SetEnvironmentSettings)
{
public:
	void Do() override
	{
		// Both refusals come before the first capture, so a refused command has changed nothing.
		if (!GetWaterComponent())
		{
			LOGERROR(L"SetEnvironmentSettings refused: no map is loaded");
			return Refuse();
		}
		if (!CheckSettings(msg->settings))
			return Refuse();
		// The order matters: the old state must be taken before the settings are applied and the
		// new one after. Redo then restores what the engine really held, without converting the
		// record again.
		m_Old = CaptureEnvironment();
		SetSettings(msg->settings);
		m_New = CaptureEnvironment();
	}
	void Undo() override { RestoreEnvironment(m_Old); }
	void Redo() override { RestoreEnvironment(m_New); }
	// A slider drag undoes in one step: the first command's old state stays.
	void MergeIntoPrevious(cSetEnvironmentSettings* previous) { previous->m_New = m_New; }

private:
	// The live state itself, not the record: the record's colours are bytes,
	// and an undo gives back the map exactly.
	EnvironmentState m_Old;
	// The state after the change; a merge overwrites it in the earlier command with that of the
	// later one.
	EnvironmentState m_New;
};
END_COMMAND(SetEnvironmentSettings)
