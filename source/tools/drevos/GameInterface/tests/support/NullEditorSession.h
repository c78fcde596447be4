#ifndef INCLUDED_DREVOS_NULLEDITORSESSION
#define INCLUDED_DREVOS_NULLEDITORSESSION

// A session without a game or a shell: every query answers nothing and every
// action does nothing. Tests derive their fakes from it and give only the
// parts they use (a terrain, a simulation, a camera, a cinema manager).

#include "graphics/Camera.h"
#include "graphics/Terrain.h"
#include "kt/Errors.h"
#include "tools/drevos/GameInterface/EditorSession.h"

class NullEditorSession : public DrevosMessage::IEditorSession
{
public:
	bool NewGame() override { return false; }
	CSimulation2* GetNewSimulation() override { return nullptr; }
	void CommitNewGame() override {}
	void DiscardNewGame() override {}
	CSimulation2* GetSimulation() override { return nullptr; }
	CTerrain* GetTerrain() override { return nullptr; }
	CCamera* GetCamera() override { return nullptr; }
	CCinemaManager* GetCinema() override { return nullptr; }
	const CUnitManager* GetUnitManager() override { return nullptr; }
	float GetWaterHeight() override { return 0.f; }
	CVector3D GetFocus(const CCamera& camera) override
	{
		CTerrain* terrain = GetTerrain();
		return terrain ? camera.GetFocus(*terrain, GetWaterHeight()) : CVector3D();
	}
	void ResetCameraTarget(const CVector3D&) override {}
	void StartGame(const CScriptValRooted&) override {}
	int ReallyStartGame() override { return KTRETURN_OK; }
	void SaveMap(const Path&) override {}
	void TerrainResized() override {}
	void UpdateGame(float) override {}
	void InterpolatePaused(float) override {}
	void Render() override {}
	void ResizeRenderer(int, int) override {}
	IActorViewer* CreateActorViewer() override { return nullptr; }
	ISceneTexture* CreateLOSTexture(CSimulation2&) override { return nullptr; }
	ISceneTexture* CreateTerritoryTexture(CSimulation2&) override { return nullptr; }
	void SetModelWireframe(bool) override {}
	void Init(const CmdLineArgs&) override {}
	void InitGraphics(const CmdLineArgs&) override {}
	void Shutdown() override {}
	void SetRenderStyle(bool) override {}
	void ResizeScreen(int, int) override {}
	void WriteBigScreenshot(int) override {}
	void SwitchGuiPage(const std::wstring&) override {}
	void ExecuteGuiScript(const std::wstring&) override {}
	void TickGui() override {}
	void HideEngineCursor() override {}
};

// A session of one world's parts, which the test owns and may leave null.
class WorldEditorSession : public NullEditorSession
{
public:
	CSimulation2* GetSimulation() override { return simulation; }
	CTerrain* GetTerrain() override { return terrain; }
	CCamera* GetCamera() override { return camera; }
	CCinemaManager* GetCinema() override { return cinema; }
	float GetWaterHeight() override { return waterHeight; }

	CTerrain* terrain = nullptr;
	CSimulation2* simulation = nullptr;
	CCamera* camera = nullptr;
	CCinemaManager* cinema = nullptr;
	float waterHeight = 0.f;
};

#endif
