#include "network/NetTurnManager.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "kt/CLogger.h"
#include "kt/Hexify.h"
#include "kt/MessageBox.h"
#include "kt/Profile.h"
#include "kt/Replay.h"
#include "kt/Velmora.h"
#include "lib/debug.h"
#include "lib/path.h"
#include "lib/utf8.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/Simulation2.h"

// Commands are accepted this many turns ahead of the current one: a client
// stamps its commands two turns ahead, and the third slot absorbs one turn of
// difference between the clients' clocks.
static const size_t COMMAND_DELAY = 3;

CNetTurnManager::CNetTurnManager(CSimulation2& simulation, u32 defaultTurnLength, int clientId, IReplayLogger& replay)
	: m_Simulation2(simulation), m_CurrentTurn(0), m_ReadyTurn(1), m_TurnLength(defaultTurnLength),
	  m_QueuedCommands(COMMAND_DELAY), m_PlayerId(-1), m_ClientId(clientId), m_DeltaTime(0),
	  m_HasSyncError(false), m_Replay(replay), m_TimeWarpNumTurns(0)
{
}

void CNetTurnManager::SetPlayerID(int playerId)
{
	m_PlayerId = playerId;
}

bool CNetTurnManager::WillUpdate(float frameLength)
{
	// Written as "not negative" so that NaN agrees with Update.
	if (m_DeltaTime + frameLength < 0)
		return false;
	return m_CurrentTurn < m_ReadyTurn;
}

bool CNetTurnManager::Update(float frameLength, size_t maxTurns)
{
	m_DeltaTime += frameLength;

	// The next turn is not due yet.
	if (m_DeltaTime < 0)
		return false;

	// Waiting for the next turn's commands: the time spent waiting is dropped,
	// or every machine would race to catch up once they arrive.
	if (m_CurrentTurn >= m_ReadyTurn)
	{
		m_DeltaTime = 0;
		return false;
	}

	if (maxTurns < 1)
		maxTurns = 1;

	for (size_t i = 0; i < maxTurns && !(m_DeltaTime < 0) && m_CurrentTurn < m_ReadyTurn; ++i)
	{
		// The commands for two turns ahead are closed before this turn runs,
		// so that the other machines receive them in time.
		NotifyFinishedOwnCommands(m_CurrentTurn + 2);

		m_CurrentTurn += 1;

		// Destructions requested between turns (by the GUI, say) must not
		// leak into the state that is saved or run.
		m_Simulation2.FlushDestroyedEntities();

		if (m_TimeWarpNumTurns && (m_CurrentTurn % m_TimeWarpNumTurns) == 0)
		{
			PROFILE("time warp serialization");
			std::stringstream stream;
			m_Simulation2.SerializeState(stream);
			m_TimeWarpStates.push_back(stream.str());
		}

		std::vector<SimulationCommand> commands;
		for (std::pair<const u32, std::vector<SimulationCommand>>& client : m_QueuedCommands.front())
			commands.insert(commands.end(), client.second.begin(), client.second.end());

		m_QueuedCommands.pop_front();
		m_QueuedCommands.resize(COMMAND_DELAY);

		m_Replay.Turn(m_CurrentTurn - 1, m_TurnLength, commands);

		m_Simulation2.Update(m_TurnLength, commands);

		NotifyFinishedUpdate(m_CurrentTurn);

		m_DeltaTime -= m_TurnLength / 1000.f;
	}

	return true;
}

void CNetTurnManager::Interpolate(float frameLength)
{
	const float turnSeconds = m_TurnLength / 1000.0f;
	const float fraction = m_DeltaTime / turnSeconds;
	double offset = static_cast<double>(fraction) + 1.0;
	if (offset > 1.0)
		offset = 1.0;
	else if (offset < 0.0)
		offset = 0.0;
	m_Simulation2.Interpolate(frameLength, static_cast<float>(offset));
}

void CNetTurnManager::OnSyncError(u32 turn, const std::string& expectedHash)
{
	// Only the first divergence is worth a report: every later state follows
	// from it.
	if (m_HasSyncError)
		return;
	m_HasSyncError = true;

	std::string hash;
	bool ok = m_Simulation2.ComputeStateHash(hash, !TurnNeedsFullHash(turn));
	ENSURE(ok);

	const Path path = ktLogDir() / Path(L"oos_dump.txt");
	{
		std::ofstream file(OsString(path).c_str(), std::ofstream::out | std::ofstream::trunc);
		if (file)
			m_Simulation2.DumpDebugState(file);
		else
			LOGERROR(L"Failed to write out-of-sync dump '%ls'", path.string().c_str());
	}

	std::wstringstream msg;
	msg << L"Out of sync on turn " << turn << L": expected hash " << wstring_from_utf8(Hexify(expectedHash)) << L"\n\n";
	msg << L"Current state: turn " << m_CurrentTurn << L", hash " << wstring_from_utf8(Hexify(hash)) << L"\n\n";
	msg << L"Dumping current state to " << path.string();

	if (g_MessageBox)
		g_MessageBox->DisplayMessageBox(600, 350, L"Sync error", msg.str());
	else
		LOGERROR(L"%ls", msg.str().c_str());
}

void CNetTurnManager::EnableTimeWarpRecording(size_t numTurns)
{
	m_TimeWarpStates.clear();
	m_TimeWarpNumTurns = numTurns;
}

void CNetTurnManager::RewindTimeWarp()
{
	// Rewinding restarts this machine's turn counters; the other machines of
	// a networked game would carry on and lockstep would be lost for good.
	if (!dynamic_cast<CNetLocalTurnManager*>(this))
	{
		LOGERROR(L"Time warp rewinding is only possible in a single-player game");
		return;
	}

	if (m_TimeWarpStates.empty())
		return;

	std::stringstream stream(m_TimeWarpStates.back());
	m_Simulation2.DeserializeState(stream);
	m_TimeWarpStates.pop_back();

	// The snapshot was taken before its turn's commands ran, and those are
	// gone; the game restarts counting from the restored state.
	m_CurrentTurn = 0;
	m_ReadyTurn = 1;
	m_DeltaTime = 0;
	m_QueuedCommands.clear();
	m_QueuedCommands.resize(COMMAND_DELAY);
}

bool IsAcceptableCommandValue(const ScriptInterface& scriptInterface, JS::HandleValue value)
{
	return scriptInterface.IsTree(value, MAX_COMMAND_DEPTH, MAX_COMMAND_VALUES);
}

void CNetTurnManager::AddCommand(int client, int player, CScriptValRooted data, u32 turn)
{
	if (!(m_CurrentTurn < turn && turn <= m_CurrentTurn + COMMAND_DELAY))
	{
		debug_warn(L"Received command for invalid turn");
		return;
	}

	// The server refuses such a command from a peer; a host that relays one
	// anyway, or a local script, must not stall this machine either.
	if (!IsAcceptableCommandValue(m_Simulation2.GetScriptInterface(), data.get()))
	{
		LOGERROR(L"Command from client %d, player %d for turn %u dropped: its value shares objects, nests deeper than %u, holds more than %lu values, a hole or a number that is not finite",
			client, player, turn, MAX_COMMAND_DEPTH, (unsigned long)MAX_COMMAND_VALUES);
		return;
	}

	m_QueuedCommands[turn - (m_CurrentTurn + 1)][static_cast<u32>(client)].emplace_back(player, data);
}

void CNetTurnManager::FinishedAllCommands(u32 turn, u32 turnLength)
{
	ENSURE(turn == m_ReadyTurn + 1);
	m_ReadyTurn = turn;
	m_TurnLength = turnLength;
}

bool CNetTurnManager::TurnNeedsFullHash(u32 turn)
{
	// The full hash covers the whole state but is slow; the quick one covers
	// enough to notice most divergences a few turns late.
	return turn == 1 || turn % 20 == 0;
}

CNetLocalTurnManager::CNetLocalTurnManager(CSimulation2& simulation, IReplayLogger& replay)
	: CNetTurnManager(simulation, 200, 0, replay)
{
}

void CNetLocalTurnManager::OnSimulationMessage(CSimulationMessage*)
{
	debug_warn(L"This should never be called");
}

void CNetLocalTurnManager::PostCommand(CScriptValRooted data)
{
	AddCommand(m_ClientId, m_PlayerId, data, m_CurrentTurn + 1);
}

void CNetLocalTurnManager::NotifyFinishedOwnCommands(u32 turn)
{
	FinishedAllCommands(turn, m_TurnLength);
}

void CNetLocalTurnManager::NotifyFinishedUpdate(u32)
{
}
