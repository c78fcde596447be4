// Games of the sample mod played to their end in the executable's window: the
// random map of the README under the skirmish bot, and the box each player's
// session shows when its game is over.

#include <set>

#include "main/tests/support/PlayRun.h"

namespace
{

using namespace PlayRun;

// The session's game-over box at 800 x 600 (session.xml: 360 x 120 around
// 50% across and 30% down), and a point of its panel clear of its text and
// its button.
const int BOX_LEFT = 220, BOX_TOP = 120, BOX_RIGHT = 580, BOX_BOTTOM = 240;
const int BOX_PANEL_X = 232, BOX_PANEL_Y = 228;

class PlayToTheEnd : public PlayEndToEnd
{
protected:
	// How the game ended for the local player, as its session logged it
	// ("Victory!", "Defeat." or who won); empty while it goes on.
	std::string Outcome() const
	{
		const std::string marker = "The game is over for player 1: ";
		const std::string log = test_ReadFile(m_Root + "/logs/mainlog.html") + Output();
		const size_t at = log.find(marker);
		if (at == std::string::npos)
			return "";
		const size_t from = at + marker.size();
		return log.substr(from, log.find_first_of("<\n", from) - from);
	}

	// Screenshots every few seconds until the game is over, at most for the
	// given time; the outcome, and the pictures taken.
	std::string PlayOut(double seconds, std::vector<SImage>& shots)
	{
		for (auto until = Now() + std::chrono::duration<double>(seconds); Now() < until && Outcome().empty(); Sleep(5))
		{
			shots.push_back(Screenshot());
			if (!shots.back().w)
				break;
		}
		return Outcome();
	}

	static size_t PlayerPixels(const SImage& shot, int player, int x0, int y0, int x1, int y1)
	{
		return Count(shot, x0, y0, x1, y1, [&](const u8* p) { return IsNear(p, PLAYER_COLOURS[player], 8); });
	}

	static size_t MinimapPoints(const SImage& shot, int player)
	{
		return PlayerPixels(shot, player, MINIMAP_LEFT, MINIMAP_TOP, MINIMAP_LEFT + MINIMAP_SIZE, MINIMAP_TOP + MINIMAP_SIZE);
	}

	// The game-over box over the view: its panel is the top bar's panel, and
	// its middle differs from the picture before the game was over.
	static void ExpectGameOverBox(const SImage& over, const SImage& before)
	{
		const u8* panel = over.At(BOX_PANEL_X, BOX_PANEL_Y);
		const u8* bar = over.At(WIDTH / 2, 3);
		const int colour[3] = { bar[0], bar[1], bar[2] };
		EXPECT_TRUE(IsNear(panel, colour, 12)) << "the box's panel: " << int(panel[0]) << " " << int(panel[1]) << " "
											   << int(panel[2]) << " where the bar is " << colour[0] << " " << colour[1]
											   << " " << colour[2];
		size_t changed = 0;
		for (int y = BOX_TOP; y < BOX_BOTTOM; ++y)
			for (int x = BOX_LEFT; x < BOX_RIGHT; ++x)
				changed += !IsNear(over.At(x, y), { before.At(x, y)[0], before.At(x, y)[1], before.At(x, y)[2] }, 12);
		EXPECT_LT(size_t((BOX_RIGHT - BOX_LEFT) * (BOX_BOTTOM - BOX_TOP) / 2), changed) << "the box over the view";
	}
};

// The README's random map with the bot on both sides (the local player's as
// well, so that somebody wins without a player's clicks): the terrain and the
// local player's base in view, both players' units on the minimap once the
// armies meet, and an end for one of them. Seeds are played in this order
// until player 1 has won one game and lost another, so that both boxes are
// seen; the first two end differently, so that a run mostly plays two games.
TEST_F(PlayToTheEnd, TheRandomMapPlaysToOnePlayersVictory)
{
	REQUIRE_DISPLAY();
	const std::vector<int> seeds = { 1, 5, 2, 3, 4, 6, 7, 8, 9, 10 };
	std::set<std::string> seen;
	for (size_t i = 0; i < seeds.size() && seen.size() < 2; ++i)
	{
		const int seed = seeds[i];
		SCOPED_TRACE("seed " + std::to_string(seed));
		Start({ "-autostart=meadow", "-autostart-random=" + std::to_string(seed), "-autostart-size=128",
			"-autostart-ai=1:skirmishbot", "-autostart-ai=2:skirmishbot" });
		ASSERT_TRUE(WaitForTurns(5, 180)) << "the game did not start:\n" << Output();
		std::vector<SImage> shots;
		const std::string outcome = PlayOut(900, shots);
		ASSERT_FALSE(shots.empty() || !shots.front().w) << "no screenshot:\n" << Output();
		const bool ended = outcome == "Victory!" || outcome == "Defeat.";
		EXPECT_TRUE(ended) << "after " << Turns() << " turns: \"" << outcome << "\"\n" << Output();
		if (ended)
			seen.insert(outcome);

		const SImage& first = shots.front();
		const size_t viewPixels = (WIDTH - MINIMAP_PANEL_RIGHT) * (HEIGHT - TOP_BAR);
		EXPECT_LT(viewPixels / 5, Count(first, MINIMAP_PANEL_RIGHT, TOP_BAR, WIDTH, HEIGHT, IsGrass)) << "the terrain";
		EXPECT_LT(30u, Count(first, MINIMAP_PANEL_RIGHT, TOP_BAR, WIDTH, HEIGHT, [](const u8* p) { return HasHueOf(p, PLAYER_COLOURS[0]); }))
			<< "the local player's base in view";
		EXPECT_LT(100u, Count(first, MINIMAP_LEFT, MINIMAP_TOP, MINIMAP_LEFT + MINIMAP_SIZE, MINIMAP_TOP + MINIMAP_SIZE, IsGrass))
			<< "the terrain the player sees, on the minimap";
		EXPECT_TRUE(std::any_of(shots.begin(), shots.end(), [&](const SImage& shot) {
			return shot.w && MinimapPoints(shot, 0) > 0 && MinimapPoints(shot, 1) > 0;
		})) << "both players' units on the minimap in one of " << shots.size() << " pictures";

		const SImage over = Screenshot();
		ASSERT_EQ((size_t)WIDTH, over.w) << Output();
		ExpectGameOverBox(over, first);
		EXPECT_TRUE(ExitedWith(Quit(), 0)) << Output();
		// Nothing the map names is missing from the mod, and its data reads
		// without a script error.
		const std::string logs = Output() + test_ReadFile(m_Root + "/logs/mainlog.html");
		EXPECT_EQ(std::string::npos, logs.find("JavaScript error")) << logs;
		EXPECT_EQ(std::string::npos, logs.find("Failed to find file")) << logs;
		ForgetRun();
	}
	EXPECT_EQ(1u, seen.count("Victory!")) << "no game of the " << seeds.size() << " seeds was won";
	EXPECT_EQ(1u, seen.count("Defeat.")) << "no game of the " << seeds.size() << " seeds was lost";
}

}
