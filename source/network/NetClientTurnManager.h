#ifndef INCLUDED_NETWORK_NETCLIENTTURNMANAGER
#define INCLUDED_NETWORK_NETCLIENTTURNMANAGER

// The turn manager of each client of a networked game, the host's own
// included. Its player's commands, the ends of its command batches and its
// state hashes go to the server instead of being stored; commands come back
// from the server, every client's alike, and a turn runs once the server has
// announced it.
//
// The server's messages are outside input too: a command for a turn outside
// the command window, or an announcement that is not of the next turn, is
// logged and dropped rather than reported as an assertion.

#include <map>
#include <string>

#include "kt/CStr.h"
#include "network/NetTurnManager.h"

class CNetClient;

class CNetClientTurnManager : public CNetTurnManager
{
public:
	// clientId is the host id the server gave this client; turns last 500 ms
	// until the server says otherwise.
	CNetClientTurnManager(CSimulation2& simulation, CNetClient& client, int clientId, IReplayLogger& replay);

	void OnSimulationMessage(CSimulationMessage* msg) override;

	// Stamped for two turns ahead and sent to the server.
	void PostCommand(CScriptValRooted data) override;

	void NotifyFinishedOwnCommands(u32 turn) override;

	// Computes the state hash (full on the turns that need it), records it in
	// the replay and reports it to the server.
	void NotifyFinishedUpdate(u32 turn) override;

	// The server has every client's commands for the turn.
	void OnEndCommandBatch(u32 turn, u32 turnLength);

	// The server names a player whose state differs from the others' on the
	// turn; its sync error follows.
	void OnPlayerOutOfSync(u32 turn, const CStrW& name);

	// A machine whose own hash for the turn is the expected one is not the
	// one out of sync: it logs who is, once per game, and writes no dump.
	// Any other machine reports as the base does.
	void OnSyncError(u32 turn, const std::string& expectedHash) override;

	u32 GetCurrentTurn() const { return m_CurrentTurn; }

private:
	CNetClient& m_NetClient;
	// The hashes this client sent, for the last SENT_HASHES_KEPT turns.
	std::map<u32, std::string> m_SentHashes;
	// The players named out of sync, by turn.
	std::map<u32, std::wstring> m_OutOfSyncNames;
	bool m_ReportedOthersOutOfSync;
};

#endif
