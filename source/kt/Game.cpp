#include "kt/Game.h"

#include "kt/Profile.h"
#include "kt/Replay.h"
#include "network/NetTurnManager.h"
#include "simulation2/Simulation2.h"

CGame* g_Game = nullptr;

CGame::CGame(std::unique_ptr<IReplayLogger> replayLogger)
	: m_ReplayLogger(replayLogger ? std::move(replayLogger) : std::unique_ptr<IReplayLogger>(new CDummyReplayLogger)),
	  m_Simulation2(new CSimulation2(nullptr, nullptr)), m_PlayerID(-1), m_Paused(false), m_SimRate(1.0f),
	  m_PreviousSink(g_TurnCommandSink)
{
	m_TurnManager.reset(new CNetLocalTurnManager(*m_Simulation2, *m_ReplayLogger));
	g_TurnCommandSink = this;
}

CGame::~CGame()
{
	if (g_TurnCommandSink == this)
		g_TurnCommandSink = m_PreviousSink;
	if (g_Game == this)
		g_Game = nullptr;
	// The turn manager refers to the simulation and the logger.
	m_TurnManager.reset();
	m_Simulation2.reset();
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
	m_Simulation2->ResetState();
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
		ran = m_TurnManager->Update((float)deltaSimTime, (size_t)m_SimRate);
	}
	if (doInterpolate)
		m_TurnManager->Interpolate((float)deltaSimTime);
	return ran;
}

void CGame::PostCommand(const CScriptValRooted& data)
{
	if (m_TurnManager)
		m_TurnManager->PostCommand(data);
}
