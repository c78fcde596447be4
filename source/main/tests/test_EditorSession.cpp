/*
 * Sends editor messages and submits editor commands by name, then reads the outcome from g_Game,
 * the light, the command history and the map files in the temporary folder. The fixture installs
 * the handlers and its own session before a test and takes the session away after it. LoadMap
 * fills g_Game, and the object helpers need that game to exist. Creating and moving go through the
 * command processor and so can be merged, undone and redone, while queries, loads and saves go as
 * plain messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

#include "graphics/LightEnv.h"
#include "kt/Game.h"
#include "kt/GameSetup/DrevosSession.h"
#include "kt/Loader.h"
#include "kt/Replay.h"
#include "kt/World.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "main/tests/support/EditorHandlers.h"
#include "main/tests/support/MapTestSetup.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/Simulation2.h"
#include "simulation2/helpers/TurnCommandSink.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpRangeManager.h"
#include "simulation2/system/CmpPtr.h"
#include "tools/drevos/GameInterface/CommandProc.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"

using namespace DrevosMessage;

namespace {

// The editor's handlers on the real game session, without graphics.
class EditorSessionTest : public GameLogTest
{
protected:
	void SetUp() override
	{
		GameLogTest::SetUp();
		// Errors displayed by earlier tests are dropped, so the checks for an empty list cover
		// this test alone.
		test_ClearDisplayedErrors();
		test_SetUpEditorHandlers();
		SetEditorSession(&m_Session);
	}

	void TearDown() override
	{
		// The history is destroyed while the game its commands acted on still exists.
		GetCommandProc().Destroy();
		SetEditorSession(nullptr);
		// A test may have deleted the game and set the pointer to null already; deleting null does
		// nothing.
		delete g_Game;
		g_Game = nullptr;
		test_ClearDisplayedErrors();
		GameLogTest::TearDown();
	}

	void Send(const char* name, IMessage& msg) { test_SendEditorMessage(name, msg); }

	// The record must be of the type the named command expects: the void pointer hides a mismatch
	// from the compiler.
	void Do(const char* name, void* data) { test_SubmitEditorCommand(name, data); }

	void Load(const wchar_t* name)
	{
		mLoadMap load;
		load.filename = std::wstring(name);
		Send("LoadMap", load);
	}

	// The handler answers inside the message itself, so the ids are read from the same query
	// object after sending.
	std::vector<ObjectID> PlayerObjects(int player)
	{
		qGetPlayerObjects query;
		query.player = player;
		Send("GetPlayerObjects", query);
		return query.ids.Unwrap();
	}

	void Move(ObjectID id, float x, float z)
	{
		dMoveObject* move = test_NewEditorRecord<dMoveObject>();
		move->id = id;
		move->position = Position(x, 0.f, z);
		Do("cMoveObject", move);
	}

	// Gives -1 for an entity without a position, which matches none of the x values the tests
	// expect (40 and 70).
	float X(ObjectID id)
	{
		CmpPtr<ICmpPosition> cmpPosition(*g_Game->GetSimulation2(), entity_id_t(id));
		return cmpPosition ? cmpPosition->GetPosition().X.ToFloat() : -1.f;
	}

	DrevosSession m_Session{ true };
};

}	// namespace

TEST_F(EditorSessionTest, AnObjectPlacedMovedAndSavedComesBackWithTheScenario)
{
	Load(L"twin_hills.kmp");
	ASSERT_NE(nullptr, g_Game);
	ASSERT_TRUE(g_Game->IsGameStarted()) << utf8_from_wstring(Log());
	EXPECT_EQ(1, g_Game->GetPlayerID());
	// The editor's game is edited as it runs: no record of it could replay.
	EXPECT_EQ(nullptr, dynamic_cast<CReplayLogger*>(&g_Game->GetReplayLogger()));
	CmpPtr<ICmpRangeManager> cmpRangeManager(*g_Game->GetSimulation2(), SYSTEM_ENTITY);
	ASSERT_TRUE(cmpRangeManager);
	EXPECT_TRUE(cmpRangeManager->GetLosRevealAll(-1)) << "the editor sees the whole map";
	// Player 2 of the scenario; its objects so far.
	const std::vector<ObjectID> before = PlayerObjects(2);

	dCreateObject* create = test_NewEditorRecord<dCreateObject>();
	create->id = std::wstring(L"units/villager");
	create->settings.player = 2;
	create->position = Position(40.f, 0.f, 40.f);
	create->useTarget = false;
	create->angle = 0.f;
	Do("cCreateObject", create);
	std::vector<ObjectID> ids = PlayerObjects(2);
	// This has to stop the test on failure, since ids[0] is used below.
	ASSERT_EQ(before.size() + 1, ids.size());
	// Taking away the ids known before leaves the new object alone at ids[0]. It relies on every
	// old object still being listed.
	for (ObjectID id : before)
		ids.erase(std::find(ids.begin(), ids.end(), id));

	// The moves to 50, 60 and 70 are merged into one history entry, so a single undo returns to
	// the creation point at 40, not to 60, and a single redo goes straight to 70.
	Move(ids[0], 50.f, 40.f);
	Move(ids[0], 60.f, 40.f);
	GetCommandProc().Merge();
	Move(ids[0], 70.f, 40.f);
	GetCommandProc().Merge();
	GetCommandProc().Undo();
	EXPECT_NEAR(40.f, X(ids[0]), 0.001f);
	GetCommandProc().Redo();
	EXPECT_NEAR(70.f, X(ids[0]), 0.001f);

	mSaveMap save;
	// The "test/" prefix leads to the temporary maps folder: "test/edited" becomes maps/edited.kmp
	// and maps/edited.xml there.
	save.filename = std::wstring(L"test/edited");
	Send("SaveMap", save);
	struct stat st;
	EXPECT_EQ(0, stat((m_Temp.Get() + "/maps/edited.kmp").c_str(), &st)) << utf8_from_wstring(Log());
	EXPECT_EQ(0, stat((m_Temp.Get() + "/maps/edited.xml").c_str(), &st));

	Load(L"test/edited");
	ASSERT_TRUE(g_Game->IsGameStarted()) << utf8_from_wstring(Log());
	const std::vector<ObjectID> loaded = PlayerObjects(2);
	ASSERT_EQ(before.size() + 1, loaded.size()) << "the object was saved with its owner";
	size_t moved = 0;
	// Ids from before the load are not relied on, so the object is found by where it stands. Each
	// comparison adds 0 or 1, and a second object at x 70 would fail the test as well.
	for (ObjectID id : loaded)
		moved += std::abs(X(id) - 70.f) < 0.01f;
	EXPECT_EQ(1u, moved) << "where it was moved to";
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

TEST_F(EditorSessionTest, ARandomMapThatCannotBeMadeFailsAndLeavesTheLoaderIdle)
{
	TestLogger logger;
	qGenerateMap generate;
	generate.script = std::wstring(L"no_such_script");
	generate.settings = std::string("{\"Seed\": 1}");
	Send("GenerateMap", generate);
	EXPECT_EQ(-1, generate.status);

	test_ClearDisplayedErrors();
	// Registering while another load is active would display an error. The cancel then ends this
	// empty registration, so later tests find the loader idle.
	LDR_BeginRegistering();
	LDR_Cancel();
	EXPECT_TRUE(test_DisplayedErrors().empty()) << "no load is left behind";
}

// A load that fails inside is made aside: the edited game stays the game,
// with its objects, the renderer's light and the receiver of commands; a load
// that succeeds replaces it, and the new game hands the receiver back to the
// one from before the editor's games when it goes.
TEST_F(EditorSessionTest, AFailedLoadKeepsTheEditedGameAndASuccessfulOneReplacesIt)
{
	ITurnCommandSink* const before = g_TurnCommandSink;
	Load(L"twin_hills");
	ASSERT_NE(nullptr, g_Game);
	CGame* const edited = g_Game;
	EXPECT_EQ(edited, g_TurnCommandSink);
	dCreateObject* create = test_NewEditorRecord<dCreateObject>();
	create->id = std::wstring(L"units/villager");
	create->settings.player = 1;
	create->position = Position(40.f, 0.f, 40.f);
	create->useTarget = false;
	create->angle = 0.f;
	Do("cCreateObject", create);
	// Counted with the new villager included, which is why the undo further down must give one
	// less.
	const size_t objects = PlayerObjects(1).size();
	// Differs from the 0.1 in the broken scenario, so a failed load that touched the light would
	// show.
	g_LightEnv.SetElevation(0.75f);

	// The binary file has a header and no patches: only reading it tells.
	WriteMapFile("broken.kmp", std::string("KTMP\x05\0\0\0\x08\0\0\0\0\0\0\0\0\0\0\0", 20));
	WriteMapFile("broken.xml", "<Scenario version=\"5\"><ScriptSettings>{}</ScriptSettings>"
		"<Environment><SunElevation angle=\"0.1\"/></Environment></Scenario>");
	{
		// The inner scope limits the captured log to this one load.
		TestLogger logger;
		Load(L"test/broken");
		EXPECT_NE(std::string::npos, utf8_from_wstring(logger.GetOutput()).find("maps/scenarios/test/broken.kmp has 0 patches per side"))
			<< utf8_from_wstring(logger.GetOutput());
	}
	EXPECT_EQ(edited, g_Game) << "the edited game stays";
	EXPECT_EQ(edited, g_TurnCommandSink);
	EXPECT_EQ(objects, PlayerObjects(1).size()) << "with its objects";
	EXPECT_FLOAT_EQ(0.75f, g_LightEnv.GetElevation()) << "and its light";
	GetCommandProc().Undo();
	EXPECT_EQ(objects - 1, PlayerObjects(1).size()) << "and its history";

	Load(L"flat_fields");
	ASSERT_NE(nullptr, g_Game);
	EXPECT_NE(edited, g_Game);
	EXPECT_TRUE(g_Game->IsGameStarted());
	EXPECT_EQ(g_Game, g_TurnCommandSink);
	// Deleted here to watch the command receiver being handed back; the null keeps TearDown from
	// deleting the game twice.
	delete g_Game;
	g_Game = nullptr;
	EXPECT_EQ(before, g_TurnCommandSink) << "never the deleted game";
}
