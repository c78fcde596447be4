// The game attributes and the role of a command-line autostart.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kt/Errors.h"
#include "kt/Game.h"
#include "kt/GameSetup/Autostart.h"
#include "kt/GameSetup/CmdLineArgs.h"
#include "main/tests/support/GuiSessionSetup.h"
#include "network/NetServer.h"

namespace
{

// Checks how autostart options turn into game attributes, a seed, a port and a role, mostly
// without starting a game. Options go through Args into a CmdLineArgs, which is handed either
// directly to the function under test or to Attributes, which stores the result as a script global
// and reads it back as text for comparison. The log belongs to the fixture and grows through a
// test, so checks on it count lines over several calls or compare a count before and after one.
class AutostartTest : public GuiSessionTest
{
protected:
	// Takes the vector by value, so the insertion below leaves the caller's options as they were.
	static CmdLineArgs Args(std::vector<const char*> options)
	{
		// The first entry is taken as the program's name, not as an option; without it the first
		// real option would be lost.
		options.insert(options.begin(), "velmora");
		// The pointer array ends with this call, so the result must not refer to it afterwards.
		return CmdLineArgs((int)options.size(), options.data());
	}

	// The attributes as JSON, or the failure's message.
	std::string Attributes(const std::vector<const char*>& options)
	{
		// Only a failed map load becomes text; another exception escapes and fails the test.
		try
		{
			const CScriptValRooted attrs = AutostartAttributes(Args(options), Script());
			// Declared before the rooted value, which needs its context and has to be destroyed
			// first.
			ScriptInterface::Request rq(Script());
			JS::RootedValue value(rq.cx, attrs.get());
			// The cases of one test share a script context, so each call sets this same global
			// again.
			Script().SetGlobal_("attrs", value, true);
			return Eval("attrs");
		}
		catch (const KTERROR_Game_World_MapLoadFailed& e)
		{
			// The prefix cannot begin a JSON object, so one expected string per case covers both
			// success and failure.
			return std::string("failed: ") + e.what();
		}
	}
};

TEST_F(AutostartTest, AttributesOfScenariosAndRandomMaps)
{
	const struct
	{
		const char* name;
		std::vector<const char*> options;
		// Compared as exact text, so the order of properties and the absence of extra ones count
		// too. Players are numbered from 1 but the array from 0: "3:testbot" fills entry 2 and
		// leaves null in entries 0 and 1.
		const char* attributes;
	} cases[] = {
		{ "a scenario has no players unless an AI names one",
			{ "-autostart=twin_hills" },
			"{\"map\":\"twin_hills\",\"mapType\":\"scenario\",\"settings\":{\"PlayerData\":[]}}" },
		{ "an AI for player 3 on a scenario whose players are unknown makes only entry 2",
			{ "-autostart=unlisted", "-autostart-ai=3:testbot" },
			"{\"map\":\"unlisted\",\"mapType\":\"scenario\",\"settings\":{\"PlayerData\":[null,null,{\"AI\":\"testbot\"}]}}" },
		{ "a scenario's own players bound the AI players",
			{ "-autostart=twin_hills", "-autostart-ai=2:testbot", "-autostart-ai=3:testbot" },
			"{\"map\":\"twin_hills\",\"mapType\":\"scenario\",\"settings\":{\"PlayerData\":[null,{\"AI\":\"testbot\"}]}}" },
		{ "a random map has two players of \"hele\" and the file's settings",
			{ "-autostart=meadow", "-autostart-random=42" },
			"{\"script\":\"meadow.js\",\"mapType\":\"random\",\"settings\":{\"Name\":\"Meadow\",\"Script\":\"meadow.js\","
			"\"Description\":\"Rolling grassland; each player starts on a patch of meadow.\",\"Size\":256,\"Seed\":42,"
			"\"PlayerData\":[{\"Civ\":\"hele\"},{\"Civ\":\"hele\"}]}}" },
		{ "an AI for player 2 on a map of two players sets only player 2",
			{ "-autostart=meadow", "-autostart-random=", "-autostart-ai=2:testbot" },
			"{\"script\":\"meadow.js\",\"mapType\":\"random\",\"settings\":{\"Name\":\"Meadow\",\"Script\":\"meadow.js\","
			"\"Description\":\"Rolling grassland; each player starts on a patch of meadow.\",\"Size\":256,\"Seed\":0,"
			"\"PlayerData\":[{\"Civ\":\"hele\"},{\"Civ\":\"hele\",\"AI\":\"testbot\"}]}}" },
		{ "an AI for player 2 of 3 sets only player 2; size and count from the options",
			{ "-autostart=meadow", "-autostart-random", "-autostart-size=64", "-autostart-players=3", "-autostart-ai=2:testbot" },
			"{\"script\":\"meadow.js\",\"mapType\":\"random\",\"settings\":{\"Name\":\"Meadow\",\"Script\":\"meadow.js\","
			"\"Description\":\"Rolling grassland; each player starts on a patch of meadow.\",\"Size\":64,\"Seed\":0,"
			"\"PlayerData\":[{\"Civ\":\"hele\"},{\"Civ\":\"hele\",\"AI\":\"testbot\"},{\"Civ\":\"hele\"}]}}" },
		{ "players outside the map are ignored",
			{ "-autostart=meadow", "-autostart-random", "-autostart-ai=0:testbot", "-autostart-ai=3:testbot", "-autostart-ai=-1:testbot" },
			"{\"script\":\"meadow.js\",\"mapType\":\"random\",\"settings\":{\"Name\":\"Meadow\",\"Script\":\"meadow.js\","
			"\"Description\":\"Rolling grassland; each player starts on a patch of meadow.\",\"Size\":256,\"Seed\":0,"
			"\"PlayerData\":[{\"Civ\":\"hele\"},{\"Civ\":\"hele\"}]}}" },
		{ "an AI that does not exist is ignored",
			{ "-autostart=twin_hills", "-autostart-ai=2:nosuchbot", "-autostart-ai=1:" },
			"{\"map\":\"twin_hills\",\"mapType\":\"scenario\",\"settings\":{\"PlayerData\":[]}}" },
		{ "the name given is player 1's",
			{ "-autostart=twin_hills", "-autostart-playername=Alice", "-autostart-ai=2:testbot" },
			"{\"map\":\"twin_hills\",\"mapType\":\"scenario\",\"settings\":{\"PlayerData\":[{\"Name\":\"Alice\"},{\"AI\":\"testbot\"}]}}" },
		{ "a size that is no number gives the default",
			{ "-autostart=meadow", "-autostart-random=1", "-autostart-size=big" },
			"{\"script\":\"meadow.js\",\"mapType\":\"random\",\"settings\":{\"Name\":\"Meadow\",\"Script\":\"meadow.js\","
			"\"Description\":\"Rolling grassland; each player starts on a patch of meadow.\",\"Size\":256,\"Seed\":1,"
			"\"PlayerData\":[{\"Civ\":\"hele\"},{\"Civ\":\"hele\"}]}}" },
		{ "a missing description fails the load",
			{ "-autostart=nowhere", "-autostart-random" },
			"failed: Error reading random map script.\nCheck application log for details." },
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.attributes, Attributes(c.options)) << c.name;
	// Counts matches in the whole log, so the totals below are sums over all cases and must change
	// when a case is added that logs such a line.
	const auto logged = [&](const wchar_t* text) {
		size_t n = 0;
		const std::wstring log = m_Logger.GetOutput();
		for (size_t pos = log.find(text); pos != std::wstring::npos; pos = log.find(text, pos + 1))
			++n;
		return n;
	};
	// One comes from player 3 on twin_hills, three from players 0, 3 and -1 on meadow.
	EXPECT_EQ(4u, logged(L"is ignored: the player is a number from 1 to ")) << "a line for each ignored player";
	// An empty AI name, as in "1:", counts as one that does not exist, beside "nosuchbot".
	EXPECT_EQ(2u, logged(L"is ignored: there is no AI named ")) << "a line for each AI that does not exist";
	EXPECT_TRUE(Logged(L"Error reading random map script 'maps/random/nowhere.json'"));
}

TEST_F(AutostartTest, ADescriptionWithoutSettingsFailsTheLoad)
{
	MountOverlay();
	std::filesystem::create_directories(m_Temp / "overlay/maps/random");
	// The temporary stream is closed at the end of this statement, so the text is on disk before
	// the load reads it.
	std::ofstream(m_Temp / "overlay/maps/random/broken.json") << "{ \"script\": \"broken.js\" }";
	EXPECT_EQ("failed: Error reading random map script.\nCheck application log for details.",
		Attributes({ "-autostart=broken", "-autostart-random" }));
	// The message is the same as for a missing file; only the log tells the two failures apart.
	EXPECT_FALSE(Logged(L"does not exist")) << "the file was read";
}

TEST_F(AutostartTest, Seeds)
{
	// Empty text and text that is no number both give 0, the same as an explicit seed of 0.
	EXPECT_EQ(0u, AutostartSeed(""));
	EXPECT_EQ(42u, AutostartSeed("42"));
	EXPECT_EQ(0u, AutostartSeed("many"));
	// Fixes the C library's random sequence, so that seeds drawn from it do not vary between runs.
	srand(1);
	const u32 first = AutostartSeed("-1");
	const u32 second = AutostartSeed("-1");
	EXPECT_NE(first, second) << "-1 draws a new seed each time";
}

TEST_F(AutostartTest, PortsOfANetworkGame)
{
	const struct
	{
		const char* option;
		// The values lie at both ends of the 16-bit range and just outside. The range has to be
		// checked before narrowing: 65536 would wrap to 0 and -5 to 65531.
		u16 port;
		// Leaving the option out gives the default silently, while naming it without a value gives
		// the default with a warning.
		bool warned;
	} cases[] = {
		{ nullptr, 19316, false },
		{ "-autostart-port=20595", 20595, false },
		{ "-autostart-port=1", 1, false },
		{ "-autostart-port=65535", 65535, false },
		{ "-autostart-port=0", 19316, true },
		{ "-autostart-port=65536", 19316, true },
		{ "-autostart-port=-5", 19316, true },
		{ "-autostart-port=80x", 19316, true },
		{ "-autostart-port", 19316, true },
	};
	const auto warnings = [this] {
		const std::wstring log = m_Logger.GetOutput();
		size_t n = 0;
		for (size_t at = log.find(L"Ignoring autostart-port"); at != std::wstring::npos; at = log.find(L"Ignoring autostart-port", at + 1))
			++n;
		return n;
	};
	for (const auto& c : cases)
	{
		// Earlier warnings stay in the log, so each case is judged by the increase: exactly one
		// line for a refused port, none otherwise.
		const size_t before = warnings();
		std::vector<const char*> options = { "-autostart=m", "-autostart-client" };
		if (c.option)
			options.push_back(c.option);
		EXPECT_EQ(c.port, AutostartPort(Args(options))) << (c.option ? c.option : "no option");
		EXPECT_EQ(c.warned ? before + 1 : before, warnings()) << (c.option ? c.option : "no option");
	}
}

TEST_F(AutostartTest, TheHostWinsOverAClientAndNoMapMeansNoAutostart)
{
	// The client option comes first here, so the host wins by rank and not by position.
	EXPECT_EQ(AUTOSTART_HOST, AutostartRole(Args({ "-autostart=m", "-autostart-client", "-autostart-host" })));
	EXPECT_EQ(AUTOSTART_CLIENT, AutostartRole(Args({ "-autostart=m", "-autostart-client" })));
	EXPECT_EQ(AUTOSTART_SINGLE_PLAYER, AutostartRole(Args({ "-autostart=m" })));

	for (const char* option : { "-autostart", "-autostart=" })
	{
		// This call could really start a game; the host option shows that a missing map name stops
		// it even when a role is given.
		EXPECT_FALSE(Autostart(Args({ option, "-autostart-host" }))) << option;
		// A refusal must leave neither a game nor a server behind.
		EXPECT_EQ(nullptr, g_Game);
		EXPECT_EQ(nullptr, g_NetServer);
	}
}

}
