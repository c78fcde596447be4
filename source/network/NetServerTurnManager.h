#ifndef INCLUDED_NETWORK_NETSERVERTURNMANAGER
#define INCLUDED_NETWORK_NETSERVERTURNMANAGER

// The server's half of lockstep: it counts which clients have closed their
// commands for which turns, announces each turn once every client has, and
// compares the state hashes that the clients report after each turn.
//
// Every turn number here comes from a peer. A notice that does not follow the
// sender's previous one, or that names a client the manager does not know, is
// logged and dropped: it never reaches an assertion (which could stop the
// host's worker on an interactive handler) and never moves the counters.
//
// The sync check compares every client's hash with the others': the expected
// hash of a turn is the one most clients reported (on a tie, the one of the
// lowest client id among them), and the clients that reported another are
// named. Each client is named once per game, and a sync error is broadcast
// only for a turn that names a client for the first time: every later state
// follows from the first divergence.
//
// Determinism: clients are kept in ascending id order, so the expected hash of
// a turn does not depend on the order of the reports.
//
// Used only on the server's worker thread; nothing is locked.

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lib/types.h"

class CNetServerWorker;
class CNetMessage;

class CNetServerTurnManager
{
	NONCOPYABLE(CNetServerTurnManager);
public:
	explicit CNetServerTurnManager(CNetServerWorker& server);
	virtual ~CNetServerTurnManager() {}

	// A client present at the start of the game (ready at turn 1, simulated
	// turn 0). A client already known is reported and left as it is.
	void InitialiseClient(int client);

	// A client that left: it no longer holds the others back, which may let
	// the waiting turn be announced at once. Its stored hashes stay.
	void UninitialiseClient(int client);

	// The client has sent all its commands for the turn, which must be the one
	// after its previous notice.
	void NotifyFinishedClientCommands(int client, u32 turn);

	// The client's state hash after the turn, which must be the one after its
	// previous report and one that was announced; checks every turn that all
	// clients have now reported.
	void NotifyFinishedClientUpdate(int client, u32 turn, const std::string& hash);

	// Most one client may send for one turn. A client that withholds its end
	// of commands keeps the turn open, and every command relayed until then
	// is stored by every client; honest play stays far below both figures.
	static constexpr u32 MAX_TURN_COMMANDS = 256;
	static constexpr size_t MAX_TURN_COMMAND_BYTES = 512 * 1024;

	// Counts a command of the given size against what the client may send for
	// the turn; false when it would pass either bound, and the command is to
	// be dropped (the first drop of each client and turn is logged).
	bool AcceptCommand(int client, u32 turn, size_t bytes);

	// The turn length sent with the following announcements, in milliseconds.
	void SetTurnLength(u32 msecs);
	u32 GetTurnLength() const { return m_TurnLength; }

	// The last turn announced as complete.
	u32 GetReadyTurn() const { return m_ReadyTurn; }

	// Whether the client is known and its last closed turn (0 when unknown).
	bool IsClientKnown(int client) const { return m_ClientsReady.count(client) != 0; }
	u32 GetClientReadyTurn(int client) const;

protected:
	// Sends to every logged-in client through the worker.
	virtual bool Broadcast(const CNetMessage* message);
	// The clients newly found out of sync on the turn, before its sync error
	// is broadcast; the worker logs and names them.
	virtual void ReportOutOfSync(u32 turn, const std::vector<int>& clients);

private:
	// Announces the next turn when every known client has closed it; at most
	// one turn per call. With no client at all, every call announces.
	void CheckClientsReady();

	struct SCommandUsage
	{
		u32 count = 0;
		size_t bytes = 0;
		bool reported = false;
	};

	u32 m_ReadyTurn;
	// By client and turn, for the turns not yet announced.
	std::map<std::pair<int, u32>, SCommandUsage> m_CommandUsage;
	std::map<int, u32> m_ClientsReady;
	std::map<int, u32> m_ClientsSimulated;
	std::map<u32, std::map<int, std::string>> m_ClientStateHashes;
	std::set<int> m_OutOfSyncClients;
	u32 m_TurnLength;
	CNetServerWorker& m_NetServer;
};

#endif
