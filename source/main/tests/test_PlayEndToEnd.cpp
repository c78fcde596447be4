// The game as a player meets it: the executable started as a child under the
// test run's X server, driven through its window, seen through its own
// screenshots and checked against its replay.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include "lib/allocators/shared_ptr.h"
#include "lib/tex/tex.h"
#include "lib/tex/tex_codec.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestFiles.h"
#include "main/tests/support/Display.h"
#include "main/tests/support/GameWindow.h"
#include "main/tests/support/RunExecutable.h"

namespace fs = std::filesystem;

namespace
{

const int WIDTH = 800, HEIGHT = 600;

// The colours of the sample scenario's players (player_defaults.json).
const int PLAYER_COLOURS[2][3] = { { 46, 46, 200 }, { 150, 20, 20 } };

// The sample session page at 800 x 600: the top bar, and the minimap inside
// its panel at the bottom left.
const int TOP_BAR = 28;
const int MINIMAP_PANEL_RIGHT = 212, MINIMAP_PANEL_TOP = HEIGHT - 212;
const int MINIMAP_LEFT = 6, MINIMAP_TOP = HEIGHT - 206, MINIMAP_SIZE = 200;

struct SImage
{
	size_t w = 0, h = 0;
	std::vector<u8> rgb;	// top row first

	const u8* At(size_t x, size_t y) const { return &rgb[(y * w + x) * 3]; }
};

// A PNG the game wrote, as rows from the top; empty when it does not decode
// (not there, or not yet written whole).
SImage ReadPng(const std::string& path)
{
	SImage image;
	const std::string bytes = test_ReadFile(path);
	if (bytes.empty())
		return image;
	std::shared_ptr<u8> data = Allocate(bytes.size());
	memcpy(data.get(), bytes.data(), bytes.size());
	tex_codec_register_all();
	Tex t;
	if (tex_decode(data, bytes.size(), &t) == INFO::OK && tex_transform_to(&t, t.flags & ~(size_t)TEX_ALPHA & ~(size_t)TEX_BGR) == INFO::OK &&
		t.bpp == 24)
	{
		const size_t orientation = t.flags & TEX_ORIENTATION ? t.flags & TEX_ORIENTATION : tex_get_global_orientation();
		image.w = t.w;
		image.h = t.h;
		image.rgb.resize(t.w * t.h * 3);
		const u8* pixels = tex_get_data(&t);
		for (size_t y = 0; y < t.h; ++y)
		{
			const size_t from = orientation == TEX_BOTTOM_UP ? t.h - 1 - y : y;
			memcpy(&image.rgb[y * t.w * 3], pixels + from * t.w * 3, t.w * 3);
		}
	}
	tex_free(&t);
	tex_codec_unregister_all();
	return image;
}

// Whether the pixel has the hue of the colour: a lit or shaded surface of a
// player's colour points the same way in RGB, whatever its brightness.
bool HasHueOf(const u8* p, const int (&colour)[3])
{
	const double r = p[0], g = p[1], b = p[2];
	const double length = std::sqrt(r * r + g * g + b * b);
	if (length < 40)
		return false;
	const double c = std::sqrt(double(colour[0] * colour[0] + colour[1] * colour[1] + colour[2] * colour[2]));
	return (r * colour[0] + g * colour[1] + b * colour[2]) / (length * c) > 0.985;
}

bool IsNear(const u8* p, const int (&colour)[3], int tolerance)
{
	for (int c = 0; c < 3; ++c)
		if (std::abs(p[c] - colour[c]) > tolerance)
			return false;
	return true;
}

bool IsGrass(const u8* p)
{
	return p[1] > 60 && p[1] > p[0] + 20 && p[1] > p[2] + 20;
}

// Pixels of the rectangle [x0, x1) x [y0, y1) for which the test holds.
template<typename Test>
size_t Count(const SImage& image, int x0, int y0, int x1, int y1, Test test)
{
	size_t n = 0;
	for (int y = y0; y < y1; ++y)
		for (int x = x0; x < x1; ++x)
			n += test(image.At(x, y)) ? 1 : 0;
	return n;
}

// A root of the test's own for a -writableRoot run: a copy of the executable
// beside the bundled mods and a copy of the default configuration, so that
// everything the run writes (configuration, console history, cache, logs,
// replays, screenshots) stays in the test's folder and no two runs share it.
class PlayEndToEnd : public TempDirTest
{
protected:
	void SetUp() override
	{
		m_Root = m_Temp / "binaries";
		const fs::path exe = VELMORA_EXECUTABLE, data = fs::canonical(exe.parent_path() / "data");
		m_Exe = m_Root + "/velmora";
		fs::create_directories(m_Root + "/data/config");
		fs::copy_file(exe, m_Exe);
		fs::create_directory_symlink(data / "mods", m_Root + "/data/mods");
		// Only the defaults: a developer's own settings beside them stay out.
		fs::copy_file(data / "config/default.cfg", m_Root + "/data/config/default.cfg");
	}

	void TearDown() override
	{
		if (m_Pid)
		{
			kill(m_Pid, SIGKILL);
			waitpid(m_Pid, nullptr, 0);
		}
	}

	void Start(std::vector<std::string> options)
	{
		options.insert(options.begin(), { "-writableRoot", "-quickstart", "-nosound", "-xres=" + std::to_string(WIDTH),
			"-yres=" + std::to_string(HEIGHT) });
		m_Pid = StartExecutable(m_Temp, options, { std::string("DISPLAY=") + getenv("DISPLAY") }, "", m_Exe);
		ASSERT_NE(0, m_Pid);
		ASSERT_TRUE(m_Window.IsConnected()) << "the test cannot reach the X server";
		ASSERT_TRUE(m_Window.Find(m_Pid, 60)) << "no game window came up:\n" << Output();
		m_Window.Focus();
	}

	// Clicks at the window's pixel until the condition holds, once a second
	// at most for the given time: the game takes a click only once the page
	// under it is up. Whether it came true.
	template<typename Condition>
	bool ClickUntil(int x, int y, double seconds, Condition condition)
	{
		for (auto until = Now() + std::chrono::duration<double>(seconds); Now() < until;)
		{
			m_Window.Click(x, y);
			for (auto next = Now() + std::chrono::seconds(1); Now() < next; Sleep(0.1))
				if (condition())
					return true;
		}
		return condition();
	}

	// The exit status of the run, once it ended by itself within the time.
	bool Ended(double seconds, int& status)
	{
		for (auto until = Now() + std::chrono::duration<double>(seconds); Now() < until;)
		{
			if (waitpid(m_Pid, &status, WNOHANG) == m_Pid)
			{
				m_Pid = 0;
				return true;
			}
			Sleep(0.1);
		}
		return false;
	}

	// Asks the game to quit as the platform does and waits for its status.
	int Quit()
	{
		kill(m_Pid, SIGTERM);
		int status = -1;
		EXPECT_TRUE(Ended(60, status)) << "the game did not quit";
		return status;
	}

	// The replay of the run's latest game, once a game has begun to write
	// one. Every game made writes one, also a game whose map failed.
	std::string ReplayPath() const
	{
		const fs::path folder = m_Root + "/logs/sim_log";
		std::error_code error;
		fs::path latest;
		fs::file_time_type latestTime;
		for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
		{
			const fs::path replay = entry.path() / "commands.txt";
			if (fs::exists(replay) && (latest.empty() || fs::last_write_time(replay) > latestTime))
			{
				latest = replay;
				latestTime = fs::last_write_time(replay);
			}
		}
		return latest.string();
	}

	// The number of turns the replay holds.
	int Turns() const
	{
		std::ifstream replay(ReplayPath());
		int turns = 0;
		for (std::string line; std::getline(replay, line);)
			turns += line.compare(0, 5, "turn ") == 0;
		return turns;
	}

	bool WaitForTurns(int turns, double seconds)
	{
		for (auto until = Now() + std::chrono::duration<double>(seconds); Now() < until; Sleep(0.2))
			if (Turns() >= turns)
				return true;
		return false;
	}

	// The full state hash the replay ends with.
	std::string LastHash() const
	{
		std::ifstream replay(ReplayPath());
		std::string hash;
		for (std::string line; std::getline(replay, line);)
			if (line.compare(0, 5, "hash ") == 0)
				hash = line.substr(5);
		return hash;
	}

	// The screenshot the game writes on its hotkey, once written whole.
	SImage Screenshot()
	{
		char name[32];
		snprintf(name, sizeof(name), "screenshot%04d.png", ++m_Screenshots);
		const std::string path = m_Root + "/data/screenshots/" + name;
		m_Window.Key(XK_F2);
		for (auto until = Now() + std::chrono::seconds(30); Now() < until; Sleep(0.2))
		{
			const SImage image = ReadPng(path);
			if (image.w)
				return image;
		}
		return SImage();
	}

	std::string Output() const { return test_ReadFile(m_Temp / "run.txt"); }

	static std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }
	static void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

	std::string m_Root, m_Exe;
	pid_t m_Pid = 0;
	int m_Screenshots = 0;
	CGameWindow m_Window;
};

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
// once and is there after a restart: the box shows it, and the game is
// played under the name given.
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
	const auto checked = [&](const SImage& shot) { return IsNear(shot.At(SHADOWS_X, SHADOWS_Y), GOLD, 12); };
	// The page is up once its panel stands over the menu's buttons.
	const auto optionsShown = [&] {
		const SImage shot = Screenshot();
		return shot.w == (size_t)WIDTH && IsNear(shot.At(OVER_HOST_X, OVER_HOST_Y), DIALOG, 4);
	};

	Start({ "-autostart=" });
	ASSERT_TRUE(ClickUntil(MENU_X, OPTIONS_Y, 60, optionsShown)) << "\"Options\" showed no opaque page:\n" << Output();
	// Shadows are on by default.
	EXPECT_TRUE(checked(Screenshot()));
	m_Window.Click(SHADOWS_X, SHADOWS_Y);
	EXPECT_TRUE(configHas("shadows = \"false\"", 10)) << test_ReadFile(userConfig);
	EXPECT_FALSE(checked(Screenshot()));

	m_Window.Click(NAME_X, NAME_Y);
	m_Window.Key(XK_End);
	for (int i = 0; i < 40; ++i)
		m_Window.Key(XK_BackSpace);
	for (KeySym key : { XK_r, XK_o, XK_w, XK_a, XK_n })
		m_Window.Key(key);
	m_Window.Click(MENU_X, BACK_Y);
	EXPECT_TRUE(configHas("playername = \"rowan\"", 10)) << test_ReadFile(userConfig);
	EXPECT_TRUE(ExitedWith(Quit(), 0)) << Output();

	Start({ "-autostart=" });
	ASSERT_TRUE(ClickUntil(MENU_X, OPTIONS_Y, 60, optionsShown)) << Output();
	EXPECT_FALSE(checked(Screenshot())) << "the box shows the kept setting";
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

}
