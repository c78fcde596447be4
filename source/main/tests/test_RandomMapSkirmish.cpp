// The sample mod's random map as a skirmish: every size the game offers,
// players of the civilisation the engine falls back to, the skirmish bot on
// both sides, played without graphics until one of them has won.

#include <gtest/gtest.h>

#include "kt/Game.h"
#include "lib/tests/support/TestFiles.h"
#include "kt/Loader.h"
#include "main/tests/support/MapTestSetup.h"
#include "simulation2/Simulation2.h"

namespace
{

class RandomMapSkirmish : public GameLogTest
{
protected:
	template<typename T>
	static T Eval(CGame& game, const std::string& code)
	{
		T ret = T();
		EXPECT_TRUE(game.GetSimulation2()->GetScriptInterface().Eval(code.c_str(), ret)) << code;
		return ret;
	}

	// The living entities of the player that are units or buildings.
	static int Standing(CGame& game, int player)
	{
		return Eval<int>(game, "Engine.GetEntitiesWithInterface(IID_Health).filter(e => {"
			" var o = Engine.QueryInterface(e, IID_Ownership), i = Engine.QueryInterface(e, IID_Identity);"
			" return o && o.GetOwner() == " + std::to_string(player) + " && i && (i.HasClass('Unit') || i.HasClass('Structure')); }).length");
	}
};

TEST_F(RandomMapSkirmish, EverySizeOfTheListIsPlayedToAVictory)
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
