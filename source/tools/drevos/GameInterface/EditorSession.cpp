/*
 * Passes the handlers' calls on to one borrowed session, and answers false, null or nothing
 * without it. NewEditorGame leaves the count alone; only a commit or a newly installed session
 * moves it.
 */
#include "tools/drevos/GameInterface/EditorSession.h"

#include "graphics/Terrain.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/system/CmpPtr.h"

namespace DrevosMessage {

static IEditorSession* s_Session = nullptr;
static unsigned int s_Generation = 0;

void SetEditorSession(IEditorSession* session)
{
	// Removal keeps the count, but reinstalling the same session afterwards raises it: install
	// gives 1, null keeps 1, install again gives 2.
	if (session && session != s_Session)
		++s_Generation;
	s_Session = session;
}

IEditorSession* GetEditorSession()
{
	return s_Session;
}

bool NewEditorGame()
{
	return s_Session && s_Session->NewGame();
}

void CommitEditorGame()
{
	if (!s_Session)
		return;
	// Moves before the session replaces its game, so code running during the commit already finds
	// the old generation outdated.
	++s_Generation;
	s_Session->CommitNewGame();
}

void DiscardEditorGame()
{
	if (s_Session)
		s_Session->DiscardNewGame();
}

unsigned int GetEditorGeneration()
{
	return s_Generation;
}

CSimulation2* GetEditorSimulation()
{
	return s_Session ? s_Session->GetSimulation() : nullptr;
}

CTerrain* GetEditorTerrain()
{
	return s_Session ? s_Session->GetTerrain() : nullptr;
}

CTerrain* GetEditorTerrain(unsigned int gen)
{
	return gen == s_Generation ? GetEditorTerrain() : nullptr;
}

CCinemaManager* GetEditorCinema()
{
	return s_Session ? s_Session->GetCinema() : nullptr;
}

void MakeTerrainDirty(long x0, long z0, long x1, long z1, int flags)
{
	CTerrain* terrain = GetEditorTerrain();
	if (!terrain)
		return;
	terrain->MakeDirty(x0, z0, x1, z1, flags);
	CSimulation2* simulation = GetEditorSimulation();
	// The terrain is already marked by now, even without a simulation.
	if (!simulation)
		return;
	CmpPtr<ICmpTerrain> cmpTerrain(*simulation, SYSTEM_ENTITY);
	if (cmpTerrain)
		cmpTerrain->MakeDirty(x0, z0, x1, z1);
}

}	// namespace DrevosMessage
