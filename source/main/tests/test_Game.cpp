#include <gtest/gtest.h>

#include <sstream>

#include "kt/Game.h"
#include "kt/Loader.h"
#include "network/NetTurnManager.h"
#include "network/tests/support/RecordingReplayLogger.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpAIManager.h"
#include "simulation2/components/ICmpCommandQueue.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/tests/ScriptEngineEnvironment.h"
#include "simulation2/tests/SimTestSetup.h"

// Single-player games of the sample mod: three counting units, two test bot
// AI players (1 and 2) and the local player 3, in 200 ms frames.
class GameTest : public SimTest
{
protected:
	std::unique_ptr<CGame> NewGame(RecordingReplayLogger* replay = nullptr)
	{
		std::unique_ptr<CGame> game(new CGame(true, std::unique_ptr<IReplayLogger>(replay)));
		game->SetPlayerID(3);
		return game;
	}

	void StartGame(CGame& game)
	{
		CSimulation2& sim = *game.GetSimulation2();
		ScriptInterface::Request rq(sim.GetScriptInterface());
		JS::RootedValue attribs(rq.cx);
		sim.GetScriptInterface().Eval("({ map: 'test' })", &attribs);
		game.StartGame(CScriptValRooted(rq.cx, attribs));
		EXPECT_EQ(0, LDR_NonprogressiveLoad());
		for (int i = 0; i < 3; ++i)
			EXPECT_NE(INVALID_ENTITY, sim.AddEntity(L"unit"));
		AddAIPlayers(game);
	}

	// The AI players are no part of the state: a loaded game adds them again
	// and lets them see the loaded state, as the saving game's players saw it.
	void AddAIPlayers(CGame& game)
	{
		CmpPtr<ICmpAIManager> cmpAIManager(*game.GetSimulation2(), SYSTEM_ENTITY);
		ASSERT_TRUE(cmpAIManager);
		cmpAIManager->AddPlayer(L"testbot", 1);
		cmpAIManager->AddPlayer(L"testbot", 2);
	}

	void LoadGame(CGame& game, const std::string& state)
	{
		CSimulation2& sim = *game.GetSimulation2();
		std::stringstream stream(state);
		ASSERT_TRUE(sim.DeserializeState(stream));
		while (sim.ProgressiveLoad())
		{
		}
		AddAIPlayers(game);
		CmpPtr<ICmpAIManager>(sim, SYSTEM_ENTITY)->StartComputation();
	}

	// What the local player does in turn n (posted while turn n - 1 is the
	// current one, so it runs in turn n).
	void PlayerActs(CGame& game, int n)
	{
		const char* code = n == 4 ? "({ type: 'count', entity: 2, amount: 1000, from: 'me' })"
			: n == 6 ? "({ type: 'echo', from: 'echo' })" : nullptr;
		if (!code)
			return;
		CSimulation2& sim = *game.GetSimulation2();
		ScriptInterface::Request rq(sim.GetScriptInterface());
		JS::RootedValue cmd(rq.cx);
		ASSERT_TRUE(sim.GetScriptInterface().Eval(code, &cmd));
		CmpPtr<ICmpCommandQueue>(sim, SYSTEM_ENTITY)->PostNetworkCommand(CScriptVal(cmd));
	}

	std::string Hash(CGame& game)
	{
		std::string hash;
		EXPECT_TRUE(game.GetSimulation2()->ComputeStateHash(hash, false));
		return hash;
	}

	std::string CommandLog(CGame& game)
	{
		std::string log;
		EXPECT_TRUE(game.GetSimulation2()->GetScriptInterface().Eval("g_CommandLog.join(' ')", log));
		return log;
	}
};

TEST_F(GameTest, TenTurnsOfASinglePlayerGame)
{
	RecordingReplayLogger* replay = new RecordingReplayLogger;
	std::unique_ptr<CGame> game = NewGame(replay);
	StartGame(*game);
	for (int n = 1; n <= 10; ++n)
	{
		PlayerActs(*game, n);
		EXPECT_TRUE(game->Update(0.2));
	}

	// Entries are "<turns before>:<player>:<source>". The AI players first
	// see the state at the end of turn 1; a command queued by ProcessCommand
	// runs in the next turn, before that turn's AI commands.
	std::string expected;
	for (int turn = 2; turn <= 10; ++turn)
	{
		const std::string t = std::to_string(turn - 1) + ":";
		if (turn == 7)
			expected += t + "3:echoed ";
		expected += t + "1:ai1 " + t + "2:ai2 ";
		if (turn == 4)
			expected += t + "3:me ";
		if (turn == 6)
			expected += t + "3:echo ";
	}
	expected.pop_back();
	EXPECT_EQ(expected, CommandLog(*game));

	EXPECT_EQ((std::vector<u32>{ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }), replay->TurnNumbers());
	ASSERT_EQ(1u, replay->m_Attribs.size());
	EXPECT_EQ(1u, replay->m_Turns[3].commands.size());
	EXPECT_EQ(3, replay->m_Turns[3].commands[0].player);

	// Once the game is gone its simulation's commands have nowhere to go.
	EXPECT_EQ(game.get(), g_TurnCommandSink);
	game.reset();
	EXPECT_EQ(nullptr, g_TurnCommandSink);
}

TEST_F(GameTest, SaveAndLoadContinueTheSameGame)
{
	const int turns = 12, saveAfter = 5;
	std::vector<std::string> hashes;
	{
		std::unique_ptr<CGame> game = NewGame();
		StartGame(*game);
		for (int n = 1; n <= turns; ++n)
		{
			PlayerActs(*game, n);
			game->Update(0.2);
			hashes.push_back(Hash(*game));
		}
		EXPECT_NE(std::string::npos, CommandLog(*game).find("11:2:ai2"));
	}

	std::string saved;
	{
		std::unique_ptr<CGame> game = NewGame();
		StartGame(*game);
		for (int n = 1; n <= saveAfter; ++n)
		{
			PlayerActs(*game, n);
			game->Update(0.2);
		}
		std::stringstream stream;
		ASSERT_TRUE(game->GetSimulation2()->SerializeState(stream));
		saved = stream.str();
	}

	std::unique_ptr<CGame> game = NewGame();
	LoadGame(*game, saved);
	EXPECT_EQ(hashes[saveAfter - 1], Hash(*game));
	for (int n = saveAfter + 1; n <= turns; ++n)
	{
		PlayerActs(*game, n);
		game->Update(0.2);
		EXPECT_EQ(hashes[n - 1], Hash(*game)) << "turn " << n;
	}
	// The AI players of the loaded game played on.
	EXPECT_NE(std::string::npos, CommandLog(*game).find("11:1:ai1 11:2:ai2"));
}

// The bots command every turn: the script's log of the commands keeps only
// the latest, in order, however long the game.
TEST_F(GameTest, TheCommandLogKeepsTheLatestCommandsOnly)
{
	std::unique_ptr<CGame> game = NewGame();
	StartGame(*game);
	std::string kept;
	ASSERT_TRUE(game->GetSimulation2()->GetScriptInterface().Eval(
		"for (var i = 0; i < 5000; ++i) ProcessCommand(3, { type: 'stop', entities: [], from: 'c' + i });"
		"var n = g_CommandLog.length;"
		"var inOrder = g_CommandLog.every((e, k) => e == '0:3:c' + (5000 - n + k));"
		"(n >= 1000 && n < 2000 && inOrder) + ' ' + g_CommandLog[n - 1]", kept));
	EXPECT_EQ("true 0:3:c4999", kept);
}
