#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "lib/tests/support/TestDisplayHook.h"
#include "network/NetMessageSim.h"
#include "network/NetMessages.h"
#include "network/tests/support/NetGameFixture.h"
#include "network/tests/support/RecordingMessageBox.h"

TEST_F(NetGameTest, TwoClientsPlayInLockstep)
{
	NetTestPlayer host(L"alice");
	NetTestPlayer guest(L"alice");
	Join(host);
	Join(guest, { &host });
	ASSERT_TRUE(PumpUntil({ &host, &guest }, [&] { return host.client.GetPlayerAssignments().size() == 2; }));

	EXPECT_EQ(1u, host.client.GetHostID());
	EXPECT_EQ(2u, guest.client.GetHostID());
	EXPECT_NE(host.client.GetGUID(), guest.client.GetGUID());
	EXPECT_EQ(1, host.client.GetPlayerAssignments().at(host.client.GetGUID()).m_PlayerID);
	EXPECT_EQ(2, host.client.GetPlayerAssignments().at(guest.client.GetGUID()).m_PlayerID);
	// The same name twice is told apart.
	EXPECT_EQ(L"alice (2)", host.client.GetPlayerAssignments().at(guest.client.GetGUID()).m_Name);

	const std::vector<std::string> joined = { "netstatus:connected", "netstatus:authenticated", "gamesetup", "players" };
	EXPECT_EQ(joined, guest.TakeGui());
	std::vector<std::string> hostJoin = joined;
	hostJoin.push_back("players");
	EXPECT_EQ(hostJoin, host.TakeGui());

	// Chat carries the sender's own GUID, whatever it claimed.
	CChatMessage forged;
	forged.m_GUID = host.client.GetGUID();
	forged.m_Message = L"hello";
	ASSERT_TRUE(guest.client.SendMessage(&forged));
	ASSERT_TRUE(PumpUntil({ &host, &guest }, [&] { return !host.client.GetPlayerAssignments().empty() && host.TakeGui() == std::vector<std::string>{"chat"}; })) << Log();
	{
		ScriptInterface& si = host.game.m_Sim->GetScriptInterface();
		ScriptInterface::Request rq(si);
		std::string guid;
		std::wstring text;
		si.GetProperty(host.gui.back().get(), "guid", guid);
		si.GetProperty(host.gui.back().get(), "text", text);
		EXPECT_EQ(guest.client.GetGUID(), guid);
		EXPECT_EQ(L"hello", text);
	}
	guest.TakeGui();

	StartAndLoad({ &host, &guest });
	const std::vector<std::string> started = { "gamesetup", "players", "start", "netstatus:waiting_for_players", "netstatus:active" };
	EXPECT_EQ(started, host.TakeGui());
	EXPECT_EQ(started, guest.TakeGui());
	EXPECT_EQ(1, host.game.m_PlayerID);
	EXPECT_EQ(2, guest.game.m_PlayerID);

	// Each client posts at turns of its own; the guest also sends a command
	// outside the window and one in the host's name, which nobody may run.
	const std::set<u32> hostPosts = { 3, 10, 25 };
	const std::set<u32> guestPosts = { 3, 11, 30 };
	std::set<std::pair<NetTestPlayer*, u32>> posted;
	ASSERT_TRUE(RunUntilTurn({ &host, &guest }, 50, [&](NetTestPlayer& p) {
		const u32 turn = p.CurrentTurn();
		const std::set<u32>& posts = &p == &host ? hostPosts : guestPosts;
		if (!posts.count(turn) || !posted.insert({ &p, turn }).second)
			return;
		p.Post((int)turn * 10 + (&p == &host ? 1 : 2));
		if (&p == &guest && turn == 11)
		{
			ScriptInterface& si = guest.game.m_Sim->GetScriptInterface();
			ScriptInterface::Request rq(si);
			JS::RootedValue v(rq.cx);
			si.Eval("({ n: 999 })", &v);
			CSimulationMessage late(si, 2, 2, turn + 5, v);
			guest.client.SendMessage(&late);
			CSimulationMessage impostor(si, 1, 1, turn + 2, v);
			guest.client.SendMessage(&impostor);
		}
	})) << Log();

	// Same turns, same commands, same order (lower client id first).
	EXPECT_EQ(host.turnLogs, guest.turnLogs);
	EXPECT_EQ("1:31 2:32", host.turnLogs[5]);
	EXPECT_EQ("1:101", host.turnLogs[12]);
	EXPECT_EQ("2:112", host.turnLogs[13]);
	EXPECT_EQ("1:251", host.turnLogs[27]);
	EXPECT_EQ("2:302", host.turnLogs[32]);
	for (const std::pair<const u32, std::string>& t : host.turnLogs)
		EXPECT_EQ(std::string::npos, t.second.find("999")) << "turn " << t.first;
	EXPECT_NE(std::string::npos, Log().find("for turn 16 dropped (last announced turn")) << Log();
	EXPECT_NE(std::string::npos, Log().find("for client 1, player 1 dropped: not its own")) << Log();
	EXPECT_EQ(host.game.FullHash(), guest.game.FullHash());
	EXPECT_EQ(0u, Count("CSyncErrorMessage"));
	// The replay numbers turns from 0 and records one hash per turn.
	ASSERT_GE(host.game.m_Replay.m_Turns.size(), 50u);
	EXPECT_EQ(0u, host.game.m_Replay.m_Turns[0].n);
	EXPECT_EQ(500u, host.game.m_Replay.m_Turns[0].turnLength);
	EXPECT_EQ(host.game.m_Replay.m_Turns.size(), host.game.m_Replay.m_Hashes.size());

	// Turn numbers from the server are checked too: a command outside the
	// window and an announcement out of sequence are logged and dropped, with
	// no assertion report and no effect on the turns.
	test_ClearDisplayedErrors();
	{
		ScriptInterface& si = host.game.m_Sim->GetScriptInterface();
		ScriptInterface::Request rq(si);
		JS::RootedValue v(rq.cx);
		si.Eval("({ n: 5 })", &v);
		CSimulationMessage far(si, 2, 2, host.CurrentTurn() + 4, v);
		EXPECT_TRUE(host.client.HandleMessage(&far));
		CEndCommandBatchMessage skip;
		skip.m_Turn = 1000;
		skip.m_TurnLength = 1;
		EXPECT_TRUE(host.client.HandleMessage(&skip));
	}
	EXPECT_TRUE(test_DisplayedErrors().empty());
	EXPECT_NE(std::string::npos, Log().find("Net client: command for turn 54 dropped (current turn 50)")) << Log();
	EXPECT_NE(std::string::npos, Log().find("Net client: announcement of turn 1000 dropped")) << Log();

	// The guest leaves: the host is not held back.
	guest.client.~CNetClient();
	new (&guest.client) CNetClient(&guest.game);
	ASSERT_TRUE(RunUntilTurn({ &host }, 60)) << Log();

	// Shutting the server down with a client connected is quick, and the
	// client is told why.
	host.TakeGui();
	const auto before = std::chrono::steady_clock::now();
	m_Server.reset();
	const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
	EXPECT_LT(ms, 500.0);
	ASSERT_TRUE(PumpUntil({ &host }, [&] { return host.client.GetCurrState() == NCS_UNCONNECTED; }));
	EXPECT_EQ(std::vector<std::string>{"netstatus:disconnected"}, host.TakeGui());
	{
		ScriptInterface& si = host.game.m_Sim->GetScriptInterface();
		ScriptInterface::Request rq(si);
		int reason = 0;
		si.GetProperty(host.gui.back().get(), "reason", reason);
		EXPECT_EQ(1, reason);
	}
	// Nothing is polled without a session.
	host.client.Poll();
	EXPECT_TRUE(host.TakeGui().empty());
}

TEST_F(NetGameTest, ForcedDifferenceGivesOneSyncError)
{
	RecordingMessageBox box;
	NetTestPlayer host(L"host");
	NetTestPlayer guest(L"guest");
	Join(host);
	Join(guest, { &host });
	StartAndLoad({ &host, &guest });

	// Only turn 20 (a full hash) differs on the guest.
	const std::string code = "Engine.QueryInterface(" + std::to_string(guest.game.m_Entity) + ", IID_Counter).glitch";
	ASSERT_TRUE(RunUntilTurn({ &host, &guest }, 25, [&](NetTestPlayer& p) {
		if (&p != &guest)
			return;
		ScriptInterface& si = guest.game.m_Sim->GetScriptInterface();
		if (p.CurrentTurn() == 19)
			si.Eval((code + " = 1").c_str());
		else if (p.CurrentTurn() == 20)
			si.Eval(("delete " + code).c_str());
	})) << Log();

	// Two hashes tie: the host's (the lowest id's) is expected, and the guest
	// is named. Only the guest, whose own hash differs, dumps and is shown
	// the sync error; the host logs who differs, once.
	const std::string expected = Hexify(host.game.m_Replay.m_Hashes[19].hash);
	ASSERT_EQ(1u, box.m_Messages.size()) << Log();
	EXPECT_EQ(L"Sync error", box.m_Messages[0].title);
	EXPECT_EQ(0u, box.m_Messages[0].message.find(L"Out of sync on turn 20: expected hash " + wstring_from_utf8(expected))) << box.m_Messages[0].message;
	EXPECT_EQ(2u, Count("Net client: Received message CSyncErrorMessage")) << "one broadcast, one receipt per client";
	EXPECT_EQ(1u, Count("Net server: out of sync on turn 20: the state of [" + guest.client.GetGUID().substr(0, 8) + "...] (guest) differs from the others'")) << Log();
	EXPECT_EQ(1u, Count("Out of sync on turn 20: the state of guest differs from the others'; this machine's is the common one")) << Log();
	std::ifstream dump(m_Temp.Get() + "/oos_dump.txt");
	EXPECT_TRUE(dump.good());
	EXPECT_EQ(host.game.FullHash(), guest.game.FullHash());

	// Both players are told whose game differs.
	for (NetTestPlayer* p : { &host, &guest })
	{
		bool told = false;
		p->TakeGui();
		for (const CScriptValRooted& msg : p->gui)
		{
			std::string type, notice;
			std::wstring name;
			ScriptInterface& si = p->game.m_Sim->GetScriptInterface();
			si.GetProperty(msg.get(), "type", type);
			if (type != "playernotice")
				continue;
			si.GetProperty(msg.get(), "notice", notice);
			si.GetProperty(msg.get(), "name", name);
			told = told || (notice == "outofsync" && name == L"guest");
		}
		EXPECT_TRUE(told);
	}
}

// A third player whose game differs every turn from the others': the two
// that agree name it and write no dump; it alone dumps, once.
TEST_F(NetGameTest, TheOnePlayerOutOfSyncIsNamedAndAloneDumps)
{
	RecordingMessageBox box;
	NetTestPlayer a(L"alba");
	NetTestPlayer b(L"brin");
	NetTestPlayer c(L"cato");
	Join(a);
	Join(b, { &a });
	Join(c, { &a, &b });
	StartAndLoad({ &a, &b, &c });

	const std::string code = "Engine.QueryInterface(" + std::to_string(c.game.m_Entity) + ", IID_Counter).updates += 1";
	ASSERT_TRUE(RunUntilTurn({ &a, &b, &c }, 30, [&](NetTestPlayer& p) {
		if (&p == &c && p.CurrentTurn() >= 3)
			c.game.m_Sim->GetScriptInterface().Eval(code.c_str());
	})) << Log();

	ASSERT_EQ(1u, box.m_Messages.size()) << Log();
	EXPECT_EQ(3u, Count("Net client: Received message CSyncErrorMessage")) << "one sync error for the game, one receipt per client";
	EXPECT_EQ(1u, Count("Net server: out of sync on turn ")) << Log();
	EXPECT_EQ(1u, Count("(cato) differs from the others'")) << Log();
	EXPECT_EQ(2u, Count("the state of cato differs from the others'; this machine's is the common one")) << Log();
}
