/*
 * Runs the client side of a network game as a state machine. SetupConnection starts a session, and
 * HandleMessage passes incoming messages to Update, which runs the static handler registered for
 * the current state. The states lead from handshake and login through setup and loading into the
 * game. Handlers mostly turn a message into a script object and queue it, and the GUI fetches
 * these one by one with GuiPoll. The script objects live in the simulation's script interface, so
 * the game must outlast the client. The turn manager belongs to the client from OnGameStart until
 * OnLoadedGame hands it to the game.
 */
#include "network/NetClient.h"

#include <enet/enet.h>

#include "kt/CLogger.h"
#include "lib/debug.h"
#include "lib/timer.h"
#include "lib/sysdep/sysdep.h"
#include "network/NetClientTurnManager.h"
#include "network/NetGame.h"
#include "network/NetMessageSim.h"
#include "network/NetMessages.h"
#include "network/NetSession.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/Simulation2.h"

CNetClient* g_NetClient = nullptr;

namespace
{
	// Makes 16 hex digits from two random words, padded with zeros so that the length is fixed;
	// the buffer has one more place for the terminator. The words start at zero so that the text
	// is defined even when the random call fails, which only raises a warning.
	CStr GenerateGUID()
	{
		u32 words[2] = { 0, 0 };
		WARN_IF_ERR(sys_generate_random_bytes((unsigned char*)words, sizeof(words)));
		char text[17];
		snprintf(text, sizeof(text), "%08X%08X", words[0], words[1]);
		return CStr(text);
	}
}

CNetClient::CNetClient(INetGame* game)
	: m_Game(game), m_UserName(L"anonymous"), m_Session(nullptr), m_ClientTurnManager(nullptr),
	  m_OwnsTurnManager(false), m_HostID(0xFFFFFFFF), m_GUID(GenerateGUID()), m_LastServerMessage(0), m_HostSilenceNotice(0)
{
	// The game stays without a turn manager until OnLoadedGame supplies one.
	m_Game->SetTurnManager(nullptr);

	// The handlers are static functions, so the object reaches them as an untyped pointer that
	// they cast back.
	void* context = this;

	// The first five states accept a single message each, which fixes the order of the login. The
	// game setup must arrive before chat or player assignments, because they are first accepted in
	// NCS_PREGAME.
	AddTransition(NCS_UNCONNECTED, (u32)NMT_CONNECT_COMPLETE, NCS_CONNECT, (void*)&OnConnect, context);
	AddTransition(NCS_CONNECT, (u32)NMT_SERVER_HANDSHAKE, NCS_HANDSHAKE, (void*)&OnHandshake, context);
	AddTransition(NCS_HANDSHAKE, (u32)NMT_SERVER_HANDSHAKE_RESPONSE, NCS_AUTHENTICATE, (void*)&OnHandshakeResponse, context);
	AddTransition(NCS_AUTHENTICATE, (u32)NMT_AUTHENTICATE_RESULT, NCS_INITIAL_GAMESETUP, (void*)&OnAuthenticate, context);
	AddTransition(NCS_INITIAL_GAMESETUP, (u32)NMT_GAME_SETUP, NCS_PREGAME, (void*)&OnGameSetup, context);

	AddTransition(NCS_PREGAME, (u32)NMT_CHAT, NCS_PREGAME, (void*)&OnChat, context);
	AddTransition(NCS_PREGAME, (u32)NMT_GAME_SETUP, NCS_PREGAME, (void*)&OnGameSetup, context);
	AddTransition(NCS_PREGAME, (u32)NMT_PLAYER_ASSIGNMENT, NCS_PREGAME, (void*)&OnPlayerAssignment, context);
	AddTransition(NCS_PREGAME, (u32)NMT_GAME_START, NCS_LOADING, (void*)&OnGameStart, context);

	// Chat, setup and assignments go on during loading with the same handlers. The state changes
	// when the server sends NMT_LOADED_GAME, not when this client has finished loading.
	AddTransition(NCS_LOADING, (u32)NMT_CHAT, NCS_LOADING, (void*)&OnChat, context);
	AddTransition(NCS_LOADING, (u32)NMT_GAME_SETUP, NCS_LOADING, (void*)&OnGameSetup, context);
	AddTransition(NCS_LOADING, (u32)NMT_PLAYER_ASSIGNMENT, NCS_LOADING, (void*)&OnPlayerAssignment, context);
	AddTransition(NCS_LOADING, (u32)NMT_LOADED_GAME, NCS_INGAME, (void*)&OnLoadedGame, context);
	AddTransition(NCS_LOADING, (u32)NMT_PLAYER_NOTICE, NCS_LOADING, (void*)&OnPlayerNotice, context);

	AddTransition(NCS_INGAME, (u32)NMT_CHAT, NCS_INGAME, (void*)&OnChat, context);
	AddTransition(NCS_INGAME, (u32)NMT_GAME_SETUP, NCS_INGAME, (void*)&OnGameSetup, context);
	AddTransition(NCS_INGAME, (u32)NMT_PLAYER_ASSIGNMENT, NCS_INGAME, (void*)&OnPlayerAssignment, context);
	// The three turn messages share OnInGame and are accepted in this state alone.
	AddTransition(NCS_INGAME, (u32)NMT_SIMULATION_COMMAND, NCS_INGAME, (void*)&OnInGame, context);
	AddTransition(NCS_INGAME, (u32)NMT_SYNC_ERROR, NCS_INGAME, (void*)&OnInGame, context);
	AddTransition(NCS_INGAME, (u32)NMT_END_COMMAND_BATCH, NCS_INGAME, (void*)&OnInGame, context);
	AddTransition(NCS_INGAME, (u32)NMT_PLAYER_NOTICE, NCS_INGAME, (void*)&OnPlayerNotice, context);

	SetFirstState(NCS_UNCONNECTED);
}

CNetClient::~CNetClient()
{
	delete m_Session;
	// Between OnGameStart and OnLoadedGame nobody else holds the turn manager. After that the game
	// has it, and deleting it here would free it twice.
	if (m_OwnsTurnManager)
		delete m_ClientTurnManager;
	// Values of the simulation's context go before it does.
	m_GuiMessageQueue.clear();
	m_GameAttributes = CScriptValRooted();
}

void CNetClient::SetUserName(const CStrW& username)
{
	// The name is sent once, in OnHandshakeResponse, so it has to be settled before there is a
	// session. After HandleDisconnect it may be changed again.
	ENSURE(!m_Session);
	m_UserName = username;
}

void CNetClient::SetPassword(const CStrW& password)
{
	ENSURE(!m_Session);
	m_Password = password;
}

// Starts a connection and returns without waiting for the server to answer; true means that the
// attempt is under way, and HandleConnect reports its success later. On false there is no new
// session, and m_SetupFailure holds the reason for HandleDisconnect to pass on.
bool CNetClient::SetupConnection(const CStr& server, u16 port)
{
	// Otherwise the reason of an earlier attempt would be attached to a later, unrelated
	// disconnect.
	m_SetupFailure.clear();
	// A name that does not resolve is no host that did not answer.
	ENetAddress address;
	// The address found here is not used further. The lookup is made to tell an unknown name apart
	// from a failed start, and it can block while the name is resolved.
	if (enet_address_set_host(&address, server.c_str()) < 0)
	{
		m_SetupFailure = "the host name '" + NetWire::Text(server.FromUTF8()) + "' does not resolve";
		LOGMESSAGE(L"Net client: cannot connect: %hs", m_SetupFailure.c_str());
		return false;
	}
	CNetClientSession* session = new CNetClientSession(*this);
	if (!session->Connect(port, server))
	{
		m_SetupFailure = "the connection to '" + NetWire::Text(server.FromUTF8()) + "' could not be started";
		LOGMESSAGE(L"Net client: cannot connect: %hs", m_SetupFailure.c_str());
		// m_Session has not been set yet, so the session is still owned here.
		delete session;
		return false;
	}
	m_Session = session;
	// The silence is counted from now, as no message has arrived yet.
	m_LastServerMessage = timer_Time();
	return true;
}

void CNetClient::Poll()
{
	if (m_Session)
		m_Session->Poll();
	// Tested again because HandleDisconnect clears m_Session, and without a connection there is no
	// silence to report.
	if (m_Session)
		CheckHostSilence(timer_Time());
}

void CNetClient::CheckHostSilence(double now)
{
	// In game the server speaks every turn, and every second while it waits
	// for somebody; silence beyond that is the host's own.
	if (GetCurrState() != NCS_INGAME || !m_ClientTurnManager)
		return;
	// The turn length is in milliseconds. Two turns of 200 ms add 0.4 s to the limit, so slow
	// turns alone do not count as silence. The second condition keeps notices at least a second
	// apart.
	const double silence = now - m_LastServerMessage;
	if (silence < HOST_SILENCE_SECONDS + 2 * m_ClientTurnManager->GetTurnLength() / 1000.0 || now - m_HostSilenceNotice < 1.0)
		return;
	// Zero means that no notice has been given during this silence, so the log gets one line while
	// the GUI gets a notice about every second.
	if (!m_HostSilenceNotice)
		LOGMESSAGE(L"Net client: no word from the host for %.0f s; the game waits for it", silence);
	m_HostSilenceNotice = now;
	CScriptValRooted msg = NewMessage("({'type':'playernotice','notice':'waiting','host':true})");
	ScriptInterface::Request rq(GetScriptInterface());
	// The cast drops the fraction: 12.7 seconds are shown as 12.
	GetScriptInterface().SetProperty(msg.get(), "seconds", (int)silence, false);
	PushGuiMessage(msg);
}

void CNetClient::Flush()
{
	if (m_Session)
		m_Session->Flush();
}

// Returns false when there is no session. The handlers and SendChatMessage ignore the result, so
// their messages are then dropped without notice.
bool CNetClient::SendMessage(const CNetMessage* message)
{
	if (!m_Session)
		return false;
	return m_Session->SendMessage(message);
}

void CNetClient::HandleConnect()
{
	// There is no message behind this event, so OnConnect must not read the parameter.
	Update((u32)NMT_CONNECT_COMPLETE, nullptr);
}

bool CNetClient::HandleMessage(CNetMessage* message)
{
	// Set before the state machine runs, so a message that it refuses still counts as a sign of
	// life.
	m_LastServerMessage = timer_Time();
	if (m_HostSilenceNotice)
	{
		// Back to zero, so that the next silence is logged and reported afresh.
		m_HostSilenceNotice = 0;
		LOGMESSAGE(L"Net client: the host answers again");
		PushGuiMessage(NewMessage("({'type':'playernotice','notice':'back','host':true})"));
	}
	// False from Update is logged with the message type and the state, and returned to the caller.
	// A handler that merely wants to drop a message must therefore return true.
	if (!Update((u32)message->GetType(), message))
	{
		LOGERROR(L"Net client: Error running FSM update (type=%d state=%d)", (int)message->GetType(), (int)GetCurrState());
		return false;
	}
	return true;
}

// Tells the GUI why the connection ended and returns to the first state, so that SetupConnection
// can begin again. It also works without a session, as after a failed setup. The player
// assignments, the game attributes and the turn manager stay as they were.
void CNetClient::HandleDisconnect(u32 reason)
{
	CScriptValRooted msg = NewMessage("({'type':'netstatus','status':'disconnected'})");
	{
		ScriptInterface::Request rq(GetScriptInterface());
		GetScriptInterface().SetProperty(msg.get(), "reason", (int)reason, false);
		// Why a connection could not even be started.
		if (!m_SetupFailure.empty())
			GetScriptInterface().SetProperty(msg.get(), "failure", m_SetupFailure, false);
	}
	PushGuiMessage(msg);

	delete m_Session;
	m_Session = nullptr;

	SetCurrState(NCS_UNCONNECTED);
}

CScriptValRooted CNetClient::GuiPoll()
{
	// An empty queue gives an uninitialised value, which is how TestReadGuiMessages knows when to
	// stop.
	if (m_GuiMessageQueue.empty())
		return CScriptValRooted();
	CScriptValRooted message = m_GuiMessageQueue.front();
	m_GuiMessageQueue.pop_front();
	return message;
}

void CNetClient::PushGuiMessage(const CScriptValRooted& message)
{
	// An undefined entry could be confused with the answer for an empty queue.
	ENSURE(!message.undefined());
	m_GuiMessageQueue.push_back(message);
}

// Empties the queue in the order of arrival and writes one message per line, so a second call
// returns just what came in between.
std::string CNetClient::TestReadGuiMessages()
{
	std::string r;
	ScriptInterface& scriptInterface = GetScriptInterface();
	ScriptInterface::Request rq(scriptInterface);
	for (;;)
	{
		CScriptValRooted msg = GuiPoll();
		if (msg.uninitialised())
			break;
		r += CStrW(scriptInterface.ToString(msg.get())).ToUTF8() + "\n";
	}
	return r;
}

// Nothing is queued for the GUI here; chat text reaches it through OnChat, when a chat message
// arrives.
void CNetClient::SendChatMessage(const std::wstring& text)
{
	CChatMessage chat;
	chat.m_Message = text;
	SendMessage(&chat);
}

// To be called once the game has loaded. The client stays in NCS_LOADING until the server's own
// NMT_LOADED_GAME arrives, and turns cannot be handled before that.
void CNetClient::LoadFinished()
{
	PushStatus("waiting_for_players");
	CLoadedGameMessage loaded;
	SendMessage(&loaded);
}

ScriptInterface& CNetClient::GetScriptInterface()
{
	return m_Game->GetSimulation2()->GetScriptInterface();
}

// Evaluates the literal as script. The round brackets in the callers' strings are needed, because
// a bare {...} would be read as a block and not as an object. Text from players or the server goes
// in afterwards through SetProperty and not into the literal, where a quote would break it.
CScriptValRooted CNetClient::NewMessage(const char* literal)
{
	ScriptInterface& scriptInterface = GetScriptInterface();
	ScriptInterface::Request rq(scriptInterface);
	JS::RootedValue value(rq.cx);
	bool ok = scriptInterface.Eval(literal, &value);
	ENSURE(ok);
	return CScriptValRooted(rq.cx, value);
}

void CNetClient::PushStatus(const char* status)
{
	// The status is pasted in unescaped, so it must be a plain word without quotes, as the callers
	// here pass.
	const std::string literal = std::string("({'type':'netstatus','status':'") + status + "'})";
	PushGuiMessage(NewMessage(literal.c_str()));
}

//-----------------------------------------------------------------------------
// Handlers

bool CNetClient::OnConnect(void* context, CFsmEvent* event)
{
	ENSURE(event->GetType() == (u32)NMT_CONNECT_COMPLETE);
	static_cast<CNetClient*>(context)->PushStatus("connected");
	return true;
}

bool CNetClient::OnHandshake(void* context, CFsmEvent* event)
{
	ENSURE(event->GetType() == (u32)NMT_SERVER_HANDSHAKE);
	CNetClient* client = static_cast<CNetClient*>(context);

	CCliHandshakeMessage handshake;
	handshake.m_MagicResponse = PS_PROTOCOL_MAGIC_RESPONSE;
	handshake.m_ProtocolVersion = PS_PROTOCOL_VERSION;
	handshake.m_SoftwareVersion = PS_PROTOCOL_VERSION;
	client->SendMessage(&handshake);
	return true;
}

bool CNetClient::OnHandshakeResponse(void* context, CFsmEvent* event)
{
	ENSURE(event->GetType() == (u32)NMT_SERVER_HANDSHAKE_RESPONSE);
	CNetClient* client = static_cast<CNetClient*>(context);

	CAuthenticateMessage authenticate;
	// The GUID is this client's key in the player assignments; OnGameStart looks up its own player
	// with it.
	authenticate.m_GUID = client->m_GUID;
	authenticate.m_Name = client->m_UserName;
	authenticate.m_Password = client->m_Password;
	client->SendMessage(&authenticate);
	return true;
}

bool CNetClient::OnAuthenticate(void* context, CFsmEvent* event)
{
	ENSURE(event->GetType() == (u32)NMT_AUTHENTICATE_RESULT);
	CNetClient* client = static_cast<CNetClient*>(context);
	const CAuthenticateResultMessage* message = static_cast<const CAuthenticateResultMessage*>(event->GetParamRef());

	LOGMESSAGE(L"Net: Authentication result: host=%d, %ls", (int)message->m_HostID, message->m_Message.c_str());

	// Kept for OnGameStart, which gives it to the turn manager. Until now it was 0xFFFFFFFF.
	client->m_HostID = message->m_HostID;
	client->PushStatus("authenticated");
	return true;
}

bool CNetClient::OnChat(void* context, CFsmEvent* event)
{
	ENSURE(event->GetType() == (u32)NMT_CHAT);
	CNetClient* client = static_cast<CNetClient*>(context);
	const CChatMessage* message = static_cast<const CChatMessage*>(event->GetParamRef());

	CScriptValRooted msg = client->NewMessage("({'type':'chat'})");
	ScriptInterface& scriptInterface = client->GetScriptInterface();
	ScriptInterface::Request rq(scriptInterface);
	scriptInterface.SetProperty(msg.get(), "guid", std::string(message->m_GUID), false);
	scriptInterface.SetProperty(msg.get(), "text", std::wstring(message->m_Message), false);
	client->PushGuiMessage(msg);
	return true;
}

bool CNetClient::OnGameSetup(void* context, CFsmEvent* event)
{
	ENSURE(event->GetType() == (u32)NMT_GAME_SETUP);
	CNetClient* client = static_cast<CNetClient*>(context);
	const CGameSetupMessage* message = static_cast<const CGameSetupMessage*>(event->GetParamRef());

	// The latest setup replaces the one before, and OnGameStart starts the game with whatever is
	// held then.
	client->m_GameAttributes = message->m_Data;

	CScriptValRooted msg = client->NewMessage("({'type':'gamesetup'})");
	ScriptInterface& scriptInterface = client->GetScriptInterface();
	ScriptInterface::Request rq(scriptInterface);
	scriptInterface.SetProperty(msg.get(), "data", message->m_Data, false);
	client->PushGuiMessage(msg);
	return true;
}

bool CNetClient::OnPlayerAssignment(void* context, CFsmEvent* event)
{
	ENSURE(event->GetType() == (u32)NMT_PLAYER_ASSIGNMENT);
	CNetClient* client = static_cast<CNetClient*>(context);
	const CPlayerAssignmentMessage* message = static_cast<const CPlayerAssignmentMessage*>(event->GetParamRef());

	// The map is built from scratch and swapped in, so players missing from the message disappear
	// from the client's list.
	PlayerAssignmentMap newPlayerAssignments;
	for (const CPlayerAssignmentMessage::S_m_Hosts& host : message->m_Hosts)
	{
		PlayerAssignment assignment;
		assignment.m_Name = host.m_Name;
		// 255 is how "no slot" travels; it is no player.
		assignment.m_PlayerID = host.m_PlayerID == 255 ? -1 : (i32)host.m_PlayerID;
		newPlayerAssignments[host.m_GUID] = assignment;
	}
	client->m_PlayerAssignments.swap(newPlayerAssignments);

	CScriptValRooted msg = client->NewMessage("({'type':'players', 'hosts':{}})");
	ScriptInterface& scriptInterface = client->GetScriptInterface();
	ScriptInterface::Request rq(scriptInterface);
	// The GUI gets an object keyed by GUID, whose entries hold a name and a player number. It is
	// filled through SetProperty because the names are free text.
	JS::RootedValue hosts(rq.cx);
	scriptInterface.GetProperty(msg.get(), "hosts", &hosts);
	for (const std::pair<const CStr, PlayerAssignment>& p : client->m_PlayerAssignments)
	{
		JS::RootedValue host(rq.cx);
		scriptInterface.Eval("({})", &host);
		scriptInterface.SetProperty(host, "name", std::wstring(p.second.m_Name), false);
		scriptInterface.SetProperty(host, "player", p.second.m_PlayerID, false);
		scriptInterface.SetProperty(hosts, p.first.c_str(), host, false);
	}
	client->PushGuiMessage(msg);
	return true;
}

bool CNetClient::OnGameStart(void* context, CFsmEvent* event)
{
	ENSURE(event->GetType() == (u32)NMT_GAME_START);
	CNetClient* client = static_cast<CNetClient*>(context);

	// -1 means no player. It stays so when this client's GUID has no assignment, and a client
	// without a slot has the same value there.
	int player = -1;
	PlayerAssignmentMap::const_iterator it = client->m_PlayerAssignments.find(client->m_GUID);
	if (it != client->m_PlayerAssignments.end())
		player = it->second.m_PlayerID;

	// A manager still owned here comes from an earlier start that did not reach OnLoadedGame. One
	// already handed over belongs to the game and is left alone.
	if (client->m_OwnsTurnManager)
		delete client->m_ClientTurnManager;
	client->m_ClientTurnManager = new CNetClientTurnManager(*client->m_Game->GetSimulation2(), *client, (int)client->m_HostID, client->m_Game->GetReplayLogger());
	// The game does not get the manager yet: OnLoadedGame installs it when the server says that
	// play begins.
	client->m_OwnsTurnManager = true;

	// The player number is set first, so it is in place when StartGame runs.
	client->m_Game->SetPlayerID(player);
	client->m_Game->StartGame(client->m_GameAttributes);

	client->PushGuiMessage(client->NewMessage("({'type':'start'})"));
	return true;
}

bool CNetClient::OnLoadedGame(void* context, CFsmEvent* event)
{
	ENSURE(event->GetType() == (u32)NMT_LOADED_GAME);
	CNetClient* client = static_cast<CNetClient*>(context);

	client->m_Game->SetTurnManager(client->m_ClientTurnManager);
	// The pointer stays in use by OnInGame and CheckHostSilence, but from here on the game owns
	// the manager and the destructor must leave it.
	client->m_OwnsTurnManager = false;

	client->PushStatus("active");
	return true;
}

bool CNetClient::OnInGame(void* context, CFsmEvent* event)
{
	CNetClient* client = static_cast<CNetClient*>(context);
	CNetMessage* message = static_cast<CNetMessage*>(event->GetParamRef());
	CNetClientTurnManager* turnManager = client->m_ClientTurnManager;
	// Without a turn manager the message is dropped, and true keeps HandleMessage from logging an
	// error.
	if (!turnManager)
		return true;

	// The message type decides the cast, so each case must match the class that its type is sent
	// with.
	switch (message->GetType())
	{
	case NMT_SIMULATION_COMMAND:
		turnManager->OnSimulationMessage(static_cast<CSimulationMessage*>(message));
		break;
	case NMT_SYNC_ERROR:
	{
		const CSyncErrorMessage* sync = static_cast<const CSyncErrorMessage*>(message);
		turnManager->OnSyncError(sync->m_Turn, sync->m_HashExpected);
		break;
	}
	case NMT_END_COMMAND_BATCH:
	{
		const CEndCommandBatchMessage* batch = static_cast<const CEndCommandBatchMessage*>(message);
		turnManager->OnEndCommandBatch(batch->m_Turn, batch->m_TurnLength);
		break;
	}
	default:
		break;
	}
	return true;
}

bool CNetClient::OnPlayerNotice(void* context, CFsmEvent* event)
{
	ENSURE(event->GetType() == (u32)NMT_PLAYER_NOTICE);
	CNetClient* client = static_cast<CNetClient*>(context);
	const CPlayerNoticeMessage* message = static_cast<const CPlayerNoticeMessage*>(event->GetParamRef());

	const char* notice = message->m_Notice == PLAYER_NOTICE_WAITING ? "waiting" :
		message->m_Notice == PLAYER_NOTICE_BACK ? "back" :
		message->m_Notice == PLAYER_NOTICE_OUT_OF_SYNC ? "outofsync" : nullptr;
	// An unknown kind is logged and dropped. Returning true leaves the state machine running and
	// avoids a second error from HandleMessage.
	if (!notice)
	{
		LOGERROR(L"Net client: player notice of unknown kind %u dropped", (unsigned)message->m_Notice);
		return true;
	}
	// The player's name as this client knows it; a GUID it does not know
	// names nobody it can show.
	PlayerAssignmentMap::const_iterator it = client->m_PlayerAssignments.find(message->m_GUID);
	if (it == client->m_PlayerAssignments.end())
	{
		LOGERROR(L"Net client: player notice about an unknown player dropped");
		return true;
	}
	// The turn manager is told as well, with the turn and the name, since this kind concerns the
	// simulation and not just the display.
	if (message->m_Notice == PLAYER_NOTICE_OUT_OF_SYNC && client->m_ClientTurnManager)
		client->m_ClientTurnManager->OnPlayerOutOfSync(message->m_Turn, it->second.m_Name);

	// Pasting is possible here because notice is one of the three fixed words above; the name and
	// the GUID are set as properties.
	const std::string literal = std::string("({'type':'playernotice','notice':'") + notice + "'})";
	CScriptValRooted msg = client->NewMessage(literal.c_str());
	ScriptInterface& scriptInterface = client->GetScriptInterface();
	ScriptInterface::Request rq(scriptInterface);
	scriptInterface.SetProperty(msg.get(), "guid", std::string(message->m_GUID), false);
	scriptInterface.SetProperty(msg.get(), "name", std::wstring(it->second.m_Name), false);
	// Lets the GUI tell a notice about this client from one about somebody else.
	scriptInterface.SetProperty(msg.get(), "self", message->m_GUID == client->m_GUID, false);
	scriptInterface.SetProperty(msg.get(), "turn", (int)message->m_Turn, false);
	scriptInterface.SetProperty(msg.get(), "seconds", (int)message->m_Seconds, false);
	client->PushGuiMessage(msg);
	return true;
}
