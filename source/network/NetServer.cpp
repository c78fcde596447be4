#include "network/NetServer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include <enet/enet.h>

#include "kt/CLogger.h"
#include "lib/debug.h"
#include "lib/timer.h"
#include "network/NetHost.h"
#include "network/NetMessageSim.h"
#include "network/NetMessages.h"
#include "network/NetServerTurnManager.h"
#include "network/NetSession.h"
#include "network/NetStats.h"
#include "network/NetTurnManager.h"
#include "scriptinterface/ScriptEngine.h"

CNetServer* g_NetServer = nullptr;

namespace
{
	const int SERVER_HEAP_BYTES = 16 * 1024 * 1024;
	const enet_uint32 SERVICE_TIMEOUT_MS = 50;
	const size_t MAX_PLAYER_NAME_LENGTH = 32;

	// Constant time for equal lengths, so the comparison does not tell a
	// guesser how many leading characters were right.
	bool PasswordsMatch(const CStrW& a, const CStrW& b)
	{
		if (a.length() != b.length())
			return false;
		wchar_t diff = 0;
		for (size_t i = 0; i < a.length(); ++i)
			diff |= a[i] ^ b[i];
		return diff == 0;
	}

	const size_t MAX_GUID_LENGTH = 16;

	// Each peer's refused packets are logged up to this many; then they are
	// counted and the count is logged when the peer leaves.
	const size_t MAX_LOGGED_REFUSALS = 5;

	// A client may chat this many messages at once, and one more for each
	// CHAT_SECONDS that pass: far above what a person types, and every chat
	// is relayed to every client.
	const double CHAT_BURST = 10;
	const double CHAT_SECONDS = 1.0;

	// The minute over which lines about strangers are bounded.
	const double STRANGER_LOG_SECONDS = 60;
	// Addresses kept apart in one minute's bound; a stranger from any more
	// counts against the total only.
	const size_t MAX_STRANGER_ADDRESSES = 4096;

	// Why the port cannot be opened, in words for a player, found by trying
	// it as the transport does.
	std::string PortProblem(const ENetAddress& address)
	{
		const std::string port = "port " + std::to_string((unsigned)address.port);
		ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
		if (socket == ENET_SOCKET_NULL)
			return "no network socket could be made (" + std::string(strerror(errno)) + ")";
		const int bound = enet_socket_bind(socket, &address);
		const int error = errno;
		enet_socket_destroy(socket);
		if (bound == 0)
			return "the network could not be opened on " + port;
		switch (error)
		{
		case EADDRINUSE: return port + " is already in use by another program";
		case EACCES: return port + " may not be used by this user";
		case EADDRNOTAVAIL: return "the address to host on is not one of this machine's";
		default: return port + " could not be opened (" + std::string(strerror(error)) + ")";
		}
	}

	// The attributes' settings.PlayerData and its length; false when they
	// have none.
	bool GetPlayerData(const ScriptInterface& scriptInterface, JS::HandleValue attribs, JS::MutableHandleValue playerData,
		u32& length)
	{
		ScriptInterface::Request rq(scriptInterface);
		JS::RootedValue settings(rq.cx);
		return attribs.isObject() && scriptInterface.GetProperty(attribs, "settings", &settings) && settings.isObject() &&
			scriptInterface.GetProperty(settings, "PlayerData", playerData) && playerData.isObject() &&
			scriptInterface.GetProperty(playerData, "length", length);
	}

	// Each person's name (as the server made it unique) becomes the name of
	// the slot it plays, in the attributes every client starts from; a slot
	// without a person (a bot) keeps the name it has. A random map makes one
	// player per entry, so no entry is added to one.
	void NamePlayerSlots(const ScriptInterface& scriptInterface, const CScriptValRooted& attribs,
		const PlayerAssignmentMap& assignments)
	{
		ScriptInterface::Request rq(scriptInterface);
		JS::RootedValue attrs(rq.cx, attribs.get()), playerData(rq.cx), entry(rq.cx);
		std::string mapType;
		u32 length = 0;
		if (!GetPlayerData(scriptInterface, attrs, &playerData, length))
			return;
		scriptInterface.GetProperty(attribs.get(), "mapType", mapType);
		for (const std::pair<const CStr, PlayerAssignment>& p : assignments)
		{
			if (p.second.m_PlayerID < 1 || (mapType == "random" && (u32)p.second.m_PlayerID > length))
				continue;
			if (!scriptInterface.GetPropertyInt(playerData, p.second.m_PlayerID - 1, &entry) || !entry.isObject())
				scriptInterface.Eval("({})", &entry);
			scriptInterface.SetProperty(entry, "Name", std::wstring(p.second.m_Name));
			scriptInterface.SetPropertyInt(playerData, p.second.m_PlayerID - 1, entry);
		}
	}

	bool IsWellFormedGUID(const CStr& guid)
	{
		if (guid.empty() || guid.length() > MAX_GUID_LENGTH)
			return false;
		for (char c : guid)
			if (c < 0x21 || c > 0x7E)
				return false;
		return true;
	}
}

//-----------------------------------------------------------------------------
// The facade (main thread)

CNetServer::CNetServer(int autostartPlayers, const CStrW& password)
	: m_Worker(new CNetServerWorker(autostartPlayers, password))
{
}

CNetServer::~CNetServer()
{
	delete m_Worker;
}

bool CNetServer::SetupConnection(u16 port, const CStr& bindAddress)
{
	return m_Worker->SetupConnection(port, bindAddress);
}

u16 CNetServer::GetPort() const
{
	return m_Worker->GetPort();
}

const std::string& CNetServer::GetSetupFailure() const
{
	return m_Worker->GetSetupFailure();
}

void CNetServer::SetTimeouts(const STimeouts& timeouts)
{
	m_Worker->SetTimeouts(timeouts);
}

bool CNetServer::IsRunning()
{
	return m_Worker->IsRunning();
}

bool CNetServer::AssignPlayer(int playerID, const CStr& guid)
{
	if (!m_Worker->IsRunning())
		return false;
	CScopeLock lock(m_Worker->m_WorkerMutex);
	m_Worker->m_AssignPlayerQueue.emplace_back(playerID, guid);
	return true;
}

bool CNetServer::StartGame()
{
	if (!m_Worker->IsRunning())
		return false;
	CScopeLock lock(m_Worker->m_WorkerMutex);
	m_Worker->m_StartGameQueue.push_back(true);
	return true;
}

bool CNetServer::SetTurnLength(u32 msecs)
{
	if (!m_Worker->IsRunning())
		return false;
	CScopeLock lock(m_Worker->m_WorkerMutex);
	m_Worker->m_TurnLengthQueue.push_back(msecs);
	return true;
}

bool CNetServer::UpdateGameAttributes(JS::HandleValue attrs, ScriptInterface& scriptInterface)
{
	if (!m_Worker->IsRunning())
		return false;
	const std::string json = scriptInterface.StringifyJSON(attrs, false);
	CScopeLock lock(m_Worker->m_WorkerMutex);
	m_Worker->m_GameAttributesQueue.push_back(json);
	return true;
}

//-----------------------------------------------------------------------------
// The worker

CNetServerWorker::CNetServerWorker(int autostartPlayers, const CStrW& password)
	: m_ScriptInterface(nullptr), m_AutostartPlayers(autostartPlayers), m_Password(password),
	  m_Host(nullptr), m_Port(0), m_StrangerLogStart(timer_Time()), m_StrangerLinesTotal(0), m_StrangerLinesUnlogged(0),
	  m_WaitTurn(0), m_WaitSince(0), m_Stats(nullptr), m_State(SERVER_STATE_UNCONNECTED),
	  m_WelcomeMessage(L"Welcome"), m_NextHostID(1), m_ServerTurnManager(nullptr),
	  m_WorkerThread(), m_Shutdown(false), m_Failed(false)
{
}

CNetServerWorker::~CNetServerWorker()
{
	if (m_State != SERVER_STATE_UNCONNECTED)
	{
		{
			CScopeLock lock(m_WorkerMutex);
			m_Shutdown = true;
		}
		pthread_join(m_WorkerThread, nullptr);
	}

	delete m_Stats;

	if (!m_Sessions.empty())
		LOGMESSAGE(L"Net server: Shutting down: disconnecting %lu clients (reason %u: %hs)", (unsigned long)m_Sessions.size(),
			(unsigned)NDR_SERVER_SHUTDOWN, CNetHost::DisconnectReasonText(NDR_SERVER_SHUTDOWN));
	for (CNetServerSession* session : m_Sessions)
	{
		CloseAccount(session);
		session->DisconnectNow(NDR_SERVER_SHUTDOWN);
		delete session;
	}
	m_Sessions.clear();
	ReportStrangerCounts(true);

	if (m_Host)
		enet_host_destroy(m_Host);

	delete m_ServerTurnManager;
}

bool CNetServerWorker::SetupConnection(u16 port, const CStr& bindAddress)
{
	ENSURE(m_State == SERVER_STATE_UNCONNECTED);
	ENSURE(!m_Host);

	// A game started by itself needs players to end: a count it can never
	// reach, or none, would hold its players (the host's own among them)
	// outside for ever.
	if (m_AutostartPlayers == 0 || m_AutostartPlayers < -1 || m_AutostartPlayers > (int)MAX_PLAYERS)
	{
		m_SetupFailure = "a game cannot start by itself for " + std::to_string(m_AutostartPlayers) + " players (it takes 1 to " +
			std::to_string(MAX_PLAYERS) + ")";
		LOGMESSAGE(L"Net server: cannot host: %hs", m_SetupFailure.c_str());
		return false;
	}

	ENetAddress addr;
	addr.host = ENET_HOST_ANY;
	addr.port = port;
	if (!bindAddress.empty() && enet_address_set_host(&addr, bindAddress.c_str()) < 0)
	{
		LOGERROR(L"Net server: cannot resolve the address '%hs' to bind to", bindAddress.c_str());
		return false;
	}

	// One slot more than players and strangers may hold, for the newcomer
	// that the bounds are checked against.
	m_Host = enet_host_create(&addr, MAX_PLAYERS + MAX_STRANGERS + 1, 1, 0, 0);
	if (!m_Host)
	{
		// The player is told by the caller; the log keeps it too.
		m_SetupFailure = PortProblem(addr);
		LOGMESSAGE(L"Net server: cannot host: %hs", m_SetupFailure.c_str());
		return false;
	}

	ENetAddress bound;
	m_Port = enet_socket_get_address(m_Host->socket, &bound) == 0 ? bound.port : port;

	m_Stats = new CNetStatsTable();
	m_Stats->Register();

	m_State = SERVER_STATE_PREGAME;

	int ret = pthread_create(&m_WorkerThread, nullptr, &RunThread, this);
	ENSURE(ret == 0);
	return true;
}

bool CNetServerWorker::IsRunning()
{
	CScopeLock lock(m_WorkerMutex);
	if (m_Failed)
	{
		LOGERROR(L"Net server: the server has stopped after a network failure; request refused");
		return false;
	}
	return true;
}

void* CNetServerWorker::RunThread(void* data)
{
	debug_SetThreadName("NetServer");
	static_cast<CNetServerWorker*>(data)->Run();
	return nullptr;
}

void CNetServerWorker::Run()
{
	m_ScriptRuntime = ScriptInterface::CreateRuntime(SERVER_HEAP_BYTES);
	m_ScriptInterface = new ScriptInterface("Engine", "Net server", m_ScriptRuntime);

	while (RunStep())
	{
		if (m_State == SERVER_STATE_PREGAME && m_AutostartPlayers > 0 && (int)m_PlayerAssignments.size() == m_AutostartPlayers)
			StartGame();
		const double now = timer_Time();
		CheckStrangers(now);
		CheckWaits(now);
		// The counts of a turn's unlogged commands, once it is announced.
		if (m_ServerTurnManager)
			for (std::pair<const CNetServerSession* const, SPeerAccount>& account : m_Accounts)
				if (account.second.commandsUnlogged && account.second.commandTurn <= m_ServerTurnManager->GetReadyTurn())
					ReportUnloggedCommands(account.first, account.second);
		ReportStrangerCounts(false);
		// The table is read at most once a frame: latching more often would
		// only take its lock from the reader.
		if (now - m_StatsLatchedAt >= STATS_LATCH_SECONDS)
		{
			m_StatsLatchedAt = now;
			m_Stats->LatchHostState(m_Host);
		}
	}

	// Every value of the worker's context goes on this thread, before it.
	m_GameAttributes = CScriptValRooted();
	delete m_ServerTurnManager;
	m_ServerTurnManager = nullptr;
	delete m_ScriptInterface;
	m_ScriptInterface = nullptr;
	m_ScriptRuntime.reset();
}

bool CNetServerWorker::RunStep()
{
	std::vector<bool> newStartGame;
	std::vector<std::pair<int, CStr>> newAssignPlayer;
	std::vector<std::string> newGameAttributes;
	std::vector<u32> newTurnLength;
	{
		CScopeLock lock(m_WorkerMutex);
		if (m_Shutdown)
			return false;
		newStartGame.swap(m_StartGameQueue);
		newAssignPlayer.swap(m_AssignPlayerQueue);
		newGameAttributes.swap(m_GameAttributesQueue);
		newTurnLength.swap(m_TurnLengthQueue);
	}

	for (const std::pair<int, CStr>& assign : newAssignPlayer)
		AssignPlayer(assign.first, assign.second);

	// Only the newest attributes matter; the earlier ones were superseded
	// before anybody saw them.
	if (!newGameAttributes.empty())
		UpdateGameAttributes(m_ScriptInterface->ParseJSON(newGameAttributes.back()));

	if (!newTurnLength.empty() && m_ServerTurnManager)
		m_ServerTurnManager->SetTurnLength(newTurnLength.back());

	if (!newStartGame.empty())
		StartGame();

	ENetEvent event;
	int status = enet_host_service(m_Host, &event, SERVICE_TIMEOUT_MS);
	if (status < 0)
	{
		LOGERROR(L"CNetServerWorker: enet_host_service failed (%d)", status);
		CScopeLock lock(m_WorkerMutex);
		m_Failed = true;
		return false;
	}
	if (status == 0)
		return true;

	switch (event.type)
	{
	case ENET_EVENT_TYPE_CONNECT:
	{
		const bool logs = StrangerMayLog(event.peer->address.host);
		if (logs)
			LOGMESSAGE(L"Net server: Received connection from %hs:%u", CNetHost::PeerAddressText(event.peer).c_str(), (unsigned)event.peer->address.port);

		if (!AdmitStranger(event.peer))
			break;
		if (m_State != SERVER_STATE_PREGAME)
		{
			if (logs)
				LOGMESSAGE(L"Net server: Refused the connection (reason %u: %hs)", (unsigned)NDR_SERVER_ALREADY_IN_GAME,
					CNetHost::DisconnectReasonText(NDR_SERVER_ALREADY_IN_GAME));
			enet_peer_disconnect(event.peer, NDR_SERVER_ALREADY_IN_GAME);
			break;
		}

		CNetServerSession* session = new CNetServerSession(*this, event.peer);
		m_Sessions.push_back(session);
		SetupSession(session);
		ENSURE(event.peer->data == nullptr);
		event.peer->data = session;
		HandleConnect(session);
		break;
	}

	case ENET_EVENT_TYPE_DISCONNECT:
	{
		CNetServerSession* session = static_cast<CNetServerSession*>(event.peer->data);
		if (session)
		{
			if (MayLog(session))
				LOGMESSAGE(L"Net server: Disconnected %hs (reason %u: %hs)", LogName(session).c_str(), (unsigned)event.data,
					CNetHost::DisconnectReasonText(event.data));
			CloseAccount(session);
			for (size_t i = 0; i < m_Sessions.size(); ++i)
			{
				if (m_Sessions[i] == session)
				{
					m_Sessions.erase(m_Sessions.begin() + i);
					break;
				}
			}
			session->Update((u32)NMT_CONNECTION_LOST, nullptr);
			delete session;
			event.peer->data = nullptr;
		}
		break;
	}

	case ENET_EVENT_TYPE_RECEIVE:
	{
		CNetServerSession* session = static_cast<CNetServerSession*>(event.peer->data);
		if (session)
			HandlePacket(session, event.packet->data, event.packet->dataLength);
		enet_packet_destroy(event.packet);
		break;
	}

	case ENET_EVENT_TYPE_NONE:
		break;
	}

	return true;
}

std::string CNetServerWorker::DebugName(const CNetServerSession* session)
{
	if (!session)
		return "[unknown host]";
	if (session->GetGUID().empty())
		return "[unauthed host]";
	return "[" + session->GetGUID().substr(0, 8) + "...]";
}

bool CNetServerWorker::Broadcast(const CNetMessage* message)
{
	ENSURE(m_Host);
	bool ok = true;
	for (CNetServerSession* session : m_Sessions)
	{
		const u32 state = session->GetCurrState();
		if (state == NSS_PREGAME || state == NSS_INGAME)
			ok = session->SendMessage(message) && ok;
	}
	return ok;
}

bool CNetServerWorker::SendMessage(ENetPeer* peer, const CNetMessage* message)
{
	ENSURE(m_Host);
	const CNetServerSession* session = static_cast<CNetServerSession*>(peer->data);
	if (session && !session->GetGUID().empty())
		return CNetHost::SendMessage(message, peer, DebugName(session).c_str());

	// What a stranger is sent is logged within the strangers' bounds.
	ENetPacket* packet = CNetHost::CreatePacket(message);
	if (!packet)
		return false;
	if (StrangerMayLog(peer->address.host))
		LOGMESSAGE(L"Net: Sending message %hs of size %lu to %hs", message->ToString().c_str(), (unsigned long)packet->dataLength, DebugName(session).c_str());
	if (enet_peer_send(peer, 0, packet) < 0)
	{
		enet_packet_destroy(packet);
		return false;
	}
	return true;
}

void CNetServerWorker::SetupSession(CNetServerSession* session)
{
	void* context = session;

	session->AddTransition(NSS_UNCONNECTED, (u32)NMT_CONNECTION_LOST, NSS_UNCONNECTED);

	session->AddTransition(NSS_HANDSHAKE, (u32)NMT_CONNECTION_LOST, NSS_UNCONNECTED);
	session->AddTransition(NSS_HANDSHAKE, (u32)NMT_CLIENT_HANDSHAKE, NSS_AUTHENTICATE, (void*)&OnClientHandshake, context);

	session->AddTransition(NSS_AUTHENTICATE, (u32)NMT_CONNECTION_LOST, NSS_UNCONNECTED);
	session->AddTransition(NSS_AUTHENTICATE, (u32)NMT_AUTHENTICATE, NSS_PREGAME, (void*)&OnAuthenticate, context);

	session->AddTransition(NSS_PREGAME, (u32)NMT_CONNECTION_LOST, NSS_UNCONNECTED, (void*)&OnDisconnect, context);
	session->AddTransition(NSS_PREGAME, (u32)NMT_CHAT, NSS_PREGAME, (void*)&OnChat, context);
	session->AddTransition(NSS_PREGAME, (u32)NMT_LOADED_GAME, NSS_INGAME, (void*)&OnLoadedGame, context);

	session->AddTransition(NSS_INGAME, (u32)NMT_CONNECTION_LOST, NSS_UNCONNECTED, (void*)&OnDisconnect, context);
	session->AddTransition(NSS_INGAME, (u32)NMT_CHAT, NSS_INGAME, (void*)&OnChat, context);
	session->AddTransition(NSS_INGAME, (u32)NMT_SIMULATION_COMMAND, NSS_INGAME, (void*)&OnInGame, context);
	session->AddTransition(NSS_INGAME, (u32)NMT_SYNC_CHECK, NSS_INGAME, (void*)&OnInGame, context);
	session->AddTransition(NSS_INGAME, (u32)NMT_END_COMMAND_BATCH, NSS_INGAME, (void*)&OnInGame, context);

	session->SetFirstState(NSS_HANDSHAKE);
	// In its first state from the start, so that a refusal of its very first
	// message names that state.
	session->SetCurrState(NSS_HANDSHAKE);
}

bool CNetServerWorker::HandleConnect(CNetServerSession* session)
{
	CSrvHandshakeMessage handshake;
	handshake.m_Magic = PS_PROTOCOL_MAGIC;
	handshake.m_ProtocolVersion = PS_PROTOCOL_VERSION;
	handshake.m_SoftwareVersion = PS_PROTOCOL_VERSION;
	return session->SendMessage(&handshake);
}

void CNetServerWorker::HandlePacket(CNetServerSession* session, const u8* data, size_t size)
{
	std::string problem;
	std::unique_ptr<CNetMessage> msg(CNetMessageFactory::CreateMessage(data, size, GetScriptInterface(), problem));
	if (!msg)
	{
		if (!problem.empty())
			ReportRefused(session, problem);
		return;
	}
	const u32 state = session->GetCurrState();
	if (msg->GetType() == NMT_CHAT && (state == NSS_PREGAME || state == NSS_INGAME) && !AllowChat(session))
		return;
	// A peer past its logged refusals has its messages counted, not logged,
	// and so has a player past the first few commands of a turn.
	bool logs = AccountOf(session).refused < MAX_LOGGED_REFUSALS && MayLog(session);
	if (logs && IsPlayer(session) && msg->GetType() == NMT_SIMULATION_COMMAND)
		logs = LogsCommand(session, static_cast<const CSimulationMessage*>(msg.get())->m_Turn);
	if (logs)
		LOGMESSAGE(L"Net server: Received message %hs of size %lu from %hs", msg->ToString().c_str(), (unsigned long)msg->GetSerializedLength(), DebugName(session).c_str());
	const int type = (int)msg->GetType();
	// A handler that refused the session has said why.
	if (!HandleMessageReceive(msg.get(), session) && session->GetCurrState() != NSS_UNCONNECTED)
		ReportRefused(session, "Net server: Error running FSM update (type=" + std::to_string(type) + " state=" + std::to_string((int)session->GetCurrState()) + ")");
}

bool CNetServerWorker::HandleMessageReceive(const CNetMessage* message, CNetServerSession* session)
{
	return session->Update((u32)message->GetType(), (void*)message);
}

CNetServerWorker::SPeerAccount& CNetServerWorker::AccountOf(const CNetServerSession* session)
{
	std::map<const CNetServerSession*, SPeerAccount>::iterator it = m_Accounts.find(session);
	if (it == m_Accounts.end())
	{
		SPeerAccount account;
		account.chatAllowance = CHAT_BURST;
		account.chatTime = timer_Time();
		it = m_Accounts.emplace(session, account).first;
	}
	return it->second;
}

void CNetServerWorker::ReportRefused(const CNetServerSession* session, const std::string& problem)
{
	const size_t refused = ++AccountOf(session).refused;
	// A stranger is told apart from the others by its address and port.
	const std::string name = LogName(session);
	if (refused <= MAX_LOGGED_REFUSALS && MayLog(session))
		LOGERROR(L"%hs from %hs", problem.c_str(), name.c_str());
	if (refused == MAX_LOGGED_REFUSALS && MayLog(session))
		LOGERROR(L"Net server: %hs has sent %lu packets that were refused; the next are counted, not logged", name.c_str(), (unsigned long)refused);
}

bool CNetServerWorker::AllowChat(const CNetServerSession* session)
{
	SPeerAccount& account = AccountOf(session);
	const double now = timer_Time();
	account.chatAllowance = std::min(CHAT_BURST, account.chatAllowance + (now - account.chatTime) / CHAT_SECONDS);
	account.chatTime = now;
	if (account.chatAllowance >= 1)
	{
		account.chatAllowance -= 1;
		return true;
	}
	if (++account.chatDropped == 1)
		LOGERROR(L"Net server: chat from %hs (%ls) dropped: more than %d messages at once or one every %g s; the next drops are counted, not logged",
			DebugName(session).c_str(), session->GetUserName().c_str(), (int)CHAT_BURST, CHAT_SECONDS);
	return false;
}

void CNetServerWorker::CloseAccount(const CNetServerSession* session)
{
	std::map<const CNetServerSession*, SPeerAccount>::iterator it = m_Accounts.find(session);
	if (it == m_Accounts.end())
		return;
	ReportUnloggedCommands(session, it->second);
	if (it->second.refused > MAX_LOGGED_REFUSALS && MayLog(session))
		LOGERROR(L"Net server: %hs sent %lu packets that were refused in all", LogName(session).c_str(), (unsigned long)it->second.refused);
	if (it->second.chatDropped)
		LOGERROR(L"Net server: %hs had %lu chat messages dropped in all", DebugName(session).c_str(), (unsigned long)it->second.chatDropped);
	m_Accounts.erase(it);
}

bool CNetServerWorker::LogsCommand(const CNetServerSession* session, u32 turn)
{
	SPeerAccount& account = AccountOf(session);
	// Only a newer turn starts a new count: a peer going back and forth
	// between turns gets no new lines by it.
	if (turn > account.commandTurn)
	{
		ReportUnloggedCommands(session, account);
		account.commandTurn = turn;
		account.commandsLogged = 0;
	}
	if (account.commandsLogged < MAX_LOGGED_COMMANDS_PER_TURN)
	{
		++account.commandsLogged;
		return true;
	}
	++account.commandsUnlogged;
	return false;
}

void CNetServerWorker::ReportUnloggedCommands(const CNetServerSession* session, SPeerAccount& account)
{
	if (!account.commandsUnlogged)
		return;
	LOGMESSAGE(L"Net server: %lu more commands from %hs for turns up to %u were received and not logged", (unsigned long)account.commandsUnlogged,
		DebugName(session).c_str(), account.commandTurn);
	account.commandsUnlogged = 0;
}

bool CNetServerWorker::IsPlayer(const CNetServerSession* session)
{
	if (!session || session->GetGUID().empty())
		return false;
	const u32 state = session->GetCurrState();
	return state == NSS_PREGAME || state == NSS_INGAME;
}

std::string CNetServerWorker::LogName(const CNetServerSession* session)
{
	if (!session || IsPlayer(session))
		return DebugName(session);
	return DebugName(session) + " (" + CNetHost::PeerAddressText(session->GetPeer()) + ":" + std::to_string((unsigned)session->GetPeer()->address.port) + ")";
}

bool CNetServerWorker::MayLog(const CNetServerSession* session)
{
	// From its login on, everything about a player is written.
	if (session && !session->GetGUID().empty())
		return true;
	return StrangerMayLog(session ? session->GetPeer()->address.host : 0);
}

bool CNetServerWorker::StrangerMayLog(u32 address)
{
	ReportStrangerCounts(false);
	std::map<u32, size_t>::iterator it = m_StrangerLines.find(address);
	if (it == m_StrangerLines.end() && m_StrangerLines.size() < MAX_STRANGER_ADDRESSES)
		it = m_StrangerLines.emplace(address, 0).first;
	if (it != m_StrangerLines.end() && it->second < MAX_STRANGER_LINES_PER_ADDRESS && m_StrangerLinesTotal < MAX_STRANGER_LINES)
	{
		++it->second;
		++m_StrangerLinesTotal;
		return true;
	}
	if (m_StrangerLinesUnlogged++ == 0)
		LOGMESSAGE(L"Net server: further lines about peers that have not logged in are counted this minute, not written");
	if (m_StrangerAddressesUnlogged.size() < MAX_STRANGER_ADDRESSES)
		m_StrangerAddressesUnlogged.insert(address);
	return false;
}

void CNetServerWorker::ReportStrangerCounts(bool force)
{
	const double now = timer_Time();
	if (!force && now - m_StrangerLogStart < STRANGER_LOG_SECONDS)
		return;
	if (m_StrangerLinesUnlogged)
		LOGMESSAGE(L"Net server: %lu lines about peers that had not logged in (from %lu addresses) were not written in the last %.0f s",
			(unsigned long)m_StrangerLinesUnlogged, (unsigned long)m_StrangerAddressesUnlogged.size(), now - m_StrangerLogStart);
	m_StrangerLogStart = now;
	m_StrangerLines.clear();
	m_StrangerLinesTotal = 0;
	m_StrangerLinesUnlogged = 0;
	m_StrangerAddressesUnlogged.clear();
}

void CNetServerWorker::Refuse(CNetServerSession* session, u32 reason)
{
	if (MayLog(session))
		LOGMESSAGE(L"Net server: Disconnecting %hs (reason %u: %hs)", LogName(session).c_str(), (unsigned)reason, CNetHost::DisconnectReasonText(reason));
	// The leave handling of a logged-in session runs here, once.
	session->Update((u32)NMT_CONNECTION_LOST, nullptr);
	enet_peer_disconnect(session->GetPeer(), reason);
}

void CNetServerWorker::Drop(CNetServerSession* session, u32 reason)
{
	if (MayLog(session))
		LOGMESSAGE(L"Net server: Dropped %hs (reason %u: %hs)", LogName(session).c_str(), (unsigned)reason, CNetHost::DisconnectReasonText(reason));
	ENetPeer* peer = session->GetPeer();
	session->Update((u32)NMT_CONNECTION_LOST, nullptr);
	CloseAccount(session);
	m_Sessions.erase(std::remove(m_Sessions.begin(), m_Sessions.end(), session), m_Sessions.end());
	peer->data = nullptr;
	delete session;
	m_StrangerPeers.erase(peer);
	enet_peer_disconnect_now(peer, reason);
}

bool CNetServerWorker::AdmitStranger(ENetPeer* peer)
{
	// Every peer that holds a slot and is no player is a stranger, whether
	// it is logging in, being refused or still in the transport's handshake.
	size_t strangers = 0, fromAddress = 0;
	CNetServerSession* oldest = nullptr;
	double oldestSince = 0;
	const double now = timer_Time();
	for (size_t i = 0; i < m_Host->peerCount; ++i)
	{
		ENetPeer* other = &m_Host->peers[i];
		if (other == peer || other->state == ENET_PEER_STATE_DISCONNECTED || other->state == ENET_PEER_STATE_ZOMBIE)
			continue;
		CNetServerSession* session = static_cast<CNetServerSession*>(other->data);
		if (IsPlayer(session))
			continue;
		++strangers;
		fromAddress += other->address.host == peer->address.host;
		std::map<ENetPeer*, SStrangerPeer>::const_iterator seen = m_StrangerPeers.find(other);
		const double since = seen != m_StrangerPeers.end() && seen->second.connectID == other->connectID ? seen->second.since : now;
		if (session && (!oldest || since < oldestSince))
		{
			oldest = session;
			oldestSince = since;
		}
	}

	if (fromAddress >= MAX_STRANGERS_PER_ADDRESS || (strangers >= MAX_STRANGERS && !oldest))
	{
		if (StrangerMayLog(peer->address.host))
			LOGMESSAGE(L"Net server: Refused the connection from %hs:%u: %lu peers that have not logged in hold slots, %lu of them from that address",
				CNetHost::PeerAddressText(peer).c_str(), (unsigned)peer->address.port, (unsigned long)strangers, (unsigned long)fromAddress);
		enet_peer_disconnect_now(peer, NDR_LOGIN_TIMED_OUT);
		return false;
	}
	// The newcomer may be the player the game waits for; the oldest
	// stranger has had its chance.
	if (strangers >= MAX_STRANGERS)
		Drop(oldest, NDR_LOGIN_TIMED_OUT);
	m_StrangerPeers[peer] = SStrangerPeer{ peer->connectID, now };
	return true;
}

void CNetServerWorker::CheckStrangers(double now)
{
	std::map<ENetPeer*, SStrangerPeer> seen;
	std::vector<ENetPeer*> expired;
	for (size_t i = 0; i < m_Host->peerCount; ++i)
	{
		ENetPeer* peer = &m_Host->peers[i];
		if (peer->state == ENET_PEER_STATE_DISCONNECTED || peer->state == ENET_PEER_STATE_ZOMBIE || IsPlayer(static_cast<CNetServerSession*>(peer->data)))
			continue;
		std::map<ENetPeer*, SStrangerPeer>::const_iterator it = m_StrangerPeers.find(peer);
		const SStrangerPeer stranger = it != m_StrangerPeers.end() && it->second.connectID == peer->connectID ? it->second : SStrangerPeer{ peer->connectID, now };
		seen[peer] = stranger;
		if (now - stranger.since >= m_Timeouts.login)
			expired.push_back(peer);
	}
	m_StrangerPeers.swap(seen);

	for (ENetPeer* peer : expired)
	{
		CNetServerSession* session = static_cast<CNetServerSession*>(peer->data);
		if (session && session->GetCurrState() != NSS_UNCONNECTED)
			Drop(session, NDR_LOGIN_TIMED_OUT);
		else
		{
			// Refused already, or never through the transport's handshake:
			// its slot is wanted more than its goodbye.
			if (session)
			{
				CloseAccount(session);
				m_Sessions.erase(std::remove(m_Sessions.begin(), m_Sessions.end(), session), m_Sessions.end());
				delete session;
				peer->data = nullptr;
			}
			m_StrangerPeers.erase(peer);
			enet_peer_reset(peer);
		}
	}
}

size_t CNetServerWorker::GameSlots()
{
	// A host started for a count of players takes that many; the entries of
	// a scenario's command-line attributes are only what they override.
	if (m_AutostartPlayers > 0)
		return (size_t)m_AutostartPlayers;
	if (m_GameAttributes.undefined() || m_GameAttributes.uninitialised())
		return MAX_PLAYERS;
	ScriptInterface::Request rq(GetScriptInterface());
	JS::RootedValue attrs(rq.cx, m_GameAttributes.get()), playerData(rq.cx);
	u32 length = 0;
	if (!GetPlayerData(GetScriptInterface(), attrs, &playerData, length) || length == 0)
		return MAX_PLAYERS;
	return length;
}

void CNetServerWorker::CheckWaits(double now)
{
	std::vector<CNetServerSession*> waitedFor;
	double drop = 0;
	u32 turn = 0;
	double turnSeconds = 0;
	if (m_State == SERVER_STATE_INGAME && m_ServerTurnManager)
	{
		turn = m_ServerTurnManager->GetReadyTurn() + 1;
		if (turn != m_WaitTurn)
		{
			m_WaitTurn = turn;
			m_WaitSince = now;
		}
		for (CNetServerSession* session : m_Sessions)
		{
			const int id = (int)session->GetHostID();
			if (session->GetCurrState() == NSS_INGAME && m_ServerTurnManager->IsClientKnown(id) &&
				m_ServerTurnManager->GetClientReadyTurn(id) < turn)
				waitedFor.push_back(session);
		}
		drop = m_Timeouts.dropInGame;
		turnSeconds = m_ServerTurnManager->GetTurnLength() / 1000.0;
	}
	else if (m_State == SERVER_STATE_LOADING)
	{
		for (CNetServerSession* session : m_Sessions)
			if (session->GetCurrState() == NSS_PREGAME)
				waitedFor.push_back(session);
		drop = m_Timeouts.dropLoading;
	}

	// The players the game no longer waits for are back, unless they left
	// (which every player hears of anyway).
	for (std::map<u32, SWaiting>::iterator it = m_Waiting.begin(); it != m_Waiting.end();)
	{
		// Still the one the game waits for: the same wait goes on (after a
		// turn has passed, the player is waited for as any player is, now
		// and then, for a moment).
		bool still = it->second.turn == turn && it->second.state == m_State;
		if (still)
		{
			still = false;
			for (const CNetServerSession* session : waitedFor)
				still = still || session->GetHostID() == it->first;
		}
		if (still)
		{
			++it;
			continue;
		}
		for (const CNetServerSession* session : m_Sessions)
		{
			if (session->GetHostID() == it->first && IsPlayer(session))
			{
				LOGMESSAGE(L"Net server: %hs (%ls) is back", DebugName(session).c_str(), session->GetUserName().c_str());
				CPlayerNoticeMessage notice;
				notice.m_Notice = PLAYER_NOTICE_BACK;
				notice.m_GUID = session->GetGUID();
				notice.m_Turn = m_WaitTurn;
				Broadcast(&notice);
			}
		}
		it = m_Waiting.erase(it);
	}

	const double waited = now - m_WaitSince;
	if (waitedFor.empty() || waited < m_Timeouts.waitNotice + 2 * turnSeconds)
		return;
	for (CNetServerSession* session : waitedFor)
	{
		const u32 id = session->GetHostID();
		if (waited >= drop)
		{
			LOGERROR(L"Net server: the game goes on without %hs (%ls): it has not %hs for %.0f s", DebugName(session).c_str(),
				session->GetUserName().c_str(), m_State == SERVER_STATE_LOADING ? "loaded the map" : ("ended turn " + std::to_string(turn)).c_str(), waited);
			m_Waiting.erase(id);
			Refuse(session, NDR_PLAYER_TIMED_OUT);
			continue;
		}
		std::map<u32, SWaiting>::iterator it = m_Waiting.find(id);
		if (it == m_Waiting.end())
		{
			LOGMESSAGE(L"Net server: the game waits for %hs (%ls): it has not %hs for %.0f s", DebugName(session).c_str(),
				session->GetUserName().c_str(), m_State == SERVER_STATE_LOADING ? "loaded the map" : ("ended turn " + std::to_string(turn)).c_str(), waited);
			it = m_Waiting.emplace(id, SWaiting{ 0.0, turn, (u32)m_State }).first;
		}
		// Once a second, so that every player also hears that the host
		// still answers.
		if (now - it->second.lastNotice >= 1.0)
		{
			it->second.lastNotice = now;
			CPlayerNoticeMessage notice;
			notice.m_Notice = PLAYER_NOTICE_WAITING;
			notice.m_GUID = session->GetGUID();
			notice.m_Turn = turn;
			notice.m_Seconds = (u32)waited;
			Broadcast(&notice);
		}
	}
}

void CNetServerWorker::OnClientsOutOfSync(u32 turn, const std::vector<int>& clients)
{
	for (int client : clients)
	{
		for (const CNetServerSession* session : m_Sessions)
		{
			if ((int)session->GetHostID() != client || !IsPlayer(session))
				continue;
			LOGERROR(L"Net server: out of sync on turn %u: the state of %hs (%ls) differs from the others'", turn, DebugName(session).c_str(),
				session->GetUserName().c_str());
			if (!m_Host)
				continue;
			CPlayerNoticeMessage notice;
			notice.m_Notice = PLAYER_NOTICE_OUT_OF_SYNC;
			notice.m_GUID = session->GetGUID();
			notice.m_Turn = turn;
			Broadcast(&notice);
		}
	}
}

//-----------------------------------------------------------------------------
// Session handlers

bool CNetServerWorker::OnClientHandshake(void* context, CFsmEvent* event)
{
	ENSURE(event->GetType() == (u32)NMT_CLIENT_HANDSHAKE);
	CNetServerSession* session = static_cast<CNetServerSession*>(context);
	CNetServerWorker& server = session->GetServer();

	if (server.m_State != SERVER_STATE_PREGAME)
	{
		server.Refuse(session, NDR_SERVER_ALREADY_IN_GAME);
		return false;
	}

	const CCliHandshakeMessage* message = static_cast<const CCliHandshakeMessage*>(event->GetParamRef());
	if (message->m_ProtocolVersion != PS_PROTOCOL_VERSION)
	{
		server.Refuse(session, NDR_INCORRECT_PROTOCOL_VERSION);
		return false;
	}

	CSrvHandshakeResponseMessage response;
	response.m_UseProtocolVersion = PS_PROTOCOL_VERSION;
	response.m_Flags = 0;
	response.m_Message = server.m_WelcomeMessage;
	session->SendMessage(&response);
	return true;
}

bool CNetServerWorker::OnAuthenticate(void* context, CFsmEvent* event)
{
	ENSURE(event->GetType() == (u32)NMT_AUTHENTICATE);
	CNetServerSession* session = static_cast<CNetServerSession*>(context);
	CNetServerWorker& server = session->GetServer();

	if (server.m_State != SERVER_STATE_PREGAME)
	{
		server.Refuse(session, NDR_SERVER_ALREADY_IN_GAME);
		return false;
	}

	const CAuthenticateMessage* message = static_cast<const CAuthenticateMessage*>(event->GetParamRef());

	if (!server.m_Password.empty() && !PasswordsMatch(message->m_Password, server.m_Password))
	{
		if (server.MayLog(session))
			LOGMESSAGE(L"Net server: refused %hs: wrong password", server.LogName(session).c_str());
		server.Refuse(session, NDR_INCORRECT_PASSWORD);
		return false;
	}

	// Every client makes 16 hexadecimal digits. The GUID travels in every
	// player list and chat message and keys the player's slot: an empty one
	// is what every session still logging in holds, and a long one would make
	// the player list too large to send to anybody.
	if (!IsWellFormedGUID(message->m_GUID))
	{
		if (server.MayLog(session))
			LOGERROR(L"Net server: refused a connection presenting a malformed GUID");
		server.Refuse(session, NDR_INVALID_GUID);
		return false;
	}

	// The GUID is the key of the player's assignment and of the slot its
	// commands may use: a second session with it would take over that player.
	for (const CNetServerSession* other : server.m_Sessions)
	{
		if (other != session && other->GetGUID() == message->m_GUID)
		{
			if (server.MayLog(session))
				LOGERROR(L"Net server: refused a connection presenting a GUID already in use");
			server.Refuse(session, NDR_GUID_IN_USE);
			return false;
		}
	}

	// A player beyond the map's slots would play no side and see nothing.
	size_t players = 0;
	for (const CNetServerSession* other : server.m_Sessions)
		players += other != session && IsPlayer(other);
	if (players >= std::min(MAX_PLAYERS, server.GameSlots()))
	{
			if (server.MayLog(session))
			LOGMESSAGE(L"Net server: refused %hs: every one of the game's %lu player slots is taken", server.LogName(session).c_str(), (unsigned long)players);
		server.Refuse(session, NDR_SERVER_FULL);
		return false;
	}

	const u32 newHostID = server.m_NextHostID++;
	session->SetUserName(server.DeduplicatePlayerName(SanitisePlayerName(message->m_Name)));
	session->SetGUID(message->m_GUID);
	session->SetHostID(newHostID);

	CAuthenticateResultMessage result;
	result.m_Code = 0;
	result.m_HostID = (u16)newHostID;
	result.m_Message = L"Logged in";
	session->SendMessage(&result);
	// A player's process may go unscheduled for a while on a busy machine;
	// a stranger gets none of that patience.
	CNetHost::SetGameTimeouts(session->GetPeer());

	server.OnUserJoin(session);
	return true;
}

bool CNetServerWorker::OnInGame(void* context, CFsmEvent* event)
{
	CNetServerSession* session = static_cast<CNetServerSession*>(context);
	CNetServerWorker& server = session->GetServer();
	const CNetMessage* message = static_cast<const CNetMessage*>(event->GetParamRef());

	// A session is in game only once the game started, but the check keeps a
	// stray message from ever reaching a turn manager that is not there.
	if (!server.m_ServerTurnManager)
	{
		LOGERROR(L"Net server: in-game message from %hs dropped: the game has not started", DebugName(session).c_str());
		return true;
	}

	switch (message->GetType())
	{
	case NMT_SIMULATION_COMMAND:
		if (server.IsRelayableCommand(session, message))
			server.Broadcast(message);
		break;

	case NMT_SYNC_CHECK:
	{
		const CSyncCheckMessage* sync = static_cast<const CSyncCheckMessage*>(message);
		server.m_ServerTurnManager->NotifyFinishedClientUpdate((int)session->GetHostID(), sync->m_Turn, sync->m_Hash);
		break;
	}

	case NMT_END_COMMAND_BATCH:
	{
		const CEndCommandBatchMessage* batch = static_cast<const CEndCommandBatchMessage*>(message);
		server.m_ServerTurnManager->NotifyFinishedClientCommands((int)session->GetHostID(), batch->m_Turn);
		break;
	}

	default:
		break;
	}
	return true;
}

bool CNetServerWorker::IsRelayableCommand(const CNetServerSession* session, const CNetMessage* message)
{
	const CSimulationMessage* command = static_cast<const CSimulationMessage*>(message);
	const u32 hostID = session->GetHostID();

	std::map<u32, i32>::const_iterator slot = m_PlayerSlotsAtStart.find(hostID);
	if (command->m_Client != hostID || slot == m_PlayerSlotsAtStart.end() || slot->second == -1 ||
		command->m_Player != slot->second)
	{
		LOGERROR(L"Net server: command from %hs for client %u, player %d dropped: not its own", DebugName(session).c_str(), command->m_Client, command->m_Player);
		return false;
	}

	// Every client accepts a command for the turns after its current one, up
	// to three ahead. No client has run beyond the last announced turn, and
	// each has run at least the one before it, so a turn after the announced
	// one and at most two beyond it fits every window; the sender must also
	// not have closed that turn yet, or some clients may already be running
	// it without the command.
	const u32 ready = m_ServerTurnManager->GetReadyTurn();
	const u32 turn = command->m_Turn;
	if (!m_ServerTurnManager->IsClientKnown((int)hostID) || turn <= ready || turn > ready + 2 ||
		turn <= m_ServerTurnManager->GetClientReadyTurn((int)hostID))
	{
		LOGERROR(L"Net server: command from %hs for turn %u dropped (last announced turn %u)", DebugName(session).c_str(), turn, ready);
		return false;
	}

	// Refused here, before it costs every machine its walks.
	if (!IsAcceptableCommandValue(GetScriptInterface(), command->m_Data.get()))
	{
		LOGERROR(L"Net server: command from %hs (%ls) for turn %u dropped: its value shares objects, nests deeper than %u, holds more than %lu values, a hole or a number that is not finite",
			DebugName(session).c_str(), session->GetUserName().c_str(), turn, MAX_COMMAND_DEPTH, (unsigned long)MAX_COMMAND_VALUES);
		return false;
	}
	return m_ServerTurnManager->AcceptCommand((int)hostID, turn, message->GetSerializedLength());
}

bool CNetServerWorker::OnChat(void* context, CFsmEvent* event)
{
	ENSURE(event->GetType() == (u32)NMT_CHAT);
	CNetServerSession* session = static_cast<CNetServerSession*>(context);
	CChatMessage* message = static_cast<CChatMessage*>(event->GetParamRef());
	message->m_GUID = session->GetGUID();
	session->GetServer().Broadcast(message);
	return true;
}

bool CNetServerWorker::OnLoadedGame(void* context, CFsmEvent* event)
{
	ENSURE(event->GetType() == (u32)NMT_LOADED_GAME);
	CNetServerSession* session = static_cast<CNetServerSession*>(context);
	CNetServerWorker& server = session->GetServer();

	// Only a game that is loading can be loaded: before the start this would
	// put the server in game with no turn manager.
	if (server.m_State != SERVER_STATE_LOADING)
	{
		LOGERROR(L"Net server: loaded-game notice from %hs dropped: no game is loading", DebugName(session).c_str());
		return false;
	}

	server.CheckGameLoadStatus(session);
	return true;
}

bool CNetServerWorker::OnDisconnect(void* context, CFsmEvent* event)
{
	ENSURE(event->GetType() == (u32)NMT_CONNECTION_LOST);
	CNetServerSession* session = static_cast<CNetServerSession*>(context);
	session->GetServer().OnUserLeave(session);
	return true;
}

//-----------------------------------------------------------------------------
// Players and the game

void CNetServerWorker::OnUserJoin(CNetServerSession* session)
{
	AddPlayer(session->GetGUID(), session->GetUserName());

	CGameSetupMessage gameSetup(GetScriptInterface(), m_GameAttributes.get());
	session->SendMessage(&gameSetup);

	CPlayerAssignmentMessage assignments;
	ConstructPlayerAssignmentMessage(assignments);
	session->SendMessage(&assignments);
}

void CNetServerWorker::OnUserLeave(CNetServerSession* session)
{
	RemovePlayer(session->GetGUID());
	if (m_ServerTurnManager && m_ServerTurnManager->IsClientKnown((int)session->GetHostID()))
		m_ServerTurnManager->UninitialiseClient((int)session->GetHostID());
	// A client that leaves while the others load must not hold them back.
	if (m_State == SERVER_STATE_LOADING)
		CheckGameLoadStatus(session);
}

void CNetServerWorker::AddPlayer(const CStr& guid, const CStrW& name)
{
	std::set<i32> used;
	for (const std::pair<const CStr, PlayerAssignment>& p : m_PlayerAssignments)
		used.insert(p.second.m_PlayerID);
	i32 slot = 1;
	while (used.count(slot))
		++slot;

	PlayerAssignment assignment;
	assignment.m_Name = name;
	assignment.m_PlayerID = slot;
	m_PlayerAssignments[guid] = assignment;
	SendPlayerAssignments();
}

void CNetServerWorker::AssignPlayer(int playerID, const CStr& guid)
{
	for (std::pair<const CStr, PlayerAssignment>& p : m_PlayerAssignments)
		if (p.second.m_PlayerID == playerID)
			p.second.m_PlayerID = -1;

	PlayerAssignmentMap::iterator it = m_PlayerAssignments.find(guid);
	if (it != m_PlayerAssignments.end())
		it->second.m_PlayerID = playerID;

	SendPlayerAssignments();
}

void CNetServerWorker::RemovePlayer(const CStr& guid)
{
	m_PlayerAssignments.erase(guid);
	SendPlayerAssignments();
}

void CNetServerWorker::ConstructPlayerAssignmentMessage(CPlayerAssignmentMessage& message)
{
	for (const std::pair<const CStr, PlayerAssignment>& p : m_PlayerAssignments)
	{
		CPlayerAssignmentMessage::S_m_Hosts host;
		host.m_GUID = p.first;
		host.m_Name = p.second.m_Name;
		// -1 (no slot) travels as 255.
		host.m_PlayerID = (u8)p.second.m_PlayerID;
		message.m_Hosts.push_back(host);
	}
}

void CNetServerWorker::SendPlayerAssignments()
{
	CPlayerAssignmentMessage message;
	ConstructPlayerAssignmentMessage(message);
	Broadcast(&message);
}

void CNetServerWorker::UpdateGameAttributes(const CScriptValRooted& attrs)
{
	m_GameAttributes = attrs;
	if (!m_Host)
		return;
	CGameSetupMessage message(GetScriptInterface(), m_GameAttributes.get());
	Broadcast(&message);
}

void CNetServerWorker::StartGame()
{
	if (m_State != SERVER_STATE_PREGAME)
	{
		LOGERROR(L"Net server: the game has already started");
		return;
	}

	m_ServerTurnManager = new CNetServerTurnManager(*this);

	for (CNetServerSession* session : m_Sessions)
	{
		if (session->GetCurrState() != NSS_PREGAME)
			continue;
		m_ServerTurnManager->InitialiseClient((int)session->GetHostID());

		PlayerAssignmentMap::const_iterator it = m_PlayerAssignments.find(session->GetGUID());
		i32 slot = -1;
		if (it != m_PlayerAssignments.end() && it->second.m_PlayerID != -1)
			slot = (u8)it->second.m_PlayerID;
		m_PlayerSlotsAtStart[session->GetHostID()] = slot;
	}

	m_State = SERVER_STATE_LOADING;
	m_WaitSince = timer_Time();

	NamePlayerSlots(GetScriptInterface(), m_GameAttributes, m_PlayerAssignments);
	UpdateGameAttributes(m_GameAttributes);
	SendPlayerAssignments();

	CGameStartMessage start;
	Broadcast(&start);
}

void CNetServerWorker::CheckGameLoadStatus(CNetServerSession* changedSession)
{
	// Only the clients that joined the game count; a connection that never
	// logged in is no player and cannot hold the game back.
	for (const CNetServerSession* session : m_Sessions)
		if (session != changedSession && session->GetCurrState() == NSS_PREGAME)
			return;

	CLoadedGameMessage loaded;
	Broadcast(&loaded);
	m_State = SERVER_STATE_INGAME;
}

//-----------------------------------------------------------------------------
// Names

CStrW CNetServerWorker::SanitisePlayerName(const CStrW& original)
{
	CStrW name = original;
	name.Replace(L"[", L"{");
	name.Replace(L"]", L"}");
	if (name.length() > MAX_PLAYER_NAME_LENGTH)
		name = name.Left(MAX_PLAYER_NAME_LENGTH);
	name = name.Trim(KT_TRIM_BOTH);
	if (name.empty())
		name = L"Anonymous";
	return name;
}

CStrW CNetServerWorker::DeduplicatePlayerName(const CStrW& original)
{
	CStrW name = original;
	for (int id = 2;; ++id)
	{
		bool unique = true;
		for (const CNetServerSession* session : m_Sessions)
		{
			if (session->GetUserName() == name)
			{
				unique = false;
				break;
			}
		}
		if (unique)
			return name;
		name = original + L" (" + CStrW::FromInt(id) + L")";
	}
}
