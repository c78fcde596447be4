#include "renderer/SkyManager.h"

SkyManager::SkyManager() : m_HorizonHeight(-150.f)
{
}

void SkyManager::SetSkySet(const CStrW& name)
{
	if (name == m_SkySet)
		return;
	m_SkySet = name;
}

void SkyManager::RenderSky()
{
}
