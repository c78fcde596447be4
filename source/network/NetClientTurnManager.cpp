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
}

CNetClientTurnManager::CNetClientTurnManager(CSimulation2& simulation, CNetClient& client, int clientId, IReplayLogger& replay)
	: CNetTurnManager(simulation, 500, clientId, replay), m_NetClient(client)
{
}

void CNetClientTurnManager::PostCommand(CScriptValRooted data)
{
	ScriptInterface& scriptInterface = m_Simulation2.GetScriptInterface();
	ScriptInterface::Request rq(scriptInterface);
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
	if (turn != m_ReadyTurn + 1)
	{
		LOGERROR(L"Net client: announcement of turn %u dropped (expected turn %u)", turn, m_ReadyTurn + 1);
		return;
	}
	FinishedAllCommands(turn, turnLength);
}
