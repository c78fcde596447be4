#include "kt/Game.h"

#include <limits>

#include "graphics/GameView.h"
#include "graphics/LOSTexture.h"
#include "graphics/Material.h"
#include "graphics/Terrain.h"
#include "graphics/UnitManager.h"
#include "gui/GUIManager.h"
#include "kt/CLogger.h"
#include "scripting/EngineHooks.h"
#include "scripting/ScriptableObject.h"
#include "kt/Loader.h"
#include "kt/LoaderThunks.h"
#include "kt/Profile.h"
#include "kt/Replay.h"
#include "kt/World.h"
#include "network/NetClient.h"
#include "network/NetTurnManager.h"
#include "graphics/ParticleManager.h"
#include "renderer/OverlayRenderer.h"
#include "renderer/Renderer.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpPlayer.h"
#include "simulation2/components/ICmpPlayerManager.h"
#include "simulation2/components/ICmpWaterManager.h"
#include "simulation2/scripting/EngineScriptConversions.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/SimContext.h"

CGame* g_Game = nullptr;
bool g_GameRestarted = false;

namespace
{

// Materials tint by the running game's player colours.
CColor RunningGamePlayerColour(int player)
{
	return g_Game ? g_Game->GetPlayerColour(player) : BrokenColor;
}

// Overlay bands over water float on the running game's water.
float RunningGameWaterLevel(float x, float z)
{
	if (g_Game && g_Game->GetSimulation2())
	{
		CmpPtr<ICmpWaterManager> cmpWaterManager(*g_Game->GetSimulation2(), SYSTEM_ENTITY);
		if (cmpWaterManager)
			return cmpWaterManager->GetExactWaterLevel(x, z);
	}
	return -std::numeric_limits<float>::infinity();
}

// The player the simulation's presentation shows: the running game's.
int RunningGamePlayerID()
{
	return g_Game ? g_Game->GetPlayerID() : -1;
}

}	// namespace

// What the GUI's scripts reach of the game (EngineHooks).
class CGameScriptHook : public EngineHooks::IGame
{
public:
	explicit CGameScriptHook(CGame& game) : m_Game(game) {}
	bool IsPaused() override { return m_Game.IsPaused(); }
	void SetPaused(bool paused) override { m_Game.SetPaused(paused); }
	IJSObject* GetView() override;

private:
	CGame& m_Game;
};

IJSObject* CGameScriptHook::GetView()
{
	CGameView* view = m_Game.GetView();
	return view ? view->GetScriptObject() : nullptr;
}

CGame::CGame(bool disableGraphics) : m_PreviousSink(g_TurnCommandSink)
{
	Construct(disableGraphics);
	m_ReplayLogger.reset(new CReplayLogger(m_Simulation2->GetScriptInterface()));
	m_TurnManager.reset(new CNetLocalTurnManager(*m_Simulation2, *m_ReplayLogger));
	m_Simulation2->LoadDefaultScripts();
}

CGame::CGame(bool disableGraphics, std::unique_ptr<IReplayLogger> replayLogger) : m_PreviousSink(g_TurnCommandSink)
{
	Construct(disableGraphics);
	m_ReplayLogger = replayLogger ? std::move(replayLogger) : std::unique_ptr<IReplayLogger>(new CDummyReplayLogger);
	m_TurnManager.reset(new CNetLocalTurnManager(*m_Simulation2, *m_ReplayLogger));
	m_Simulation2->LoadDefaultScripts();
}

void CGame::Construct(bool disableGraphics)
{
	m_World.reset(new CWorld(this));
	m_Simulation2.reset(new CSimulation2(&m_World->GetUnitManager(), m_World->GetTerrain()));
	if (!disableGraphics)
	{
		m_GameView.reset(new CGameView(this));
		// Without graphics the units get no object manager, and none is made.
		m_World->GetUnitManager().SetObjectManager(m_GameView->GetObjectManager());
	}
	m_GameStarted = false;
	m_SimRate = 1.0f;
	m_PlayerID = -1;
	m_Paused = false;
	g_TurnCommandSink = this;
	CMaterial::SetPlayerColorSource(RunningGamePlayerColour);
	OverlayRenderer::SetWaterLevelQuery(RunningGameWaterLevel);
	SetDisplayedPlayerHook(RunningGamePlayerID);
	m_ScriptHook.reset(new CGameScriptHook(*this));
	m_PreviousScriptHook = EngineHooks::GetGame();
	EngineHooks::SetGame(m_ScriptHook.get());
}

CGame::~CGame()
{
	if (EngineHooks::GetGame() == m_ScriptHook.get())
		EngineHooks::SetGame(m_PreviousScriptHook);
	if (g_TurnCommandSink == this)
		g_TurnCommandSink = m_PreviousSink;
	if (g_Game == this)
		g_Game = nullptr;
	m_GameAttributes = CScriptValRooted();
	if (CProfileManager::IsInitialised())
		g_Profiler.StructuralReset();
	// The replay ends with the state the game ended in, so that a re-run of
	// it can be checked against the game that was played.
	if (m_GameStarted && m_Simulation2 && m_ReplayLogger)
	{
		std::string hash;
		if (m_Simulation2->ComputeStateHash(hash, false))
			m_ReplayLogger->Hash(hash, false);
	}
	// Nothing may point into what goes before it: the turn manager into the
	// simulation and the logger; the simulation's visual actors into the
	// world's units; the units into the view's actor cache; the simulation
	// into the world's terrain. So the units go, with the simulation, before
	// the view and its caches.
	m_TurnManager.reset();
	m_Simulation2.reset();
	m_World->GetUnitManager().DeleteAll();
	m_GameView.reset();
	m_World.reset();
	m_ReplayLogger.reset();
}

void CGame::TakePlaceOf(const CGame& previous)
{
	if (m_PreviousSink == &previous)
		m_PreviousSink = previous.m_PreviousSink;
	if (m_PreviousScriptHook == previous.m_ScriptHook.get())
		m_PreviousScriptHook = previous.m_PreviousScriptHook;
}

void CGame::SetTurnManager(CNetTurnManager* turnManager)
{
	m_TurnManager.reset(turnManager);
	if (m_TurnManager)
		m_TurnManager->SetPlayerID(m_PlayerID);
}

void CGame::SetPlayerID(int playerID)
{
	m_PlayerID = playerID;
	if (m_TurnManager)
		m_TurnManager->SetPlayerID(m_PlayerID);
}

void CGame::StartGame(const CScriptValRooted& attribs)
{
	m_ReplayLogger->StartGame(attribs);
	// A map reader resets the state again; a game without a map still gets
	// its system entity.
	m_Simulation2->ResetState();
	RegisterInit(attribs);
}

void CGame::RegisterInit(const CScriptValRooted& attribs)
{
	m_GameAttributes = attribs;
	const ScriptInterface& scriptInterface = m_Simulation2->GetScriptInterface();
	ScriptInterface::Request rq(scriptInterface);

	std::string mapType;
	scriptInterface.GetProperty(attribs.get(), "mapType", mapType);

	LDR_BeginRegistering();
	RegMemFun(m_Simulation2.get(), &CSimulation2::ProgressiveLoad, L"Simulation init", 1000);
	if (m_GameView)
		m_GameView->RegisterInit();

	// A map that cannot be opened ends the registration with the failure;
	// the loader must not be left registering.
	try
	{
		if (mapType == "scenario")
		{
			std::wstring mapFile;
			scriptInterface.GetProperty(attribs.get(), "map", mapFile);
			m_World->RegisterInit(mapFile, m_PlayerID);
		}
		else if (mapType == "random")
		{
			std::wstring scriptFile;
			scriptInterface.GetProperty(attribs.get(), "script", scriptFile);
			JS::RootedValue settings(rq.cx);
			scriptInterface.GetProperty(attribs.get(), "settings", &settings);
			m_World->RegisterInitRMS(scriptFile, CScriptValRooted(rq.cx, settings), m_PlayerID);
		}
	}
	catch (...)
	{
		LDR_EndRegistering();
		LDR_Cancel();
		throw;
	}

	LDR_EndRegistering();
}

int CGame::ReallyStartGame()
{
	const ScriptInterface& scriptInterface = m_Simulation2->GetScriptInterface();
	{
		ScriptInterface::Request rq(scriptInterface);
		JS::RootedValue settings(rq.cx);
		scriptInterface.GetProperty(m_GameAttributes.get(), "settings", &settings);
		m_Simulation2->InitGame(CScriptVal(settings));
	}

	// The loading page goes on to the game's own page.
	if (g_GUI && g_GUI->HasPages())
		g_GUI->CallTopPageFunction("reallyStartGame", JS::HandleValueArray::empty());

	if (g_NetClient)
		g_NetClient->LoadFinished();

	Interpolate(0);
	debug_printf(L"GAME STARTED, ALL INIT COMPLETE\n");
	m_GameStarted = true;
	if (CProfileManager::IsInitialised())
		g_Profiler.StructuralReset();
	g_GameRestarted = true;
	return 0;
}

bool CGame::Update(double deltaRealTime, bool doInterpolate)
{
	if (m_Paused || !m_TurnManager)
		return false;

	const double deltaSimTime = deltaRealTime * m_SimRate;
	bool ran = false;
	if (deltaSimTime)
	{
		// A turn closes the profiler's turn first, so that each profiled turn
		// holds one simulation turn.
		if (m_TurnManager->WillUpdate((float)deltaSimTime) && CProfileManager::IsInitialised())
			g_Profiler.Turn();
		// At the normal rate one turn per frame; faster rates may catch up.
		PROFILE("simulation update");
		ran = m_TurnManager->Update((float)deltaSimTime, (size_t)m_SimRate);
		if (ran)
		{
			// Pages refresh what they show of the state once per turn.
			if (g_GUI && g_GUI->HasPages())
				g_GUI->SendEventToAll("SimulationUpdate");
			if (m_GameView)
				m_GameView->GetLOSTexture().MakeDirty();
		}
	}
	if (doInterpolate)
	{
		PROFILE("interpolate");
		Interpolate((float)deltaSimTime);
	}
	return ran;
}

void CGame::Interpolate(float frameLength)
{
	if (!m_TurnManager)
		return;
	m_TurnManager->Interpolate(frameLength);
	// The particle clock runs only through here, so a paused game freezes
	// its particles.
	if (CRenderer::IsInitialised())
		g_Renderer.GetParticleManager().Interpolate(frameLength);
}

void CGame::CachePlayerColours()
{
	m_PlayerColours.clear();
	CmpPtr<ICmpPlayerManager> cmpPlayerManager(*m_Simulation2, SYSTEM_ENTITY);
	if (!cmpPlayerManager)
		return;
	const int numPlayers = cmpPlayerManager->GetNumPlayers();
	m_PlayerColours.resize(numPlayers > 0 ? numPlayers : 0);
	for (int i = 0; i < numPlayers; ++i)
	{
		CmpPtr<ICmpPlayer> cmpPlayer(*m_Simulation2, cmpPlayerManager->GetPlayerByID(i));
		m_PlayerColours[i] = cmpPlayer ? cmpPlayer->GetColour() : BrokenColor;
	}
}

CColor CGame::GetPlayerColour(int player) const
{
	if (player < 0 || player >= (int)m_PlayerColours.size())
		return BrokenColor;
	return m_PlayerColours[player];
}

void CGame::PostCommand(const CScriptValRooted& data)
{
	if (m_TurnManager)
		m_TurnManager->PostCommand(data);
}
