#ifndef INCLUDED_DREVOS_EDITORSESSION
#define INCLUDED_DREVOS_EDITORSESSION

// Everything the editor's library needs of the engine above it: the game
// session it edits and views (CGame, its world, view, cinema manager and map
// writer), the shell's start-up and shut-down, the renderer's frame and the
// GUI. That engine stands above the editor's library, so the shell installs
// an implementation of this one interface when the editor starts, and tests
// install their own.
//
// Without an installed session, or while it holds no game, the handlers that
// read the game answer nothing and change nothing, the game view has nothing
// to show and the camera handlers move nothing.
//
// A load or generation builds its game aside (NewGame): the current game stays
// current, and every query reads it, until the new one has loaded and is
// committed (CommitNewGame); a new game that fails to load is discarded
// (DiscardNewGame) and the current one, with the renderer's water, sky and
// light, stays as it was.
//
// Generations: the count starts at 0 and moves on whenever the game is
// replaced (CommitEditorGame) or another session is installed. What a handler
// keeps of a game (every command, the preview entity, the saved simulation
// states) remembers the generation it was made in; once the count has moved
// on, its undo and redo change nothing and a saved state is refused, so that
// nothing writes into a world it was not made for.
//
// Loop thread only.

#include <string>

#include "maths/Vector3D.h"

class CCamera;
class CCinemaManager;
class CmdLineArgs;
class CScriptValRooted;
class CSimulation2;
class CTerrain;
class CUnitManager;
class IActorViewer;
class ISceneTexture;
class Path;

namespace DrevosMessage {

class IEditorSession
{
public:
	virtual ~IEditorSession() {}

	// --- The game

	// Makes a fresh game aside, with graphics (unless the session runs
	// without), whose player is 1; a game made aside before and neither
	// committed nor discarded is discarded first. False (logged) when no game
	// can be made.
	virtual bool NewGame() = 0;
	// The simulation of the game made aside, or null.
	virtual CSimulation2* GetNewSimulation() = 0;
	// The game made aside replaces the current one, which is deleted. Called
	// through CommitEditorGame, which counts the generation.
	virtual void CommitNewGame() = 0;
	// The game made aside is deleted; the current game and what loading
	// changed of the renderer (water, sky, light) are as before NewGame.
	virtual void DiscardNewGame() = 0;

	// The running game's parts; null without a game (the camera, cinema
	// manager and unit manager also without the game's view).
	virtual CSimulation2* GetSimulation() = 0;
	virtual CTerrain* GetTerrain() = 0;
	virtual CCamera* GetCamera() = 0;
	virtual CCinemaManager* GetCinema() = 0;
	virtual const CUnitManager* GetUnitManager() = 0;
	// The water level the renderer draws at (0 without a renderer).
	virtual float GetWaterHeight() = 0;

	// The point of terrain or water that the camera's centre ray meets.
	virtual CVector3D GetFocus(const CCamera& camera) = 0;
	// Default rotation and zoom, looking at target.
	virtual void ResetCameraTarget(const CVector3D& target) = 0;

	// Registers the load tasks of the game made aside for these attributes
	// (values of its simulation's context); a map that cannot be loaded
	// throws KTERROR_Game_World_MapLoadFailed, from here or from the tasks.
	virtual void StartGame(const CScriptValRooted& attribs) = 0;
	// Starts the loaded game made aside: KTRETURN_OK (0) on success.
	virtual int ReallyStartGame() = 0;
	// Writes the current game as the scenario path (".kmp" and its XML).
	virtual void SaveMap(const Path& path) = 0;
	// The terrain changed size: everything sized for the old map (the
	// view's textures) must follow.
	virtual void TerrainResized() = 0;

	// One step of the game: turns run at dt without interpolation
	// (CGame::Update(dt, false)), then the world is interpolated by dt.
	virtual void UpdateGame(float dt) = 0;
	// The world drawn at its current turn while particles keep moving by
	// frameLength.
	virtual void InterpolatePaused(float frameLength) = 0;
	// Draws the engine's frame with the game's camera.
	virtual void Render() = 0;
	// The renderer and the game camera's viewport and projection take this
	// size (the window's again after recording).
	virtual void ResizeRenderer(int width, int height) = 0;

	// --- The actor view

	// A new private world for the actor view, or null.
	virtual IActorViewer* CreateActorViewer() = 0;
	// The line-of-sight and territory textures of a private world's
	// simulation (the caller owns them).
	virtual ISceneTexture* CreateLOSTexture(CSimulation2& simulation) = 0;
	virtual ISceneTexture* CreateTerritoryTexture(CSimulation2& simulation) = 0;
	// Model render mode of the actor view's "wireframe" option.
	virtual void SetModelWireframe(bool wireframe) = 0;

	// --- The shell

	// Start-up and shut-down (flags as the shell defines them).
	virtual void Init(const CmdLineArgs& args) = 0;
	virtual void InitGraphics(const CmdLineArgs& args) = 0;
	virtual void Shutdown() = 0;
	// Terrain and model render modes: edged (wireframe) or solid.
	virtual void SetRenderStyle(bool wireframe) = 0;
	virtual void ResizeScreen(int width, int height) = 0;
	virtual void WriteBigScreenshot(int tiles) = 0;
	virtual void SwitchGuiPage(const std::wstring& page) = 0;
	virtual void ExecuteGuiScript(const std::wstring& code) = 0;
	// The GUI's per-frame work (tooltips, timers), when a GUI exists.
	virtual void TickGui() = 0;
	// The editor window owns the mouse cursor, so the engine draws none.
	virtual void HideEngineCursor() = 0;
};

// Null removes it; the caller keeps it alive while installed. Installing a
// session other than the current one starts a new generation.
void SetEditorSession(IEditorSession* session);
IEditorSession* GetEditorSession();

// The installed session's NewGame; false without a session, or when it
// cannot make a game.
bool NewEditorGame();
// The installed session's CommitNewGame, after moving the generation on.
void CommitEditorGame();
// The installed session's DiscardNewGame.
void DiscardEditorGame();
// Starts at 0; see Generations above.
unsigned int GetEditorGeneration();

// The installed session's simulation, or null.
CSimulation2* GetEditorSimulation();
// The installed session's terrain, or null; with a generation, null also
// once the count has moved on from it.
CTerrain* GetEditorTerrain();
CTerrain* GetEditorTerrain(unsigned int gen);
// The installed session's cinema manager, or null.
CCinemaManager* GetEditorCinema();

// Tells the renderer (flags as CTerrain::MakeDirty) and, when it has one, the
// simulation's terrain component that the vertex or tile range changed.
void MakeTerrainDirty(long x0, long z0, long x1, long z1, int flags);

}	// namespace DrevosMessage

#endif
