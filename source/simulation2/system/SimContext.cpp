/*
 * Hands out the objects that one simulation's components share, through pointers that it does not
 * own. The getters assert that the pointer is set, and the script interface is reached through the
 * component manager. The displayed player comes from a hook common to all contexts.
 */
#include "simulation2/system/SimContext.h"

#include "lib/debug.h"
#include "simulation2/system/ComponentManager.h"

namespace
{
	int (*g_GetDisplayedPlayerHook)() = nullptr;
}

void SetDisplayedPlayerHook(int (*hook)())
{
	g_GetDisplayedPlayerHook = hook;
}

CSimContext::CSimContext() : m_ComponentManager(nullptr), m_UnitManager(nullptr), m_Terrain(nullptr)
{
}

CSimContext::~CSimContext()
{
}

CComponentManager& CSimContext::GetComponentManager() const
{
	ASSERT(m_ComponentManager);
	return *m_ComponentManager;
}

void CSimContext::SetComponentManager(CComponentManager* man)
{
	ASSERT(!m_ComponentManager);
	// Tested again so that the first manager stays even where execution continues after a failed
	// ASSERT.
	if (m_ComponentManager)
		return;
	m_ComponentManager = man;
}

bool CSimContext::HasUnitManager() const
{
	return m_UnitManager != nullptr;
}

CUnitManager& CSimContext::GetUnitManager() const
{
	ASSERT(m_UnitManager);
	return *m_UnitManager;
}

CTerrain& CSimContext::GetTerrain() const
{
	ASSERT(m_Terrain);
	return *m_Terrain;
}

ScriptInterface& CSimContext::GetScriptInterface() const
{
	return GetComponentManager().GetScriptInterface();
}

int CSimContext::GetCurrentDisplayedPlayer() const
{
	return g_GetDisplayedPlayerHook ? g_GetDisplayedPlayerHook() : -1;
}
