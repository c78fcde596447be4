#ifndef INCLUDED_SCENEHOST
#define INCLUDED_SCENEHOST

/*
What the scene model's object manager needs of a running simulation: the
terrain under decals, the entities to rebuild when an actor file changes (in
ascending id order) and the sound manager component that plays animation
sounds. The game view makes one over its simulation and hands it to its
object manager.
*/

#include "graphics/ObjectManager.h"

class CSimulation2;

class CSimulationSceneHost : public IObjectManagerHost
{
public:
	explicit CSimulationSceneHost(CSimulation2& simulation) : m_Simulation(simulation) {}

	CTerrain* GetTerrain() override;
	void HotloadActor(const CStrW& actorName) override;
	void PlayActionSound(const CStrW& soundGroup, u32 entity) override;

private:
	CSimulation2& m_Simulation;
};

#endif
