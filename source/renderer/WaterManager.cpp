#include "renderer/WaterManager.h"

#include "renderer/Renderer.h"

WaterManager::WaterManager()
	: m_WaterColor(0.3f, 0.35f, 0.7f, 1.f), m_RenderWater(false), m_WaterHeight(5.f),
	  m_WaterMaxAlpha(0.85f), m_WaterFullDepth(4.f), m_WaterAlphaOffset(-0.05f), m_WaterTexTimer(0.0),
	  m_ReflectionTexture(0), m_RefractionTexture(0),
	  m_WaterTint(0.28f, 0.3f, 0.59f, 1.f), m_RepeatPeriod(16.f), m_Shininess(150.f), m_SpecularStrength(0.4f),
	  m_Waviness(8.f), m_Murkiness(0.45f), m_ReflectionTint(0.28f, 0.3f, 0.59f, 1.f), m_ReflectionTintStrength(0.f)
{
}

bool WaterManager::WillRenderFancyWater() const
{
	if (!CRenderer::IsInitialised())
		return false;
	const CRenderer& renderer = CRenderer::GetSingleton();
	return renderer.m_Caps.m_FragmentShader && renderer.m_Options.m_FancyWater;
}
