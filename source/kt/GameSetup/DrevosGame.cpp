/*
 * Presents g_Game to the editor's handlers and publishes its terrain, simulation, camera and
 * cinema as the editor's world and position space. Those pointers belong to the game, so NewGame
 * withdraws them before it deletes the old game and installs the new game's parts afterwards. The
 * accessors look at g_Game afresh on each call and give null, or a height of 0 without a
 * renderer's water. StartGame and ReallyStartGame act on the game that NewGame created.
 */
#include "kt/GameSetup/DrevosGame.h"

#include "graphics/GameView.h"
#include "graphics/LOSTexture.h"
#include "graphics/UnitManager.h"
#include "graphics/LightEnv.h"
#include "graphics/MapWriter.h"
#include "kt/CLogger.h"
#include "kt/Errors.h"
#include "kt/Filesystem.h"
#include "kt/Game.h"
#include "kt/GameSetup/GameSetup.h"
#include "kt/World.h"
#include "lib/path.h"
#include "renderer/Renderer.h"
#include "renderer/WaterManager.h"
#include "simulation2/Simulation2.h"
#include "tools/drevos/GameInterface/GameLoop.h"

// The handlers hold the addresses of m_World and m_Space, which end with this object, so they are
// withdrawn here. The game itself is left alone.
CDrevosGame::~CDrevosGame()
{
	Uninstall();
}

void CDrevosGame::Uninstall()
{
	DrevosMessage::SetEditorWorld(nullptr);
	DrevosMessage::SetPositionSpace(nullptr);
}

void CDrevosGame::Install()
{
	// Clearing first means that without a game the handlers are left with no world rather than the
	// previous one.
	Uninstall();
	if (!g_Game)
		return;
	CGameView* view = g_Game->GetView();
	m_World.terrain = g_Game->GetWorld()->GetTerrain();
	m_World.simulation = g_Game->GetSimulation2();
	// A game without graphics may have no view; its terrain and simulation are still published,
	// with a null camera and cinema.
	m_World.camera = view ? view->GetCamera() : nullptr;
	m_World.cinema = view ? view->GetCinema() : nullptr;
	DrevosMessage::SetEditorWorld(&m_World);
	m_Space.camera = m_World.camera;
	m_Space.terrain = m_World.terrain;
	m_Space.waterHeight = GetWaterHeight();
	DrevosMessage::SetPositionSpace(&m_Space);
}

void CDrevosGame::NewGame()
{
	// Nothing may reach into the game that goes.
	Uninstall();
	delete g_Game;
	// Cleared at once because the early return below would otherwise leave g_Game pointing at the
	// deleted game.
	g_Game = nullptr;
	// Before the UI's Init message the engine has no files to load from.
	if (!g_VFS)
	{
		LOGERROR(L"The editor cannot start a game before the engine is initialised");
		return;
	}
	g_Game = new CGame(m_DisableGraphics);
	g_Game->SetPlayerID(1);
	Install();
}

CSimulation2* CDrevosGame::GetSimulation()
{
	return g_Game ? g_Game->GetSimulation2() : nullptr;
}

CTerrain* CDrevosGame::GetTerrain()
{
	return g_Game ? g_Game->GetWorld()->GetTerrain() : nullptr;
}

const CCamera* CDrevosGame::GetCamera()
{
	return g_Game && g_Game->GetView() ? g_Game->GetView()->GetCamera() : nullptr;
}

const CUnitManager* CDrevosGame::GetUnitManager()
{
	// The units are given only for a game with a view, although the manager itself belongs to the
	// world.
	return g_Game && g_Game->GetView() ? &g_Game->GetWorld()->GetUnitManager() : nullptr;
}

float CDrevosGame::GetWaterHeight()
{
	if (!CRenderer::IsInitialised() || !g_Renderer.m_WaterManager)
		return 0.f;
	return g_Renderer.m_WaterManager->m_WaterHeight;
}

void CDrevosGame::StartGame(const CScriptValRooted& attribs)
{
	if (g_Game)
		g_Game->StartGame(attribs);
}

int CDrevosGame::ReallyStartGame()
{
	const int ret = g_Game ? g_Game->ReallyStartGame() : KTRETURN_OK;
	// The map has set the water level that screen positions may meet.
	m_Space.waterHeight = GetWaterHeight();
	return ret;
}

void CDrevosGame::SaveMap(const Path& path)
{
	if (!g_Game)
		return;
	CGameView* view = g_Game->GetView();
	// A failed mount only warns; the map is still written, to wherever the VFS resolves the path.
	if (MountSavedScenarios(g_GameLoop->args) != INFO::OK)
		LOGWARNING(L"The user's scenario folder cannot be mounted; '%ls' goes where the VFS puts it", path.string().c_str());
	try
	{
		// Without a renderer the writer gets null for water and sky, and the light still comes
		// from g_LightEnv. A KTERROR is logged and goes no further, so the caller does not learn
		// of the failure.
		const bool renderer = CRenderer::IsInitialised();
		CMapWriter writer;
		writer.SaveMap(path, *g_Game->GetWorld()->GetTerrain(), renderer ? g_Renderer.m_WaterManager : nullptr,
			renderer ? g_Renderer.m_SkyManager : nullptr, g_LightEnv, view ? view->GetCamera() : nullptr,
			view ? view->GetCinema() : nullptr, *g_Game->GetSimulation2());
	}
	catch (const KTERROR& err)
	{
		LOGERROR(L"Failed to save the map '%ls': %hs", path.string().c_str(), err.what());
	}
}

void CDrevosGame::TerrainResized()
{
	// The editor runs no turns, so nothing else would rebuild the line of
	// sight texture for the new size; the territory texture follows the
	// terrain component's change notice by itself.
	if (g_Game && g_Game->GetView())
		g_Game->GetView()->GetLOSTexture().MakeDirty();
}
