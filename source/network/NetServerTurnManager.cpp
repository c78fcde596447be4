/*
 * Two counters per client drive everything here: the last turn whose commands it closed and the
 * last turn it simulated. Closing notices move the first and can announce a turn; hash reports
 * move the second and can complete a turn's comparison. The announced turn ties the halves
 * together, since it caps which hashes are accepted and which command counts are still kept. A
 * client must be initialised before its notices count.
 */
#include "network/NetServerTurnManager.h"

#include "kt/CLogger.h"
#include "network/NetMessages.h"
#include "network/NetServer.h"

CNetServerTurnManager::CNetServerTurnManager(CNetServerWorker& server)
	: m_ReadyTurn(1), m_TurnLength(500), m_NetServer(server)
{
}

void CNetServerTurnManager::InitialiseClient(int client)
{
	if (m_ClientsReady.count(client))
	{
		LOGERROR(L"Net server: turn manager already knows client %d", client);
		return;
	}
	// These starts fit m_ReadyTurn's initial 1: the first closing notice accepted is for turn 2,
	// and the first hash for turn 1, which already counts as announced.
	m_ClientsReady[client] = 1;
	m_ClientsSimulated[client] = 0;
}

void CNetServerTurnManager::UninitialiseClient(int client)
{
	if (!m_ClientsReady.count(client))
	{
		LOGERROR(L"Net server: turn manager does not know leaving client %d", client);
		return;
	}
	m_ClientsReady.erase(client);
	m_ClientsSimulated.erase(client);
	// Keys sort by client and then turn, so this range holds exactly the leaver's entries.
	m_CommandUsage.erase(m_CommandUsage.lower_bound({ client, 0 }), m_CommandUsage.lower_bound({ client + 1, 0 }));
	// Must follow the erasure, or the leaver's own counter would still hold the turn back.
	CheckClientsReady();
}

u32 CNetServerTurnManager::GetClientReadyTurn(int client) const
{
	std::map<int, u32>::const_iterator it = m_ClientsReady.find(client);
	return it == m_ClientsReady.end() ? 0 : it->second;
}

void CNetServerTurnManager::NotifyFinishedClientCommands(int client, u32 turn)
{
	std::map<int, u32>::iterator it = m_ClientsReady.find(client);
	if (it == m_ClientsReady.end())
	{
		LOGERROR(L"Net server: end of commands from unknown client %d dropped", client);
		return;
	}
	// Anything else would let one peer close turns for everybody or stall
	// them; the counter only ever moves by one.
	if (turn != it->second + 1)
	{
		LOGERROR(L"Net server: end of commands for turn %u from client %d dropped (expected turn %u)", turn, client, it->second + 1);
		return;
	}
	it->second = turn;
	CheckClientsReady();
}

bool CNetServerTurnManager::AcceptCommand(int client, u32 turn, size_t bytes)
{
	SCommandUsage& usage = m_CommandUsage[{ client, turn }];
	// Subtracting cannot wrap because the stored sum never passes the cap. With 500000 of 524288
	// bytes used, a command of 24289 is refused but one of 24288 still fits, as a refusal adds
	// nothing.
	if (usage.count < MAX_TURN_COMMANDS && bytes <= MAX_TURN_COMMAND_BYTES - usage.bytes)
	{
		++usage.count;
		usage.bytes += bytes;
		return true;
	}
	if (!usage.reported)
	{
		LOGERROR(L"Net server: commands from client %d for turn %u dropped: more than %u commands or %lu bytes in one turn",
			client, turn, MAX_TURN_COMMANDS, (unsigned long)MAX_TURN_COMMAND_BYTES);
		usage.reported = true;
	}
	return false;
}

void CNetServerTurnManager::CheckClientsReady()
{
	// With turn 4 announced, clients at 5 and 6 let turn 5 go out; clients at 5 and 4 do not.
	for (const std::pair<const int, u32>& client : m_ClientsReady)
		if (client.second <= m_ReadyTurn)
			return;

	++m_ReadyTurn;
	// No command is relayed for an announced turn any more.
	for (std::map<std::pair<int, u32>, SCommandUsage>::iterator it = m_CommandUsage.begin(); it != m_CommandUsage.end();)
		it = it->first.second <= m_ReadyTurn ? m_CommandUsage.erase(it) : std::next(it);

	CEndCommandBatchMessage msg;
	msg.m_Turn = m_ReadyTurn;
	msg.m_TurnLength = (u16)m_TurnLength;
	Broadcast(&msg);
}

void CNetServerTurnManager::NotifyFinishedClientUpdate(int client, u32 turn, const std::string& hash)
{
	std::map<int, u32>::iterator it = m_ClientsSimulated.find(client);
	if (it == m_ClientsSimulated.end())
	{
		LOGERROR(L"Net server: state hash from unknown client %d dropped", client);
		return;
	}
	if (turn != it->second + 1)
	{
		LOGERROR(L"Net server: state hash for turn %u from client %d dropped (expected turn %u)", turn, client, it->second + 1);
		return;
	}
	// A client runs only announced turns. A report beyond them would be kept
	// until every other client got there, so one peer could fill the host's
	// memory with hashes as fast as it can send them.
	if (turn > m_ReadyTurn)
	{
		LOGERROR(L"Net server: state hash for turn %u from client %d dropped (last announced turn %u)", turn, client, m_ReadyTurn);
		return;
	}
	it->second = turn;
	m_ClientStateHashes[turn][client] = hash;

	// The last turn every client has reported.
	u32 newest = it->second;
	// This takes the minimum: clients at 7, 5 and 6 give 5.
	for (const std::pair<const int, u32>& c : m_ClientsSimulated)
		if (c.second < newest)
			newest = c.second;

	// Turns are visited oldest first, and t stops at the first one still lacking a report.
	std::map<u32, std::map<int, std::string>>::iterator t = m_ClientStateHashes.begin();
	for (; t != m_ClientStateHashes.end() && t->first <= newest; ++t)
	{
		// The hash most clients agree on; the lowest client's among equals.
		const std::string* expected = nullptr;
		// Starting at zero means the first report always sets the expected hash. If clients 1 to 4
		// report A, B, B, A, client 1's A stays and 2 and 3 are named.
		size_t expectedCount = 0;
		for (const std::pair<const int, std::string>& report : t->second)
		{
			size_t count = 0;
			for (const std::pair<const int, std::string>& other : t->second)
				count += other.second == report.second;
			if (count > expectedCount)
			{
				expected = &report.second;
				expectedCount = count;
			}
		}
		std::vector<int> differing;
		for (const std::pair<const int, std::string>& report : t->second)
			if (report.second != *expected && m_OutOfSyncClients.insert(report.first).second)
				differing.push_back(report.first);
		if (differing.empty())
			continue;
		ReportOutOfSync(t->first, differing);
		CSyncErrorMessage msg;
		msg.m_Turn = t->first;
		msg.m_HashExpected = *expected;
		Broadcast(&msg);
	}
	// Only now, because the expected hash points into these entries during the loop.
	m_ClientStateHashes.erase(m_ClientStateHashes.begin(), t);
}

void CNetServerTurnManager::SetTurnLength(u32 msecs)
{
	// Nothing is sent here; the next announcement reads the value.
	m_TurnLength = msecs;
}

bool CNetServerTurnManager::Broadcast(const CNetMessage* message)
{
	return m_NetServer.Broadcast(message);
}

void CNetServerTurnManager::ReportOutOfSync(u32 turn, const std::vector<int>& clients)
{
	m_NetServer.OnClientsOutOfSync(turn, clients);
}
