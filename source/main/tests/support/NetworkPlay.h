#ifndef INCLUDED_MAIN_TESTS_NETWORKPLAY
#define INCLUDED_MAIN_TESTS_NETWORKPLAY

// Networked games of real runs of the executable on 127.0.0.1, headless: each
// run under a home of its own, its replay read as it grows and what its pages
// show printed to its output by a mod of the run's own.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestFiles.h"
#include "main/tests/support/RunExecutable.h"

// A UDP port of 127.0.0.1 that was free a moment ago.
inline int FreeUdpPort()
{
	const int s = socket(AF_INET, SOCK_DGRAM, 0);
	if (s < 0)
		return 0;
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t length = sizeof(address);
	int port = 0;
	if (bind(s, (sockaddr*)&address, sizeof(address)) == 0 && getsockname(s, (sockaddr*)&address, &length) == 0)
		port = ntohs(address.sin_port);
	close(s);
	return port;
}

// One turn of a replay: its commands and the hash logged after it.
struct SReplayTurn
{
	std::string commands;
	std::string hash;
	bool quick = false;
};

// The turns of the one replay a run wrote under its home, each once it is
// complete (its hash written).
inline std::map<int, SReplayTurn> ReadReplay(const TempDir& home)
{
	std::map<int, SReplayTurn> turns;
	const std::filesystem::path folder = home / ".local/state/orvane/logs/sim_log";
	std::error_code error;
	for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder, error))
	{
		std::ifstream in(entry.path() / "commands.txt");
		std::string line;
		int turn = -1;
		SReplayTurn current;
		while (std::getline(in, line))
		{
			std::istringstream words(line);
			std::string word;
			words >> word;
			if (word == "turn")
			{
				words >> turn;
				current = SReplayTurn();
			}
			else if (word == "cmd" && turn >= 0)
				current.commands += line + "\n";
			else if ((word == "hash" || word == "hash-quick") && turn >= 0)
			{
				words >> current.hash;
				current.quick = word == "hash-quick";
				turns[turn] = current;
			}
		}
	}
	return turns;
}

// The last turn of the replay, -1 before the first.
inline int LastTurn(const TempDir& home)
{
	const std::map<int, SReplayTurn> turns = ReadReplay(home);
	return turns.empty() ? -1 : turns.rbegin()->first;
}

// The folder of the run's own mod: the "internal" mod of the per-user cache
// folder comes above the public one.
inline std::string OwnModGui(const TempDir& home)
{
	return home / ".cache/orvane/mods/internal/gui/";
}

// Replaces the page (loading, session, pregame or msgbox) of the run's mod by
// the sample page with the given files of objects added to it.
inline void WritePage(const TempDir& home, const std::string& page, const std::vector<std::string>& additions)
{
	static const std::map<std::string, std::string> own = { { "loading", "loading/loading.xml" },
		{ "session", "session/session.xml" }, { "pregame", "pregame/mainmenu.xml" }, { "msgbox", "msgbox/msgbox.xml" } };
	std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<page>\n"
		"\t<include>common/setup.xml</include>\n\t<include>common/sprites.xml</include>\n"
		"\t<include>common/styles.xml</include>\n\t<include>" + own.at(page) + "</include>\n";
	for (const std::string& addition : additions)
		xml += "\t<include>" + addition + "</include>\n";
	test_WriteFile(OwnModGui(home) + "page_" + page + ".xml", xml + "</page>\n");
}

// The objects file "watch/watch.xml" of the run's mod: it prints every text
// the pages show in their status line, message box and notice, as
// "shown <object>: <text>", each time it changes.
inline void WriteWatcher(const TempDir& home)
{
	std::filesystem::create_directories(OwnModGui(home) + "watch");
	test_WriteFile(OwnModGui(home) + "watch/watch.xml",
		"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<objects>\n"
		"\t<script>var g_Shown = {};</script>\n"
		"\t<object name=\"watch\" type=\"empty\" size=\"0 0 0 0\">\n"
		"\t\t<action on=\"tick\">for (var n of [\"loadingStatus\", \"msgBoxText\", \"sessionNotice\"]) {"
		" var o = getGUIObjectByName(n); if (o &amp;&amp; !o.hidden &amp;&amp; o.caption &amp;&amp; o.caption != g_Shown[n]) {"
		" g_Shown[n] = o.caption; print(\"shown \" + n + \": \" + o.caption + \"\\n\"); } }</action>\n"
		"\t</object>\n</objects>\n");
}

// A mod whose pages all print what they show (WriteWatcher); the session page
// gains the given files of objects too.
inline void WriteWatchedPages(const TempDir& home, const std::vector<std::string>& sessionAdditions = {})
{
	WriteWatcher(home);
	for (const char* page : { "loading", "pregame", "msgbox" })
		WritePage(home, page, { "watch/watch.xml" });
	std::vector<std::string> session = { "watch/watch.xml" };
	session.insert(session.end(), sessionAdditions.begin(), sessionAdditions.end());
	WritePage(home, "session", session);
}

// A run of the game without a window or sound, under the home.
inline pid_t StartHeadlessGame(const TempDir& home, const std::vector<std::string>& options)
{
	std::vector<std::string> all = { "-nosound" };
	all.insert(all.end(), options.begin(), options.end());
	return StartExecutable(home, all, { "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy" });
}

inline std::string RunOutput(const TempDir& home)
{
	return test_ReadFile(home / "run.txt");
}

// The run's main log (HTML).
inline std::string MainLog(const TempDir& home)
{
	return test_ReadFile(home / ".local/state/orvane/logs/mainlog.html");
}

// Ends the run at once and gives what it printed.
inline std::string KillGame(const TempDir& home, pid_t pid)
{
	kill(pid, SIGKILL);
	int status = 0;
	std::string output;
	WaitForExecutable(home, pid, status, output);
	return output;
}

// Waits up to the time for the condition; whether it came true.
template<typename Condition>
bool WaitUntil(double seconds, Condition condition)
{
	const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
	while (!condition())
	{
		if (std::chrono::steady_clock::now() > until)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
	}
	return true;
}

#endif
