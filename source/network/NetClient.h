#ifndef INCLUDED_NETWORK_NETCLIENT
#define INCLUDED_NETWORK_NETCLIENT

// The local player's side of a networked game, the host's included (its own
// client connects to its own server over loopback).
//
// A state machine driven by the server's messages: UNCONNECTED -> CONNECT ->
// HANDSHAKE -> AUTHENTICATE -> INITIAL_GAMESETUP -> PREGAME -> LOADING ->
// INGAME, each step taken by one server message (or the connection event).
// A message that has no transition in the current state is logged and
// dropped. A lost connection in any state returns to UNCONNECTED without a
// session; the client is not reused afterwards.
//
// Everything the setup and game screens need is reported as script objects,
// in the simulation's script context, in a first-in first-out queue that the
// GUI drains with GuiPoll. Among them, {type: "playernotice"} says whom the
// game waits for and who is back or out of sync: notice "waiting", "back"
// or "outofsync", with the player's guid, name, turn, seconds waited and
// whether it is this client (self); or, when the host itself has gone
// silent in game, notice "waiting" or "back" with host true.
//
// Main thread only.

#include <deque>
#include <map>

#include "kt/CStr.h"
#include "network/fsm.h"
#include "network/NetMessage.h"
#include "scriptinterface/ScriptVal.h"

class CNetClientSession;
class CNetClientTurnManager;
class CNetMessage;
class INetGame;
class ScriptInterface;

enum NetClientState
{
	NCS_UNCONNECTED,
	NCS_CONNECT,
	NCS_HANDSHAKE,
	NCS_AUTHENTICATE,
	NCS_INITIAL_GAMESETUP,
	NCS_PREGAME,
	NCS_LOADING,
	NCS_INGAME
};

class CNetClient : public CFsm
{
	NONCOPYABLE(CNetClient);
public:
	struct PlayerAssignment
	{
		CStrW m_Name;
		// -1 when the host has no slot.
		i32 m_PlayerID;
	};
	typedef std::map<CStr, PlayerAssignment> PlayerAssignmentMap;

	// Takes any turn manager away from the game: the client installs its own
	// once every client has loaded.
	explicit CNetClient(INetGame* game);
	~CNetClient() override;

	// Before SetupConnection only.
	void SetUserName(const CStrW& username);
	// The password the server asks for, if any; before SetupConnection only.
	void SetPassword(const CStrW& password);

	// Starts connecting to the server (a host name or address); false, with no
	// session kept, when that cannot start: GetSetupFailure then says why in
	// words for a player ("the host name 'x' does not resolve").
	bool SetupConnection(const CStr& server, u16 port = PS_DEFAULT_PORT);
	const std::string& GetSetupFailure() const { return m_SetupFailure; }

	// In game, a host that has said nothing for this long beyond two turn
	// lengths is waited for: the GUI hears so every second, and hears again
	// when the host answers.
	static constexpr double HOST_SILENCE_SECONDS = 5.0;

	void Poll();
	void Flush();

	// False without a session or when the send failed.
	bool SendMessage(const CNetMessage* message);

	// Called by the session.
	void HandleConnect();
	bool HandleMessage(CNetMessage* message);
	void HandleDisconnect(u32 reason);

	// The oldest queued GUI message, or an uninitialised value.
	CScriptValRooted GuiPoll();
	void PushGuiMessage(const CScriptValRooted& message);
	// Drains the queue: the text form of each message, each followed by a
	// line feed.
	std::string TestReadGuiMessages();

	void SendChatMessage(const std::wstring& text);

	// The game's map has loaded.
	void LoadFinished();

	ScriptInterface& GetScriptInterface();

	const CStr& GetGUID() const { return m_GUID; }
	u32 GetHostID() const { return m_HostID; }
	const PlayerAssignmentMap& GetPlayerAssignments() const { return m_PlayerAssignments; }

	// Null before the start.
	CNetClientTurnManager* GetClientTurnManager() const { return m_ClientTurnManager; }

private:
	static bool OnConnect(void* context, CFsmEvent* event);
	static bool OnHandshake(void* context, CFsmEvent* event);
	static bool OnHandshakeResponse(void* context, CFsmEvent* event);
	static bool OnAuthenticate(void* context, CFsmEvent* event);
	static bool OnChat(void* context, CFsmEvent* event);
	static bool OnGameSetup(void* context, CFsmEvent* event);
	static bool OnPlayerAssignment(void* context, CFsmEvent* event);
	static bool OnInGame(void* context, CFsmEvent* event);
	static bool OnGameStart(void* context, CFsmEvent* event);
	static bool OnLoadedGame(void* context, CFsmEvent* event);
	static bool OnPlayerNotice(void* context, CFsmEvent* event);

	void CheckHostSilence(double now);

	// A new object from the literal with the type and status properties.
	CScriptValRooted NewMessage(const char* literal);
	void PushStatus(const char* status);

	INetGame* m_Game;
	CStrW m_UserName;
	// Never logged.
	CStrW m_Password;
	CNetClientSession* m_Session;
	// Created at the start; owned by the client until it is handed to the
	// game, which then owns it and outlives the client.
	CNetClientTurnManager* m_ClientTurnManager;
	bool m_OwnsTurnManager;
	u32 m_HostID;
	CScriptValRooted m_GameAttributes;
	PlayerAssignmentMap m_PlayerAssignments;
	CStr m_GUID;
	std::deque<CScriptValRooted> m_GuiMessageQueue;
	std::string m_SetupFailure;
	// When the server's last message was handled, and when the GUI was last
	// told that the game waits for the host (0: it is not waiting).
	double m_LastServerMessage;
	double m_HostSilenceNotice;
};

// The client of the networked game in progress; null outside one.
extern CNetClient* g_NetClient;

#endif
