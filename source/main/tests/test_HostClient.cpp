// A network game of two real runs of the executable over 127.0.0.1: one
// hosts the sample scenario ("-autostart=twin_hills -autostart-host
// -autostart-players=2"), the other joins it with only what the README asks
// of a client ("-autostart-client -autostart-ip=127.0.0.1": the map comes
// from the host), both headless on a free port given by "-autostart-port".
// The client's player orders its units through the session page, as a
// person would (a mod of the client's own changes the page); the order must
// reach both simulations in the same turn, and both replays must hold the
// same state hash for every turn they both played.

#include <gtest/gtest.h>

#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestFiles.h"
#include "main/tests/support/MapTestSetup.h"
#include "main/tests/support/ModPages.h"
#include "main/tests/support/RunExecutable.h"
#include "network/NetServer.h"
#include "scriptinterface/ScriptEngine.h"
#include "main/tests/support/NetworkPlay.h"

namespace fs = std::filesystem;

namespace
{

// The client's own mod: its session page gains an object that, three turns
// into the game (a frame count would race the game's start), orders every
// unit of the client's player to walk to the middle of the map.
void WriteOrdersMod(const TempDir& home)
{
	test_WriteModPage(home, "page_session.xml", "session/session.xml", "orders",
		"\t<script>var g_OrderTicks = 0;</script>\n"
		"\t<object name=\"orders\" type=\"empty\" size=\"0 0 0 0\">\n"
		"\t\t<action on=\"SimulationUpdate\">if (++g_OrderTicks == 3) {"
		" var all = []; for (var e = 1; e &lt;= 500; ++e) all.push(e);"
		" Engine.PostNetworkCommand({ \"type\": \"walk\", \"entities\": all, \"x\": 128, \"z\": 128, \"from\": \"client order\" }); }"
		"</action>\n\t</object>\n");
}

// A mod of the run's own whose message box prints its title and text once
// shown, so that the test sees what the player would read.
void WriteMessageBoxProbe(const TempDir& home)
{
	test_WriteModPage(home, "page_msgbox.xml", "msgbox/msgbox.xml", "probe",
		"\t<script>var g_Printed = false;</script>\n"
		"\t<object name=\"probe\" type=\"empty\" size=\"0 0 0 0\">\n"
		"\t\t<action on=\"tick\">if (!g_Printed) { g_Printed = true; print('MESSAGE BOX: ' +"
		" getGUIObjectByName('msgBoxTitle').caption + ' | ' + getGUIObjectByName('msgBoxText').caption + '\\n'); }</action>\n"
		"\t</object>\n");
}

}

TEST(HostClient, TheClientsOrderReachesBothGamesAndTheirHashesAgree)
{
	TempDir host, client;
	WriteOrdersMod(client);
	const std::string port = "-autostart-port=" + std::to_string(FreeUdpPort());

	const pid_t hostPid = StartHeadlessGame(host, { "-autostart=twin_hills", "-autostart-host", "-autostart-players=2", port });
	ASSERT_NE(0, hostPid) << "the executable is not built";
	const pid_t clientPid = StartHeadlessGame(client, { "-autostart-client", "-autostart-ip=127.0.0.1", port });
	ASSERT_NE(0, clientPid);

	// Turns of 500 ms: the order goes out three turns into the game and
	// runs two turns later; then 20 turns more for the units to walk.
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
	int orderTurn = -1;
	std::map<int, SReplayTurn> hostTurns, clientTurns;
	while (std::chrono::steady_clock::now() < deadline)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(250));
		hostTurns = ReadReplay(host);
		clientTurns = ReadReplay(client);
		for (const auto& turn : clientTurns)
			if (orderTurn < 0 && turn.second.commands.find("client order") != std::string::npos)
				orderTurn = turn.first;
		if (orderTurn >= 0 && !hostTurns.empty() && !clientTurns.empty() &&
			hostTurns.rbegin()->first >= orderTurn + 20 && clientTurns.rbegin()->first >= orderTurn + 20)
			break;
	}
	const std::string hostOutput = KillGame(host, hostPid), clientOutput = KillGame(client, clientPid);

	ASSERT_GE(orderTurn, 0) << "the client's order is in no turn of its replay\nhost:\n" << hostOutput << "\nclient:\n" << clientOutput;
	ASSERT_TRUE(hostTurns.count(orderTurn)) << "the host did not play turn " << orderTurn << "\n" << hostOutput;
	// Which side each machine plays is the host's choice, made by the order
	// of the players' identities.
	EXPECT_NE(std::string::npos, hostTurns[orderTurn].commands.find("client order"));
	EXPECT_EQ(clientTurns[orderTurn].commands, hostTurns[orderTurn].commands) << "the same commands in the same turn";

	int common = 0;
	for (const auto& turn : clientTurns)
	{
		const auto other = hostTurns.find(turn.first);
		if (other == hostTurns.end())
			continue;
		++common;
		EXPECT_EQ(other->second.hash, turn.second.hash) << "turn " << turn.first;
		EXPECT_EQ(other->second.commands, turn.second.commands) << "turn " << turn.first;
	}
	EXPECT_GE(common, orderTurn + 20);
	// The units walked: the state after the order is not the one before it
	// (compared in quick hashes, which every turn but a few logs).
	int before = orderTurn - 1, after = orderTurn + 19;
	while (hostTurns.count(before) && !hostTurns[before].quick)
		--before;
	while (hostTurns.count(after) && !hostTurns[after].quick)
		++after;
	ASSERT_TRUE(hostTurns.count(before) && hostTurns.count(after));
	EXPECT_NE(hostTurns[before].hash, hostTurns[after].hash);

	for (const std::string* output : { &hostOutput, &clientOutput })
	{
		EXPECT_EQ(std::string::npos, output->find("Assertion failed")) << *output;
		EXPECT_EQ(std::string::npos, output->find("Out of sync")) << *output;
	}
}

namespace
{
class HostileHostTest : public GameLogTest {};
}

// A host whose game names a map the guest cannot load (a missing one, one
// outside the maps' folder, which the guest rightly refuses) once ended the
// guest's process with an uncaught map-load failure. The guest's game ends
// with a message box naming the map, back at the main menu; the process
// lives, and a quit signal ends it.
TEST_F(HostileHostTest, AMapTheGuestCannotLoadEndsItsGameNotItsProcess)
{
	for (const char* map : { "../../../../../../../../etc/hostname", "no_such_map" })
	{
		TempDir guest;
		WriteMessageBoxProbe(guest);
		CNetServer server(1);
		ASSERT_TRUE(server.SetupConnection(0, "127.0.0.1"));
		{
			ScriptInterface si("Engine", "Host", ScriptInterface::CreateRuntime());
			const CScriptValRooted attribs = si.ParseJSON(std::string("{\"mapType\": \"scenario\", \"map\": \"") + map + "\", \"settings\": {\"PlayerData\": [{}]}}");
			ScriptInterface::Request rq(si);
			JS::RootedValue value(rq.cx, attribs.get());
			ASSERT_TRUE(server.UpdateGameAttributes(value, si));
		}
		const pid_t pid = StartHeadlessGame(guest, { "-autostart-client", "-autostart-ip=127.0.0.1", "-autostart-port=" + std::to_string(server.GetPort()) });
		ASSERT_NE(0, pid) << "the executable is not built";

		const std::string expected = std::string("MESSAGE BOX: Loading failed | Failed to load scenario \"") + map + "\".";
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
		int status = 0;
		bool exited = false;
		while (std::chrono::steady_clock::now() < deadline && RunOutput(guest).find(expected) == std::string::npos)
		{
			if (waitpid(pid, &status, WNOHANG) == pid)
			{
				exited = true;
				break;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
		}
		ASSERT_FALSE(exited) << map << ": the guest ended (status " << status << ")\n" << RunOutput(guest);
		EXPECT_NE(std::string::npos, RunOutput(guest).find(expected)) << map << "\n" << RunOutput(guest);

		// Still running a second later, then ended by a quit signal.
		std::this_thread::sleep_for(std::chrono::seconds(1));
		ASSERT_EQ(0, waitpid(pid, &status, WNOHANG)) << map << "\n" << RunOutput(guest);
		kill(pid, SIGTERM);
		for (int waited = 0; waited < 300 && !exited; ++waited)
		{
			exited = waitpid(pid, &status, WNOHANG) == pid;
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
		}
		if (!exited)
		{
			kill(pid, SIGKILL);
			waitpid(pid, &status, 0);
		}
		EXPECT_TRUE(exited) << map << ": a quit signal did not end the guest";
		const std::string output = RunOutput(guest);
		for (const char* fault : { "terminate called", "Assertion failed", "AddressSanitizer" })
			EXPECT_EQ(std::string::npos, output.find(fault)) << map << "\n" << output;
	}
}
