/*
 * Starts games from JSON attributes and checks what a session does with them: its turns and replay
 * file, player names, rate and pause, loading tasks, refused map names and player colours. Start
 * takes a game through StartGame, the complete load and ReallyStartGame, in that order, and then
 * adds the probe. Most results come back through the simulation's script engine, because the probe
 * keeps its frame times in a script global. The probe's script and template are written to an
 * overlay folder in SetUp, before a game is constructed.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "graphics/Material.h"
#include "kt/Game.h"
#include "graphics/Terrain.h"
#include "kt/Replay.h"
#include "kt/World.h"
#include "lib/file/file_system.h"
#include "kt/Velmora.h"
#include "main/tests/support/MapTestSetup.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/Simulation2.h"

namespace
{

// Games of the sample scenario without graphics, with a probe entity that
// records the frame time of every interpolation and a timer of the turns.
class GameSessionTest : public GameLogTest
{
protected:
	void SetUp() override
	{
		GameLogTest::SetUp();
		MountOverlay();
		CreateDirectories(Path(m_Temp.Get() + "/overlay/simulation/components/"), 0700);
		CreateDirectories(Path(m_Temp.Get() + "/overlay/simulation/templates/"), 0700);
		// The probe registers under the existing IID_Counter. The temporary stream closes at the
		// end of the statement, so the script is complete on disk before a game reads it.
		std::ofstream(m_Temp / "overlay/simulation/components/Probe.js")
			<< "Engine.RegisterGlobal('g_Interpolations', []);\n"
			   "function Probe() {}\n"
			   "Probe.prototype.Init = function() {};\n"
			   "Probe.prototype.OnInterpolate = function(msg) { g_Interpolations.push(msg.frameTime); };\n"
			   "Engine.RegisterComponentType(IID_Counter, 'Probe', Probe);\n";
		std::ofstream(m_Temp / "overlay/simulation/templates/probe.xml") << "<Entity><Probe/></Entity>";
	}

	void TearDown() override
	{
		GameLogTest::TearDown();
	}

	// Problems are reported with EXPECT because an ASSERT cannot leave a function that returns a
	// value; the caller gets the game even after a failed step.
	std::unique_ptr<CGame> Start(const char* attribs)
	{
		std::unique_ptr<CGame> game(new CGame(true));
		game->SetPlayerID(1);
		CSimulation2& sim = *game->GetSimulation2();
		game->StartGame(sim.GetScriptInterface().ParseJSON(attribs));
		EXPECT_EQ(0, LDR_NonprogressiveLoad()) << Log();
		EXPECT_EQ(0, game->ReallyStartGame());
		EXPECT_NE(INVALID_ENTITY, sim.AddEntity(L"probe"));
		return game;
	}

	static int Turns(CGame& game)
	{
		// Stays -1 if the script sets nothing, which no expected turn count equals.
		int turns = -1;
		game.GetSimulation2()->GetScriptInterface().Eval("Engine.QueryInterface(SYSTEM_ENTITY, IID_Timer).GetTurns()", turns);
		return turns;
	}

	// Reading also empties the list: the script joins the times, sets the length to 0 and yields
	// the joined text as its last expression. A second call therefore returns only what was
	// recorded since the first.
	static std::string Interpolations(CGame& game)
	{
		std::string text;
		game.GetSimulation2()->GetScriptInterface().Eval("var s = g_Interpolations.join(' '); g_Interpolations.length = 0; s", text);
		return text;
	}
};

const char* const SCENARIO = "{\"mapType\": \"scenario\", \"map\": \"twin_hills\", \"settings\": {}}";

TEST_F(GameSessionTest, AScenarioGameRunsItsTurnsAndWritesItsReplay)
{
	std::unique_ptr<CGame> game = Start(SCENARIO);
	EXPECT_TRUE(game->IsGameStarted());
	EXPECT_EQ(nullptr, game->GetView());
	EXPECT_EQ(65, game->GetWorld()->GetTerrain()->GetVerticesPerSide());
	// The probe's template has no position, so it is not among the 60.
	EXPECT_EQ(60u, game->GetSimulation2()->GetEntitiesWithInterface(IID_Position).size());
	for (int i = 0; i < 10; ++i)
		EXPECT_TRUE(game->Update(0.2));
	EXPECT_EQ(10, Turns(*game));

	// The path is copied while the logger exists, since the logger goes with the game. Destroying
	// the game completes the file, so it is read only after the reset.
	const std::string path = static_cast<CReplayLogger&>(game->GetReplayLogger()).GetPath();
	game.reset();
	std::ifstream file(path);
	std::vector<std::string> records;
	// Only the first word of a line is kept. A line without a space is kept whole, as find then
	// gives npos.
	for (std::string line; std::getline(file, line);)
		records.push_back(line.substr(0, line.find(' ')));
	// One "start", a "turn" and an "end" for each of the 10 turns, and one closing "hash": 1 + 20
	// + 1 = 22.
	ASSERT_EQ(22u, records.size());
	EXPECT_EQ("start", records[0]);
	EXPECT_EQ("turn", records[19]);
	EXPECT_EQ("end", records[20]);
	EXPECT_EQ("hash", records[21]) << "the state the game ended in";
}

// The name a person chose for a slot is that player's name in the game; a
// bot, and a slot given no name, keep the scenario's.
TEST_F(GameSessionTest, TheNamesChosenForTheSlotsAreThePlayersNames)
{
	struct Case
	{
		const char* name;
		const char* playerData;
		const wchar_t* expected;
	} cases[] = {
		{ "a person and a bot", "[{\"Name\":\"Zo\u00eb\"},{\"Name\":\"Computer\",\"AI\":\"skirmishbot\"}]", L"Zo\u00eb,Mirel" },
		{ "two people", "[{\"Name\":\"Alice\"},{\"Name\":\"Bob\"}]", L"Alice,Bob" },
		{ "no names", "[{},{\"Name\":\"\"}]", L"Aldric,Mirel" },
		{ "no player data", "null", L"Aldric,Mirel" },
	};
	for (const Case& c : cases)
	{
		// The player data is pasted in as raw JSON, so "null" becomes a JSON null and not a
		// string.
		const std::string attribs = std::string("{\"mapType\": \"scenario\", \"map\": \"twin_hills\", \"settings\": {\"PlayerData\": ") +
			c.playerData + "}}";
		std::unique_ptr<CGame> game = Start(attribs.c_str());
		std::wstring names;
		// Players 1 and 2 are asked in that order and joined by a comma, as in "Aldric,Mirel";
		// player 0, gaia, is left out.
		game->GetSimulation2()->GetScriptInterface().Eval("var pm = Engine.QueryInterface(SYSTEM_ENTITY, IID_PlayerManager);"
			"[1, 2].map(function(i) { return Engine.QueryInterface(pm.GetPlayerByID(i), IID_Player).GetName(); }).join()", names);
		EXPECT_EQ(std::wstring(c.expected), names) << c.name;
	}
}

TEST_F(GameSessionTest, RatesAndPause)
{
	struct Case
	{
		const char* name;
		float rate;
		bool paused;
		double frame;
		int turns;
		const char* interpolations;
	};
	// The interpolated time is the frame time multiplied by the rate: 1.0 s at rate 2.5 gives 2.5.
	// That is time for more than two turns of 0.2 s, yet only two run, and at rate 0.5 only one.
	// The long decimal is 0.2 after passing through a float.
	const Case cases[] = {
		{ "normal", 1.0f, false, 0.2, 1, "0.20000000298023224" },
		{ "rate 0 runs no turn but interpolates with 0", 0.0f, false, 0.2, 0, "0" },
		{ "paused runs neither", 1.0f, true, 0.2, 0, "" },
		{ "rate 2.5 runs up to two turns a frame", 2.5f, false, 1.0, 2, "2.5" },
		{ "rate 0.5 still runs one", 0.5f, false, 1.0, 1, "0.5" },
		{ "a negative rate is 0", -3.0f, false, 0.2, 0, "0" },
	};
	for (const Case& c : cases)
	{
		std::unique_ptr<CGame> game = Start(SCENARIO);
		// Drops whatever was recorded while starting, so only the one Update below is compared.
		Interpolations(*game);
		game->SetSimRate(c.rate);
		game->SetPaused(c.paused);
		game->Update(c.frame);
		EXPECT_EQ(c.turns, Turns(*game)) << c.name;
		EXPECT_EQ(c.interpolations, Interpolations(*game)) << c.name;
		EXPECT_GE(game->GetSimRate(), 0.f) << c.name;
	}
}

TEST_F(GameSessionTest, OnlyScenariosAndRandomMapsRegisterMapTasks)
{
	struct Case
	{
		const char* attribs;
		std::vector<std::wstring> tasks;
	};
	// Listed in the order the tasks run; a task added, renamed or moved in the map loading has to
	// be changed here too.
	const std::vector<std::wstring> scenarioTasks = { L"Simulation init", L"CMapReader::LoadScriptSettings", L"CMapReader::LoadPlayerSettings",
		L"CMapReader::UnpackMap", L"CMapReader::ReadXML", L"CMapReader::ApplyData", L"CMapReader::LoadMapSettings",
		L"CMapReader::DelayLoadFinished" };
	const Case cases[] = {
		{ SCENARIO, scenarioTasks },
		{ "{\"mapType\": \"skirmish\", \"map\": \"twin_hills\"}", { L"Simulation init" } },
		{ "{\"mapType\": \"scenario\", \"map\": \"\"}", { L"Simulation init" } },
	};
	for (const Case& c : cases)
	{
		CGame game(true);
		game.StartGame(game.GetSimulation2()->GetScriptInterface().ParseJSON(c.attribs));
		// With no budget nothing runs, and each call names the next task:
		// step through them one at a time with the smallest budget.
		std::vector<std::wstring> tasks;
		wchar_t description[100];
		int percentage;
		Status ret;
		// A description is added only when it differs from the last, so a task that needs several
		// calls is listed once. Two neighbouring tasks with the same description would also appear
		// as one.
		while ((ret = LDR_ProgressiveLoad(1e-9, description, 100, &percentage)) == ERR::TIMED_OUT)
			if (tasks.empty() || tasks.back() != description)
				tasks.push_back(description);
		EXPECT_EQ(INFO::ALL_COMPLETE, ret) << c.attribs;
		EXPECT_EQ(c.tasks, tasks) << c.attribs;
	}
}

TEST_F(GameSessionTest, AMapNameOutsideTheScenariosFailsTheLoad)
{
	// C++ passes the backslash sequence on as text, and the JSON parser turns it into one real
	// escape character in the map name.
	for (const char* attribs : { "{\"mapType\": \"scenario\", \"map\": \"../../simulation/templates/unit\"}",
			"{\"mapType\": \"scenario\", \"map\": \"missing\"}", "{\"mapType\": \"scenario\", \"map\": \"evil\\u001b[2J\"}" })
	{
		CGame game(true);
		// The exception comes out of StartGame itself, before any loading step is run.
		EXPECT_THROW(game.StartGame(game.GetSimulation2()->GetScriptInterface().ParseJSON(attribs)), KTERROR_Game_World_MapLoadFailed) << attribs;
		// The loader is idle again: the next game may register.
		wchar_t description[100];
		int percentage;
		EXPECT_EQ(0, LDR_ProgressiveLoad(1.0, description, 100, &percentage));
	}
	EXPECT_TRUE(Logged(L"Failed to load scenario maps/scenarios/missing.kmp"));
	// A host names the map: its control characters reach the log as escapes.
	EXPECT_TRUE(Logged(L"Failed to load scenario maps/scenarios/evil\\x1B[2J.kmp")) << Log();
	EXPECT_EQ(std::wstring::npos, Log().find(L'\x1b'));
}

TEST_F(GameSessionTest, PlayerColoursFallBackToTheBrokenColour)
{
	std::unique_ptr<CGame> game = Start(SCENARIO);
	// Fills the colours that GetPlayerColour returns, so it has to follow the start, when the
	// players exist.
	game->CachePlayerColours();
	const CColor gaia = game->GetPlayerColour(0), first = game->GetPlayerColour(1);
	EXPECT_FLOAT_EQ(1.f, gaia.r);
	EXPECT_FLOAT_EQ(46 / 255.f, first.r);
	// The ids just outside the valid range of 0 to 2, gaia and the two players.
	for (int id : { -1, 3 })
	{
		const CColor c = game->GetPlayerColour(id);
		EXPECT_EQ(BrokenColor.r, c.r) << id;
		EXPECT_EQ(BrokenColor.a, c.a) << id;
	}
}

}
