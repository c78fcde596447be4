#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "network/tests/support/GuestProcess.h"
#include "network/tests/support/NetGameFixture.h"

// The host (server and its own client) in this process, the guest in a second
// run of this test program: both must end on the same state.
namespace
{
	const u32 TWO_PROCESS_TURNS = 30;
	const char* const PORT_VARIABLE = "VELMORA_NET_TEST_PORT";
	const char* const OUT_VARIABLE = "VELMORA_NET_TEST_OUT";

	// Each side posts a few commands of its own.
	void PostOwnCommands(NetTestPlayer& p, int tag, std::set<u32>& posted)
	{
		const u32 turn = p.CurrentTurn();
		if (turn % 7 == 3 && posted.insert(turn).second)
			p.Post((int)turn * 10 + tag);
	}
}

typedef NetGameTest NetTwoProcessTest;

TEST_F(NetTwoProcessTest, HostAndGuestProcessesEndOnTheSameHash)
{
	NetTestPlayer host(L"host");
	Join(host);

	const std::string out = m_Temp.Get() + "/guest.txt";
	const pid_t child = test_SpawnGuest("NetTwoProcessTest.DISABLED_Guest",
		{ { PORT_VARIABLE, std::to_string(m_Server->GetPort()) }, { OUT_VARIABLE, out } });
	ASSERT_NE(0, child);

	const bool joined = PumpUntil({ &host }, [&] { return host.client.GetPlayerAssignments().size() == 2; }, 60);
	if (joined)
	{
		StartAndLoad({ &host });
		std::set<u32> posted;
		EXPECT_TRUE(RunUntilTurn({ &host }, TWO_PROCESS_TURNS, [&](NetTestPlayer& p) { PostOwnCommands(p, 1, posted); })) << Log();
	}
	// Serve the guest until it has run its turns too and gone.
	const bool guestOk = test_ServeGuestUntilItEnds(child, [&] { host.Pump(); });
	ASSERT_TRUE(joined) << Log();
	ASSERT_TRUE(guestOk) << "guest process failed";

	std::ifstream in(out);
	std::string guestHash, guestLogs;
	std::getline(in, guestHash);
	std::getline(in, guestLogs);
	EXPECT_EQ(host.game.FullHash(), guestHash);
	std::string hostLogs;
	for (const std::pair<const u32, std::string>& t : host.turnLogs)
		hostLogs += std::to_string(t.first) + "=" + t.second + ";";
	EXPECT_EQ(hostLogs, guestLogs);
	// Both sides' commands ran.
	EXPECT_NE(std::string::npos, hostLogs.find("1:31")) << hostLogs;
	EXPECT_NE(std::string::npos, hostLogs.find("2:32")) << hostLogs;
}

// The guest side; run only by the test above, in a process of its own.
TEST_F(NetTwoProcessTest, DISABLED_Guest)
{
	const char* port = getenv(PORT_VARIABLE);
	const char* out = getenv(OUT_VARIABLE);
	ASSERT_TRUE(port && out);

	NetTestPlayer guest(L"guest");
	ASSERT_TRUE(guest.client.SetupConnection("127.0.0.1", (u16)atoi(port)));
	ASSERT_TRUE(PumpUntil({ &guest }, [&] { return guest.client.GetCurrState() == NCS_LOADING; }, 60));
	guest.client.LoadFinished();
	ASSERT_TRUE(PumpUntil({ &guest }, [&] { return guest.client.GetCurrState() == NCS_INGAME; }, 60));
	std::set<u32> posted;
	ASSERT_TRUE(RunUntilTurn({ &guest }, TWO_PROCESS_TURNS, [&](NetTestPlayer& p) { PostOwnCommands(p, 2, posted); }));

	std::ofstream file(out);
	file << guest.game.FullHash() << "\n";
	for (const std::pair<const u32, std::string>& t : guest.turnLogs)
		file << t.first << "=" << t.second << ";";
	file << "\n";
}
