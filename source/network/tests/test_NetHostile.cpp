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
}

typedef NetGameTest NetHostileTest;

TEST_F(NetHostileTest, JunkFromPeersIsLoggedAndDroppedWhileTheGameGoesOn)
{
	NetTestPlayer a(L"a");
	NetTestPlayer b(L"b");
	Join(a);
	Join(b, { &a });

	// One peer sits at the handshake, the other at the login.
	RawNetPeer atHandshake, atLogin;
	ASSERT_TRUE(atHandshake.Connect(m_Server->GetPort()));
	ASSERT_TRUE(atLogin.Connect(m_Server->GetPort()));
	CCliHandshakeMessage handshake;
	handshake.m_ProtocolVersion = PS_PROTOCOL_VERSION;
	atLogin.Send(handshake);

	ScriptInterface& si = a.game.m_Sim->GetScriptInterface();
	HostileStream s1(si, 1), s2(si, 2);
	const int total = 3000;
	int sent = 0;
	auto spray = [&](int n) {
		for (int i = 0; i < n && sent < total; ++i, ++sent)
		{
			atHandshake.Send(s1.Next());
			atLogin.Send(s2.Next());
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
	// Random bytes do form a client handshake now and then; after the start
	// the server then refuses that peer, as it would any late joiner.
	for (const RawNetPeer* raw : { &atHandshake, &atLogin })
	{
		if (raw->m_Disconnected)
		{
			EXPECT_TRUE(raw->m_Reason == NDR_SERVER_ALREADY_IN_GAME || raw->m_Reason == NDR_INCORRECT_PROTOCOL_VERSION) << raw->m_Reason;
		}
	}

	const std::string log = Log();
	// Each peer's first few refusals are logged, the rest counted.
	EXPECT_EQ(2u, Count("packets that were refused; the next are counted, not logged")) << log;
	EXPECT_EQ(10u, Count("Corrupt packet") + Count("Unknown message type") + Count("Error running FSM update")) << log;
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
	const std::vector<std::vector<u8>> kinds = { { 0x01 }, { (u8)NMT_CHAT, 0, 99 }, { 0x0F, 0, 3 }, wrongState };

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

	// In the order they came, each naming the peer.
	const std::string lines[] = {
		"CNetMessage: Corrupt packet (smaller than header) from [unauthed host]",
		"CNetMessage: Corrupt packet (incorrect size) from [unauthed host]",
		"CNetMessageFactory::CreateMessage(): Unknown message type '15' received from [unauthed host]",
		"Net server: Error running FSM update (type=" + std::to_string((int)NMT_END_COMMAND_BATCH) + " state=1) from [unauthed host]",
		"CNetMessage: Corrupt packet (smaller than header) from [unauthed host]",
		"Net server: [unauthed host] has sent 5 packets that were refused; the next are counted, not logged",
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
	EXPECT_EQ(1u, Count("Net server: [unauthed host] sent " + std::to_string(total) + " packets that were refused in all")) << log;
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
