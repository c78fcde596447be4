// How the sample mod's skirmishes end, played without graphics: who is
// defeated when, and the random map at every size the game offers, with
// players of the civilisation the engine falls back to and the skirmish bot
// on both sides, played until one of them has won.

#include <gtest/gtest.h>

#include "kt/Game.h"
#include "lib/tests/support/TestFiles.h"
#include "kt/Loader.h"
#include "main/tests/support/MapTestSetup.h"
#include "simulation2/Simulation2.h"

namespace
{

class SkirmishOutcome : public GameLogTest
{
protected:
	template<typename T>
	static T Eval(CGame& game, const std::string& code)
	{
		T ret = T();
		EXPECT_TRUE(game.GetSimulation2()->GetScriptInterface().Eval(code.c_str(), ret)) << code;
		return ret;
	}

	// The players' states, gaia first, and the winner.
	static std::string States(CGame& game)
	{
		return Eval<std::string>(game, "JSON.stringify(Engine.QueryInterface(SYSTEM_ENTITY, IID_GuiInterface)"
			".ScriptCall(1, 'GetSimulationState').players.map(p => p.state)) + ' ' + "
			"Engine.QueryInterface(SYSTEM_ENTITY, IID_EndGameManager).GetWinner()");
	}

	// Kills every entity of the player whose template name the pattern
	// matches; how many.
	static int Kill(CGame& game, int player, const std::string& pattern)
	{
		return Eval<int>(game, "var tm = Engine.QueryInterface(SYSTEM_ENTITY, IID_TemplateManager); "
			"Engine.GetEntitiesWithInterface(IID_Health).filter(e => Engine.QueryInterface(e, IID_Ownership).GetOwner() == " +
			std::to_string(player) + " && /" + pattern + "/.test(tm.GetCurrentTemplateName(e)))"
			".map(e => Engine.QueryInterface(e, IID_Health).Reduce(1e6)).length");
	}

	// The living entities of the player that are units or buildings.
	static int Standing(CGame& game, int player)
	{
		return Eval<int>(game, "Engine.GetEntitiesWithInterface(IID_Health).filter(e => {"
			" var o = Engine.QueryInterface(e, IID_Ownership), i = Engine.QueryInterface(e, IID_Identity);"
			" return o && o.GetOwner() == " + std::to_string(player) + " && i && (i.HasClass('Unit') || i.HasClass('Structure')); }).length");
	}
};

// A player who has lost its army but keeps villagers or a building plays on;
// it is defeated, and the other has won, once the last of them is gone.
TEST_F(SkirmishOutcome, APlayerIsDefeatedWithItsLastUnitAndBuilding)
{
	std::unique_ptr<CGame> game(new CGame(true));
	game->SetPlayerID(1);
	CSimulation2& sim = *game->GetSimulation2();
	game->StartGame(sim.GetScriptInterface().ParseJSON(
		"{\"mapType\": \"scenario\", \"map\": \"twin_hills\", \"settings\": {\"PlayerData\": [{}, {}]}}"));
	ASSERT_EQ(0, LDR_NonprogressiveLoad()) << Log();
	ASSERT_EQ(0, game->ReallyStartGame());

	const struct
	{
		const char* what;
		int killed;
		const char* states;
	} steps[] = {
		{ "south_swordsman", 6, "[\"active\",\"active\",\"active\"] 0" },
		{ "villager", 4, "[\"active\",\"active\",\"active\"] 0" },
		{ "house", 1, "[\"active\",\"active\",\"active\"] 0" },
		{ "civil_centre", 1, "[\"active\",\"won\",\"defeated\"] 1" },
	};
	for (const auto& step : steps)
	{
		SCOPED_TRACE(step.what);
		EXPECT_EQ(step.killed, Kill(*game, 2, step.what));
		for (int turn = 0; turn < 2; ++turn)
			ASSERT_TRUE(game->Update(0.2));
		EXPECT_EQ(step.states, States(*game));
	}
	EXPECT_EQ(0, Standing(*game, 2));
}

TEST_F(SkirmishOutcome, EverySizeOfTheListIsPlayedToAVictory)
{
	const std::string sizes = test_ReadFile(VELMORA_SOURCE_DIR "/binaries/data/mods/public/simulation/data/map_sizes.json");
	std::vector<int> tiles;
	for (size_t at = sizes.find("\"Tiles\":"); at != std::string::npos; at = sizes.find("\"Tiles\":", at + 1))
		tiles.push_back(std::stoi(sizes.substr(at + 8)));
	ASSERT_LE(3u, tiles.size()) << sizes;

	for (int size : tiles)
	{
		SCOPED_TRACE("size " + std::to_string(size));
		const size_t logStart = Log().size();
		std::unique_ptr<CGame> game(new CGame(true));
		game->SetPlayerID(1);
		CSimulation2& sim = *game->GetSimulation2();
		game->StartGame(sim.GetScriptInterface().ParseJSON("{\"mapType\": \"random\", \"script\": \"meadow.js\", \"settings\": "
			"{\"Seed\": 42, \"Size\": " + std::to_string(size) + ", \"PlayerData\": "
			"[{\"Civ\": \"hele\", \"AI\": \"skirmishbot\"}, {\"Civ\": \"hele\", \"AI\": \"skirmishbot\"}]}}"));
		ASSERT_EQ(0, LDR_NonprogressiveLoad()) << Log();
		ASSERT_EQ(0, game->ReallyStartGame());
		// Nothing of the map is missing: its sky, its water, its players'
		// civilisation and their starting entities.
		const std::wstring log = Log().substr(logStart);
		EXPECT_EQ(std::wstring::npos, log.find(L"ERROR")) << log;
		EXPECT_EQ(std::wstring::npos, log.find(L"WARNING")) << log;
		ASSERT_EQ(10, Standing(*game, 1)) << "a civil centre, three villagers and six soldiers";
		ASSERT_EQ(10, Standing(*game, 2));

		int winner = 0, turn = 0;
		for (; turn < 6000 && !winner; ++turn)
		{
			ASSERT_TRUE(game->Update(0.2));
			winner = Eval<int>(*game, "Engine.QueryInterface(SYSTEM_ENTITY, IID_EndGameManager).GetWinner()");
		}
		ASSERT_NE(0, winner) << "no side won in " << turn << " turns";
		EXPECT_EQ(0, Standing(*game, 3 - winner)) << "the loser has nothing left";
		EXPECT_LT(0, Standing(*game, winner));
	}
}

}
