// Network games as two players on one machine meet them: real runs of the
// executable over 127.0.0.1, each under a home of its own whose mod prints
// what the pages show ("shown <object>: <text>") and, where a player acts,
// acts as that player would through the page's own functions.

#include <gtest/gtest.h>

#include <atomic>

#include "main/tests/support/NetworkPlay.h"
#include "network/NetHost.h"
#include "network/NetSession.h"

namespace fs = std::filesystem;

namespace
{

// The page's own function called once, a few game turns (on the session
// page) or frames (elsewhere) after the page came up.
void WriteAction(const TempDir& home, const std::string& name, const std::string& event, int after, const std::string& call)
{
	fs::create_directories(OwnModGui(home) + name);
	test_WriteFile(OwnModGui(home) + name + "/" + name + ".xml",
		"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<objects>\n"
		"\t<script>var g_ActionCount = 0;</script>\n"
		"\t<object name=\"" + name + "\" type=\"empty\" size=\"0 0 0 0\">\n"
		"\t\t<action on=\"" + event + "\">if (++g_ActionCount == " + std::to_string(after) + ") " + call + ";</action>\n"
		"\t</object>\n</objects>\n");
}

bool Shows(const TempDir& home, const std::string& text)
{
	return RunOutput(home).find("shown " + text) != std::string::npos;
}

std::string PortOption(int port)
{
	return "-autostart-port=" + std::to_string(port);
}

// A host of the sample scenario for two and a client that joins it, both
// with pages that print what they show; the session pages gain the given
// files of objects.
struct SGame
{
	SGame(const std::vector<std::string>& hostSession = {}, const std::vector<std::string>& clientSession = {})
	{
		WriteWatchedPages(host, hostSession);
		WriteWatchedPages(client, clientSession);
	}

	// The client runs with the extra environment given.
	void Start(const std::vector<std::string>& clientEnvironment = {})
	{
		const std::string port = PortOption(FreeUdpPort());
		hostPid = StartHeadlessGame(host, { "-autostart=twin_hills", "-autostart-host", "-autostart-players=2",
			"-autostart-playername=Alba", port });
		ASSERT_NE(0, hostPid) << "the executable is not built";
		std::vector<std::string> environment = { "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy" };
		environment.insert(environment.end(), clientEnvironment.begin(), clientEnvironment.end());
		// As StartHeadlessGame starts it, with the environment.
		clientPid = StartExecutable(client, { "-nosound", "-autostart-client", "-autostart-ip=127.0.0.1", "-autostart-playername=Brin", port },
			environment);
		ASSERT_NE(0, clientPid);
	}

	~SGame()
	{
		if (hostPid)
			KillGame(host, hostPid);
		if (clientPid)
			KillGame(client, clientPid);
	}

	std::string Outputs() const { return "host:\n" + RunOutput(host) + "\nclient:\n" + RunOutput(client); }

	TempDir host, client;
	pid_t hostPid = 0, clientPid = 0;
};

}

// A UDP socket bound to the port on every address, closed with the object.
struct SHeldPort
{
	explicit SHeldPort(int port) : m_Socket(socket(AF_INET, SOCK_DGRAM, 0))
	{
		sockaddr_in address = {};
		address.sin_family = AF_INET;
		address.sin_port = htons((uint16_t)port);
		// Whoever holds the port, this test or another program, the host
		// cannot have it.
		(void)bind(m_Socket, (sockaddr*)&address, sizeof(address));
	}
	~SHeldPort() { close(m_Socket); }
	int m_Socket;
};

// A host cannot open the game's port when something else holds it: the page
// says so and the player is back in the menu, without an assertion or a
// script error, and without joining whatever holds the port.
TEST(NetworkPlay, HostingOnATakenPortSaysSoAndGoesBackToTheMenu)
{
	for (const bool fromMenu : { true, false })
	{
		SCOPED_TRACE(fromMenu ? "the menu's host" : "the command line's host");
		// The menu hosts on the game's own port.
		const int port = fromMenu ? 19316 : FreeUdpPort();
		const SHeldPort held(port);
		TempDir home;
		WriteWatcher(home);
		WriteAction(home, "host", "tick", 5, "hostGame()");
		WritePage(home, "pregame", fromMenu ? std::vector<std::string>{ "watch/watch.xml", "host/host.xml" } :
			std::vector<std::string>{ "watch/watch.xml" });
		WritePage(home, "msgbox", { "watch/watch.xml" });
		WritePage(home, "loading", { "watch/watch.xml" });
		const pid_t pid = StartHeadlessGame(home, fromMenu ? std::vector<std::string>() :
			std::vector<std::string>{ "-autostart=twin_hills", "-autostart-host", PortOption(port) });
		ASSERT_NE(0, pid) << "the executable is not built";
		const bool said = WaitUntil(60, [&] {
			return Shows(home, "msgBoxText: Failed to start server: port " + std::to_string(port) + " is already in use by another program.");
		});
		// A few frames more, for whatever page would come next.
		std::this_thread::sleep_for(std::chrono::seconds(2));
		const std::string output = KillGame(home, pid);

		EXPECT_TRUE(said) << output;
		if (fromMenu)
		{
			EXPECT_EQ(std::string::npos, output.find("shown loadingStatus")) << "the loading page came up:\n" << output;
		}
		EXPECT_EQ(std::string::npos, output.find("Assertion failed")) << output;
		EXPECT_EQ(std::string::npos, output.find("JavaScript error")) << output;
		EXPECT_EQ(std::string::npos, MainLog(home).find("Net client: Connected")) << MainLog(home);
		EXPECT_EQ(std::string::npos, output.find("enet_host_create")) << output;
	}
}

// A host name that does not resolve is said as such, not as a host where no
// game answered.
TEST(NetworkPlay, JoiningAHostWhoseNameDoesNotResolveSaysSo)
{
	TempDir home;
	WriteWatchedPages(home);
	const pid_t pid = StartHeadlessGame(home, { "-autostart-client", "-autostart-ip=no-such-host.invalid", PortOption(FreeUdpPort()) });
	ASSERT_NE(0, pid) << "the executable is not built";
	const bool said = WaitUntil(25, [&] {
		return Shows(home, "msgBoxText: Could not connect to the host at no-such-host.invalid: the host name 'no-such-host.invalid' does not resolve.");
	});
	const std::string output = KillGame(home, pid);
	EXPECT_TRUE(said) << output;
	EXPECT_EQ(std::string::npos, output.find("no game answered")) << output;
}

// Nobody answers at the address: the client says that it could not connect,
// not that a connection was lost, and says it before the transport's own
// half minute of trying.
TEST(NetworkPlay, JoiningWhereNoHostRunsSaysTheConnectionFailed)
{
	TempDir home;
	WriteWatchedPages(home);
	const pid_t pid = StartHeadlessGame(home, { "-autostart-client", "-autostart-ip=127.0.0.1", PortOption(FreeUdpPort()) });
	ASSERT_NE(0, pid) << "the executable is not built";
	const bool said = WaitUntil(CNetClientSession::CONNECT_TIMEOUT_SECONDS + 20,
		[&] { return Shows(home, "msgBoxText: Could not connect to the host at 127.0.0.1"); });
	const std::string output = KillGame(home, pid);

	EXPECT_TRUE(said) << output;
	EXPECT_NE(std::string::npos, output.find("shown loadingStatus: Connecting...")) << output;
	EXPECT_EQ(std::string::npos, output.find("was lost")) << output;
	EXPECT_NE(std::string::npos, output.find("Net client: Could not connect to 127.0.0.1")) << output;
}

// Whoever leaves a game in progress, by the session's "Leave" or by the end
// of its process, the other side is told who left and what became of the
// game.
TEST(NetworkPlay, TheOtherPlayerIsToldWhoLeftAndWhatBecameOfTheGame)
{
	const struct
	{
		const char* name;
		bool hostLeaves;
		bool killed;
		const char* told;
		// What the other side's log says of the disconnection.
		const char* logged;
	} cases[] = {
		{ "the client leaves", false, false, "sessionNotice: Brin has left the game; you play on alone.",
			"...] (reason 1: the other side shut down or left)" },
		{ "the client's process ends", false, true, "sessionNotice: Brin has left the game; you play on alone.",
			"...] (reason 0: no reason given: the peer stopped answering)" },
		{ "the host leaves", true, false, "msgBoxText: The host has left the game; the game is over.",
			"(reason 1: the other side shut down or left)" },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::vector<std::string> leaving = { "leave/leave.xml" };
		SGame game(c.hostLeaves ? leaving : std::vector<std::string>(), c.hostLeaves ? std::vector<std::string>() : leaving);
		if (!c.killed)
			WriteAction(c.hostLeaves ? game.host : game.client, "leave", "SimulationUpdate", 10, "leaveGame()");
		game.Start();
		if (c.killed)
		{
			ASSERT_TRUE(WaitUntil(90, [&] { return LastTurn(game.client) >= 10; })) << game.Outputs();
			KillGame(game.client, game.clientPid);
			game.clientPid = 0;
		}
		const TempDir& other = c.hostLeaves ? game.client : game.host;
		// A process that ends says nothing: the others hear at once that the
		// game waits for it, and then that it left.
		if (c.killed)
		{
			const auto killedAt = std::chrono::steady_clock::now();
			EXPECT_TRUE(WaitUntil(30, [&] { return Shows(other, "sessionNotice: The game waits for Brin: no answer for"); })) << game.Outputs();
			EXPECT_LT(std::chrono::steady_clock::now() - killedAt, std::chrono::seconds(10)) << game.Outputs();
			EXPECT_EQ(std::string::npos, RunOutput(other).find("sessionNotice: Brin has left")) << "waiting is said first";
		}
		EXPECT_TRUE(WaitUntil(90, [&] { return Shows(other, c.told); })) << game.Outputs();
		const std::string log = MainLog(other);
		const size_t disconnected = log.find(c.hostLeaves ? "Net client: Disconnected from 127.0.0.1:" : "Net server: Disconnected [");
		EXPECT_NE(std::string::npos, disconnected) << log;
		EXPECT_NE(std::string::npos, log.find(c.logged, disconnected)) << log;
	}
}

// A machine whose every core is busy: turns slow down, and now and then the
// scheduler leaves a process, or a slow turn its main thread, without a
// moment for the network for seconds. Both sides must stay connected for as
// long as both processes live, with the same state.
TEST(NetworkPlay, AGameOnABusyMachineStaysConnected)
{
	SGame game;
	// Once in the game, the client's main thread is held in native code, as
	// one very slow turn would hold it, for longer than the transport waits
	// for an answer.
	const std::string hold = game.client / "hold";
	const double holdSeconds = CNetHost::PEER_TIMEOUT_MINIMUM_MS / 1000.0 + 4;
	std::atomic<bool> stop(false);
	std::vector<std::thread> load;
	// More busy threads than cores, as on a machine with a load average above
	// its core count.
	const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
	for (unsigned i = 0; i < cores + cores / 2; ++i)
		load.emplace_back([&stop] {
			volatile unsigned long spin = 0;
			while (!stop.load(std::memory_order_relaxed))
				++spin;
		});
	game.Start({ "VELMORA_TEST_HOLD_MAIN_THREAD=" + hold });

	const auto lostYet = [&] { return Shows(game.host, "msgBoxText") || Shows(game.client, "msgBoxText"); };
	const auto bothAt = [&](int turn) { return std::min(LastTurn(game.host), LastTurn(game.client)) >= turn; };
	EXPECT_TRUE(WaitUntil(120, [&] { return bothAt(20) || lostYet(); })) << "the game did not get going:\n" << game.Outputs();
	// Written whole before the client reads it.
	test_WriteFile(hold + ".new", std::to_string(holdSeconds));
	fs::rename(hold + ".new", hold);
	const std::string held = "Held the main thread for ";
	EXPECT_TRUE(WaitUntil(holdSeconds + 60, [&] { return MainLog(game.client).find(held) != std::string::npos || lostYet(); }))
		<< game.Outputs();
	const std::string clientLog = MainLog(game.client);
	const size_t heldAt = clientLog.find(held);
	ASSERT_NE(std::string::npos, heldAt) << clientLog;
	EXPECT_GT(std::stod(clientLog.substr(heldAt + held.size())), CNetHost::PEER_TIMEOUT_MINIMUM_MS / 1000.0) << clientLog;

	// Each process in turn left without any time for eight seconds, then
	// given a few turns to show that it plays on.
	for (int round = 0; round < 2 && !lostYet(); ++round)
	{
		const pid_t starved = round % 2 ? game.hostPid : game.clientPid;
		const int before = std::max(LastTurn(game.host), LastTurn(game.client));
		kill(starved, SIGSTOP);
		std::this_thread::sleep_for(std::chrono::seconds(8));
		kill(starved, SIGCONT);
		WaitUntil(30, [&] { return bothAt(before + 5) || lostYet(); });
	}
	stop = true;
	for (std::thread& t : load)
		t.join();
	// Both still play once the load is gone.
	const int turnsUnderLoad = std::min(LastTurn(game.host), LastTurn(game.client));
	EXPECT_TRUE(WaitUntil(60, [&] { return lostYet() || bothAt(turnsUnderLoad + 10); })) << game.Outputs();

	EXPECT_FALSE(lostYet()) << game.Outputs();
	const std::map<int, SReplayTurn> hostTurns = ReadReplay(game.host), clientTurns = ReadReplay(game.client);
	EXPECT_GE(turnsUnderLoad, 30) << game.Outputs();
	for (const auto& turn : clientTurns)
	{
		// A game that ends writes a full hash for its last turn, where the
		// other may have written a quick one.
		const auto other = hostTurns.find(turn.first);
		if (other != hostTurns.end() && other->second.quick == turn.second.quick)
		{
			EXPECT_EQ(other->second.hash, turn.second.hash) << "turn " << turn.first;
		}
	}
	for (const TempDir* home : { &game.host, &game.client })
	{
		EXPECT_EQ(std::string::npos, MainLog(*home).find("Disconnected")) << MainLog(*home);
		EXPECT_EQ(std::string::npos, RunOutput(*home).find("Out of sync")) << RunOutput(*home);
	}
}
