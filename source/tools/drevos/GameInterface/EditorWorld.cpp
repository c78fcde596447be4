/*
 * Keeps a borrowed pointer to the world record and reads its fields afresh on each call, so a
 * terrain swapped inside the same record is seen without a new generation.
 */
#include "tools/drevos/GameInterface/EditorWorld.h"

#include "graphics/Terrain.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/system/CmpPtr.h"

namespace DrevosMessage {

static const EditorWorld* s_World = nullptr;
static unsigned int s_Generation = 0;

void SetEditorWorld(const EditorWorld* world)
{
	if (world && world != s_World)
		++s_Generation;
	s_World = world;
}

const EditorWorld* GetEditorWorld()
{
	return s_World;
}

unsigned int GetEditorWorldGeneration()
{
	return s_Generation;
}

CTerrain* GetEditorTerrain(unsigned int gen)
{
	// Removing the world keeps the count, so a matching gen alone does not prove that one is
	// installed.
	if (!s_World || gen != s_Generation)
		return nullptr;
	return s_World->terrain;
}

CTerrain* GetEditorTerrain()
{
	return s_World ? s_World->terrain : nullptr;
}

void MakeTerrainDirty(long x0, long z0, long x1, long z1, int flags)
{
	if (!s_World || !s_World->terrain)
		return;
	s_World->terrain->MakeDirty(x0, z0, x1, z1, flags);
	// A world without a simulation still gets its terrain marked.
	if (!s_World->simulation)
		return;
	CmpPtr<ICmpTerrain> cmpTerrain(*s_World->simulation, SYSTEM_ENTITY);
	if (cmpTerrain)
		cmpTerrain->MakeDirty(x0, z0, x1, z1);
}

}	// namespace DrevosMessage
