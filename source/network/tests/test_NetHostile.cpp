#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>
#include <sstream>

#include <malloc.h>

#include "lib/byte_order.h"
#include "network/NetMessageSim.h"
#include "network/NetMessages.h"
#include "network/NetServerTurnManager.h"
#include "network/NetSession.h"
#include "network/tests/support/NetGameFixture.h"
#include "network/tests/support/RawNetPeer.h"

namespace
{
	// Every message type, well formed, except the two that log a peer in:
	// those would make the hostile peer a player rather than a nuisance.
	std::vector<std::vector<u8>> WellFormed(ScriptInterface& si)
	{
		std::vector<CNetMessage*> messages;
		CSrvHandshakeMessage* srv = new CSrvHandshakeMessage;
		srv->m_Magic = PS_PROTOCOL_MAGIC;
		messages.push_back(srv);
		CSrvHandshakeResponseMessage* response = new CSrvHandshakeResponseMessage;
		response->m_Message = L"Welcome";
		messages.push_back(response);
		CAuthenticateResultMessage* result = new CAuthenticateResultMessage;
		result->m_HostID = 1;
		messages.push_back(result);
		CChatMessage* chat = new CChatMessage;
		chat->m_GUID = "FORGED";
		chat->m_Message = L"hi";
		messages.push_back(chat);
		CPlayerAssignmentMessage* assignment = new CPlayerAssignmentMessage;
		assignment->m_Hosts.push_back(CPlayerAssignmentMessage::S_m_Hosts{ "FORGED", L"x", 1 });
		messages.push_back(assignment);
		messages.push_back(new CLoadedGameMessage);
		messages.push_back(new CGameStartMessage);
		CEndCommandBatchMessage* batch = new CEndCommandBatchMessage;
		batch->m_Turn = 2;
		messages.push_back(batch);
		CSyncCheckMessage* sync = new CSyncCheckMessage;
		sync->m_Turn = 1;
		sync->m_Hash = "x";
		messages.push_back(sync);
		CSyncErrorMessage* error = new CSyncErrorMessage;
		error->m_Turn = 1;
		messages.push_back(error);
		{
			ScriptInterface::Request rq(si);
			JS::RootedValue v(rq.cx);
			si.Eval("({ n: 1000, nested: [1, 'two', { three: 3 }] })", &v);
			messages.push_back(new CSimulationMessage(si, 1, 1, 3, v));
			messages.push_back(new CGameSetupMessage(si, v));
		}

		std::vector<std::vector<u8>> out;
		for (CNetMessage* m : messages)
		{
			std::vector<u8> bytes(m->GetSerializedLength());
			m->Serialize(bytes.data());
			out.push_back(bytes);
			delete m;
		}
		return out;
	}

	// Well-formed messages, then the same cut short (with a size field that
	// matches, so the cut lands inside a field), with a wrong size, oversized,
	// and random bytes, in random order.
	class HostileStream
	{
	public:
		HostileStream(ScriptInterface& si, u32 seed) : m_WellFormed(WellFormed(si)), m_Random(seed) {}

		std::vector<u8> Next()
		{
			const std::vector<u8>& base = m_WellFormed[m_Random() % m_WellFormed.size()];
			std::vector<u8> p;
			switch (m_Random() % 6)
			{
			case 0:
				return base;
			case 1:
				p.assign(base.begin(), base.begin() + m_Random() % base.size());
				if (p.size() >= 3)
					write_be16(&p[1], (u16)p.size());
				return p;
			case 2:
				p = base;
				p[1 + m_Random() % 2] ^= 1 + m_Random() % 255;
				return p;
			case 3:
				p.resize(70000);
				for (u8& b : p)
					b = (u8)m_Random();
				p[0] = base[0];
				write_be16(&p[1], 0xFFFF);
				return p;
			default:
				p.resize(m_Random() % 64);
				for (u8& b : p)
					b = (u8)m_Random();
				if (p.size() >= 3)
				{
					p[0] = (u8)(m_Random() % 20);
					if (m_Random() % 2)
						write_be16(&p[1], (u16)p.size());
				}
				return p;
			}
		}

	private:
		std::vector<std::vector<u8>> m_WellFormed;
		std::mt19937 m_Random;
	};

	const size_t MAX_LOGGED_REFUSALS = 5;

	// The peer's address and port as the server sees them.
	std::string PeerText(const RawNetPeer& peer)
	{
		ENetAddress address;
		enet_socket_get_address(peer.m_Host->socket, &address);
		if (address.host == ENET_HOST_ANY)
			enet_address_set_host(&address, "127.0.0.1");
		char host[64];
		enet_address_get_host_ip(&address, host, sizeof(host));
		return std::string(host) + ":" + std::to_string((unsigned)address.port);
	}

	// The refusals that the packets earn from a stranger's session in the
	// given state, up to max: what the factory says of a packet that does
	// not parse, and the state machine's refusal of a message that has no
	// transition there. A packet that would move the session on (a
	// handshake, a login) ends what can be known.
	std::vector<std::string> ExpectedRefusals(ScriptInterface& si, const std::vector<std::vector<u8>>& packets, u32 state, size_t max)
	{
		std::vector<std::string> out;
		const u32 accepted = state == NSS_HANDSHAKE ? (u32)NMT_CLIENT_HANDSHAKE : (u32)NMT_AUTHENTICATE;
		for (const std::vector<u8>& packet : packets)
		{
			if (out.size() == max)
				break;
			std::string problem;
			std::unique_ptr<CNetMessage> message(CNetMessageFactory::CreateMessage(packet.data(), packet.size(), si, problem));
			if (!message)
				out.push_back(problem);
			else if ((u32)message->GetType() == accepted)
				break;
			else
				out.push_back("Net server: Error running FSM update (type=" + std::to_string((int)message->GetType()) + " state=" + std::to_string(state) + ")");
		}
		return out;
	}
}

typedef NetGameTest NetHostileTest;

TEST_F(NetHostileTest, JunkFromPeersIsLoggedAndDroppedWhileTheGameGoesOn)
{
	NetTestPlayer a(L"a");
	NetTestPlayer b(L"b");
	Join(a);
	Join(b, { &a });

	// One peer sits at the handshake, the other at the login, each from an
	// address of its own.
	RawNetPeer atHandshake("127.0.0.2"), atLogin("127.0.0.3");
	ASSERT_TRUE(atHandshake.Connect(m_Server->GetPort()));
	ASSERT_TRUE(atLogin.Connect(m_Server->GetPort()));
	CCliHandshakeMessage handshake;
	handshake.m_ProtocolVersion = PS_PROTOCOL_VERSION;
	atLogin.Send(handshake);

	ScriptInterface& si = a.game.m_Sim->GetScriptInterface();
	HostileStream s1(si, 1), s2(si, 2);
	const int total = 3000;
	int sent = 0;
	// What each peer sent, in order, for the refusals it must have earned.
	std::vector<std::vector<u8>> sent1, sent2;
	auto spray = [&](int n) {
		for (int i = 0; i < n && sent < total; ++i, ++sent)
		{
			sent1.push_back(s1.Next());
			sent2.push_back(s2.Next());
			atHandshake.Send(sent1.back());
			atLogin.Send(sent2.back());
		}
		atHandshake.Service(0);
		atLogin.Service(0);
	};

	// Before the start, during loading and in game.
	spray(300);
	PumpUntil({ &a, &b }, [] { return false; }, 0.2);
	StartAndLoad({ &a, &b });
	ASSERT_TRUE(RunUntilTurn({ &a, &b }, 40, [&](NetTestPlayer&) { spray(20); })) << "stuck at turns " << a.CurrentTurn() << "/" << b.CurrentTurn();
	while (sent < total)
		spray(100);
	ASSERT_TRUE(RunUntilTurn({ &a, &b }, 60, [&](NetTestPlayer&) { spray(20); }));

	EXPECT_EQ(total, sent);
	EXPECT_TRUE(m_Server->IsRunning());
	EXPECT_EQ(a.turnLogs, b.turnLogs);
	EXPECT_EQ(a.game.FullHash(), b.game.FullHash());
	for (const std::pair<const u32, std::string>& t : a.turnLogs)
		EXPECT_EQ("", t.second) << "turn " << t.first;
	// Neither logs in, so both are gone within the login timeout (or, when
	// random bytes formed a client handshake, refused as a late joiner).
	PumpUntil({ &a, &b }, [&] {
		atHandshake.Service(0);
		atLogin.Service(0);
		return atHandshake.m_Disconnected && atLogin.m_Disconnected;
	}, 10);
	for (const RawNetPeer* raw : { &atHandshake, &atLogin })
	{
		EXPECT_TRUE(raw->m_Disconnected);
		EXPECT_TRUE(raw->m_Reason == NDR_LOGIN_TIMED_OUT || raw->m_Reason == NDR_SERVER_ALREADY_IN_GAME ||
			raw->m_Reason == NDR_INCORRECT_PROTOCOL_VERSION) << raw->m_Reason;
	}

	const std::string log = Log();
	// Each peer's first few refusals are logged, the rest counted; and they
	// are the ones its packets earned, in order.
	EXPECT_EQ(2u, Count("packets that were refused; the next are counted, not logged")) << log;
	EXPECT_EQ(10u, Count("Corrupt packet") + Count("Unknown message type") + Count("does not read") + Count("Error running FSM update")) << log;
	const struct
	{
		const std::vector<std::vector<u8>>& packets;
		const RawNetPeer& peer;
		u32 state;
	} peers[] = { { sent1, atHandshake, NSS_HANDSHAKE }, { sent2, atLogin, NSS_AUTHENTICATE } };
	for (const auto& p : peers)
	{
		const std::vector<std::string> expected = ExpectedRefusals(si, p.packets, p.state, MAX_LOGGED_REFUSALS);
		const std::string from = " from [unauthed host] (" + PeerText(p.peer) + ")";
		size_t at = 0;
		for (const std::string& problem : expected)
		{
			at = log.find(problem + from, at);
			ASSERT_NE(std::string::npos, at) << problem + from << "\n" << log;
			++at;
		}
		// No other refusal from that peer was logged.
		EXPECT_EQ(expected.size(), Count(from)) << log;
	}
	// Nothing reached the players.
	EXPECT_EQ(std::string::npos, log.find("Net client: Error running FSM update"));
	EXPECT_EQ(std::string::npos, log.find("Net client: Received message CChatMessage"));
}

// Ten thousand bad packets from a peer that never logged in once wrote ten
// thousand error lines to both logs.
TEST_F(NetHostileTest, APeersRefusedPacketsAreLoggedAFewTimesThenCounted)
{
	CEndCommandBatchMessage batch;
	std::vector<u8> wrongState(batch.GetSerializedLength());
	batch.Serialize(wrongState.data());
	// A good header over a body that does not read is refused too.
	const std::vector<std::vector<u8>> kinds = { { 0x01 }, { (u8)NMT_CHAT, 0, 99 }, { 0x1F, 0, 3 }, wrongState, { (u8)NMT_CHAT, 0, 5, 0, 0 } };

	RawNetPeer raw;
	ASSERT_TRUE(raw.Connect(m_Server->GetPort()));
	const size_t total = 2000;
	for (size_t i = 0; i < total; ++i)
	{
		raw.Send(kinds[i % kinds.size()]);
		if (i % 100 == 0)
			raw.Service(1);
	}
	ASSERT_TRUE(PumpUntil({}, [&] { raw.Service(1); return Count("the next are counted") > 0; })) << Log();
	raw.Service(300);
	enet_peer_disconnect(raw.m_Peer, 0);
	ASSERT_TRUE(PumpUntil({}, [&] { raw.Service(1); return Count("refused in all") > 0; })) << Log();

	// In the order they came, each naming the peer by its address.
	const std::string from = "[unauthed host] (" + PeerText(raw) + ")";
	const std::string lines[] = {
		"CNetMessage: Corrupt packet (smaller than header) from " + from,
		"CNetMessage: Corrupt packet (incorrect size) from " + from,
		"CNetMessageFactory::CreateMessage(): Unknown message type '31' received from " + from,
		"Net server: Error running FSM update (type=" + std::to_string((int)NMT_END_COMMAND_BATCH) + " state=1) from " + from,
		"CNetMessageFactory::CreateMessage(): the body of a message of type 6 and size 5 does not read from " + from,
		"Net server: " + from + " has sent 5 packets that were refused; the next are counted, not logged",
	};
	const std::string log = Log();
	size_t at = 0;
	for (const std::string& line : lines)
	{
		at = log.find(line, at);
		ASSERT_NE(std::string::npos, at) << line << "\n" << log;
		++at;
	}
	EXPECT_EQ(1u, Count("Error running FSM update")) << log;
	EXPECT_EQ(1u, Count("Unknown message type")) << log;
	EXPECT_EQ(1u, Count("Net server: " + from + " sent " + std::to_string(total) + " packets that were refused in all")) << log;
	EXPECT_LT(log.size(), 4000u) << log;
}

TEST_F(NetHostileTest, BackReferenceChainCostsItsSizeNotItsText)
{
	NetTestPlayer a(L"a");
	Join(a);

	// Each level is {a: child, b: the same child}: a few bytes more on the
	// wire and twice the text. Forty levels would be a terabyte of text.
	ScriptInterface& si = a.game.m_Sim->GetScriptInterface();
	std::vector<u8> setup, command;
	{
		ScriptInterface::Request rq(si);
		JS::RootedValue v(rq.cx);
		ASSERT_TRUE(si.Eval("var x = {}; for (var i = 0; i < 40; ++i) x = {a: x, b: x}; x", &v));
		CGameSetupMessage setupMessage(si, v);
		setup.resize(setupMessage.GetSerializedLength());
		setupMessage.Serialize(setup.data());
		CSimulationMessage commandMessage(si, 1, 1, 3, v);
		command.resize(commandMessage.GetSerializedLength());
		commandMessage.Serialize(command.data());
		ASSERT_LT(command.size(), 1000u);

		const std::string text = commandMessage.ToString();
		EXPECT_EQ(0u, text.find("CSimulationMessage { m_Client: 1, m_Player: 1, m_Turn: 3, m_Data: ({a:#1={a:#2=")) << text;
		EXPECT_LT(text.size(), 1100u);
	}

	// From a peer that has not logged in; the server logs what it received
	// and still serves the player.
	RawNetPeer raw;
	ASSERT_TRUE(raw.Connect(m_Server->GetPort()));
	raw.Send(setup);
	raw.Send(command);
	raw.Service(0);
	ASSERT_TRUE(PumpUntil({ &a }, [&] { raw.Service(0); return Log().find("Received message CSimulationMessage") != std::string::npos; })) << Log();
	EXPECT_NE(std::string::npos, Log().find("Net server: Received message CGameSetupMessage { m_Data: ({a:#1={a:#2={a:#3="));
	EXPECT_TRUE(m_Server->IsRunning());
}

// Both ends log every message they receive, cut at a thousand characters: a
// long string in a packet (a command from a peer that never logged in, a map
// name in the host's game setup) is cut before it is copied into the line.
TEST_F(NetHostileTest, LongStringsInMessagesAreCutInTheLogLines)
{
	NetTestPlayer a(L"a");
	ScriptInterface& si = a.game.m_Sim->GetScriptInterface();
	std::vector<u8> command;
	{
		ScriptInterface::Request rq(si);
		JS::RootedValue v(rq.cx);
		ASSERT_TRUE(si.Eval("({ type: 'walk', note: '\\u0001'.repeat(2000) })", &v));
		CSimulationMessage message(si, 1, 1, 3, v);
		command.resize(message.GetSerializedLength());
		message.Serialize(command.data());
		ASSERT_TRUE(si.Eval("({ mapType: 'scenario', map: '\\u0002'.repeat(1100) })", &v));
		ASSERT_TRUE(m_Server->UpdateGameAttributes(v, si));
	}

	RawNetPeer raw;
	ASSERT_TRUE(raw.Connect(m_Server->GetPort()));
	raw.Send(command);
	raw.Service(0);
	ASSERT_TRUE(PumpUntil({}, [&] { raw.Service(0); return Count("Received message CSimulationMessage") > 0; })) << Log();
	Join(a);
	ASSERT_TRUE(PumpUntil({ &a }, [&] { return Count("Net client: Received message CGameSetupMessage { m_Data: ({mapType:\"scenario\", map:\"\\x02") > 0; })) << Log();

	EXPECT_TRUE(m_Server->IsRunning());
	EXPECT_EQ(1u, Count("m_Data: ({type:\"walk\", note:\"\\x01\\x01"));
	std::istringstream lines(Log());
	for (std::string line; std::getline(lines, line);)
		EXPECT_LT(line.size(), 1300u) << line.substr(0, 200);
}

TEST_F(NetHostileTest, CommandsOfOnePlayerInOneTurnAreBounded)
{
	NetTestPlayer a(L"a");
	NetTestPlayer b(L"b");
	Join(a);
	Join(b, { &a });
	StartAndLoad({ &a, &b });

	// Far more than any honest player sends in one turn; the others go on.
	const u32 flood = CNetServerTurnManager::MAX_TURN_COMMANDS + 50;
	bool posted = false;
	u32 floodTurn = 0;
	ASSERT_TRUE(RunUntilTurn({ &a, &b }, 10, [&](NetTestPlayer& p) {
		if (&p != &b || posted || p.CurrentTurn() < 3)
			return;
		posted = true;
		floodTurn = p.CurrentTurn() + 2;
		for (u32 i = 0; i < flood; ++i)
			p.Post(1);
	})) << Log();

	for (NetTestPlayer* p : { &a, &b })
	{
		const std::string& run = p->turnLogs[floodTurn];
		size_t fromB = 0;
		for (size_t pos = run.find("2:1"); pos != std::string::npos; pos = run.find("2:1", pos + 1))
			++fromB;
		EXPECT_EQ(CNetServerTurnManager::MAX_TURN_COMMANDS, fromB);
	}
	EXPECT_EQ(a.game.FullHash(), b.game.FullHash());
	EXPECT_EQ(1u, Count("for turn " + std::to_string(floodTurn) + " dropped: more than")) << Log();

	// The server logs the first few of them and counts the rest.
	const std::string fromB = "from [" + b.client.GetGUID().substr(0, 8) + "...]";
	size_t logged = 0;
	std::istringstream lines(Log());
	for (std::string line; std::getline(lines, line);)
		logged += line.find("Net server: Received message CSimulationMessage") != std::string::npos && line.find(fromB) != std::string::npos;
	EXPECT_EQ(CNetServerWorker::MAX_LOGGED_COMMANDS_PER_TURN, logged);
	EXPECT_EQ(1u, Count("Net server: " + std::to_string(flood - CNetServerWorker::MAX_LOGGED_COMMANDS_PER_TURN) + " more commands " + fromB +
		" for turns up to " + std::to_string(floodTurn) + " were received and not logged")) << Log();

	// And each client the first few of the turn's, with a count of the rest.
	EXPECT_EQ(2u, Count("Net client: " +
		std::to_string(CNetServerTurnManager::MAX_TURN_COMMANDS - CNetClientSession::MAX_LOGGED_COMMANDS_PER_TURN) +
		" more commands for turn " + std::to_string(floodTurn) + " were received and not logged")) << Log();
}

// A name with control characters: every log line shows them as escapes.
TEST_F(NetHostileTest, ControlCharactersInNamesNeverReachALogLineRaw)
{
	NetTestPlayer a(L"evil\x01\x1b[2Jname");
	Join(a);
	const std::string log = Log();
	EXPECT_NE(std::string::npos, log.find("m_Name: evil\\x01\\x1B[2Jname")) << log;
	EXPECT_EQ(std::string::npos, log.find('\x01'));
	EXPECT_EQ(std::string::npos, log.find('\x1b'));
}

// Seven peers that connected and sent nothing once took every slot, and a
// player could not join. Strangers hold slots of their own (and few of them
// from one address), every player slot stays free for players, and a
// stranger is dropped after the login timeout.
TEST_F(NetHostileTest, StrangersNeverHoldThePlayersSlots)
{
	CNetServer* server = new CNetServer();
	CNetServer::STimeouts timeouts;
	timeouts.login = 2;
	server->SetTimeouts(timeouts);
	StartServer(server);

	// More strangers than they have slots, from many addresses, and more
	// than one address may have from one.
	std::vector<std::unique_ptr<RawNetPeer>> strangers;
	for (int i = 0; i < (int)CNetServerWorker::MAX_STRANGERS + 4; ++i)
		strangers.emplace_back(new RawNetPeer(("127.0.0." + std::to_string(10 + i)).c_str()));
	for (int i = 0; i < (int)CNetServerWorker::MAX_STRANGERS_PER_ADDRESS + 2; ++i)
		strangers.emplace_back(new RawNetPeer("127.0.0.99"));
	for (std::unique_ptr<RawNetPeer>& raw : strangers)
		raw->Connect(m_Server->GetPort());
	auto serviceStrangers = [&] {
		for (std::unique_ptr<RawNetPeer>& raw : strangers)
			raw->Service(0);
	};
	PumpUntil({}, [&] { serviceStrangers(); return false; }, 0.3);
	size_t fromOneAddress = 0;
	for (size_t i = CNetServerWorker::MAX_STRANGERS + 4; i < strangers.size(); ++i)
		fromOneAddress += strangers[i]->m_Connected;
	EXPECT_LE(fromOneAddress, CNetServerWorker::MAX_STRANGERS_PER_ADDRESS);

	// Every player slot is there for players, at once.
	std::vector<std::unique_ptr<RawNetPeer>> players;
	for (int i = 0; i < (int)CNetServerWorker::MAX_PLAYERS; ++i)
	{
		players.emplace_back(new RawNetPeer());
		char guid[17];
		snprintf(guid, sizeof(guid), "%016X", 0xA0 + i);
		ASSERT_TRUE(players.back()->Connect(m_Server->GetPort())) << i << "\n" << Log();
		players.back()->Send(CCliHandshakeMessage([] { CCliHandshakeMessage m; m.m_ProtocolVersion = PS_PROTOCOL_VERSION; return m; }()));
		CAuthenticateMessage login;
		login.m_GUID = guid;
		login.m_Name = L"player";
		players.back()->Send(login);
		for (int tries = 0; tries < 300 && !players.back()->Received(NMT_AUTHENTICATE_RESULT); ++tries)
		{
			players.back()->Service(5);
			serviceStrangers();
		}
		ASSERT_TRUE(players.back()->Received(NMT_AUTHENTICATE_RESULT)) << i << "\n" << Log();
	}

	// The strangers are gone after the login timeout; the players stay.
	const auto start = std::chrono::steady_clock::now();
	ASSERT_TRUE(PumpUntil({}, [&] {
		serviceStrangers();
		for (std::unique_ptr<RawNetPeer>& p : players)
			p->Service(0);
		for (std::unique_ptr<RawNetPeer>& raw : strangers)
			if (raw->m_Connected)
				return false;
		return true;
	}, 10)) << Log();
	EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), timeouts.login + 2);
	for (std::unique_ptr<RawNetPeer>& p : players)
		EXPECT_FALSE(p->m_Disconnected);
	EXPECT_NE(std::string::npos, Log().find("(reason 9: the peer did not log in in time)")) << Log();
}

// Reconnecting strangers: each connection's lines once went to the log, and
// thousands of them wrote megabytes. A few lines per address and in all each
// minute, then counts, then one summary line.
TEST_F(NetHostileTest, WhatStrangersMakeTheHostWriteIsBounded)
{
	const std::vector<u8> garbage = { 0x01, 0x02 };
	for (int round = 0; round < 150; ++round)
	{
		RawNetPeer raw(round % 3 ? "127.0.0.1" : ("127.0.1." + std::to_string(round % 40)).c_str());
		if (!raw.Connect(m_Server->GetPort()))
			continue;
		for (int i = 0; i < 6; ++i)
			raw.Send(garbage);
		raw.Service(2);
		enet_peer_disconnect_now(raw.m_Peer, 0);
		raw.m_Connected = false;
	}
	// A player is logged in full meanwhile.
	NetTestPlayer a(L"a");
	Join(a);

	const std::string log = Log();
	EXPECT_LE(Count("Net server: Received connection from 127.0.0.1:"), CNetServerWorker::MAX_STRANGER_LINES_PER_ADDRESS) << log;
	EXPECT_EQ(1u, Count("further lines about peers that have not logged in are counted this minute, not written")) << log;
	EXPECT_NE(std::string::npos, log.find("Net: Sending message CAuthenticateResultMessage")) << "a player's lines are all written";
	EXPECT_LT(log.size(), (CNetServerWorker::MAX_STRANGER_LINES + 60) * 200) << log;

	// The summary of what was counted, once the minute (here: the server) ends.
	m_Server.reset();
	EXPECT_EQ(1u, Count(" lines about peers that had not logged in (from ")) << Log();
}


// A logged-in player's command that shares objects: forty levels of
// {a: child, b: the same child} are under a kilobyte on the wire and 2^40
// paths for every walk (the replay's JSON, the clone, the script); one that
// contains itself has no JSON at all. An array of a million holes holding
// one element is a few bytes on the wire and megabytes of "null," in every
// replay; a NaN is recorded as null and replays otherwise. The server
// refuses them all and names the sender; a host that relays one anyway is
// refused by each client. An array of numbers named twice costs its length
// twice at most, and runs.
TEST_F(NetHostileTest, CommandsThatShareObjectsHoldHolesOrNumbersThatAreNotFiniteAreRefused)
{
	NetTestPlayer a(L"a");
	NetTestPlayer b(L"mallory");
	Join(a);
	Join(b, { &a });
	StartAndLoad({ &a, &b });

	const char* hostile[] = {
		"var x = { n: 1 }; for (var i = 0; i < 40; ++i) x = { n: 1, a: x, b: x }; x",
		"var c = { n: 1 }; c.self = c; c",
		"var x = { n: 1 }; for (var i = 0; i < 100; ++i) x = { n: 1, a: x }; x",
		"var x = []; x[1048572] = 1; ({ n: 1, x: x })",
		"({ n: NaN })",
	};
	bool posted = false;
	u32 postTurn = 0;
	ASSERT_TRUE(RunUntilTurn({ &a, &b }, 12, [&](NetTestPlayer& p) {
		if (&p != &b || posted || p.CurrentTurn() < 3)
			return;
		posted = true;
		postTurn = p.CurrentTurn() + 2;
		ScriptInterface& si = p.game.m_Sim->GetScriptInterface();
		ScriptInterface::Request rq(si);
		for (const char* code : hostile)
		{
			JS::RootedValue v(rq.cx);
			ASSERT_TRUE(si.Eval(code, &v));
			p.game.m_TurnManager->PostCommand(CScriptValRooted(rq.cx, v));
		}
		p.Post(7);
		JS::RootedValue shared(rq.cx);
		ASSERT_TRUE(si.Eval("var e = [1, 2, 3]; ({ n: 8, entities: e, again: e })", &shared));
		p.game.m_TurnManager->PostCommand(CScriptValRooted(rq.cx, shared));
	})) << Log();

	for (NetTestPlayer* p : { &a, &b })
	{
		EXPECT_EQ("2:7 2:8", p->turnLogs[postTurn]) << "only the honest commands ran";
		for (const RecordingReplayLogger::STurn& turn : p->game.m_Replay.m_Turns)
			for (const SimulationCommand& command : turn.commands)
				EXPECT_TRUE(p->game.m_Sim->GetScriptInterface().IsTree(command.data.get(), 8, 100)) << "turn " << turn.n;
	}
	EXPECT_EQ(a.game.FullHash(), b.game.FullHash());
	EXPECT_EQ(5u, Count("Net server: command from [" + b.client.GetGUID().substr(0, 8) + "...] (mallory) for turn " + std::to_string(postTurn) +
		" dropped: its value shares objects")) << Log();

	// From a host that relays it anyway.
	{
		ScriptInterface& si = a.game.m_Sim->GetScriptInterface();
		ScriptInterface::Request rq(si);
		JS::RootedValue v(rq.cx);
		ASSERT_TRUE(si.Eval(hostile[1], &v));
		CSimulationMessage relayed(si, 2, 2, a.CurrentTurn() + 1, v);
		a.Turns()->OnSimulationMessage(&relayed);
	}
	const u32 relayTurn = a.CurrentTurn() + 1;
	ASSERT_TRUE(RunUntilTurn({ &a, &b }, relayTurn + 1)) << Log();
	EXPECT_EQ("", a.turnLogs[relayTurn]);
	EXPECT_EQ(1u, Count("Command from client 2, player 2 for turn " + std::to_string(relayTurn) + " dropped: its value shares objects")) << Log();
}

// A logged-in peer's chat flood: every chat is relayed to every client (and
// was logged by each), so twenty thousand of them grew the host by a hundred
// megabytes.
TEST_F(NetHostileTest, ChatIsBoundedPerClientAndTime)
{
	NetTestPlayer a(L"a");
	NetTestPlayer b(L"mallory");
	Join(a);
	Join(b, { &a });
	a.TakeGui();

	const auto start = std::chrono::steady_clock::now();
	for (int i = 0; i < 500; ++i)
		b.client.SendChatMessage(L"spam " + std::to_wstring(i));
	b.client.SendChatMessage(L"last");
	const auto chats = [&] {
		size_t n = 0;
		for (const std::string& type : a.TakeGui())
			n += type == "chat";
		return n;
	};
	size_t received = 0;
	ASSERT_TRUE(PumpUntil({ &a, &b }, [&] { received += chats(); return received >= 10; })) << Log();
	PumpUntil({ &a, &b }, [&] { received += chats(); return false; }, 1.0);
	// A burst of ten, then one a second at the most.
	const size_t allowed = 10 + 1 + (size_t)std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	EXPECT_LE(received, allowed);
	EXPECT_EQ(1u, Count("Net server: chat from [" + b.client.GetGUID().substr(0, 8) + "...] (mallory) dropped")) << Log();
	EXPECT_LE(Count("Net server: Received message CChatMessage"), allowed) << "a dropped chat is not logged";

	// The allowance comes back with time.
	std::this_thread::sleep_for(std::chrono::milliseconds(2100));
	b.client.SendChatMessage(L"later");
	received = 0;
	ASSERT_TRUE(PumpUntil({ &a, &b }, [&] { received += chats(); return received > 0; }));
	EXPECT_EQ(L"later", [&] {
		std::wstring text;
		a.game.m_Sim->GetScriptInterface().GetProperty(a.gui.back().get(), "text", text);
		return text;
	}());
}

TEST_F(NetHostileTest, RawPeerFreesThePacketsItCannotSend)
{
	RawNetPeer raw;
	ASSERT_TRUE(raw.Connect(m_Server->GetPort()));
	enet_peer_disconnect_now(raw.m_Peer, 0);
	raw.m_Connected = false;

	// Each refused packet would be 100 kB lost.
	const std::vector<u8> bytes(100 * 1024, 0x55);
	const size_t before = mallinfo2().uordblks;
	for (int i = 0; i < 200; ++i)
		raw.Send(bytes);
	EXPECT_LT(mallinfo2().uordblks, before + 4 * 1024 * 1024);
}
