#ifndef INCLUDED_NETWORK_NETSERVER
#define INCLUDED_NETWORK_NETSERVER

// The game server, run inside the host's process on a worker thread of its
// own so that lockstep keeps going whatever the main thread does.
//
// CNetServer is the facade the main thread holds (g_NetServer). It passes the
// host's decisions (assignments, game attributes, the start, the turn length)
// to the worker through queues; values cross only as JSON text, GUIDs,
// numbers and flags, since the worker's script context lives on its thread.
//
// CNetServerWorker owns the transport host, every connected client's session,
// the player assignments, the game attributes and, from the start of the
// game, the server turn manager. It runs every session's connection state
// machine, relays chat and commands and decides when the game starts and when
// every client has loaded. Each step handles the main thread's queues and at
// most one network event, waiting at most 50 ms for it; the worker therefore
// notices a shut-down within about 50 ms.
//
// Everything a peer sends is outside input: a message that fits no transition
// of its session's state is logged and dropped; a relayed command must come
// from its own client, for the player that client holds, for a turn every
// client will accept; a GUID already held by a session, or one unlike those
// clients make, is refused.
//
// Locking: the worker mutex guards only the queues and the shut-down and
// failure flags, and is never held during network or script work.

#include <map>
#include <pthread.h>
#include <string>
#include <utility>
#include <vector>

#include "kt/CStr.h"
#include "kt/ThreadUtil.h"
#include "network/NetMessage.h"
#include "scriptinterface/ScriptVal.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

class CFsmEvent;
class CNetMessage;
class CPlayerAssignmentMessage;
class CNetServerSession;
class CNetServerTurnManager;
class CNetServerWorker;
class CNetStatsTable;
class ScriptInterface;
class ScriptRuntime;

enum NetServerState
{
	SERVER_STATE_UNCONNECTED,
	SERVER_STATE_PREGAME,
	SERVER_STATE_LOADING,
	SERVER_STATE_INGAME
};

enum NetServerSessionState
{
	NSS_UNCONNECTED,
	NSS_HANDSHAKE,
	NSS_AUTHENTICATE,
	NSS_PREGAME,
	NSS_INGAME
};

struct PlayerAssignment
{
	CStrW m_Name;
	// -1 when the host has no slot.
	i32 m_PlayerID;
};

typedef std::map<CStr, PlayerAssignment> PlayerAssignmentMap;

class CNetServer
{
	NONCOPYABLE(CNetServer);
public:
	// autostartPlayers: the number of assignments at which the game starts by
	// itself, -1 for never. A non-empty password must be presented by every
	// joining client.
	explicit CNetServer(int autostartPlayers = -1, const CStrW& password = CStrW());
	// Stops the worker (within about 50 ms) and disconnects every client.
	~CNetServer();

	// Opens the host on the port (0: any free one) and starts the worker;
	// false (logged) when the host cannot be opened. bindAddress is a dotted
	// address, every local address when empty.
	bool SetupConnection(u16 port = PS_DEFAULT_PORT, const CStr& bindAddress = CStr());

	// The port the host is bound to (0 before SetupConnection).
	u16 GetPort() const;

	// Whether the worker runs. After a failure of the transport it has ended,
	// and every request below is refused with a logged error (false).
	bool IsRunning();

	bool AssignPlayer(int playerID, const CStr& guid);
	bool StartGame();
	bool SetTurnLength(u32 msecs);
	// The value is turned into JSON in the caller's context.
	bool UpdateGameAttributes(JS::HandleValue attrs, ScriptInterface& scriptInterface);

	CNetServerWorker& GetWorker() { return *m_Worker; }

private:
	CNetServerWorker* m_Worker;
};

class CNetServerWorker
{
	NONCOPYABLE(CNetServerWorker);
public:
	CNetServerWorker(int autostartPlayers, const CStrW& password);
	~CNetServerWorker();

	// Main thread.
	bool SetupConnection(u16 port, const CStr& bindAddress);
	u16 GetPort() const { return m_Port; }

	// Worker thread: to every logged-in session, in session order; true only
	// when every send succeeded.
	bool Broadcast(const CNetMessage* message);
	bool SendMessage(ENetPeer* peer, const CNetMessage* message);

	ScriptInterface& GetScriptInterface() { return *m_ScriptInterface; }

	// Square brackets become braces, at most 32 characters, trimmed; an empty
	// result is "Anonymous".
	static CStrW SanitisePlayerName(const CStrW& original);
	// The cleaned name, or with " (2)", " (3)" ... appended until no session
	// has it.
	CStrW DeduplicatePlayerName(const CStrW& original);

	// How the log names a session: "[unknown host]", "[unauthed host]" or
	// the start of its GUID.
	static std::string DebugName(const CNetServerSession* session);

private:
	friend class CNetServer;
	friend struct NetServerTestAccess;

	static void* RunThread(void* data);
	void Run();
	bool RunStep();

	void SetupSession(CNetServerSession* session);
	bool HandleConnect(CNetServerSession* session);
	void HandlePacket(CNetServerSession* session, const u8* data, size_t size);
	// False when the session's state machine refused the message.
	bool HandleMessageReceive(const CNetMessage* message, CNetServerSession* session);

	// What a peer sent that was refused or dropped, so that a flood of it
	// costs a few log lines and a count rather than a line each.
	struct SPeerAccount
	{
		size_t refused = 0;
		size_t chatDropped = 0;
		double chatAllowance;
		double chatTime;
	};
	SPeerAccount& Account(const CNetServerSession* session);
	void ReportRefused(const CNetServerSession* session, const std::string& problem);
	// Whether a logged-in client's chat may be relayed now: a few at once,
	// then about one a second.
	bool AllowChat(const CNetServerSession* session);
	// Logs the counts of what was not logged, and forgets the session.
	void CloseAccount(const CNetServerSession* session);

	void AddPlayer(const CStr& guid, const CStrW& name);
	void AssignPlayer(int playerID, const CStr& guid);
	void RemovePlayer(const CStr& guid);
	void SendPlayerAssignments();
	void ConstructPlayerAssignmentMessage(CPlayerAssignmentMessage& message);
	void UpdateGameAttributes(const CScriptValRooted& attrs);
	void StartGame();
	void CheckGameLoadStatus(CNetServerSession* changedSession);
	void OnUserJoin(CNetServerSession* session);
	void OnUserLeave(CNetServerSession* session);

	// Whether a simulation command from the session may be relayed.
	bool IsRelayableCommand(const CNetServerSession* session, const CNetMessage* message);

	static bool OnClientHandshake(void* context, CFsmEvent* event);
	static bool OnAuthenticate(void* context, CFsmEvent* event);
	static bool OnInGame(void* context, CFsmEvent* event);
	static bool OnChat(void* context, CFsmEvent* event);
	static bool OnLoadedGame(void* context, CFsmEvent* event);
	static bool OnDisconnect(void* context, CFsmEvent* event);

	// Whether the worker may still be asked things (false once it has ended).
	bool IsRunning();

	std::shared_ptr<ScriptRuntime> m_ScriptRuntime;
	ScriptInterface* m_ScriptInterface;

	PlayerAssignmentMap m_PlayerAssignments;
	CScriptValRooted m_GameAttributes;
	int m_AutostartPlayers;
	// Never logged nor sent.
	CStrW m_Password;

	ENetHost* m_Host;
	u16 m_Port;
	std::vector<CNetServerSession*> m_Sessions;
	std::map<const CNetServerSession*, SPeerAccount> m_Accounts;
	CNetStatsTable* m_Stats;

	NetServerState m_State;
	CStrW m_WelcomeMessage;
	u32 m_NextHostID;

	CNetServerTurnManager* m_ServerTurnManager;
	// The slot the clients use for each host id, recorded at the start (-1:
	// none; its commands are never relayed).
	std::map<u32, i32> m_PlayerSlotsAtStart;

	pthread_t m_WorkerThread;

	CMutex m_WorkerMutex;
	bool m_Shutdown;
	// The worker ended on its own (the transport failed).
	bool m_Failed;
	std::vector<bool> m_StartGameQueue;
	std::vector<std::pair<int, CStr>> m_AssignPlayerQueue;
	std::vector<std::string> m_GameAttributesQueue;
	std::vector<u32> m_TurnLengthQueue;
};

// The host's server, or null.
extern CNetServer* g_NetServer;

#endif
