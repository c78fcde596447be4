#ifndef INCLUDED_NETWORK_NETSESSION
#define INCLUDED_NETWORK_NETSESSION

// The two ends of one connection. A client session is the client's single
// connection to the server, polled every frame on the main thread; a
// transport thread of its own services the connection meanwhile, so that
// the server hears from a client whose main thread is busy (a slow turn, a
// long load) and does not drop it, and only queues the events for the next
// poll. A server session is the server's view of one connected client: a
// state machine whose transitions the server worker installs, plus the
// client's identity once it has authenticated. Server sessions live and die
// on the worker thread.

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include <enet/enet.h>

#include "kt/CStr.h"
#include "network/fsm.h"
#include "network/NetHost.h"

class CNetClient;
class CNetMessage;
class CNetServerWorker;
class CNetStatsTable;

class CNetClientSession
{
	NONCOPYABLE(CNetClientSession);
public:
	explicit CNetClientSession(CNetClient& client);
	// Disconnects at once with reason 1 when still connected.
	~CNetClientSession();

	// Starts connecting to server (a host name or dotted address) on the port;
	// false, keeping nothing, when the host cannot be made, the name does not
	// resolve or the connection cannot start. The connection completes during
	// a later Poll.
	bool Connect(u16 port, const CStr& server);

	// Handles every event the transport thread queued, without waiting, and
	// latches the statistics. A disconnection (or a connection that was not
	// made within CONNECT_TIMEOUT_SECONDS) is passed to the client, which
	// deletes this session: the poll ends there, and what was queued after it
	// is dropped. A message handler that throws ends the poll too, by its
	// exception: its message is gone, and the events after it are handled by
	// the next poll, before any that came since.
	void Poll();
	void Flush();

	bool SendMessage(const CNetMessage* message);

	// Disconnects at once and forgets the connection.
	void Disconnect(u32 reason);

	bool IsConnected() const { return m_Host && m_Server; }

	// A connection the server has not answered by then has failed: Poll
	// reports it as a disconnection (reason 0) before the transport's own,
	// later, give-up. A server's process may go as long without answering a
	// join as a connected peer's may without being dropped.
	static constexpr double CONNECT_TIMEOUT_SECONDS = CNetHost::PEER_TIMEOUT_MINIMUM_MS / 1000.0;

	// The commands of one turn written to the client's log; the rest of the
	// turn's are counted in one line when the turn's batch ends.
	static constexpr u32 MAX_LOGGED_COMMANDS_PER_TURN = 8;

private:
	friend struct NetClientSessionTestAccess;

	// The server's address and port, for the log.
	std::string ServerText() const;
	void LogLeaving(u32 reason) const;

	// The transport thread: services the host under the host lock, queueing
	// its events, and waits a few milliseconds for packets between services.
	// The packets queued and not yet handled hold no more than the
	// transport's own cap on data waiting for the application and one packet
	// (see NetSession.cpp).
	void RunTransport();
	// Ends the thread and drops the events it queued.
	void StopTransport();
	// Destroys the events' packets, which are no longer waiting.
	void DropEvents(std::deque<ENetEvent>& events);
	// Whether a received message is written to the log: every message but
	// the commands past the first few of a turn, which are only counted
	// (a peer decides how many commands a turn holds).
	bool LogsReceived(const CNetMessage& message);
	void LogUnloggedCommands();

	CNetClient& m_Client;
	ENetHost* m_Host;
	ENetPeer* m_Server;
	CNetStatsTable* m_Stats;
	// Whether the connection was made, and until when it may still be.
	bool m_Connected;
	double m_ConnectDeadline;

	// Guards the host (every transport call) and the queued events.
	std::mutex m_HostMutex;
	std::deque<ENetEvent> m_Events;
	// The bytes of the packets taken from the transport and not yet handled
	// or dropped.
	std::atomic<size_t> m_WaitingBytes;
	std::thread m_Transport;
	std::atomic<bool> m_StopTransport;

	// The turn whose received commands are being counted for the log (main
	// thread only).
	u32 m_LogTurn = 0;
	u32 m_LoggedCommands = 0;
	size_t m_UnloggedCommands = 0;
};

class CNetServerSession : public CFsm
{
	NONCOPYABLE(CNetServerSession);
public:
	CNetServerSession(CNetServerWorker& server, ENetPeer* peer);

	CNetServerWorker& GetServer() { return m_Server; }
	ENetPeer* GetPeer() const { return m_Peer; }

	const CStr& GetGUID() const { return m_GUID; }
	void SetGUID(const CStr& guid) { m_GUID = guid; }
	const CStrW& GetUserName() const { return m_UserName; }
	void SetUserName(const CStrW& name) { m_UserName = name; }
	u32 GetHostID() const { return m_HostID; }
	void SetHostID(u32 id) { m_HostID = id; }

	bool SendMessage(const CNetMessage* message);

	// Runs the worker's leave handling (through the state machine, so only for
	// a logged-in session), then asks the transport to disconnect gracefully.
	// The session stays until the disconnection is reported.
	void Disconnect(u32 reason);

	// Disconnects the peer at once (server shut-down).
	void DisconnectNow(u32 reason);

private:
	CNetServerWorker& m_Server;
	ENetPeer* m_Peer;
	CStr m_GUID;
	CStrW m_UserName;
	u32 m_HostID;
};

#endif
