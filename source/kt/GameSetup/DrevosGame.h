#ifndef INCLUDED_DREVOSGAME
#define INCLUDED_DREVOSGAME

// The editor's game session: g_Game, as the editor's map, object and player
// handlers see it (DrevosMessage::IEditorGame). Installed by the editor's run
// for its whole length. Main thread only.

#include "tools/drevos/GameInterface/EditorGame.h"
#include "tools/drevos/GameInterface/EditorWorld.h"
#include "tools/drevos/GameInterface/PositionSpace.h"

// While a game exists it is also the world of the terrain, environment and
// cinema handlers and the space of the editor's positions.
class CDrevosGame : public DrevosMessage::IEditorGame
{
public:
	// Its games have graphics unless told otherwise (tests without a window).
	explicit CDrevosGame(bool disableGraphics = false) : m_DisableGraphics(disableGraphics) {}
	~CDrevosGame() override;

	void NewGame() override;
	CSimulation2* GetSimulation() override;
	CTerrain* GetTerrain() override;
	const CCamera* GetCamera() override;
	const CUnitManager* GetUnitManager() override;
	float GetWaterHeight() override;
	void StartGame(const CScriptValRooted& attribs) override;
	int ReallyStartGame() override;
	void SaveMap(const Path& path) override;
	void TerrainResized() override;

private:
	bool m_DisableGraphics;
	DrevosMessage::EditorWorld m_World;
	DrevosMessage::PositionSpace m_Space = {};

	// Installs the current game's parts, or removes them without a game.
	void Install();
	void Uninstall();
};

#endif
