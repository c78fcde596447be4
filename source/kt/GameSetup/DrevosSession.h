#ifndef INCLUDED_DREVOSSESSION
#define INCLUDED_DREVOSSESSION

// The editor's view of the game session and the shell: g_Game, its world,
// view and cinema manager, the map writer, the start-up and shut-down with the
// editor's flags, the renderer and the GUI. Installed by the editor's run for
// its whole length. Main thread only.
//
// A game made aside lives beside g_Game until it is committed or discarded.
// The terrain textures, blend masks and water textures that game views load
// are shared, so a game deleted while the other goes on leaves them loaded;
// the renderer's water, sky and light, which a map load writes, are kept from
// before the new game and put back when it is discarded.

#include <memory>

#include "tools/drevos/GameInterface/EditorSession.h"

class CGame;

class DrevosSession : public DrevosMessage::IEditorSession
{
public:
	// Its games have graphics unless told otherwise (tests without a window).
	explicit DrevosSession(bool disableGraphics = false);
	~DrevosSession() override;

	bool NewGame() override;
	CSimulation2* GetNewSimulation() override;
	void CommitNewGame() override;
	void DiscardNewGame() override;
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
	struct SRendererState;

	bool m_DisableGraphics;
	CGame* m_NewGame = nullptr;
	// The renderer's water, sky and light before m_NewGame was made.
	std::unique_ptr<SRendererState> m_Before;
};

#endif
