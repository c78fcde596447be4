#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "kt/Errors.h"
#include "kt/Game.h"
#include "kt/Hexify.h"
#include "kt/Replay.h"
#include "kt/ThreadUtil.h"
#include "kt/Velmora.h"
#include "lib/file/file_system.h"
#include "lib/tests/support/TestFiles.h"
#include "main/tests/support/MapTestSetup.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpCommandQueue.h"
#include "simulation2/system/CmpPtr.h"

namespace
{

const char* const SCENARIO_WITH_BOTS =
	"{\"mapType\":\"scenario\",\"map\":\"twin_hills\",\"settings\":{\"PlayerData\":[{\"AI\":\"testbot\"},{\"AI\":\"testbot\"}]}}";

class ReplayTest : public GameLogTest
{
protected:
	// Plays the sample scenario with two AI players for that many turns,
	// recording the full state hash every hundredth turn as a network turn
	// manager would; the final state hash.
	// Commands, when given, is script for an array of further commands that
	// the local player posts along with its own.
	std::string PlayLiveGame(int turns, std::string& replayPath, const char* commands = nullptr)
	{
		std::unique_ptr<CGame> game(new CGame(true));
		replayPath = static_cast<CReplayLogger&>(game->GetReplayLogger()).GetPath();
		game->SetPlayerID(1);
		CSimulation2& sim = *game->GetSimulation2();
		CScriptValRooted attribs = sim.GetScriptInterface().ParseJSON(
			"{\"mapType\": \"scenario\", \"map\": \"twin_hills\", \"settings\": {\"PlayerData\": [{\"AI\": \"testbot\"}, {\"AI\": \"testbot\"}]}}");
		game->StartGame(attribs);
		EXPECT_EQ(0, LDR_NonprogressiveLoad()) << Log();
		EXPECT_EQ(0, game->ReallyStartGame());
		std::string hash;
		for (int turn = 1; turn <= turns; ++turn)
		{
			// The local player acts now and then; the AI players' commands
			// are computed again by every replay and never recorded.
			if (turn % 50 == 0)
			{
				ScriptInterface::Request rq(sim.GetScriptInterface());
				JS::RootedValue cmd(rq.cx);
				sim.GetScriptInterface().Eval("({ type: 'count', entity: 6, amount: 5, from: 'me' })", &cmd);
				CmpPtr<ICmpCommandQueue>(sim, SYSTEM_ENTITY)->PostNetworkCommand(CScriptVal(cmd));
				JS::RootedValue more(rq.cx), one(rq.cx);
				u32 count = 0;
				if (commands)
				{
					EXPECT_TRUE(sim.GetScriptInterface().Eval(commands, &more)) << commands;
					JS::RootedObject array(rq.cx, &more.toObject());
					EXPECT_TRUE(JS::GetArrayLength(rq.cx, array, &count));
				}
				for (u32 i = 0; i < count; ++i)
				{
					EXPECT_TRUE(sim.GetScriptInterface().GetPropertyInt(more, (int)i, &one));
					CmpPtr<ICmpCommandQueue>(sim, SYSTEM_ENTITY)->PostNetworkCommand(CScriptVal(one));
				}
			}
			EXPECT_TRUE(game->Update(0.2));
			// Turns count from 0: the hashes after turns 0, 100, ... are
			// the ones a replay checks.
			if ((turn - 1) % 100 == 0)
			{
				EXPECT_TRUE(sim.ComputeStateHash(hash, false));
				game->GetReplayLogger().Hash(hash, false);
			}
		}
		EXPECT_TRUE(sim.ComputeStateHash(hash, false));
		return Hexify(hash);
	}

	int Replay(const std::string& path, std::string& output)
	{
		CReplayPlayer player;
		EXPECT_TRUE(player.Load(path));
		std::ostringstream out;
		const int ret = player.Replay(out);
		output = out.str();
		return ret;
	}

	template<typename C>
	static size_t Count(const std::basic_string<C>& text, const C* what)
	{
		size_t n = 0;
		for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
			++n;
		return n;
	}
};

TEST_F(ReplayTest, AReplayOfTwoThousandTurnsEndsInTheLiveGamesState)
{
	std::string path;
	const std::string liveHash = PlayLiveGame(2000, path);

	std::ifstream file(path);
	std::string first;
	std::getline(file, first);
	EXPECT_EQ(0u, first.find("start {\"mapType\":\"scenario\",\"map\":\"twin_hills\"")) << first;
	std::string line, last;
	size_t commands = 0;
	while (std::getline(file, line))
	{
		commands += line.compare(0, 6, "cmd 1 ") == 0;
		last = line;
	}
	EXPECT_EQ(40u, commands) << "the local player's commands";
	EXPECT_EQ("hash " + liveHash, last) << "the game's end records the state it ended in";

	std::string output;
	EXPECT_EQ(0, Replay(path, output)) << output.substr(0, 2000);
	EXPECT_NE(std::string::npos, output.find("# Final state: " + liveHash + "\n")) << output.substr(output.size() - 300);
	EXPECT_EQ(21u, Count(output, "hash ok (")) << "every full hash is checked, the final one too";
	EXPECT_EQ(0u, Count(output, "HASH MISMATCH"));
}

// A command whose value shares objects (a chain of them costs its JSON 2^n,
// one that contains itself has no JSON), holds a hole or a number that is not
// finite (its JSON says null) is refused before it runs: the replay holds
// what ran, and it replays to the same state.
TEST_F(ReplayTest, RefusedCommandsAreNeitherRunNorRecorded)
{
	std::string path;
	const std::string liveHash = PlayLiveGame(120, path,
		"var self = { type: 'count', entity: 6, amount: 1 }; self.me = self;"
		"var x = {}; for (var i = 0; i < 40; ++i) x = { a: x, b: x };"
		"var holes = []; holes[1048572] = 1;"
		"[self, { type: 'count', entity: 6, amount: 2, x: x }, { type: 'count', entity: 6, amount: NaN },"
		" { type: 'count', entity: 6, amount: 1, x: holes }]");

	std::ifstream file(path);
	std::string line;
	size_t commands = 0;
	while (std::getline(file, line))
	{
		if (line.compare(0, 4, "cmd ") != 0)
			continue;
		++commands;
		EXPECT_EQ(0u, line.find("cmd 1 {\"type\":\"count\",\"entity\":6,\"amount\":5,\"from\":\"me\"}")) << line;
	}
	EXPECT_EQ(2u, commands);
	EXPECT_EQ(8u, Count(Log(), L"dropped: its value shares objects"));

	std::string output;
	EXPECT_EQ(0, Replay(path, output)) << output;
	EXPECT_NE(std::string::npos, output.find("# Final state: " + liveHash + "\n")) << output;

	// What a script made unwritable is left out rather than written empty.
	CGame game(true);
	CReplayLogger& logger = static_cast<CReplayLogger&>(game.GetReplayLogger());
	const ScriptInterface& si = game.GetSimulation2()->GetScriptInterface();
	ScriptInterface::Request rq(si);
	JS::RootedValue bad(rq.cx);
	ASSERT_TRUE(si.Eval("({ toJSON: function() { throw 1; } })", &bad));
	logger.Turn(3, 200, { SimulationCommand(2, CScriptValRooted(rq.cx, bad)) });
	std::ifstream written(logger.GetPath());
	std::stringstream text;
	text << written.rdbuf();
	EXPECT_EQ("turn 3 200\nend\n", text.str());
}

TEST_F(ReplayTest, DamagedReplaysAreReportedWithTheirLine)
{
	std::string path;
	PlayLiveGame(60, path);
	std::ifstream file(path);
	std::vector<std::string> lines;
	for (std::string line; std::getline(file, line);)
		lines.push_back(line);
	ASSERT_GT(lines.size(), 20u);

	struct Case
	{
		const char* name;
		std::vector<std::string> lines;
		std::string expected;
	};
	std::vector<std::string> unknown = lines, badTurn = lines, badJSON = lines, noStart(lines.begin() + 1, lines.end());
	unknown.insert(unknown.begin() + 3, "teleport 5");
	badTurn[1] = "turn x 200";
	size_t cmdLine = 0;
	while (cmdLine + 1 < badJSON.size() && badJSON[cmdLine].compare(0, 4, "cmd ") != 0)
		++cmdLine;
	ASSERT_EQ(0u, badJSON[cmdLine].find("cmd "));
	badJSON[cmdLine] = "cmd 1 {\"type\": ";
	std::vector<std::string> truncated(lines.begin(), lines.begin() + 12);
	while (truncated.back() == "end")
		truncated.pop_back();
	std::vector<std::string> longToken = lines, wrongHash = lines;
	longToken.insert(longToken.begin() + 3, std::string(1 << 20, 'x'));
	// After a turn whose number no quick check would pick.
	for (size_t i = 0; i < wrongHash.size(); ++i)
		if (wrongHash[i] == "turn 7 200")
		{
			wrongHash.insert(wrongHash.begin() + i, "hash " + std::string(32, '0'));
			break;
		}
	const Case cases[] = {
		{ "an unknown record", unknown, ":4: Unrecognised replay token teleport" },
		{ "a long unknown record", longToken, ":4: Unrecognised replay token " + std::string(40, 'x') + "...\n" },
		{ "a wrong full hash", wrongHash, "HASH MISMATCH (" },
		{ "a turn without numbers", badTurn, ":2: a turn record without a turn number and length" },
		{ "a command that is no JSON", badJSON, ":" + std::to_string(cmdLine + 1) + ": the command is no JSON" },
		{ "no start", noStart, ":1: a turn record before the start record" },
		{ "truncated in a turn", truncated, "has no end: the replay is truncated" },
	};
	for (const Case& c : cases)
	{
		const std::string damaged = m_Temp / "damaged.txt";
		std::ofstream out(damaged);
		for (const std::string& line : c.lines)
			out << line << "\n";
		out.close();
		std::string output;
		EXPECT_EQ(1, Replay(damaged, output)) << c.name;
		EXPECT_NE(std::string::npos, output.find(c.expected)) << c.name << "\n" << output;
		EXPECT_NE(std::string::npos, output.find("# Final state: ")) << c.name;
		EXPECT_LT(output.size(), 10000u) << c.name;
	}

	CReplayPlayer missing;
	EXPECT_FALSE(missing.Load(m_Temp / "none.txt"));
}

// The runner profiles as the game does: a profiler frame per turn, and the
// profiler's and the script statistics' tables saved after every twentieth.
TEST_F(ReplayTest, TheReplayRunnerSavesItsProfileEveryTwentiethTurn)
{
	// As in the executable, where the profiler samples the main thread only.
	ThreadUtil::SetMainThread();
	std::string path;
	PlayLiveGame(45, path);
	std::string output;
	ASSERT_EQ(0, Replay(path, output)) << output.substr(0, 2000);

	const std::string profile = test_ReadFile(OsString(ktLogDir() / "profile.txt"));
	EXPECT_EQ(3u, Count(profile, "KT profiler snapshot - ")) << "after turns 0, 20 and 40:\n" << profile.substr(0, 3000);
	EXPECT_EQ(3u, Count(profile, "\nScript statistics\n")) << profile.substr(0, 3000);
	EXPECT_EQ(3u, Count(profile, "\nProfiling Information for: root")) << profile.substr(0, 3000);
	// Each turn closed a frame: the turn's simulation shows once per frame.
	bool oncePerFrame = false;
	std::istringstream lines(profile);
	for (std::string line; std::getline(lines, line);)
		oncePerFrame = oncePerFrame || (line.find("|-simulation update ") == 0 && line.find(" | 1.0 ") != std::string::npos);
	EXPECT_TRUE(oncePerFrame) << profile.substr(0, 3000);
}

TEST_F(ReplayTest, EachLoggerOfTheProcessTakesItsOwnFolder)
{
	std::string first, second;
	{
		CGame game(true);
		first = static_cast<CReplayLogger&>(game.GetReplayLogger()).GetPath();
	}
	{
		CGame game(true);
		second = static_cast<CReplayLogger&>(game.GetReplayLogger()).GetPath();
	}
	EXPECT_NE(first, second);
	const std::string pid = std::to_string((int)getpid());
	EXPECT_NE(std::string::npos, second.find("sim_log/" + pid + "-")) << second;

	// A turn without commands is its turn line and its end; hashes are two
	// lower-case digits a byte.
	CGame game(true);
	CReplayLogger& logger = static_cast<CReplayLogger&>(game.GetReplayLogger());
	logger.Turn(7, 200, {});
	logger.Hash(std::string("\x00\xab", 2), true);
	std::ifstream file(logger.GetPath());
	std::stringstream text;
	text << file.rdbuf();
	EXPECT_EQ("turn 7 200\nend\nhash-quick 00ab\n", text.str());
}

// A record is written only where it replays: a game whose load failed, or
// that ran no turn, leaves none; the first turn writes the start record
// before it.
TEST_F(ReplayTest, OnlyAGameThatRanATurnLeavesARecord)
{
	std::string path;
	{
		CGame game(true);
		path = static_cast<CReplayLogger&>(game.GetReplayLogger()).GetPath();
		game.SetPlayerID(1);
		try
		{
			game.StartGame(game.GetSimulation2()->GetScriptInterface().ParseJSON(
				"{\"mapType\": \"scenario\", \"map\": \"nowhere\", \"settings\": {}}"));
			LDR_NonprogressiveLoad();
		}
		catch (const KTERROR_Game_World_MapLoadFailed&)
		{
		}
		LDR_Cancel();
	}
	EXPECT_FALSE(FileExists(Path(path))) << "the failed load left " << path;
	EXPECT_FALSE(DirectoryExists(Path(path).Parent()));

	{
		CGame game(true);
		path = static_cast<CReplayLogger&>(game.GetReplayLogger()).GetPath();
		game.SetPlayerID(1);
		game.StartGame(game.GetSimulation2()->GetScriptInterface().ParseJSON(SCENARIO_WITH_BOTS));
		EXPECT_EQ(0, LDR_NonprogressiveLoad()) << Log();
		EXPECT_EQ(0, game.ReallyStartGame());
	}
	EXPECT_FALSE(FileExists(Path(path))) << "the game that ran no turn left " << path;

	{
		CGame game(true);
		path = static_cast<CReplayLogger&>(game.GetReplayLogger()).GetPath();
		game.SetPlayerID(1);
		game.StartGame(game.GetSimulation2()->GetScriptInterface().ParseJSON(SCENARIO_WITH_BOTS));
		EXPECT_EQ(0, LDR_NonprogressiveLoad()) << Log();
		EXPECT_EQ(0, game.ReallyStartGame());
		EXPECT_TRUE(game.Update(0.2));
	}
	const std::string text = test_ReadFile(path);
	EXPECT_EQ(0u, text.find(std::string("start ") + SCENARIO_WITH_BOTS + "\nturn 0 200\nend\nhash ")) << text;
	std::string output;
	EXPECT_EQ(0, Replay(path, output)) << output;
}

}
