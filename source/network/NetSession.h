#ifndef INCLUDED_NETWORK_NETSESSION
#define INCLUDED_NETWORK_NETSESSION

// The two ends of one connection. A client session is the client's single
// connection to the server, polled every frame on the main thread. A server
// session is the server's view of one connected client: a state machine whose
// transitions the server worker installs, plus the client's identity once it
// has authenticated. Server sessions live and die on the worker thread.

#include "kt/CStr.h"
#include "network/fsm.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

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

	// Handles every pending event without waiting. A disconnection is passed to
	// the client, which deletes this session: the poll ends there.
	void Poll();
	void Flush();

	bool SendMessage(const CNetMessage* message);

	// Disconnects at once and forgets the connection.
	void Disconnect(u32 reason);

	bool IsConnected() const { return m_Host && m_Server; }

private:
	CNetClient& m_Client;
	ENetHost* m_Host;
	ENetPeer* m_Server;
	CNetStatsTable* m_Stats;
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
