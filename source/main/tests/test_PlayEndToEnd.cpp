// The game as a player meets it: the executable started as a child under the
// test run's X server, driven through its window, seen through its own
// screenshots and checked against its replay.

#include "main/tests/support/PlayEndToEnd.h"

namespace
{

using namespace PlayEndToEndSupport;

// The sample skirmish started from the command line against the skirmish
// bot: by turn 100 the bot's army has marched to the player's and they
// fight in the camera's view.
TEST_F(PlayEndToEnd, ASkirmishFromTheCommandLineShowsTheBattleAndItsReplayEndsInTheSameState)
{
	REQUIRE_DISPLAY();
	Start({ "-autostart=twin_hills", "-autostart-ai=2:skirmishbot" });
	ASSERT_TRUE(WaitForTurns(100, 120)) << "the game ran " << Turns() << " turns:\n" << Output();

	const SImage shot = Screenshot();
	ASSERT_EQ((size_t)WIDTH, shot.w) << "no screenshot:\n" << Output();
	ASSERT_EQ((size_t)HEIGHT, shot.h);

	// The view: the map above the minimap's panel and below the top bar.
	const size_t viewPixels = (WIDTH - MINIMAP_PANEL_RIGHT) * (HEIGHT - TOP_BAR);
	EXPECT_LT(viewPixels / 5, Count(shot, MINIMAP_PANEL_RIGHT, TOP_BAR, WIDTH, HEIGHT, IsGrass)) << "the terrain";
	for (int player = 0; player < 2; ++player)
	{
		const int (&colour)[3] = PLAYER_COLOURS[player];
		EXPECT_LT(30u, Count(shot, MINIMAP_PANEL_RIGHT, TOP_BAR, WIDTH, HEIGHT, [&](const u8* p) { return HasHueOf(p, colour); }) +
				Count(shot, 0, TOP_BAR, MINIMAP_PANEL_RIGHT, MINIMAP_PANEL_TOP, [&](const u8* p) { return HasHueOf(p, colour); }))
			<< "units in the colour of player " << player + 1;
		EXPECT_LT(0u, Count(shot, MINIMAP_LEFT, MINIMAP_TOP, MINIMAP_LEFT + MINIMAP_SIZE, MINIMAP_TOP + MINIMAP_SIZE,
				[&](const u8* p) { return IsNear(p, colour, 8); }))
			<< "the minimap's points of player " << player + 1;
	}
	const int outline[3] = { 255, 77, 77 };
	EXPECT_LT(20u, Count(shot, MINIMAP_LEFT, MINIMAP_TOP, MINIMAP_LEFT + MINIMAP_SIZE, MINIMAP_TOP + MINIMAP_SIZE,
			[&](const u8* p) { return IsNear(p, outline, 30); }))
		<< "the camera's outline on the minimap";
	const auto seenTerrain = [&](const u8* p) {
		return p[0] + p[1] + p[2] > 90 && !IsNear(p, outline, 30) && !IsNear(p, PLAYER_COLOURS[0], 8) &&
			!IsNear(p, PLAYER_COLOURS[1], 8);
	};
	EXPECT_LT(100u, Count(shot, MINIMAP_LEFT, MINIMAP_TOP, MINIMAP_LEFT + MINIMAP_SIZE, MINIMAP_TOP + MINIMAP_SIZE, IsGrass))
		<< "the grass the player sees, on the minimap";
	// Units are shown only where the player sees: over the terrain the fog
	// leaves open, not over the black of the unseen.
	for (int y = MINIMAP_TOP; y < MINIMAP_TOP + MINIMAP_SIZE; ++y)
		for (int x = MINIMAP_LEFT; x < MINIMAP_LEFT + MINIMAP_SIZE; ++x)
			if (IsNear(shot.At(x, y), PLAYER_COLOURS[0], 8) || IsNear(shot.At(x, y), PLAYER_COLOURS[1], 8))
			{
				EXPECT_LT(0u, Count(shot, std::max(x - 6, MINIMAP_LEFT), std::max(y - 6, MINIMAP_TOP),
						std::min(x + 7, MINIMAP_LEFT + MINIMAP_SIZE), std::min(y + 7, MINIMAP_TOP + MINIMAP_SIZE), seenTerrain))
					<< "the unit's point at " << x << ", " << y << " lies in the fog";
			}

	EXPECT_TRUE(ExitedWith(Quit(), 0)) << Output();
	const std::string replay = ReplayPath(), liveHash = LastHash();
	ASSERT_EQ(32u, liveHash.size()) << "the game's end is recorded in its replay " << replay;

	int status;
	std::string output;
	WaitForExecutable(m_Temp, StartExecutable(m_Temp, { "-writableRoot", "-replay=" + replay }, {}, "", m_Exe), status, output);
	EXPECT_TRUE(ExitedWith(status, 0)) << output.substr(output.size() > 2000 ? output.size() - 2000 : 0);
	EXPECT_NE(std::string::npos, output.find("# Final state: " + liveHash + "\n")) << output.substr(output.size() > 2000 ? output.size() - 2000 : 0);
}

// The main menu at 800 x 600: its buttons' centres.
const int MENU_X = 400, SINGLE_PLAYER_Y = 146, EXIT_Y = 366;
// The session's "Leave" button, in the top bar's right corner.
const int LEAVE_X = 743, LEAVE_Y = 14;

// An "autostart" without a map opens the menu as a plain start does.
TEST_F(PlayEndToEnd, TheMainMenusButtonsStartASkirmishAndEndTheGame)
{
	REQUIRE_DISPLAY();
	Start({ "-autostart=" });
	ASSERT_TRUE(ClickUntil(MENU_X, SINGLE_PLAYER_Y, 60, [&] { return Turns() > 0; }))
		<< "\"Single player\" started no game:\n" << Output();
	ASSERT_TRUE(WaitForTurns(10, 60)) << "the game ran " << Turns() << " turns:\n" << Output();
	std::string replay;
	{
		std::ifstream file(ReplayPath());
		std::getline(file, replay);
	}
	EXPECT_NE(std::string::npos, replay.find("\"map\":\"twin_hills\"")) << replay;
	EXPECT_NE(std::string::npos, replay.find("\"AI\":\"skirmishbot\"")) << replay;

	ASSERT_TRUE(ClickUntil(LEAVE_X, LEAVE_Y, 30, [&] { return !LastHash().empty(); })) << "\"Leave\" did not end the game";
	int status = -1;
	ASSERT_TRUE(ClickUntil(MENU_X, EXIT_Y, 30, [&] { return Ended(0.1, status); })) << "\"Exit\" did not end the game:\n"
																					 << Output();
	EXPECT_TRUE(ExitedWith(status, 0)) << Output();
	EXPECT_NE(std::string::npos, test_ReadFile(m_Root + "/logs/mainlog.html").find("Engine exited successfully"));
	EXPECT_EQ(std::string::npos, Output().find("Assertion failed")) << Output();
}

// A random map whose description cannot be read: the menu comes up with the
// reason over it; once it is closed, the menu starts a game as ever.
TEST_F(PlayEndToEnd, ABrokenRandomMapLandsInTheMainMenuWithItsMessage)
{
	REQUIRE_DISPLAY();
	Start({ "-autostart=nowhere", "-autostart-random" });
	const SImage withMessage = Screenshot();
	ASSERT_EQ((size_t)WIDTH, withMessage.w) << "no screenshot:\n" << Output();
	EXPECT_NE(std::string::npos, Output().find("Error reading random map script 'maps/random/nowhere.json'")) << Output();

	// The message box's "OK" lies where the menu's "Exit" does, so the click
	// is repeated only while the latest picture still shows the box: a busy
	// machine may take a while to show the box's closing, or may have taken
	// the first click before the box could take it.
	// The box shades the page under it; the box's panel stands in the middle.
	const auto brightness = [](const SImage& image) {
		const u8* pixel = image.At(100, 300);
		return pixel[0] + pixel[1] + pixel[2];
	};
	const int shaded = brightness(withMessage);
	SImage menu;
	bool closed = false;
	for (int clicks = 0; clicks < 4 && !closed; ++clicks)
	{
		m_Window.Click(MENU_X, 372);
		for (auto until = Now() + std::chrono::seconds(5); Now() < until && !closed; Sleep(0.3))
		{
			menu = Screenshot();
			ASSERT_EQ((size_t)WIDTH, menu.w) << "the game ended:\n" << Output();
			closed = shaded + 30 < brightness(menu);
		}
	}
	EXPECT_TRUE(closed) << "the message box was shown and closed";

	ASSERT_TRUE(ClickUntil(MENU_X, SINGLE_PLAYER_Y, 60, [&] { return Turns() > 0; })) << "no game ran:\n" << Output();
	EXPECT_TRUE(ExitedWith(Quit(), 0)) << Output();
	EXPECT_EQ(std::string::npos, Output().find("Assertion failed")) << Output();
}

}
