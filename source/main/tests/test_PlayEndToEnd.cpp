// The game as a player meets it: the executable started as a child under the
// test run's X server, driven through its window, seen through its own
// screenshots and checked against its replay.

#include "main/tests/support/PlayRun.h"

namespace
{

using namespace PlayRun;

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

// The options page over the menu at 800 x 600: the menu's "Options"
// button, the middle of the check mark of the "Shadows" box, the name field
// and "Back"; a point of the page's panel in front of the menu's "Host game"
// button.
const int OPTIONS_Y = 278, SHADOWS_X = 278, SHADOWS_Y = 168, NAME_X = 400, NAME_Y = 230, BACK_Y = 366;
const int OVER_HOST_X = 300, OVER_HOST_Y = 188;
const int GOLD[3] = { 230, 190, 80 }, DIALOG[3] = { 20, 24, 30 };

// What the options page sets is written to the user's configuration at
// once and is there after a restart, also a name typed and never confirmed
// when the window is closed: the box shows the setting in effect (the test
// run's software renderer draws no shadows unless the user asks for them),
// and the game is played under the name given.
TEST_F(PlayEndToEnd, TheOptionsPageKeepsItsSettingsAcrossARestart)
{
	REQUIRE_DISPLAY();
	const std::string userConfig = m_Root + "/data/config/user.cfg";
	const auto configHas = [&](const std::string& line, double seconds) {
		for (auto until = Now() + std::chrono::duration<double>(seconds); Now() < until; Sleep(0.2))
			if (test_ReadFile(userConfig).find(line) != std::string::npos)
				return true;
		return test_ReadFile(userConfig).find(line) != std::string::npos;
	};
	const auto checked = [&](const SImage& shot) {
		EXPECT_EQ((size_t)WIDTH, shot.w) << "no screenshot:\n" << Output();
		return shot.w == (size_t)WIDTH && IsNear(shot.At(SHADOWS_X, SHADOWS_Y), GOLD, 12);
	};
	// The page is up once its panel stands over the menu's buttons.
	const auto optionsShown = [&] {
		const SImage shot = Screenshot();
		return shot.w == (size_t)WIDTH && IsNear(shot.At(OVER_HOST_X, OVER_HOST_Y), DIALOG, 4);
	};

	Start({ "-autostart=" });
	ASSERT_TRUE(ClickUntil(MENU_X, OPTIONS_Y, 60, optionsShown)) << "\"Options\" showed no opaque page:\n" << Output();
	// The hardware detection turned the default's shadows off.
	EXPECT_FALSE(checked(Screenshot())) << "the box shows what the game draws";
	m_Window.Click(SHADOWS_X, SHADOWS_Y);
	EXPECT_TRUE(configHas("shadows = \"true\"", 10)) << test_ReadFile(userConfig);
	EXPECT_TRUE(checked(Screenshot()));

	m_Window.Click(NAME_X, NAME_Y);
	m_Window.Key(XK_End);
	for (int i = 0; i < 40; ++i)
		m_Window.Key(XK_BackSpace);
	for (KeySym key : { XK_r, XK_o, XK_w, XK_a, XK_n })
		m_Window.Key(key);
	// Closed with the name typed, neither Return nor "Back" pressed.
	EXPECT_TRUE(configHas("playername = \"rowan\"", 10)) << test_ReadFile(userConfig);
	EXPECT_TRUE(ExitedWith(Quit(), 0)) << Output();
	EXPECT_NE(std::string::npos, test_ReadFile(userConfig).find("playername = \"rowan\"")) << test_ReadFile(userConfig);

	Start({ "-autostart=" });
	ASSERT_TRUE(ClickUntil(MENU_X, OPTIONS_Y, 60, optionsShown)) << Output();
	EXPECT_TRUE(checked(Screenshot())) << "the user's choice wins over the hardware detection";
	// "Back" lies where the menu's "Exit" does: it is clicked again only
	// while the latest pictures of a while still show the page.
	bool back = false;
	for (int clicks = 0; clicks < 3 && !back; ++clicks)
	{
		m_Window.Click(MENU_X, BACK_Y);
		for (auto until = Now() + std::chrono::seconds(10); Now() < until && !back; Sleep(0.3))
			back = !optionsShown();
	}
	ASSERT_TRUE(back) << "\"Back\" did not close the page:\n" << Output();
	ASSERT_TRUE(ClickUntil(MENU_X, SINGLE_PLAYER_Y, 120, [&] { return Turns() > 0; })) << "no game ran:\n" << Output();
	std::string replay;
	{
		std::ifstream file(ReplayPath());
		std::getline(file, replay);
	}
	EXPECT_NE(std::string::npos, replay.find("\"Name\":\"rowan\"")) << replay;
	EXPECT_TRUE(ExitedWith(Quit(), 0)) << Output();
	EXPECT_EQ(std::string::npos, Output().find("JavaScript error")) << Output();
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

bool IsWhite(const u8* p)
{
	return p[0] > 200 && p[1] > 200 && p[2] > 200;
}

// The profiler's table in the top-left corner, over whatever was there: its
// long title ("Profiling Information for: root (Time in node: ...)") in
// white past the middle of the first line, its rows' names below, and its
// seven columns reaching the window's right edge (the script statistics'
// table, which comes next, ends far sooner).
void ExpectProfilerTable(const SImage& before, const SImage& shown)
{
	EXPECT_LT(Count(before, 300, 0, 520, 18, IsWhite) + 30, Count(shown, 300, 0, 520, 18, IsWhite)) << "the long title";
	EXPECT_LT(Count(before, 0, 30, 250, 170, IsWhite) + 300, Count(shown, 0, 30, 250, 170, IsWhite)) << "the rows' names";
	EXPECT_LT(Count(before, 600, 30, WIDTH, 170, IsWhite) + 100, Count(shown, 600, 30, WIDTH, 170, IsWhite))
		<< "the last columns";
}

// The console over the top 60 % (360 rows) of whatever was there: its blue
// panel, the yellow prompt at its foot and the white lines above it (its
// banner, and what it wrote).
void ExpectConsole(const SImage& before, const SImage& shown)
{
	const auto blue = [](const u8* p) { return p[2] > p[1] + 20; };
	const size_t pixels = (780 - 220) * (330 - 240);
	// What was there is not mostly blue: a game's view shows the local
	// player's blue buildings in a part of it.
	const size_t blueBefore = Count(before, 220, 240, 780, 330, blue);
	EXPECT_GT(pixels / 4, blueBefore);
	EXPECT_LT(std::max(pixels * 8 / 10, blueBefore + pixels / 2), Count(shown, 220, 240, 780, 330, blue)) << "the console's panel";
	const auto yellow = [](const u8* p) { return p[0] > 200 && p[1] > 200 && p[2] < 100; };
	EXPECT_LT(Count(before, 0, 336, 8, 360, yellow) + 4, Count(shown, 0, 336, 8, 360, yellow)) << "the prompt";
	EXPECT_LT(Count(before, 0, 260, 250, 340, IsWhite) + 200, Count(shown, 0, 260, 250, 340, IsWhite))
		<< "the banner and the lines above the prompt";
}

// The profile viewer's hotkey shows the profiler's table over the menu;
// Shift with it saves every table to the logs.
TEST_F(PlayEndToEnd, TheProfileViewersHotkeyShowsItsTableOverTheMenu)
{
	REQUIRE_DISPLAY();
	Start({ "-autostart=" });
	const SImage menu = Screenshot();
	ASSERT_EQ((size_t)WIDTH, menu.w) << "no screenshot:\n" << Output();

	m_Window.Key(XK_F11);
	const SImage shown = Screenshot();
	ASSERT_EQ((size_t)WIDTH, shown.w) << "no screenshot:\n" << Output();
	ExpectProfilerTable(menu, shown);

	m_Window.Key(XK_F11, true);
	for (auto until = Now() + std::chrono::seconds(30); Now() < until && !fs::exists(m_Root + "/logs/profile.txt"); Sleep(0.2))
	{
	}
	EXPECT_NE(std::string::npos, test_ReadFile(m_Root + "/logs/profile.txt").find("KT profiler snapshot - ")) << Output();
	EXPECT_TRUE(ExitedWith(Quit(), 0)) << Output();
}

// The console's hotkey slides it down over the menu; the line typed shows
// after the prompt and runs on Return. The console holds the keyboard, so
// the run takes its screenshots on a mouse button.
TEST_F(PlayEndToEnd, TheConsoleOpensOverTheMenuAndRunsTheLineTyped)
{
	REQUIRE_DISPLAY();
	Start({ "-autostart=", "-conf=hotkey.screenshot:MouseX1" });
	const unsigned X1 = 6;
	const SImage menu = Screenshot(X1);
	ASSERT_EQ((size_t)WIDTH, menu.w) << "no screenshot:\n" << Output();

	m_Window.Key(XK_F9);
	const std::string line = "warn(\"typed in the \" + 'console')";
	m_Window.Type(line);
	// Long after its slide of 0.3 s.
	Sleep(1);
	const SImage console = Screenshot(X1);
	ASSERT_EQ((size_t)WIDTH, console.w) << "no screenshot:\n" << Output();
	ExpectConsole(menu, console);
	EXPECT_LT(100u, Count(console, 8, 336, 300, 360, IsWhite)) << "the line typed";

	m_Window.Type("\n");
	bool ran = false;
	for (auto until = Now() + std::chrono::seconds(30); Now() < until && !ran; Sleep(0.2))
		ran = Output().find("WARNING: typed in the console") != std::string::npos;
	EXPECT_TRUE(ran) << "the line ran:\n" << Output();
	EXPECT_NE(std::string::npos, test_ReadFile(m_Root + "/data/config/console.txt").find(line)) << "in the history";
	EXPECT_TRUE(ExitedWith(Quit(), 0)) << Output();
}

// Both over the game, the table drawn over the console.
TEST_F(PlayEndToEnd, TheProfileViewerAndTheConsoleShowOverTheGame)
{
	REQUIRE_DISPLAY();
	Start({ "-autostart=twin_hills", "-conf=hotkey.screenshot:MouseX1" });
	ASSERT_TRUE(WaitForTurns(5, 120)) << "the game ran " << Turns() << " turns:\n" << Output();
	const unsigned X1 = 6;
	const SImage game = Screenshot(X1);
	ASSERT_EQ((size_t)WIDTH, game.w) << "no screenshot:\n" << Output();

	m_Window.Key(XK_F11);
	const SImage table = Screenshot(X1);
	ASSERT_EQ((size_t)WIDTH, table.w) << "no screenshot:\n" << Output();
	ExpectProfilerTable(game, table);

	m_Window.Key(XK_F9);
	Sleep(1);
	const SImage both = Screenshot(X1);
	ASSERT_EQ((size_t)WIDTH, both.w) << "no screenshot:\n" << Output();
	ExpectConsole(game, both);
	ExpectProfilerTable(game, both);
	EXPECT_TRUE(ExitedWith(Quit(), 0)) << Output();
}

}
