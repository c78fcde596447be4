#include "kt/World.h"

#include "graphics/GameView.h"
#include "graphics/LightEnv.h"
#include "graphics/MapReader.h"
#include "graphics/Terrain.h"
#include "graphics/UnitManager.h"
#include "kt/CLogger.h"
#include "kt/Errors.h"
#include "kt/Game.h"
#include "kt/LogText.h"
#include "renderer/Renderer.h"

namespace
{
// The renderer's, when it exists (never in a game without graphics).
WaterManager* RendererWaterManager()
{
	return CRenderer::IsInitialised() ? CRenderer::GetSingleton().m_WaterManager : nullptr;
}

SkyManager* RendererSkyManager()
{
	return CRenderer::IsInitialised() ? CRenderer::GetSingleton().m_SkyManager : nullptr;
}

// The failure as the player reads it, naming the map. The name came from the
// host: it is cut short, and its brackets, which the message box would take
// for text tags, become braces. An exception keeps the pointer to its
// message: the text lives here until the thread's next failure.
const char* MapLoadFailure(const CStrW& mapFile)
{
	static thread_local std::string text;
	const size_t MAX_NAME = 64;
	CStrW name = mapFile;
	if (name.length() > MAX_NAME)
		name = name.Left(MAX_NAME) + L"...";
	name.Replace(L"[", L"{");
	name.Replace(L"]", L"}");
	for (size_t i = 0; i < name.length(); ++i)
		if (name[i] < 0x20 || name[i] == 0x7F)
			name[i] = L'?';
	text = "Failed to load scenario \"" + name.ToUTF8() + "\".\nCheck application log for details.";
	return text.c_str();
}

}

CWorld::CWorld(CGame* game) : m_Game(game), m_Terrain(new CTerrain()), m_UnitManager(new CUnitManager())
{
	// The renderer draws water and the terrain overlays (the editor's brush,
	// the pathfinder's grid) over the running game's terrain.
	if (CRenderer::IsInitialised())
		g_Renderer.SetGameTerrain(m_Terrain.get());
}

CWorld::~CWorld()
{
	if (CRenderer::IsInitialised() && g_Renderer.GetGameTerrain() == m_Terrain.get())
		g_Renderer.SetGameTerrain(nullptr);
	m_Terrain.reset();
	m_UnitManager.reset();
}

void CWorld::RegisterInit(const CStrW& mapFile, int playerID)
{
	if (mapFile.empty())
		return;

	const Path mapfilename = Path(L"maps/scenarios/") / Path(mapFile + L".kmp");
	// The name comes from the game attributes, which the host sends in a
	// network game: it must name a file of the scenarios' folder.
	if (!IsSafeMapName(mapFile))
	{
		LOGERROR(L"Failed to load scenario %ls: the name reaches outside maps/scenarios/", LogEscapedText(mapfilename.string()).c_str());
		throw KTERROR_Game_World_MapLoadFailed(MapLoadFailure(mapFile));
	}

	CMapReader* reader = new CMapReader;
	try
	{
		CGameView* view = m_Game->GetView();
		reader->LoadMap(mapfilename, m_Terrain.get(), RendererWaterManager(), RendererSkyManager(), &g_LightEnv, view,
			view ? view->GetCinema() : nullptr, m_Game->GetSimulation2(), playerID);
	}
	catch (const KTERROR_File& err)
	{
		delete reader;
		LOGERROR(L"Failed to load scenario %ls: %hs", LogEscapedText(mapfilename.string()).c_str(), err.what());
		throw KTERROR_Game_World_MapLoadFailed(MapLoadFailure(mapFile));
	}
}

void CWorld::RegisterInitRMS(const CStrW& scriptFile, const CScriptValRooted& settings, int playerID)
{
	CMapReader* reader = new CMapReader;
	CGameView* view = m_Game->GetView();
	reader->LoadRandomMap(scriptFile, settings, m_Terrain.get(), RendererWaterManager(), RendererSkyManager(), &g_LightEnv, view,
		view ? view->GetCinema() : nullptr, m_Game->GetSimulation2(), playerID);
}
