#ifndef INCLUDED_DREVOS_EDITORWORLD
#define INCLUDED_DREVOS_EDITORWORLD

// The game session that the editor's terrain, environment and cinema handlers
// edit: its terrain, its simulation and its game view's camera and cinematic
// paths. The session (the game view of the editor) installs it while it
// exists and removes it (null) before it goes; without it those handlers
// change nothing.
//
// Each install of a session counts as a new generation. A command remembers
// the generation it was made in: once a map load or generation has replaced
// that session, its undo and redo change nothing, so that no command writes
// into a world it was not made for.
//
// Loop thread only.

class CCamera;
class CCinemaManager;
class CSimulation2;
class CTerrain;

namespace DrevosMessage {

struct EditorWorld
{
	CTerrain* terrain = nullptr;
	CSimulation2* simulation = nullptr;
	CCamera* camera = nullptr;
	CCinemaManager* cinema = nullptr;
};

// Null removes it; the caller keeps it alive while installed. Installing a
// world other than the current one starts a new generation.
void SetEditorWorld(const EditorWorld* world);
// The installed world, or null.
const EditorWorld* GetEditorWorld();
// Starts at 0; grows with every newly installed world.
unsigned int GetEditorWorldGeneration();

// The installed world's terrain when the generation is still gen, else null.
CTerrain* GetEditorTerrain(unsigned int gen);
// The installed world's terrain, or null.
CTerrain* GetEditorTerrain();

// Tells the renderer (flags as CTerrain::MakeDirty) and, when it has one, the
// simulation's terrain component that the vertex or tile range changed.
void MakeTerrainDirty(long x0, long z0, long x1, long z1, int flags);

}	// namespace DrevosMessage

#endif
