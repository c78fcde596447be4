#ifndef INCLUDED_PLAYRUN
#define INCLUDED_PLAYRUN

// The game as a player meets it: the executable started as a child under the
// test run's X server, in a root of the test's own, driven through its window
// and seen through its own screenshots.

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

namespace PlayRun
{

namespace fs = std::filesystem;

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

	// A pixel outside the picture (or of a picture that was not taken) reads
	// as black, so that a missing screenshot fails the test's checks rather
	// than the test program.
	const u8* At(size_t x, size_t y) const
	{
		static const u8 none[3] = { 0, 0, 0 };
		return x < w && y < h && rgb.size() >= (y * w + x + 1) * 3 ? &rgb[(y * w + x) * 3] : none;
	}
};

// A PNG the game wrote, as rows from the top; empty when it does not decode
// (not there, or not yet written whole).
inline SImage ReadPng(const std::string& path)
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
inline bool HasHueOf(const u8* p, const int (&colour)[3])
{
	const double r = p[0], g = p[1], b = p[2];
	const double length = std::sqrt(r * r + g * g + b * b);
	if (length < 40)
		return false;
	const double c = std::sqrt(double(colour[0] * colour[0] + colour[1] * colour[1] + colour[2] * colour[2]));
	return (r * colour[0] + g * colour[1] + b * colour[2]) / (length * c) > 0.985;
}

inline bool IsNear(const u8* p, const int (&colour)[3], int tolerance)
{
	for (int c = 0; c < 3; ++c)
		if (std::abs(p[c] - colour[c]) > tolerance)
			return false;
	return true;
}

inline bool IsGrass(const u8* p)
{
	return p[1] > 60 && p[1] > p[0] + 20 && p[1] > p[2] + 20;
}

// Pixels of the rectangle [x0, x1) x [y0, y1) for which the test holds.
template<typename Test>
inline size_t Count(const SImage& image, int x0, int y0, int x1, int y1, Test test)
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
		// The game's window opens away from the pointer, so that its view
		// stays where the game puts it.
		if (m_Window.IsConnected())
			m_Window.PointerAway();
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

	// Ends the run if it still goes and forgets its logs and screenshots, so
	// that the next Start begins a game of its own in the same folder.
	void ForgetRun()
	{
		if (m_Pid)
		{
			kill(m_Pid, SIGKILL);
			waitpid(m_Pid, nullptr, 0);
			m_Pid = 0;
		}
		m_Screenshots = 0;
		fs::remove_all(m_Root + "/logs");
		fs::remove_all(m_Root + "/data/screenshots");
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
	// one: a game writes one from its first turn on; one whose start or load
	// failed writes none.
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

	// The screenshot the game writes on its hotkey, once written whole: F2,
	// or the mouse button given (a run whose console holds the keyboard binds
	// the hotkey to one with "-conf=hotkey.screenshot:MouseX1").
	SImage Screenshot(unsigned button = 0)
	{
		char name[32];
		snprintf(name, sizeof(name), "screenshot%04d.png", ++m_Screenshots);
		const std::string path = m_Root + "/data/screenshots/" + name;
		if (button)
			m_Window.Click(WIDTH - 2, HEIGHT - 2, button);
		else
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

}

#endif
