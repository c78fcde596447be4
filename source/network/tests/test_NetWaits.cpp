// A game never waits for ever on one player: a player that stays connected
// but stops ending its turns or never loads, and a host that stops
// answering. The waiting players are told whom they wait for, and the game
// goes on without a player past the drop timeout, as when it leaves.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <enet/enet.h>

#include "network/NetHost.h"
#include "network/tests/support/NetGameFixture.h"

struct NetServerTestAccess
{
	static ENetHost* Host(CNetServer& server) { return server.GetWorker().m_Host; }
};

namespace
{
	// The notices of a kind that the player's GUI got, as "name seconds".
	std::vector<std::string> Notices(NetTestPlayer& p, const std::string& kind)
	{
		p.TakeGui();
		std::vector<std::string> out;
		ScriptInterface& si = p.game.m_Sim->GetScriptInterface();
		ScriptInterface::Request rq(si);
		for (const CScriptValRooted& msg : p.gui)
		{
			std::string type, notice;
			si.GetProperty(msg.get(), "type", type);
			if (type != "playernotice" || !si.GetProperty(msg.get(), "notice", notice) || notice != kind)
				continue;
			std::wstring name = L"the host";
			if (!si.HasProperty(msg.get(), "host"))
				si.GetProperty(msg.get(), "name", name);
			int seconds = 0;
			if (si.HasProperty(msg.get(), "seconds"))
				si.GetProperty(msg.get(), "seconds", seconds);
			out.push_back(CStrW(name).ToUTF8() + " " + std::to_string(seconds));
		}
		return out;
	}

	bool HasPlayersWithout(NetTestPlayer& p, const CStr& guid)
	{
		return p.client.GetPlayerAssignments().count(guid) == 0;
	}
}

class NetWaitsTest : public NetGameTest
{
protected:
	void SetUp() override
	{
		NetGameTest::SetUp();
		CNetServer* server = new CNetServer();
		CNetServer::STimeouts timeouts;
		timeouts.waitNotice = 0.5;
		timeouts.dropInGame = 6;
		timeouts.dropLoading = 4;
		server->SetTimeouts(timeouts);
		StartServer(server);
	}

	// Frames of the given players only, for the time.
	void PlayOn(const std::vector<NetTestPlayer*>& players, double seconds)
	{
		const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds((int)(seconds * 1000));
		while (std::chrono::steady_clock::now() < until)
		{
			for (NetTestPlayer* p : players)
				p->Frame();
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
	}
};

// A player whose process lives (its transport answers) but whose game ends
// no more turns: a minute of silence once held everybody at that turn.
TEST_F(NetWaitsTest, APlayerThatStopsEndingTurnsIsNamedThenGoneWithout)
{
	NetTestPlayer a(L"alba");
	NetTestPlayer b(L"brin");
	Join(a);
	Join(b, { &a });
	StartAndLoad({ &a, &b });
	ASSERT_TRUE(RunUntilTurn({ &a, &b }, 5)) << Log();

	// Brin's main thread is gone from here on; only its transport answers.
	const u32 stuckAt = a.CurrentTurn();
	PlayOn({ &a }, 3.2);
	EXPECT_LE(a.CurrentTurn(), stuckAt + 3);
	const std::vector<std::string> waiting = Notices(a, "waiting");
	ASSERT_FALSE(waiting.empty()) << Log();
	EXPECT_EQ(0u, waiting[0].find("brin ")) << waiting[0];
	EXPECT_GE(waiting.size(), 2u) << "told again every second";
	EXPECT_EQ(1u, Count("Net server: the game waits for [" + b.client.GetGUID().substr(0, 8) + "...] (brin): it has not ended turn")) << Log();

	// Past the drop timeout the game goes on without Brin.
	ASSERT_TRUE(PumpUntil({ &a }, [&] { a.Frame(); return HasPlayersWithout(a, b.client.GetGUID()) && a.CurrentTurn() > stuckAt + 5; }, 10)) << Log();
	EXPECT_EQ(1u, Count("Net server: the game goes on without [" + b.client.GetGUID().substr(0, 8) + "...] (brin)")) << Log();

	// Brin hears why when its game looks again.
	b.TakeGui();
	ASSERT_TRUE(PumpUntil({ &b }, [&] { return b.client.GetCurrState() == NCS_UNCONNECTED; })) << Log();
	int reason = -1;
	b.TakeGui();
	b.game.m_Sim->GetScriptInterface().GetProperty(b.gui.back().get(), "reason", reason);
	EXPECT_EQ((int)NDR_PLAYER_TIMED_OUT, reason);
}

// A player back before the drop timeout: the others hear that it is back,
// and it plays on.
TEST_F(NetWaitsTest, APlayerBackInTimeIsSaidToBeBack)
{
	NetTestPlayer a(L"alba");
	NetTestPlayer b(L"brin");
	Join(a);
	Join(b, { &a });
	StartAndLoad({ &a, &b });
	ASSERT_TRUE(RunUntilTurn({ &a, &b }, 5)) << Log();
	PlayOn({ &a }, 2.5);
	ASSERT_FALSE(Notices(a, "waiting").empty()) << Log();
	ASSERT_TRUE(RunUntilTurn({ &a, &b }, a.CurrentTurn() + 5)) << Log();
	ASSERT_TRUE(PumpUntil({ &a, &b }, [&] { return !Notices(a, "back").empty(); }, 3)) << Log();
	EXPECT_EQ(std::vector<std::string>{ "brin 0" }, Notices(a, "back"));
	EXPECT_FALSE(HasPlayersWithout(a, b.client.GetGUID()));
	EXPECT_EQ(a.game.FullHash(), b.game.FullHash());
}

// A player that never reports its map loaded once held everybody on the
// loading screen.
TEST_F(NetWaitsTest, APlayerThatNeverLoadsIsNamedThenGoneWithout)
{
	NetTestPlayer a(L"alba");
	NetTestPlayer b(L"brin");
	Join(a);
	Join(b, { &a });
	ASSERT_TRUE(m_Server->StartGame());
	ASSERT_TRUE(PumpUntil({ &a, &b }, [&] { return a.client.GetCurrState() == NCS_LOADING && b.client.GetCurrState() == NCS_LOADING; })) << Log();
	a.client.LoadFinished();

	ASSERT_TRUE(PumpUntil({ &a, &b }, [&] { return !Notices(a, "waiting").empty(); }, 3)) << Log();
	EXPECT_EQ(0u, Notices(a, "waiting")[0].find("brin ")) << Log();
	EXPECT_NE(std::string::npos, Log().find("(brin): it has not loaded the map for")) << Log();

	ASSERT_TRUE(PumpUntil({ &a, &b }, [&] { return a.client.GetCurrState() == NCS_INGAME; }, 10)) << Log();
	EXPECT_TRUE(HasPlayersWithout(a, b.client.GetGUID()));
	ASSERT_TRUE(RunUntilTurn({ &a }, 5)) << Log();
}

// The host's process stops answering (its socket gone, as when it dies): the
// player hears at once that the game waits for the host, well before the
// transport gives up on it.
TEST_F(NetWaitsTest, AHostThatStopsAnsweringIsWaitedForInWords)
{
	NetTestPlayer a(L"alba");
	Join(a);
	StartAndLoad({ &a });
	ASSERT_TRUE(RunUntilTurn({ &a }, 5)) << Log();
	Notices(a, "waiting");
	a.gui.clear();

	const int devnull = open("/dev/null", O_RDONLY);
	ASSERT_GE(devnull, 0);
	ASSERT_GE(dup2(devnull, NetServerTestAccess::Host(*m_Server)->socket), 0);
	close(devnull);

	const auto start = std::chrono::steady_clock::now();
	ASSERT_TRUE(PumpUntil({ &a }, [&] { a.Frame(); return !Notices(a, "waiting").empty(); }, 15)) << Log();
	const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	EXPECT_LT(after, CNetClient::HOST_SILENCE_SECONDS + 3);
	EXPECT_EQ(0u, Notices(a, "waiting")[0].find("the host ")) << Log();
	EXPECT_NE(std::string::npos, Log().find("Net client: no word from the host for")) << Log();
	EXPECT_EQ(NCS_INGAME, a.client.GetCurrState()) << "still connected";
}
