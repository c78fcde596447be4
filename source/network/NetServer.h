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
// Strangers (peers that hold a transport slot and are no logged-in player)
// never take the slots players need: the transport has MAX_PLAYERS slots for
// players and MAX_STRANGERS more, at most MAX_STRANGERS_PER_ADDRESS strangers
// come from one address, and a stranger is dropped once it has been one for
// the login timeout. What strangers make the host write is bounded per
// address and in total each minute; beyond that it is counted, and the counts
// are written once a minute.
//
// A game never waits for ever on one player: when a player has not ended its
// turn (or, at the start, loaded its map) for a few seconds, every player is
// told whom the game waits for, every second until that player is back; past
// the drop timeout the game goes on without it, as when it leaves.
//
// Locking: the worker mutex guards only the queues and the shut-down and
// failure flags, and is never held during network or script work.

#include <map>
#include <pthread.h>
#include <set>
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
	// itself (1 to MAX_PLAYERS; SetupConnection refuses any other), -1 for
	// never. A non-empty password must be presented by every joining client.
	explicit CNetServer(int autostartPlayers = -1, const CStrW& password = CStrW());
	// Stops the worker (within about 50 ms) and disconnects every client.
	~CNetServer();

	// Opens the host on the port (0: any free one) and starts the worker;
	// false (logged) when the host cannot be opened. bindAddress is a dotted
	// address, every local address when empty.
	bool SetupConnection(u16 port = PS_DEFAULT_PORT, const CStr& bindAddress = CStr());

	// Why SetupConnection failed, in words for a player ("port 19316 is
	// already in use by another program"); empty when it did not fail.
	const std::string& GetSetupFailure() const;

	// How long the server waits on peers and players, in seconds.
	struct STimeouts
	{
		// A stranger is dropped after this long.
		double login = 5;
		// Every player is told whom the game waits for once a player has not
		// ended its turn for this long beyond two turn lengths, or not loaded
		// its map for this long after the start.
		double waitNotice = 3;
		// The game goes on without a player that has not ended its turn, or
		// loaded its map, for this long.
		double dropInGame = 45;
		double dropLoading = 120;
	};
	// Before SetupConnection only.
	void SetTimeouts(const STimeouts& timeouts);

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
	const std::string& GetSetupFailure() const { return m_SetupFailure; }
	void SetTimeouts(const CNetServer::STimeouts& timeouts) { m_Timeouts = timeouts; }

	static constexpr size_t MAX_PLAYERS = 8;
	static constexpr size_t MAX_STRANGERS = 8;
	static constexpr size_t MAX_STRANGERS_PER_ADDRESS = 3;
	// Lines about strangers each minute, from one address and from all.
	static constexpr size_t MAX_STRANGER_LINES_PER_ADDRESS = 50;
	static constexpr size_t MAX_STRANGER_LINES = 200;
	// Received commands logged per player and turn; the rest are counted.
	static constexpr u32 MAX_LOGGED_COMMANDS_PER_TURN = 4;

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

	// Called by the turn manager: the clients whose state hash for the turn
	// differs from the others'. Logs and tells every player who they are.
	void OnClientsOutOfSync(u32 turn, const std::vector<int>& clients);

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
		// The newest turn the player sent commands for, how many of them
		// were logged and how many only counted.
		u32 commandTurn = 0;
		u32 commandsLogged = 0;
		size_t commandsUnlogged = 0;
	};
	// The session's account, opened on first use.
	SPeerAccount& AccountOf(const CNetServerSession* session);
	void ReportRefused(const CNetServerSession* session, const std::string& problem);
	// Whether a logged-in client's chat may be relayed now: a few at once,
	// then about one a second.
	bool AllowChat(const CNetServerSession* session);
	// Logs the counts of what was not logged, and forgets the session.
	void CloseAccount(const CNetServerSession* session);
	// Whether a received command is logged: the first few of each player
	// and turn are, the rest counted.
	bool LogsCommand(const CNetServerSession* session, u32 turn);
	void ReportUnloggedCommands(const CNetServerSession* session, SPeerAccount& account);

	// A logged-in player with a slot in the transport, as opposed to a
	// stranger.
	static bool IsPlayer(const CNetServerSession* session);
	// Whether a line about a stranger from the address may be written now;
	// false counts it. Writes the counts of the last minute once it is over.
	bool StrangerMayLog(u32 address);
	void ReportStrangerCounts(bool force);
	// Whether a line about the session may be written (always once it has
	// logged in).
	bool MayLog(const CNetServerSession* session);
	// DebugName, with the address and port of a stranger.
	static std::string LogName(const CNetServerSession* session);
	// Asks the transport to disconnect the session's peer gracefully, after
	// the leave handling of a logged-in session; the session stays until the
	// transport reports the disconnection (or, as a stranger, until its
	// timeout).
	void Refuse(CNetServerSession* session, u32 reason);
	// Disconnects and deletes the session at once.
	void Drop(CNetServerSession* session, u32 reason);
	// Enforces the bounds on strangers for a new connection from the peer:
	// false when the peer was refused.
	bool AdmitStranger(ENetPeer* peer);
	// Drops the strangers past the login timeout; the periodic part of the
	// bounds on strangers.
	void CheckStrangers(double now);
	// Tells every player whom the game waits for, and goes on without
	// those past the drop timeout.
	void CheckWaits(double now);
	// How many players the game has room for: the count a host was started
	// for, else the entries of the attributes' PlayerData (MAX_PLAYERS when
	// they say nothing).
	size_t GameSlots();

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
	// When the statistics were last latched, and how often they are, at
	// most: about a frame of the main thread that reads them.
	double m_StatsLatchedAt = 0;
	static constexpr double STATS_LATCH_SECONDS = 1.0 / 60;
	std::string m_SetupFailure;
	CNetServer::STimeouts m_Timeouts;

	// Peers that are strangers: since when, for the connection they have.
	struct SStrangerPeer
	{
		u32 connectID;
		double since;
	};
	std::map<ENetPeer*, SStrangerPeer> m_StrangerPeers;
	// Lines about strangers in the current minute, by address and in all,
	// and what was counted instead.
	double m_StrangerLogStart;
	std::map<u32, size_t> m_StrangerLines;
	size_t m_StrangerLinesTotal;
	size_t m_StrangerLinesUnlogged;
	std::set<u32> m_StrangerAddressesUnlogged;

	// Since when the game has waited for the turn after m_WaitTurn (in
	// game) or for the players to load (loading); the players that the
	// others were told they wait for, by host id, with the time of the last
	// notice and the wait it was about.
	u32 m_WaitTurn;
	double m_WaitSince;
	struct SWaiting
	{
		double lastNotice;
		u32 turn;
		u32 state;
	};
	std::map<u32, SWaiting> m_Waiting;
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
