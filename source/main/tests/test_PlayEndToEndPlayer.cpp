// What a player is shown and told, with the real executable under the test
// run's X server: the name it plays under, what the command line refuses,
// a window resized, destroyed or cut off from its display, a window that
// opens under the pointer, and two games on the same folders.

#include <map>

#include "main/tests/support/PlayRun.h"

namespace
{

using namespace PlayRun;

std::string FirstLine(const std::string& path)
{
	std::ifstream file(path);
	std::string line;
	std::getline(file, line);
	return line;
}

size_t Occurrences(const std::string& text, const std::string& what)
{
	size_t n = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
		++n;
	return n;
}

std::string Tail(const std::string& text)
{
	return text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
}

class PlayerEndToEnd : public PlayEndToEnd
{
protected:
	// Runs the executable in the test's root with the options as given (no
	// window size of the test's own) and waits for it.
	int RunToEnd(const std::vector<std::string>& options, std::string& output)
	{
		std::vector<std::string> all = { "-writableRoot", "-quickstart", "-nosound" };
		all.insert(all.end(), options.begin(), options.end());
		int status = -1;
		WaitForExecutable(m_Temp, StartExecutable(m_Temp, all, { std::string("DISPLAY=") + getenv("DISPLAY") }, "", m_Exe),
			status, output);
		return status;
	}

	// The replay of the run's game re-simulated to the hash it ended with.
	void ExpectReplayEndsWith(const std::string& hash)
	{
		int status;
		std::string output;
		WaitForExecutable(m_Temp, StartExecutable(m_Temp, { "-writableRoot", "-replay=" + ReplayPath() }, {}, "", m_Exe), status,
			output);
		EXPECT_TRUE(ExitedWith(status, 0)) << Tail(output);
		EXPECT_NE(std::string::npos, output.find("# Final state: " + hash + "\n")) << Tail(output);
	}

	// The red outline of the camera on the minimap: the mean column of its
	// pixels, -1 without any.
	static double OutlineColumn(const SImage& shot)
	{
		const int outline[3] = { 255, 77, 77 };
		double sum = 0;
		size_t n = 0;
		for (int y = MINIMAP_TOP; y < MINIMAP_TOP + MINIMAP_SIZE; ++y)
			for (int x = MINIMAP_LEFT; x < MINIMAP_LEFT + MINIMAP_SIZE; ++x)
				if (IsNear(shot.At(x, y), outline, 30))
				{
					sum += x;
					++n;
				}
		return n ? sum / n : -1;
	}
};

// The name given on the command line is the local player's in the game's
// record, which replays to the state the game ended in; a random map without
// a size gets the size map_sizes.json marks as the default.
TEST_F(PlayerEndToEnd, TheNameGivenIsThePlayersAndARandomMapGetsTheDefaultSize)
{
	REQUIRE_DISPLAY();
	Start({ "-autostart=twin_hills", "-autostart-playername=Zo\xc3\xab", "-autostart-ai=2:skirmishbot" });
	ASSERT_TRUE(WaitForTurns(5, 120)) << "the game ran " << Turns() << " turns:\n" << Output();
	const std::string start = FirstLine(ReplayPath());
	EXPECT_NE(std::string::npos, start.find("\"PlayerData\":[{\"Name\":\"Zo\xc3\xab\"},{\"AI\":\"skirmishbot\"}]")) << start;
	EXPECT_TRUE(ExitedWith(Quit(), 0)) << Output();
	const std::string hash = LastHash();
	ASSERT_EQ(32u, hash.size());
	ExpectReplayEndsWith(hash);

	ForgetRun();
	Start({ "-autostart=meadow", "-autostart-random=7", "-autostart-ai=2:skirmishbot" });
	ASSERT_TRUE(WaitForTurns(2, 180)) << "the game ran " << Turns() << " turns:\n" << Output();
	const std::string random = FirstLine(ReplayPath());
	EXPECT_NE(std::string::npos, random.find("\"Size\":256")) << random;
	EXPECT_TRUE(ExitedWith(Quit(), 0)) << Output();
}

// What the command line asks for and the map cannot give is said in one
// line: a player count outside the map's ends the run with 1 before a game
// is made; an AI for a player the map does not have, or one that does not
// exist, and a window width without its height are each ignored with their
// line, and the game plays on.
TEST_F(PlayerEndToEnd, TheCommandLinesMistakesAreSaidInOneLineEach)
{
	REQUIRE_DISPLAY();
	for (const char* players : { "0", "3", "two" })
	{
		std::string output;
		const int status = RunToEnd({ "-autostart=twin_hills", std::string("-autostart-players=") + players }, output);
		EXPECT_TRUE(ExitedWith(status, 1)) << players << ":\n" << Tail(output);
		EXPECT_EQ(1u, Occurrences(output, "velmora: ")) << Tail(output);
		EXPECT_NE(std::string::npos, output.find(std::string("velmora: -autostart-players=") + players +
			" is refused: the map \"twin_hills\" takes 1 to 2 players\n")) << Tail(output);
		EXPECT_TRUE(ReplayPath().empty()) << "no game was made";
	}

	const pid_t pid = StartExecutable(m_Temp, { "-writableRoot", "-quickstart", "-nosound", "-xres=640", "-autostart=twin_hills",
		"-autostart-ai=9:skirmishbot", "-autostart-ai=2:nosuchbot" }, { std::string("DISPLAY=") + getenv("DISPLAY") }, "", m_Exe);
	m_Pid = pid;
	ASSERT_TRUE(m_Window.Find(m_Pid, 60)) << Output();
	m_Window.Focus();
	ASSERT_TRUE(WaitForTurns(3, 120)) << Output();
	EXPECT_TRUE(ExitedWith(Quit(), 0)) << Output();
	const std::string output = Output();
	for (const char* line : { "velmora: -xres=640 is ignored without -yres=: the window's size takes both\n",
			 "velmora: -autostart-ai=9:skirmishbot is ignored: the player is a number from 1 to 2\n",
			 "velmora: -autostart-ai=2:nosuchbot is ignored: there is no AI named \"nosuchbot\" (simulation/ai/)\n" })
		EXPECT_EQ(1u, Occurrences(output, line)) << line << Tail(output);
	EXPECT_EQ(3u, Occurrences(output, "velmora: ")) << Tail(output);
	EXPECT_EQ(std::string::npos, FirstLine(ReplayPath()).find("nosuchbot")) << FirstLine(ReplayPath());
}

// A window resized during a game lays the game out again: the top bar's
// "Leave" stands in the new window's top right corner.
TEST_F(PlayerEndToEnd, AWindowResizedDuringAGameLaysTheGameOutAgain)
{
	REQUIRE_DISPLAY();
	Start({ "-autostart=twin_hills" });
	ASSERT_TRUE(WaitForTurns(3, 120)) << Output();
	const int w = 640, h = 480;
	m_Window.Resize(w, h);
	// The picture of a frame drawn at the new size.
	const int button[3] = { 70, 60, 40 };
	size_t leave = 0, grass = 0;
	SImage shot;
	for (auto until = Now() + std::chrono::seconds(30); Now() < until && !(leave > 600 && grass > (size_t)(w - 212) * (h - 28) / 5);
		 Sleep(0.5))
	{
		shot = Screenshot();
		if (shot.w != (size_t)w || shot.h != (size_t)h)
			continue;
		leave = Count(shot, w - 100, 6, w - 14, 22, [&](const u8* p) { return IsNear(p, button, 12); });
		grass = Count(shot, 212, 28, w, h, IsGrass);
	}
	ASSERT_EQ((size_t)w, shot.w) << "the game did not take the new size:\n" << Output();
	ASSERT_EQ((size_t)h, shot.h);
	EXPECT_LT(600u, leave) << "\"Leave\" in the top right corner";
	EXPECT_LT((size_t)(w - 212) * (h - 28) / 5, grass) << "the map fills the window";
	EXPECT_TRUE(ExitedWith(Quit(), 0)) << Output();
}

// A window destroyed under the game, or a connection to the X server cut,
// ends the run as a quit does: one line saying why, exit status 0, and the
// game's record ends with its final state and replays to it.
TEST_F(PlayerEndToEnd, AWindowOrDisplayLostEndsTheGameAsAQuitDoes)
{
	REQUIRE_DISPLAY();
	const std::string destroyed = "velmora: the game's window was destroyed: the game ends\n",
					  lost = "velmora: the connection to the X display was lost: the game ends\n";
	// A client killed loses its windows with its connection: whichever the
	// game meets first is said.
	const struct
	{
		const char* name;
		void (CGameWindow::*lose)();
		std::vector<std::string> said;
	} cases[] = {
		{ "the window destroyed", &CGameWindow::Destroy, { destroyed } },
		{ "the connection killed", &CGameWindow::KillClient, { destroyed, lost } },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		ForgetRun();
		Start({ "-autostart=twin_hills", "-autostart-ai=2:skirmishbot" });
		ASSERT_TRUE(WaitForTurns(10, 120)) << Output();
		(m_Window.*c.lose)();
		int status = -1;
		ASSERT_TRUE(Ended(60, status)) << "the game went on:\n" << Tail(Output());
		EXPECT_TRUE(ExitedWith(status, 0)) << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "") << "\n"
										   << Tail(Output());
		size_t said = 0;
		for (const std::string& line : c.said)
			said += Occurrences(Output(), line);
		EXPECT_EQ(1u, said) << Tail(Output());
		EXPECT_EQ(1u, Occurrences(Output(), "velmora: ")) << Tail(Output());
		EXPECT_NE(std::string::npos, test_ReadFile(m_Root + "/logs/mainlog.html").find("Engine exited successfully"));
		const std::string hash = LastHash();
		ASSERT_EQ(32u, hash.size()) << "the record ends with the final state";
		ExpectReplayEndsWith(hash);
	}
}

// A window that opens under the pointer scrolls at the edge the pointer is
// at, without the pointer having to leave and come back.
TEST_F(PlayerEndToEnd, AWindowOpenedUnderThePointerScrollsAtItsEdge)
{
	REQUIRE_DISPLAY();
	// The game's window opens at the screen's top left corner.
	m_Window.WarpPointer(WIDTH - 1, HEIGHT / 2);
	Start({ "-autostart=twin_hills" });
	int x = -1, y = -1;
	ASSERT_TRUE(m_Window.PointerInWindow(x, y)) << "the window did not open under the pointer";
	ASSERT_GE(x, WIDTH - 2) << "the pointer is not at the right edge";
	ASSERT_TRUE(WaitForTurns(3, 120)) << Output();
	const double before = OutlineColumn(Screenshot());
	ASSERT_LT(0, before) << "the camera's outline on the minimap";
	Sleep(3);
	const double after = OutlineColumn(Screenshot());
	m_Window.PointerAway();
	EXPECT_GT(after, before + 3) << "the view scrolled right";
	EXPECT_TRUE(ExitedWith(Quit(), 0)) << Output();
}

// Two games on the same folders: each screenshot a number of its own, each
// process logs of its own.
TEST_F(PlayerEndToEnd, TwoGamesOnTheSameFoldersKeepTheirScreenshotsAndLogsApart)
{
	REQUIRE_DISPLAY();
	Start({ "-autostart=" });
	ASSERT_EQ((size_t)WIDTH, Screenshot().w) << Output();

	const pid_t second = StartExecutable(m_Temp, { "-writableRoot", "-quickstart", "-nosound", "-xres=640", "-yres=480", "-autostart=" },
		{ std::string("DISPLAY=") + getenv("DISPLAY") }, "", m_Exe);
	CGameWindow other;
	ASSERT_TRUE(other.Find(second, 60));
	// Both take their next number from a folder that holds screenshot0001.
	for (int i = 0; i < 2; ++i)
	{
		other.Key(XK_F2);
		m_Window.Key(XK_F2);
	}
	const std::string folder = m_Root + "/data/screenshots/";
	std::map<size_t, int> widths;
	for (auto until = Now() + std::chrono::seconds(30); Now() < until && widths.size() < 5; Sleep(0.3))
	{
		widths.clear();
		for (int n = 1; n <= 6; ++n)
		{
			char name[32];
			snprintf(name, sizeof(name), "screenshot%04d.png", n);
			const SImage shot = ReadPng(folder + name);
			if (shot.w)
				widths[n] = (int)shot.w;
		}
	}
	int ofFirst = 0, ofSecond = 0;
	for (const auto& shot : widths)
		(shot.second == WIDTH ? ofFirst : ofSecond)++;
	EXPECT_EQ(3, ofFirst) << "the first game's screenshots";
	EXPECT_EQ(2, ofSecond) << "the second game's screenshots";

	kill(second, SIGTERM);
	int status = -1;
	EXPECT_EQ(second, waitpid(second, &status, 0));
	EXPECT_TRUE(ExitedWith(status, 0));
	EXPECT_TRUE(ExitedWith(Quit(), 0)) << Output();
	const std::string own = test_ReadFile(m_Root + "/logs/mainlog-" + std::to_string(second) + ".html");
	EXPECT_NE(std::string::npos, own.find("Engine exited successfully")) << "the second game's log";
	EXPECT_NE(std::string::npos, test_ReadFile(m_Root + "/logs/mainlog.html").find("Engine exited successfully"))
		<< "the first game's log, whole";
}

}
