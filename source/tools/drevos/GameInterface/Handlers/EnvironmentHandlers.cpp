#include <algorithm>

#include "graphics/LightEnv.h"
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

static CColor FromColour(const Colour& c)
{
	return CColor(c.r / 255.f, c.g / 255.f, c.b / 255.f, 1.f);
}

static CVector3D FromColour(const Colour& c, float scale)
{
	return CVector3D(c.r / 255.f * scale, c.g / 255.f * scale, c.b / 255.f * scale);
}

sEnvironmentSettings GetSettings()
{
	sEnvironmentSettings s;

	ICmpWaterManager* cmpWater = GetWaterComponent();
	ENSURE(cmpWater);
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

void SetSettings(const sEnvironmentSettings& s)
{
	ICmpWaterManager* cmpWater = GetWaterComponent();
	ENSURE(cmpWater);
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
		sky->SetSkySet(skySet.empty() ? CStrW(L"default") : CStrW(skySet));
	}

	g_LightEnv.m_SunColor = FromColour(s.sunColour, s.sunOverbrightness);
	g_LightEnv.m_TerrainAmbientColor = FromColour(s.terrainAmbientColour, 1.f);
	g_LightEnv.m_UnitsAmbientColor = FromColour(s.unitsAmbientColour, 1.f);
}

QUERYHANDLER(GetEnvironmentSettings)
{
	msg->settings = GetSettings();
}

QUERYHANDLER(GetSkySets)
{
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
		m_OldSettings = GetSettings();
		m_NewSettings = msg->settings;
		Redo();
	}
	void Undo() override { SetSettings(m_OldSettings); }
	void Redo() override { SetSettings(m_NewSettings); }
	// A slider drag undoes in one step: the first command's old settings stay.
	void MergeIntoPrevious(cSetEnvironmentSettings* previous) { previous->m_NewSettings = m_NewSettings; }

private:
	sEnvironmentSettings m_OldSettings;
	sEnvironmentSettings m_NewSettings;
};
END_COMMAND(SetEnvironmentSettings)
