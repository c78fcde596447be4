// What the sample scenarios show of the world when a game of them starts, in
// the executable's window: the local player's base in the open, the rest
// under the fog, and on Twin Hills the water of the pond beside the base.

#include "main/tests/support/PlayRun.h"

namespace
{

using namespace PlayRun;

class SampleScenarioView : public PlayEndToEnd
{
};

// Water as the sample mod draws it, lit or not: blue well above red, with
// more green than red (which player 1's blue has not).
bool IsWater(const u8* p)
{
	return p[2] > 80 && p[2] > p[0] + 40 && p[1] > p[0] + 15;
}

bool IsBlack(const u8* p)
{
	return p[0] + p[1] + p[2] < 24;
}

// The mean green of the grass in the rectangle [x0, x1) x [y0, y1): how
// brightly the sun lights the ground there.
double GrassBrightness(const SImage& shot, int x0, int y0, int x1, int y1)
{
	double sum = 0;
	size_t n = 0;
	for (int y = y0; y < y1; ++y)
		for (int x = x0; x < x1; ++x)
			if (IsGrass(shot.At(x, y)))
			{
				sum += shot.At(x, y)[1];
				++n;
			}
	return n ? sum / n : 0;
}

TEST_F(SampleScenarioView, AGameStartsOnItsBaseInTheOpenWithTheRestUnderTheFog)
{
	REQUIRE_DISPLAY();
	const struct
	{
		const char* map;
		size_t water;	// pixels of the view at least (the pond's near edge, its shallow shore showing the ground)
		bool hills;	// the base on the foot of a hill, the sun from the south-west
	} cases[] = { { "twin_hills", 600, true }, { "flat_fields", 0, false } };
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.map);
		Start({ std::string("-autostart=") + c.map, "-autostart-ai=2:skirmishbot" });
		ASSERT_TRUE(WaitForTurns(10, 120)) << "the game ran " << Turns() << " turns:\n" << Output();
		const SImage shot = Screenshot();
		ASSERT_EQ((size_t)WIDTH, shot.w) << "no screenshot:\n" << Output();

		const size_t viewPixels = (WIDTH - MINIMAP_PANEL_RIGHT) * (HEIGHT - TOP_BAR);
		EXPECT_LT(viewPixels / 3, Count(shot, MINIMAP_PANEL_RIGHT, TOP_BAR, WIDTH, HEIGHT, IsGrass)) << "the terrain in view";
		// The civil centre and the house fill a good part of the view, not
		// only the soldiers and villagers.
		EXPECT_LT(4000u, Count(shot, MINIMAP_PANEL_RIGHT, TOP_BAR, WIDTH, HEIGHT, [](const u8* p) { return HasHueOf(p, PLAYER_COLOURS[0]); }))
			<< "the base's buildings in the local player's colour";
		const size_t water = Count(shot, MINIMAP_PANEL_RIGHT, TOP_BAR, WIDTH, HEIGHT, IsWater);
		EXPECT_LE(c.water, water) << "the pond";
		// The pond lies south-east of the civil centre the view starts on:
		// in the lower right quarter of the view, and the water nowhere else.
		const int middleX = (MINIMAP_PANEL_RIGHT + WIDTH) / 2, middleY = (TOP_BAR + HEIGHT) / 2;
		EXPECT_GE(Count(shot, middleX, middleY, WIDTH, HEIGHT, IsWater), water * 99 / 100) << "the water on the pond";
		if (c.hills)
		{
			// The view looks north up the hill's southern foot: its western
			// flank turned toward the sun, its eastern one away from it, on
			// either side of the civil centre in the middle of the view.
			const double west = GrassBrightness(shot, WIDTH / 2 - 300, TOP_BAR + 30, WIDTH / 2 - 100, MINIMAP_PANEL_TOP);
			const double east = GrassBrightness(shot, WIDTH / 2 + 100, TOP_BAR + 30, WIDTH / 2 + 300, MINIMAP_PANEL_TOP);
			EXPECT_GT(west, east * 1.1) << "the hill's sunlit flank brighter than its shaded one";
		}
		// The minimap: the ground the base sees, and the black of the rest.
		const size_t minimapPixels = MINIMAP_SIZE * MINIMAP_SIZE;
		EXPECT_LT(minimapPixels / 50, Count(shot, MINIMAP_LEFT, MINIMAP_TOP, MINIMAP_LEFT + MINIMAP_SIZE, MINIMAP_TOP + MINIMAP_SIZE, IsGrass))
			<< "the base's ground on the minimap";
		EXPECT_LT(minimapPixels / 2, Count(shot, MINIMAP_LEFT, MINIMAP_TOP, MINIMAP_LEFT + MINIMAP_SIZE, MINIMAP_TOP + MINIMAP_SIZE, IsBlack))
			<< "the fog over what nobody of the player has seen";
		EXPECT_TRUE(ExitedWith(Quit(), 0)) << Output();
		ForgetRun();
	}
}

// On Meadow the patch of meadow round the player's base and the grass beyond
// it can be told apart: the meadow's yellower green (red near two thirds of
// its green) and the grass's deep green both fill a good part of the view.
TEST_F(SampleScenarioView, MeadowShowsThePatchOfMeadowRoundTheBase)
{
	REQUIRE_DISPLAY();
	Start({ "-autostart=meadow", "-autostart-random=42", "-autostart-size=128", "-autostart-ai=2:skirmishbot" });
	ASSERT_TRUE(WaitForTurns(10, 120)) << "the game ran " << Turns() << " turns:\n" << Output();
	const SImage shot = Screenshot();
	ASSERT_EQ((size_t)WIDTH, shot.w) << "no screenshot:\n" << Output();
	const size_t viewPixels = (WIDTH - MINIMAP_PANEL_RIGHT) * (HEIGHT - TOP_BAR);
	const size_t meadow = Count(shot, MINIMAP_PANEL_RIGHT, TOP_BAR, WIDTH, HEIGHT,
		[](const u8* p) { return IsGrass(p) && p[0] * 10 >= p[1] * 6; });
	const size_t grass = Count(shot, MINIMAP_PANEL_RIGHT, TOP_BAR, WIDTH, HEIGHT,
		[](const u8* p) { return IsGrass(p) && p[0] * 10 < p[1] * 5; });
	EXPECT_LT(viewPixels / 10, meadow) << "the meadow";
	EXPECT_LT(viewPixels / 20, grass) << "the grass round it";
	EXPECT_TRUE(ExitedWith(Quit(), 0)) << Output();
}

}
