/*
 * Answers each request by looking the component up in the simulation at that moment and holds no
 * component pointer between calls, so a missing terrain component gives null and a missing sound
 * manager component means the sound is skipped.
 */
#include "simulation2/helpers/SceneHost.h"

#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpSoundManager.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/components/ICmpVisual.h"
#include "simulation2/system/CmpPtr.h"

CTerrain* CSimulationSceneHost::GetTerrain()
{
	CmpPtr<ICmpTerrain> cmpTerrain(m_Simulation.GetSimContext(), SYSTEM_ENTITY);
	return cmpTerrain ? cmpTerrain->GetCTerrain() : nullptr;
}

void CSimulationSceneHost::HotloadActor(const CStrW& actorName)
{
	for (const auto& entity : m_Simulation.GetEntitiesWithInterface(IID_Visual))
		static_cast<ICmpVisual*>(entity.second)->Hotload(Path(actorName));
}

void CSimulationSceneHost::PlayActionSound(const CStrW& soundGroup, u32 entity)
{
	CmpPtr<ICmpSoundManager> cmpSoundManager(m_Simulation.GetSimContext(), SYSTEM_ENTITY);
	if (cmpSoundManager)
		cmpSoundManager->PlaySoundGroup(soundGroup, entity);
}
