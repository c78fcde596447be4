#ifndef INCLUDED_DREVOSGAME
#define INCLUDED_DREVOSGAME

// The editor's game session: g_Game, as the editor's map, object and player
// handlers see it (DrevosMessage::IEditorGame). Installed by the editor's run
// for its whole length. Main thread only.

#include "tools/drevos/GameInterface/EditorGame.h"

class CDrevosGame : public DrevosMessage::IEditorGame
{
public:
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
};

#endif
