#ifndef INCLUDED_DREVOS_EDITORGAME
#define INCLUDED_DREVOS_EDITORGAME

// The game session that the map, object and player handlers work in, as the
// editor sees it. The session itself (CGame, its world, view and map writer)
// stands above the editor's library, so the shell installs an implementation
// of this interface when the editor starts, and tests install their own.
//
// Without an installed session, or while it holds no game, the handlers that
// read the game answer nothing and change nothing.
//
// Loop thread only.

#include "maths/Vector3D.h"
#include "simulation2/system/Entity.h"

class CCamera;
class CScriptValRooted;
class CSimulation2;
class CTerrain;
class CUnitManager;
class Path;

namespace DrevosMessage {

class IEditorGame
{
public:
	virtual ~IEditorGame() {}

	// Deletes the current game (if any) and makes a fresh one with graphics,
	// whose player is 1.
	virtual void NewGame() = 0;

	// The current game's parts; null without a game (or, for the camera and
	// the unit manager, without its view).
	virtual CSimulation2* GetSimulation() = 0;
	virtual CTerrain* GetTerrain() = 0;
	virtual const CCamera* GetCamera() = 0;
	virtual const CUnitManager* GetUnitManager() = 0;
	// The water level last handed to the renderer.
	virtual float GetWaterHeight() = 0;

	// Registers the game's load tasks for these attributes; a map that cannot
	// be loaded throws KTERROR_Game_World_MapLoadFailed.
	virtual void StartGame(const CScriptValRooted& attribs) = 0;
	// Starts the loaded game: KTRETURN_OK (0) on success.
	virtual int ReallyStartGame() = 0;

	// Writes the current game as the scenario path (".kmp" and its XML).
	virtual void SaveMap(const Path& path) = 0;

	// The terrain changed size: everything sized for the old map (the
	// view's textures) must follow.
	virtual void TerrainResized() = 0;
};

// Null removes it; the caller keeps it alive while installed.
void SetEditorGame(IEditorGame* game);
IEditorGame* GetEditorGame();

// The installed session's NewGame, counted: what the handlers keep of a game
// (the preview entity) is let go when the count moves on. False without a
// session.
bool NewEditorGame();
unsigned int GetEditorGameGeneration();

// The installed session's simulation, or null.
CSimulation2* GetEditorSimulation();

}	// namespace DrevosMessage

#endif
