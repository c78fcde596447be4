#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "network/NetMessageSim.h"
#include "network/NetMessages.h"
#include "network/NetSession.h"
#include "network/tests/support/NetGameFixture.h"
#include "network/tests/support/RawNetPeer.h"

struct NetServerTestAccess
{
	static ENetHost* Host(CNetServer& server) { return server.GetWorker().m_Host; }
};

namespace
{
	CCliHandshakeMessage ClientHandshake(u32 version = PS_PROTOCOL_VERSION)
	{
		CCliHandshakeMessage m;
		m.m_MagicResponse = PS_PROTOCOL_MAGIC_RESPONSE;
		m.m_ProtocolVersion = version;
		m.m_SoftwareVersion = version;
		return m;
	}

	CAuthenticateMessage Authenticate(const CStr& guid, const CStrW& name)
	{
		CAuthenticateMessage m;
		m.m_GUID = guid;
		m.m_Name = name;
		return m;
	}

	// Connects and logs in as a plain peer.
	void LogIn(RawNetPeer& raw, u16 port, const CStr& guid)
	{
		ASSERT_TRUE(raw.Connect(port));
		raw.Send(ClientHandshake());
		raw.Send(Authenticate(guid, L"raw"));
		for (int i = 0; i < 500 && !raw.Received(NMT_AUTHENTICATE_RESULT); ++i)
			raw.Service(10);
		ASSERT_TRUE(raw.Received(NMT_AUTHENTICATE_RESULT));
	}
}

typedef NetGameTest NetServerTest;

TEST_F(NetServerTest, RefusedConnections)
{
	// Another protocol version: reason 2.
	{
		RawNetPeer raw;
		ASSERT_TRUE(raw.Connect(m_Server->GetPort()));
		raw.Send(ClientHandshake(0x01010003));
		EXPECT_EQ(NDR_INCORRECT_PROTOCOL_VERSION, raw.WaitForDisconnect());
	}

	// A GUID that a session already holds: refused, the holder keeps its slot.
	NetTestPlayer host(L"host");
	Join(host);
	{
		RawNetPeer raw;
		ASSERT_TRUE(raw.Connect(m_Server->GetPort()));
		raw.Send(ClientHandshake());
		raw.Send(Authenticate(host.client.GetGUID(), L"thief"));
		EXPECT_EQ(NDR_GUID_IN_USE, raw.WaitForDisconnect());
	}
	// A GUID unlike any a client makes: none at all, or one so long that
	// every player list holding it would be too large to send.
	for (const CStr& guid : { CStr(""), CStr(std::string(40000, 'A')), CStr("0123456789ABCDEF0"), CStr("AB\xFF") })
	{
		RawNetPeer raw;
		ASSERT_TRUE(raw.Connect(m_Server->GetPort()));
		raw.Send(ClientHandshake());
		raw.Send(Authenticate(guid, L"odd"));
		EXPECT_EQ(NDR_INVALID_GUID, raw.WaitForDisconnect()) << guid.size();
	}
	// Bytes that are no text are logged in hexadecimal, so the line survives.
	EXPECT_NE(std::string::npos, Log().find("CAuthenticateMessage { m_GUID: 0x4142ff, m_Name: odd")) << Log();
	PumpUntil({ &host }, [] { return false; }, 0.1);
	ASSERT_EQ(1u, host.client.GetPlayerAssignments().size());
	EXPECT_EQ(L"host", host.client.GetPlayerAssignments().begin()->second.m_Name);
	EXPECT_EQ(1, host.client.GetPlayerAssignments().begin()->second.m_PlayerID);

	// After the start: reason 3, with no session.
	StartAndLoad({ &host });
	{
		RawNetPeer raw;
		raw.Connect(m_Server->GetPort());
		EXPECT_EQ(NDR_SERVER_ALREADY_IN_GAME, raw.WaitForDisconnect());
	}
	EXPECT_TRUE(m_Server->IsRunning());
}

TEST_F(NetServerTest, LoadedNoticeBeforeTheStartIsDropped)
{
	NetTestPlayer host(L"host");
	Join(host);

	RawNetPeer raw;
	LogIn(raw, m_Server->GetPort(), "RAWPEER000000001");
	raw.Send(CLoadedGameMessage());
	CEndCommandBatchMessage batch;
	batch.m_Turn = 2;
	raw.Send(batch);
	CSyncCheckMessage sync;
	sync.m_Turn = 1;
	raw.Send(sync);
	raw.Service(200);
	EXPECT_NE(std::string::npos, Log().find("loaded-game notice from [RAWPEER0...] dropped: no game is loading")) << Log();
	EXPECT_NE(std::string::npos, Log().find("Net server: Error running FSM update (type=11 state=3)")) << Log();

	// Still in the setup phase: others may join, and the game starts normally.
	NetTestPlayer late(L"late");
	Join(late, { &host });
	raw.Send(CLoadedGameMessage());
	raw.Service(100);

	// The raw peer logged in, so it is a player: the others wait for it to
	// load, and no longer once it leaves.
	ASSERT_TRUE(m_Server->StartGame());
	ASSERT_TRUE(PumpUntil({ &host, &late }, [&] { return host.client.GetCurrState() == NCS_LOADING && late.client.GetCurrState() == NCS_LOADING; }));
	host.client.LoadFinished();
	late.client.LoadFinished();
	PumpUntil({ &host, &late }, [] { return false; }, 0.2);
	EXPECT_EQ(NCS_LOADING, host.client.GetCurrState());
	raw.~RawNetPeer();
	new (&raw) RawNetPeer();
	ASSERT_TRUE(PumpUntil({ &host, &late }, [&] { return host.client.GetCurrState() == NCS_INGAME && late.client.GetCurrState() == NCS_INGAME; }, 2)) << Log();
	ASSERT_TRUE(RunUntilTurn({ &host, &late }, 5)) << Log();
	EXPECT_EQ(host.game.FullHash(), late.game.FullHash());
}

TEST_F(NetServerTest, PasswordIsCheckedAndNeverLogged)
{
	StartServer(new CNetServer(-1, L"s3cret"));

	NetTestPlayer wrong(L"wrong");
	wrong.client.SetPassword(L"guess1");
	ASSERT_TRUE(wrong.client.SetupConnection("127.0.0.1", m_Server->GetPort()));
	ASSERT_TRUE(PumpUntil({ &wrong }, [&] {
		const std::vector<std::string> gui = wrong.TakeGui();
		return !gui.empty() && gui.back() == "netstatus:disconnected";
	})) << Log();
	EXPECT_EQ(NCS_UNCONNECTED, wrong.client.GetCurrState());
	{
		ScriptInterface& si = wrong.game.m_Sim->GetScriptInterface();
		ScriptInterface::Request rq(si);
		int reason = 0;
		si.GetProperty(wrong.gui.back().get(), "reason", reason);
		EXPECT_EQ(NDR_INCORRECT_PASSWORD, reason);
	}

	NetTestPlayer right(L"right");
	right.client.SetPassword(L"s3cret");
	Join(right);
	EXPECT_EQ(1u, right.client.GetPlayerAssignments().size());

	const std::string log = Log();
	EXPECT_NE(std::string::npos, log.find("m_Password: [hidden]")) << log;
	EXPECT_EQ(std::string::npos, log.find("s3cret"));
	EXPECT_EQ(std::string::npos, log.find("guess1"));
}

TEST_F(NetServerTest, NamesSlotsAndAssignments)
{
	NetTestPlayer a(L"[a]");
	NetTestPlayer b(L"   ");
	NetTestPlayer c(L"0123456789012345678901234567890123456789");
	Join(a);
	Join(b, { &a });
	Join(c, { &a, &b });
	ASSERT_TRUE(PumpUntil({ &a, &b, &c }, [&] { return a.client.GetPlayerAssignments().size() == 3; }));
	EXPECT_EQ(1u, a.client.GetHostID());
	EXPECT_EQ(2u, b.client.GetHostID());
	EXPECT_EQ(3u, c.client.GetHostID());

	const CNetClient::PlayerAssignmentMap& seen = a.client.GetPlayerAssignments();
	EXPECT_EQ(L"{a}", seen.at(a.client.GetGUID()).m_Name);
	EXPECT_EQ(L"Anonymous", seen.at(b.client.GetGUID()).m_Name);
	EXPECT_EQ(L"01234567890123456789012345678901", seen.at(c.client.GetGUID()).m_Name);
	EXPECT_EQ(1, seen.at(a.client.GetGUID()).m_PlayerID);
	EXPECT_EQ(2, seen.at(b.client.GetGUID()).m_PlayerID);
	EXPECT_EQ(3, seen.at(c.client.GetGUID()).m_PlayerID);

	// The slot of a leaver goes to the next newcomer.
	b.client.~CNetClient();
	new (&b.client) CNetClient(&b.game);
	ASSERT_TRUE(PumpUntil({ &a, &c }, [&] { return a.client.GetPlayerAssignments().size() == 2; }));
	NetTestPlayer d(L"d");
	Join(d, { &a, &c });
	ASSERT_TRUE(PumpUntil({ &a, &c, &d }, [&] { return a.client.GetPlayerAssignments().size() == 3; }));
	EXPECT_EQ(2, a.client.GetPlayerAssignments().at(d.client.GetGUID()).m_PlayerID);

	// Giving slot 1 to the slot-3 client leaves the former holder with none,
	// shown as -1, not 255.
	ASSERT_TRUE(m_Server->AssignPlayer(1, c.client.GetGUID()));
	ASSERT_TRUE(PumpUntil({ &a, &c, &d }, [&] { return a.client.GetPlayerAssignments().at(a.client.GetGUID()).m_PlayerID == -1; }));
	EXPECT_EQ(1, a.client.GetPlayerAssignments().at(c.client.GetGUID()).m_PlayerID);
	{
		ScriptInterface& si = a.game.m_Sim->GetScriptInterface();
		a.TakeGui();
		ScriptInterface::Request rq(si);
		JS::RootedValue hosts(rq.cx), entry(rq.cx);
		si.GetProperty(a.gui.back().get(), "hosts", &hosts);
		si.GetProperty(hosts, a.client.GetGUID().c_str(), &entry);
		int player = 0;
		si.GetProperty(entry, "player", player);
		EXPECT_EQ(-1, player);
	}

	// The slotless host's commands reach nobody.
	StartAndLoad({ &a, &c, &d });
	EXPECT_EQ(-1, a.game.m_PlayerID);
	bool posted = false;
	ASSERT_TRUE(RunUntilTurn({ &a, &c, &d }, 8, [&](NetTestPlayer& p) {
		if (&p == &a && p.CurrentTurn() == 2 && !posted)
		{
			posted = true;
			p.Post(7);
		}
	})) << Log();
	EXPECT_NE(std::string::npos, Log().find("for client 1, player -1 dropped: not its own")) << Log();
	for (const std::pair<const u32, std::string>& t : c.turnLogs)
		EXPECT_EQ("", t.second) << "turn " << t.first;
	EXPECT_EQ(a.turnLogs, d.turnLogs);
}

TEST_F(NetServerTest, AutostartAndQueuedRequests)
{
	StartServer(new CNetServer(2));
	NetTestPlayer a(L"a");
	NetTestPlayer b(L"b");
	Join(a);

	// Several attribute updates queued together: the last one is what the
	// clients end with.
	{
		ScriptInterface& si = a.game.m_Sim->GetScriptInterface();
		ScriptInterface::Request rq(si);
		JS::RootedValue v(rq.cx);
		si.Eval("({ map: 'first' })", &v);
		ASSERT_TRUE(m_Server->UpdateGameAttributes(v, si));
		si.Eval("({ map: 'second' })", &v);
		ASSERT_TRUE(m_Server->UpdateGameAttributes(v, si));
	}
	ASSERT_TRUE(PumpUntil({ &a }, [&] {
		a.TakeGui();
		if (a.gui.empty())
			return false;
		ScriptInterface& si = a.game.m_Sim->GetScriptInterface();
		ScriptInterface::Request rq(si);
		JS::RootedValue data(rq.cx);
		return si.GetProperty(a.gui.back().get(), "data", &data) && si.StringifyJSON(data) == "{\"map\":\"second\"}";
	}));

	// The second login starts the game by itself.
	ASSERT_TRUE(b.client.SetupConnection("127.0.0.1", m_Server->GetPort()));
	ASSERT_TRUE(PumpUntil({ &a, &b }, [&] { return a.client.GetCurrState() == NCS_LOADING && b.client.GetCurrState() == NCS_LOADING; })) << Log();
	a.client.LoadFinished();
	b.client.LoadFinished();
	ASSERT_TRUE(PumpUntil({ &a, &b }, [&] { return a.client.GetCurrState() == NCS_INGAME && b.client.GetCurrState() == NCS_INGAME; }));

	// Turn lengths queued in game: the last one governs the following turns.
	ASSERT_TRUE(m_Server->SetTurnLength(300));
	ASSERT_TRUE(m_Server->SetTurnLength(400));
	ASSERT_TRUE(m_Server->SetTurnLength(250));
	ASSERT_TRUE(RunUntilTurn({ &a, &b }, 20)) << Log();
	EXPECT_EQ(250u, a.game.m_Replay.m_Turns.back().turnLength);
	EXPECT_EQ(a.game.FullHash(), b.game.FullHash());
}

TEST_F(NetServerTest, TransportFailureStopsTheServerVisibly)
{
	NetTestPlayer a(L"a");
	Join(a);
	// Whatever the socket was, the next service fails on it.
	const int devnull = open("/dev/null", O_RDONLY);
	ASSERT_GE(devnull, 0);
	ASSERT_GE(dup2(devnull, NetServerTestAccess::Host(*m_Server)->socket), 0);
	close(devnull);

	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
	while (m_Server->IsRunning() && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	EXPECT_FALSE(m_Server->IsRunning());
	EXPECT_NE(std::string::npos, Log().find("CNetServerWorker: enet_host_service failed")) << Log();
	EXPECT_FALSE(m_Server->StartGame());
	EXPECT_FALSE(m_Server->AssignPlayer(1, a.client.GetGUID()));
	EXPECT_NE(std::string::npos, Log().find("the server has stopped after a network failure; request refused"));
}

TEST_F(NetServerTest, ClientWithoutServer)
{
	NetTestPlayer a(L"a");
	// A name that does not resolve is said as such, not as a host that did
	// not answer.
	EXPECT_FALSE(a.client.SetupConnection("no such host.invalid", 1));
	EXPECT_EQ("the host name 'no such host.invalid' does not resolve", a.client.GetSetupFailure());
	EXPECT_FALSE(a.client.SendMessage(nullptr));
	a.client.Poll();
	EXPECT_TRUE(a.TakeGui().empty());
	EXPECT_EQ(16u, a.client.GetGUID().size());
	EXPECT_EQ(std::string::npos, a.client.GetGUID().find_first_not_of("0123456789ABCDEF"));
}

TEST_F(NetServerTest, ChatInTheWrongStateIsRejected)
{
	// A client still authenticating receives a chat message: logged, not queued.
	NetTestPlayer a(L"a");
	a.client.SetupConnection("127.0.0.1", m_Server->GetPort());
	a.client.HandleConnect();
	CSrvHandshakeMessage handshake;
	a.client.HandleMessage(&handshake);
	CSrvHandshakeResponseMessage response;
	a.client.HandleMessage(&response);
	ASSERT_EQ(NCS_AUTHENTICATE, a.client.GetCurrState());
	a.TakeGui();
	CChatMessage chat;
	EXPECT_FALSE(a.client.HandleMessage(&chat));
	EXPECT_NE(std::string::npos, Log().find("Net client: Error running FSM update (type=6 state=3)"));
	EXPECT_TRUE(a.TakeGui().empty());
}

// A port that another program holds: the failure says which port and why, in
// words for a player, and nothing of the transport's own calls.
TEST_F(NetServerTest, HostingOnATakenPortSaysWhichPortIsInUse)
{
	CNetServer second;
	EXPECT_FALSE(second.SetupConnection(m_Server->GetPort(), "127.0.0.1"));
	EXPECT_EQ("port " + std::to_string(m_Server->GetPort()) + " is already in use by another program", second.GetSetupFailure());
	EXPECT_EQ("", m_Server->GetSetupFailure());
	EXPECT_EQ(std::string::npos, Log().find("enet_host_create")) << Log();
	EXPECT_EQ(std::string::npos, Log().find("ERROR")) << Log();
}

// A game that would start by itself for no players (or more than can come)
// once refused the host's own player as a late joiner: it is not hosted,
// and says why.
TEST_F(NetServerTest, AnAutostartCountNoGameCanReachIsRefused)
{
	for (const int count : { 0, -2, (int)CNetServerWorker::MAX_PLAYERS + 1 })
	{
		CNetServer server(count);
		EXPECT_FALSE(server.SetupConnection(0, "127.0.0.1")) << count;
		EXPECT_EQ("a game cannot start by itself for " + std::to_string(count) + " players (it takes 1 to 8)", server.GetSetupFailure());
	}
	EXPECT_EQ(std::string::npos, Log().find("ERROR")) << Log();
}

// A login beyond the map's player slots would play no side and see a black
// map: it is refused as a full game.
TEST_F(NetServerTest, ALoginBeyondTheMapsSlotsIsRefusedAsAFullGame)
{
	NetTestPlayer a(L"a");
	NetTestPlayer b(L"b");
	{
		ScriptInterface& si = a.game.m_Sim->GetScriptInterface();
		ScriptInterface::Request rq(si);
		JS::RootedValue v(rq.cx);
		si.Eval("({ map: 'twin_hills', settings: { PlayerData: [{ Name: 'a' }, { Name: 'b' }] } })", &v);
		ASSERT_TRUE(m_Server->UpdateGameAttributes(v, si));
	}
	Join(a);
	Join(b, { &a });
	RawNetPeer third;
	ASSERT_TRUE(third.Connect(m_Server->GetPort()));
	third.Send(ClientHandshake());
	third.Send(Authenticate("0123456789ABCDEF", L"third"));
	EXPECT_EQ(NDR_SERVER_FULL, third.WaitForDisconnect());
	PumpUntil({ &a, &b }, [] { return false; }, 0.2);
	EXPECT_EQ(2u, a.client.GetPlayerAssignments().size());
	EXPECT_EQ(std::string::npos, Log().find("Error running FSM update")) << "the refusal says why, once";
}
