#ifndef INCLUDED_DREVOS_EDITORSESSION
#define INCLUDED_DREVOS_EDITORSESSION

// What the editor's views and its set-up, camera and miscellaneous handlers
// need of the engine above the editor's library: the game session (CGame, its
// view and cinema manager), the shell's start-up and shut-down and the
// renderer's frame. The shell installs an implementation when the editor
// starts; tests install their own. Without one, or while it holds no game,
// the game view has nothing to show and the camera handlers move nothing.
//
// Loop thread only.

#include <string>

#include "maths/Vector3D.h"

class CCamera;
class CmdLineArgs;
class CSimulation2;
class IActorViewer;
class ISceneTexture;

namespace DrevosMessage {

class IEditorSession
{
public:
	virtual ~IEditorSession() {}

	// The running game's parts; null without a game (the camera also
	// without the game's view).
	virtual CSimulation2* GetSimulation() = 0;
	virtual CCamera* GetCamera() = 0;

	// The point of terrain or water that the camera's centre ray meets.
	virtual CVector3D GetFocus(const CCamera& camera) = 0;
	// Default rotation and zoom, looking at target.
	virtual void ResetCameraTarget(const CVector3D& target) = 0;
	// Vertices per side of the game's terrain (0 without a game).
	virtual int GetVerticesPerSide() = 0;

	// The game view's cinema manager has paths queued to play.
	virtual bool IsCinemaPlaying() = 0;
	virtual void UpdateCinema(float frameLength) = 0;
	// Makes path the cinema manager's current path; false when unknown.
	virtual bool SetCinemaPath(const std::wstring& path) = 0;
	virtual void MoveCinemaTo(float time) = 0;
	// The renderer and the game camera's viewport and projection take this
	// size (the window's again after recording).
	virtual void ResizeRenderer(int width, int height) = 0;

	// One step of the game: turns run at dt without interpolation
	// (CGame::Update(dt, false)), then the world is interpolated by dt.
	virtual void UpdateGame(float dt) = 0;
	// The world drawn at its current turn while particles keep moving.
	virtual void InterpolatePaused(float frameLength) = 0;
	// Draws the engine's frame with the game's camera.
	virtual void Render() = 0;

	// A new private world for the actor view, or null.
	virtual IActorViewer* CreateActorViewer() = 0;
	// The line-of-sight and territory textures of a private world's
	// simulation (the caller owns them).
	virtual ISceneTexture* CreateLOSTexture(CSimulation2& simulation) = 0;
	virtual ISceneTexture* CreateTerritoryTexture(CSimulation2& simulation) = 0;
	// Model render mode of the actor view's "wireframe" option.
	virtual void SetModelWireframe(bool wireframe) = 0;

	// The shell's start-up and shut-down (flags as the shell defines them).
	virtual void Init(const CmdLineArgs& args) = 0;
	virtual void InitGraphics(const CmdLineArgs& args) = 0;
	virtual void Shutdown() = 0;

	// Terrain and model render modes: edged (wireframe) or solid.
	virtual void SetRenderStyle(bool wireframe) = 0;
	virtual void ResizeScreen(int width, int height) = 0;
	virtual void WriteBigScreenshot(int tiles) = 0;
	virtual void SwitchGuiPage(const std::wstring& page) = 0;
	virtual void ExecuteGuiScript(const std::wstring& code) = 0;
};

// Null removes it; the caller keeps it alive while installed.
void SetEditorSession(IEditorSession* session);
IEditorSession* GetEditorSession();

}	// namespace DrevosMessage

#endif
