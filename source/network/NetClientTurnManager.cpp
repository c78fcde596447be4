/*
 * Sends the local player's commands, batch ends and state hashes out as messages, and hands what
 * the server returns to the base turn manager once its turn number has been checked. A posted
 * command does nothing here until it comes back through OnSimulationMessage, and OnEndCommandBatch
 * then releases its turn. The hash of each finished turn is kept under its turn number, so that
 * OnSyncError can tell whether this machine or another one differs.
 */
#include "network/NetClientTurnManager.h"

#include "kt/CLogger.h"
#include "kt/Profile.h"
#include "kt/Replay.h"
#include "lib/debug.h"
#include "network/NetClient.h"
#include "network/NetMessageSim.h"
#include "network/NetMessages.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/Simulation2.h"

namespace
{
	// The base's command window: the turns after the current one, up to three
	// ahead.
	const u32 COMMAND_WINDOW = 3;

	// What the client sends with each end of batch; the server ignores it.
	const u16 CLIENT_BATCH_TURN_LENGTH = 500;

	// The server checks a turn once every client has reported it; a client
	// cannot run more than a few turns ahead of the slowest.
	const u32 SENT_HASHES_KEPT = 64;
}

CNetClientTurnManager::CNetClientTurnManager(CSimulation2& simulation, CNetClient& client, int clientId, IReplayLogger& replay)
	: CNetTurnManager(simulation, 500, clientId, replay), m_NetClient(client), m_ReportedOthersOutOfSync(false)
{
}

void CNetClientTurnManager::PostCommand(CScriptValRooted data)
{
	ScriptInterface& scriptInterface = m_Simulation2.GetScriptInterface();
	ScriptInterface::Request rq(scriptInterface);
	// At current turn 10 the command is stamped 12, so it must be back from the server while the
	// current turn is still 10 or 11; OnSimulationMessage drops it after that.
	CSimulationMessage msg(scriptInterface, (u32)m_ClientId, m_PlayerId, m_CurrentTurn + 2, data.get());
	m_NetClient.SendMessage(&msg);
}

void CNetClientTurnManager::NotifyFinishedOwnCommands(u32 turn)
{
	CEndCommandBatchMessage msg;
	msg.m_Turn = turn;
	msg.m_TurnLength = CLIENT_BATCH_TURN_LENGTH;
	m_NetClient.SendMessage(&msg);
}

void CNetClientTurnManager::NotifyFinishedUpdate(u32 turn)
{
	std::string hash;
	const bool quick = !TurnNeedsFullHash(turn);
	{
		PROFILE("state hash check");
		bool ok = m_Simulation2.ComputeStateHash(hash, quick);
		ENSURE(ok);
	}

	m_Replay.Hash(hash, quick);

	m_SentHashes[turn] = hash;
	// The map is ordered by turn, so begin() is the oldest entry: with turns 1 to 65 stored, turn
	// 1 goes.
	while (m_SentHashes.size() > SENT_HASHES_KEPT)
		m_SentHashes.erase(m_SentHashes.begin());

	CSyncCheckMessage msg;
	msg.m_Turn = turn;
	msg.m_Hash = hash;
	m_NetClient.SendMessage(&msg);
}

void CNetClientTurnManager::OnSimulationMessage(CSimulationMessage* msg)
{
	if (!(m_CurrentTurn < msg->m_Turn && msg->m_Turn <= m_CurrentTurn + COMMAND_WINDOW))
	{
		LOGERROR(L"Net client: command for turn %u dropped (current turn %u)", msg->m_Turn, m_CurrentTurn);
		return;
	}
	AddCommand((int)msg->m_Client, msg->m_Player, msg->m_Data, msg->m_Turn);
}

void CNetClientTurnManager::OnEndCommandBatch(u32 turn, u32 turnLength)
{
	// With turn 7 ready only 8 passes; a repeated 7 or a jump to 9 is dropped, so turns are
	// released in order and once each.
	if (turn != m_ReadyTurn + 1)
	{
		LOGERROR(L"Net client: announcement of turn %u dropped (expected turn %u)", turn, m_ReadyTurn + 1);
		return;
	}
	FinishedAllCommands(turn, turnLength);
}

// Several names for one turn are joined with commas. They must arrive before that turn's sync
// error, or its log line says "another player".
void CNetClientTurnManager::OnPlayerOutOfSync(u32 turn, const CStrW& name)
{
	std::wstring& names = m_OutOfSyncNames[turn];
	names += (names.empty() ? L"" : L", ") + name;
	while (m_OutOfSyncNames.size() > SENT_HASHES_KEPT)
		m_OutOfSyncNames.erase(m_OutOfSyncNames.begin());
}

void CNetClientTurnManager::OnSyncError(u32 turn, const std::string& expectedHash)
{
	std::map<u32, std::string>::const_iterator own = m_SentHashes.find(turn);
	// A hash that is no longer kept counts as a mismatch, since nothing then shows that this
	// machine agrees.
	if (own == m_SentHashes.end() || own->second != expectedHash)
	{
		CNetTurnManager::OnSyncError(turn, expectedHash);
		return;
	}
	// The flag silences only this branch: a later turn on which this machine's own hash differs
	// still reaches the base.
	if (m_ReportedOthersOutOfSync)
		return;
	m_ReportedOthersOutOfSync = true;
	std::map<u32, std::wstring>::const_iterator names = m_OutOfSyncNames.find(turn);
	LOGERROR(L"Out of sync on turn %u: the state of %ls differs from the others'; this machine's is the common one and is not dumped", turn,
		names == m_OutOfSyncNames.end() ? L"another player" : names->second.c_str());
}
