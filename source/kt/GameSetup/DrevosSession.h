#ifndef INCLUDED_DREVOSSESSION
#define INCLUDED_DREVOSSESSION

// The editor's view of the game session and the shell: g_Game, its view and
// cinema manager, the start-up and shut-down with the editor's flags, the
// renderer and the GUI.

#include "tools/drevos/GameInterface/EditorSession.h"

class DrevosSession : public DrevosMessage::IEditorSession
{
public:
	CSimulation2* GetSimulation() override;
	CCamera* GetCamera() override;
	CVector3D GetFocus(const CCamera& camera) override;
	void ResetCameraTarget(const CVector3D& target) override;
	int GetVerticesPerSide() override;
	bool IsCinemaPlaying() override;
	void UpdateCinema(float frameLength) override;
	bool SetCinemaPath(const std::wstring& path) override;
	void MoveCinemaTo(float time) override;
	void ResizeRenderer(int width, int height) override;
	void UpdateGame(float dt) override;
	void InterpolatePaused(float frameLength) override;
	void Render() override;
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
};

#endif
