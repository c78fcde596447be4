#ifndef INCLUDED_DREVOSSESSION
#define INCLUDED_DREVOSSESSION

// The editor's view of the game session and the shell: g_Game, its world,
// view and cinema manager, the map writer, the start-up and shut-down with the
// editor's flags, the renderer and the GUI. Installed by the editor's run for
// its whole length. Main thread only.

#include "tools/drevos/GameInterface/EditorSession.h"

class DrevosSession : public DrevosMessage::IEditorSession
{
public:
	// Its games have graphics unless told otherwise (tests without a window).
	explicit DrevosSession(bool disableGraphics = false) : m_DisableGraphics(disableGraphics) {}

	void NewGame() override;
	CSimulation2* GetSimulation() override;
	CTerrain* GetTerrain() override;
	CCamera* GetCamera() override;
	CCinemaManager* GetCinema() override;
	const CUnitManager* GetUnitManager() override;
	float GetWaterHeight() override;
	CVector3D GetFocus(const CCamera& camera) override;
	void ResetCameraTarget(const CVector3D& target) override;
	void StartGame(const CScriptValRooted& attribs) override;
	int ReallyStartGame() override;
	void SaveMap(const Path& path) override;
	void TerrainResized() override;
	void UpdateGame(float dt) override;
	void InterpolatePaused(float frameLength) override;
	void Render() override;
	void ResizeRenderer(int width, int height) override;

	IActorViewer* CreateActorViewer() override;
	ISceneTexture* CreateLOSTexture(CSimulation2& simulation) override;
	ISceneTexture* CreateTerritoryTexture(CSimulation2& simulation) override;
	void SetModelWireframe(bool wireframe) override;

	void Init(const CmdLineArgs& args) override;
	void InitGraphics(const CmdLineArgs& args) override;
	void Shutdown() override;
	void SetRenderStyle(bool wireframe) override;
	void ResizeScreen(int width, int height) override;
	void WriteBigScreenshot(int tiles) override;
	void SwitchGuiPage(const std::wstring& page) override;
	void ExecuteGuiScript(const std::wstring& code) override;
	void TickGui() override;
	void HideEngineCursor() override;

private:
	bool m_DisableGraphics;
};

#endif
