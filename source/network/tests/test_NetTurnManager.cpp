#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "kt/Hexify.h"
#include "kt/Velmora.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "network/NetTurnManager.h"
#include "network/tests/support/RecordingMessageBox.h"
#include "network/tests/support/RecordingReplayLogger.h"
#include "simulation2/Simulation2.h"
#include "simulation2/tests/ScriptEngineEnvironment.h"
#include "simulation2/tests/SimTestSetup.h"

namespace
{
	// Opens the protected operations to the tests, with readiness left to
	// the test as a networked game would leave it to the server.
	class TestTurnManager : public CNetTurnManager
	{
	public:
		TestTurnManager(CSimulation2& sim, IReplayLogger& replay) : CNetTurnManager(sim, 200, 5, replay) {}

		void OnSimulationMessage(CSimulationMessage*) override {}
		void PostCommand(CScriptValRooted) override {}
		void NotifyFinishedOwnCommands(u32) override {}
		void NotifyFinishedUpdate(u32) override {}

		using CNetTurnManager::AddCommand;
		using CNetTurnManager::FinishedAllCommands;
		using CNetTurnManager::TurnNeedsFullHash;
		using CNetTurnManager::m_CurrentTurn;
		using CNetTurnManager::m_DeltaTime;
		using CNetTurnManager::m_ReadyTurn;
	};

	class LocalTurnManager : public CNetLocalTurnManager
	{
	public:
		using CNetLocalTurnManager::CNetLocalTurnManager;
		using CNetTurnManager::m_CurrentTurn;
		using CNetTurnManager::m_DeltaTime;
		using CNetTurnManager::m_ReadyTurn;
	};
}

// A simulation over the fixture mod with one counting entity, and a
// ProcessCommand that logs "<player>:<n>" for each command it runs.
class NetTurnManagerTest : public SimTest
{
protected:
	void SetUp() override
	{
		SimTest::SetUp();
		test_ClearDisplayedErrors();
		sim.reset(new CSimulation2(nullptr, nullptr));
		ASSERT_TRUE(sim->LoadScripts(L"simulation/components/interfaces/"));
		ASSERT_TRUE(sim->LoadScripts(L"simulation/components/"));
		sim->ResetState(true, true);
		ASSERT_NE(INVALID_ENTITY, sim->AddEntity(L"unit"));
		ASSERT_TRUE(sim->GetScriptInterface().Eval(
			"var g_Log = [];"
			"Engine.RegisterGlobal('ProcessCommand', function(player, cmd) { g_Log.push(player + ':' + cmd.n); });"));
	}

	void TearDown() override
	{
		sim.reset();
		SimTest::TearDown();
	}

	CScriptValRooted Command(int n)
	{
		ScriptInterface& si = sim->GetScriptInterface();
		ScriptInterface::Request rq(si);
		JS::RootedValue val(rq.cx);
		std::string code = "({ n: " + std::to_string(n) + " })";
		EXPECT_TRUE(si.Eval(code.c_str(), &val));
		return CScriptValRooted(rq.cx, val);
	}

	// The commands run so far, and forgets them.
	std::string TakeLog()
	{
		std::string log;
		EXPECT_TRUE(sim->GetScriptInterface().Eval("var s = g_Log.join(' '); g_Log = []; s", log));
		return log;
	}

	std::string State()
	{
		std::stringstream stream;
		EXPECT_TRUE(sim->SerializeState(stream));
		return stream.str();
	}

	std::unique_ptr<CSimulation2> sim;
	RecordingReplayLogger replay;
};

TEST_F(NetTurnManagerTest, FrameTimeBecomesTurns)
{
	struct Case
	{
		std::vector<std::pair<float, size_t>> frames;
		std::vector<bool> results;
		u32 turns;
		float delta;
	};
	const Case cases[] = {
		{ { { 0.2f, 1 } }, { true }, 1, 0.f },
		// A turn runs as soon as the time is not negative; its length is then owed.
		{ { { 0.1f, 1 }, { 0.1f, 1 } }, { true, true }, 2, -0.2f },
		{ { { 0.1f, 1 }, { 0.05f, 1 } }, { true, false }, 1, -0.05f },
		// 0 and 1 both mean one turn; the rest of the time is kept.
		{ { { 1.0f, 0 } }, { true }, 1, 0.8f },
		{ { { 1.0f, 3 } }, { true }, 3, 0.4f },
		{ { { 1.1f, 10 } }, { true }, 6, -0.1f },
	};
	for (const Case& c : cases)
	{
		LocalTurnManager tm(*sim, replay);
		std::vector<bool> results;
		for (const std::pair<float, size_t>& frame : c.frames)
			results.push_back(tm.Update(frame.first, frame.second));
		EXPECT_EQ(c.results, results);
		EXPECT_EQ(c.turns, tm.m_CurrentTurn);
		EXPECT_EQ(c.turns + 1, tm.m_ReadyTurn);
		EXPECT_NEAR(c.delta, tm.m_DeltaTime, 1e-5f);
	}
}

TEST_F(NetTurnManagerTest, WaitingForCommandsDropsTheTime)
{
	TestTurnManager tm(*sim, replay);
	EXPECT_TRUE(tm.WillUpdate(0.2f));
	EXPECT_TRUE(tm.Update(0.2f, 1));
	EXPECT_EQ(1u, tm.m_CurrentTurn);

	// Turn 2 is not ready: nothing runs and the waited time is not made up.
	EXPECT_FALSE(tm.WillUpdate(5.f));
	EXPECT_FALSE(tm.Update(5.f, 10));
	EXPECT_EQ(0.f, tm.m_DeltaTime);
	// A frame too short to be due leaves the owed time as it is.
	EXPECT_FALSE(tm.Update(-0.1f, 1));
	EXPECT_NEAR(-0.1f, tm.m_DeltaTime, 1e-6f);

	tm.FinishedAllCommands(2, 500);
	EXPECT_FALSE(tm.WillUpdate(0.05f));
	EXPECT_TRUE(tm.WillUpdate(0.1f));
	EXPECT_TRUE(tm.Update(0.1f, 1));
	EXPECT_EQ(2u, tm.m_CurrentTurn);
	ASSERT_EQ(2u, replay.m_Turns.size());
	EXPECT_EQ(500u, replay.m_Turns[1].turnLength);

	// Out of order: reported, and taken all the same.
	tm.FinishedAllCommands(7, 200);
	EXPECT_TRUE(test_DisplayedErrorsContain(L"turn == m_ReadyTurn + 1"));
	EXPECT_EQ(7u, tm.m_ReadyTurn);
}

TEST_F(NetTurnManagerTest, InterpolationOffset)
{
	struct Case
	{
		float delta;
		float offset;
	};
	const Case cases[] = { { -0.05f, 0.75f }, { 0.f, 1.f }, { 0.1f, 1.f }, { -0.25f, 0.f }, { -0.2f, 0.f } };
	for (const Case& c : cases)
	{
		LocalTurnManager tm(*sim, replay);
		tm.m_DeltaTime = c.delta;
		tm.Interpolate(0.016f);
		EXPECT_FLOAT_EQ(c.offset, sim->GetLastFrameOffset()) << c.delta;
	}
}

TEST_F(NetTurnManagerTest, CommandsRunInTheirTurnByClient)
{
	TestTurnManager tm(*sim, replay);
	for (u32 turn = 2; turn <= 8; ++turn)
		tm.FinishedAllCommands(turn, 200);

	tm.AddCommand(2, 20, Command(1), 1);
	tm.AddCommand(1, 10, Command(2), 1);
	tm.AddCommand(2, 21, Command(3), 1);
	tm.AddCommand(1, 11, Command(4), 3);
	// Outside the window current+1 .. current+3.
	test_ClearDisplayedErrors();
	tm.AddCommand(1, 12, Command(5), 0);
	tm.AddCommand(1, 12, Command(6), 4);
	EXPECT_EQ(2u, test_DisplayedErrors().size());
	EXPECT_TRUE(test_DisplayedErrorsContain(L"Received command for invalid turn"));

	tm.Update(0.2f, 1);
	EXPECT_EQ("10:2 20:1 21:3", TakeLog());
	ASSERT_EQ(1u, replay.m_Turns.size());
	EXPECT_EQ(3u, replay.m_Turns[0].commands.size());
	tm.Update(0.2f, 1);
	EXPECT_EQ("", TakeLog());
	// The window has moved: turn 3 is now current + 1, turn 5 current + 3.
	tm.AddCommand(1, 13, Command(7), 5);
	tm.AddCommand(1, 13, Command(8), 2);
	tm.Update(0.2f, 1);
	EXPECT_EQ("11:4", TakeLog());
	tm.Update(0.2f, 1);
	tm.Update(0.2f, 1);
	EXPECT_EQ("13:7", TakeLog());
}

TEST_F(NetTurnManagerTest, LocalCommandsRunNextTurnAndReplayCountsFromZero)
{
	LocalTurnManager tm(*sim, replay);
	tm.SetPlayerID(3);
	for (int turn = 0; turn < 10; ++turn)
	{
		// Posted while the current turn is 7: runs in turn 8.
		if (turn == 7)
			tm.PostCommand(Command(70));
		ASSERT_TRUE(tm.Update(0.2f, 1));
		EXPECT_EQ(turn == 7 ? "3:70" : "", TakeLog()) << turn;
	}
	EXPECT_EQ((std::vector<u32>{ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }), replay.TurnNumbers());
	EXPECT_EQ(200u, replay.m_Turns[0].turnLength);
	EXPECT_TRUE(replay.m_Hashes.empty());

	test_ClearDisplayedErrors();
	tm.OnSimulationMessage(nullptr);
	EXPECT_TRUE(test_DisplayedErrorsContain(L"This should never be called"));
}

TEST_F(NetTurnManagerTest, FullHashTurns)
{
	TestTurnManager tm(*sim, replay);
	for (u32 turn : { 1u, 20u, 40u, 1000u })
		EXPECT_TRUE(tm.TurnNeedsFullHash(turn)) << turn;
	for (u32 turn : { 2u, 19u, 21u, 41u })
		EXPECT_FALSE(tm.TurnNeedsFullHash(turn)) << turn;
}

TEST_F(NetTurnManagerTest, TimeWarpRewindsToTheNewestSnapshot)
{
	LocalTurnManager tm(*sim, replay);
	tm.RewindTimeWarp();
	EXPECT_EQ(0u, tm.m_CurrentTurn);

	tm.EnableTimeWarpRecording(10);
	std::vector<std::string> states;
	for (int i = 0; i < 35; ++i)
	{
		// The snapshot of turn t is taken before turn t runs.
		states.push_back(State());
		tm.Update(0.2f, 1);
	}
	tm.PostCommand(Command(1));
	tm.RewindTimeWarp();
	EXPECT_EQ(0u, tm.m_CurrentTurn);
	EXPECT_EQ(1u, tm.m_ReadyTurn);
	EXPECT_EQ(0.f, tm.m_DeltaTime);
	EXPECT_EQ(states[29], State());

	// The queued command went with the rewind.
	tm.Update(0.2f, 1);
	EXPECT_EQ("", TakeLog());

	tm.RewindTimeWarp();
	EXPECT_EQ(states[19], State());
	tm.RewindTimeWarp();
	EXPECT_EQ(states[9], State());
	tm.RewindTimeWarp();
	EXPECT_EQ(states[9], State());

	// Recording again starts from nothing.
	tm.EnableTimeWarpRecording(1);
	tm.Update(0.2f, 1);
	tm.EnableTimeWarpRecording(0);
	const std::string before = State();
	tm.RewindTimeWarp();
	EXPECT_EQ(before, State());
}

TEST_F(NetTurnManagerTest, RewindIsRefusedOutsideSinglePlayer)
{
	TestLogger logger;
	TestTurnManager tm(*sim, replay);
	tm.EnableTimeWarpRecording(1);
	tm.Update(0.2f, 1);
	tm.FinishedAllCommands(2, 200);
	tm.Update(0.2f, 1);
	tm.RewindTimeWarp();
	EXPECT_EQ(2u, tm.m_CurrentTurn);
	EXPECT_EQ(2u, tm.m_ReadyTurn);
	EXPECT_NE(std::string::npos, LogText(logger).find("only possible in a single-player game"));
}

TEST_F(NetTurnManagerTest, SyncErrorIsReportedOnce)
{
	const Path oldLogDir = ktLogDir();
	ktSetLogDir(Path(m_Temp.Get() + "/"));
	RecordingMessageBox box;
	TestTurnManager tm(*sim, replay);
	tm.Update(0.2f, 1);

	std::string hash;
	ASSERT_TRUE(sim->ComputeStateHash(hash, true));
	tm.OnSyncError(7, std::string("\x01\xab", 2));
	ASSERT_EQ(1u, box.m_Messages.size());
	EXPECT_EQ(600, box.m_Messages[0].width);
	EXPECT_EQ(350, box.m_Messages[0].height);
	EXPECT_EQ(L"Sync error", box.m_Messages[0].title);
	const std::wstring dump = wstring_from_utf8(m_Temp.Get() + "/oos_dump.txt");
	const std::wstring hex = wstring_from_utf8(Hexify(hash));
	EXPECT_EQ(L"Out of sync on turn 7: expected hash 01ab\n\nCurrent state: turn 1, hash " + hex + L"\n\nDumping current state to " + dump,
		box.m_Messages[0].message);
	std::ifstream file(m_Temp.Get() + "/oos_dump.txt");
	std::stringstream text;
	text << file.rdbuf();
	EXPECT_FALSE(text.str().empty());

	// Only the first report of a game is shown, and nothing is written again.
	std::remove((m_Temp.Get() + "/oos_dump.txt").c_str());
	tm.OnSyncError(8, "x");
	EXPECT_EQ(1u, box.m_Messages.size());
	EXPECT_FALSE(std::ifstream(m_Temp.Get() + "/oos_dump.txt").good());

	// An unwritable log folder still shows the report.
	ktSetLogDir(Path(m_Temp.Get() + "/missing/"));
	TestTurnManager other(*sim, replay);
	{
		TestLogger logger;
		other.OnSyncError(1, "");
	}
	EXPECT_EQ(2u, box.m_Messages.size());
	ktSetLogDir(oldLogDir);
}
