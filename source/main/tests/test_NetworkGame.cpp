#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "kt/Game.h"
#include "kt/Hexify.h"
#include "kt/Velmora.h"
#include "main/tests/support/MapTestSetup.h"
#include "network/NetClient.h"
#include "network/NetClientTurnManager.h"
#include "network/NetServer.h"
#include "network/tests/support/GuestProcess.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/Simulation2.h"

// The host (server and its own client) in this process, the guest in a second
// run of this test program, each with its CGame on the sample scenario.
namespace
{
const char* const PORT_VARIABLE = "VELMORA_GAME_TEST_PORT";
const char* const OUT_VARIABLE = "VELMORA_GAME_TEST_OUT";
const char* const TURNS_VARIABLE = "VELMORA_GAME_TEST_TURNS";

// A networked player: its game and its client, which is the process's.
struct GamePlayer
{
	explicit GamePlayer(const wchar_t* name) : game(new CGame(true)), client(game.get())
	{
		client.SetUserName(name);
		g_NetClient = &client;
	}
	~GamePlayer()
	{
		g_NetClient = nullptr;
	}

	void Pump()
	{
		client.Poll();
		client.Flush();
	}

	u32 CurrentTurn() { return client.GetClientTurnManager() ? client.GetClientTurnManager()->GetCurrentTurn() : 0; }

	// The shell's frame: poll, update the game, send.
	void Frame()
	{
		client.Poll();
		if (game->IsGameStarted())
			game->Update(0.1);
		client.Flush();
	}

	// When the server has started the game: loads it at once, as the
	// autostart does, and reports the load (ReallyStartGame).
	bool LoadWhenStarted()
	{
		if (client.GetCurrState() != NCS_LOADING || game->IsGameStarted())
			return false;
		EXPECT_EQ(0, LDR_NonprogressiveLoad());
		EXPECT_EQ(0, game->ReallyStartGame());
		return true;
	}

	std::string Hash()
	{
		std::string hash;
		EXPECT_TRUE(game->GetSimulation2()->ComputeStateHash(hash, false));
		return Hexify(hash);
	}

	std::unique_ptr<CGame> game;
	CNetClient client;
};

bool PumpUntil(GamePlayer& p, const std::function<bool()>& done, int seconds = 60)
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
	while (!done())
	{
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		p.LoadWhenStarted();
		p.Frame();
		std::this_thread::sleep_for(std::chrono::microseconds(200));
	}
	return true;
}

class NetworkGameTest : public GameLogTest
{
protected:
	// Hosts the sample scenario for a guest process that plays guestTurns
	// turns and leaves; the host plays hostTurns. The guest's final hash, or
	// "" when it failed.
	std::string HostGame(GamePlayer& host, u32 guestTurns, u32 hostTurns)
	{
		CNetServer server(2);
		EXPECT_TRUE(server.SetupConnection(0, "127.0.0.1"));
		{
			ScriptInterface& si = host.game->GetSimulation2()->GetScriptInterface();
			CScriptValRooted attribs = si.ParseJSON("{\"mapType\": \"scenario\", \"map\": \"twin_hills\", \"settings\": {\"PlayerData\": [{}, {}]}}");
			EXPECT_TRUE(server.UpdateGameAttributes(attribs.get(), si));
		}
		EXPECT_TRUE(host.client.SetupConnection("127.0.0.1", server.GetPort()));

		const std::string out = m_Temp / "guest.txt";
		const pid_t child = test_SpawnGuest("NetworkGameTest.DISABLED_Guest",
			{ { PORT_VARIABLE, std::to_string(server.GetPort()) }, { OUT_VARIABLE, out }, { TURNS_VARIABLE, std::to_string(guestTurns) } });
		EXPECT_NE(0, child);

		// The server starts the game once both have joined (autostart).
		EXPECT_TRUE(PumpUntil(host, [&] { return host.CurrentTurn() >= hostTurns; }, 120)) << "host at turn " << host.CurrentTurn();

		EXPECT_TRUE(test_ServeGuestUntilItEnds(child, [&] { host.Pump(); })) << "guest process failed";
		std::ifstream in(out);
		std::string guestHash;
		std::getline(in, guestHash);
		return guestHash;
	}
};

TEST_F(NetworkGameTest, HostAndGuestPlayTwoHundredTurnsToTheSameState)
{
	GamePlayer host(L"host");
	const std::string guestHash = HostGame(host, 200, 200);
	ASSERT_EQ(200u, host.CurrentTurn());
	EXPECT_EQ(host.Hash(), guestHash);
	EXPECT_EQ(60u, host.game->GetSimulation2()->GetEntitiesWithInterface(IID_Position).size()) << "the scenario was loaded";
	// Each person plays under the name it joined with, in both games (their
	// states are the same).
	std::string names;
	host.game->GetSimulation2()->GetScriptInterface().Eval("var pm = Engine.QueryInterface(SYSTEM_ENTITY, IID_PlayerManager);"
		"[1, 2].map(function(i) { return Engine.QueryInterface(pm.GetPlayerByID(i), IID_Player).GetName(); }).join()", names);
	EXPECT_EQ("host,guest", names);
}

TEST_F(NetworkGameTest, AGuestThatLeavesDoesNotStopTheHost)
{
	GamePlayer host(L"host");
	// The guest leaves after 20 turns; the host goes on to 60.
	const std::string guestHash = HostGame(host, 20, 60);
	EXPECT_FALSE(guestHash.empty());
	EXPECT_EQ(60u, host.CurrentTurn());
}

// The guest side; run only by the tests above, in a process of its own.
TEST_F(NetworkGameTest, DISABLED_Guest)
{
	const char* port = getenv(PORT_VARIABLE);
	const char* out = getenv(OUT_VARIABLE);
	const char* turnsText = getenv(TURNS_VARIABLE);
	ASSERT_TRUE(port && out && turnsText);
	const u32 turns = (u32)atoi(turnsText);

	GamePlayer guest(L"guest");
	ASSERT_TRUE(guest.client.SetupConnection("127.0.0.1", (u16)atoi(port)));
	ASSERT_TRUE(PumpUntil(guest, [&] { return guest.CurrentTurn() >= turns; }, 120)) << "guest at turn " << guest.CurrentTurn();
	std::ofstream(out) << guest.Hash() << "\n";
}

}
