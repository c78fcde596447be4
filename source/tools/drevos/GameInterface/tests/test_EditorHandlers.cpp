/*
 * Runs the editor's handlers by name against a small game held in memory and looks at what they
 * change. A message is handled at once and a query's answer comes back in the record itself, while
 * a command goes through the command processor, whose history the tests undo, redo, merge and
 * empty. The game a load makes is built aside and replaces the current one only when committed, so
 * a test can tell a failed load from a finished one. Results are read from the simulation, the
 * terrain, the log and the calls the fake session records. The fixture sets up the file system,
 * the handlers, the session and a first game in that order, and each test starts from a fresh one.
 */
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/Terrain.h"
#include "kt/CLogger.h"
#include "kt/Errors.h"
#include "kt/Loader.h"
#include "lib/path.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "scriptinterface/ScriptEngine.h"
#include "scriptinterface/ScriptInterface.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpOwnership.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpTemplateManager.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/tests/ScriptEngineEnvironment.h"
#include "simulation2/tests/SimTestSetup.h"
#include "tools/drevos/GameInterface/Brushes.h"
#include "tools/drevos/GameInterface/CommandProc.h"
#include "tools/drevos/GameInterface/EditingMessages.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"
#include "tools/drevos/GameInterface/Handlers/ObjectsList.h"
#include "tools/drevos/GameInterface/tests/support/NullEditorSession.h"
#include "tools/drevos/GameInterface/tests/support/TestHeap.h"

using namespace DrevosMessage;

namespace {

// A session of the editor without a window: the sample mod's simulation on a
// small sloping terrain, recording what the handlers ask of the rest.
class FakeGame : public NullEditorSession
{
public:
	// Made aside; the test's game only once committed.
	bool NewGame() override
	{
		// A simulation is given a pointer to its terrain, so one left from an unfinished load goes
		// before the terrain it points to is replaced.
		newSim.reset();
		newTerrain.reset(new CTerrain);
		// 4 patches: 65 x 65 vertices, heights rising along x.
		std::vector<u16> heights(65 * 65);
		// One row of 65 vertices per z, so vertex (x, z) is at z * 65 + x. The highest value is 64
		// * 256 = 16384, which fits a u16. The slope gives each x its own ground height, so an
		// object put at the wrong x also shows a wrong Y.
		for (size_t z = 0; z < 65; ++z)
			for (size_t x = 0; x < 65; ++x)
				heights[z * 65 + x] = u16(x * 256);
		newTerrain->Initialize(4, heights.data());
		newSim.reset(new CSimulation2(nullptr, newTerrain.get()));
		// EXPECT and not ASSERT, as ASSERT returns without a value and cannot be used in a
		// function that returns bool.
		EXPECT_TRUE(newSim->LoadDefaultScripts());
		newSim->ResetState(false, true);
		CmpPtr<ICmpTerrain> cmpTerrain(*newSim, SYSTEM_ENTITY);
		if (cmpTerrain)
			cmpTerrain->ReloadTerrain();
		return true;
	}
	// Null except between NewGame and the commit or discard that ends it.
	CSimulation2* GetNewSimulation() override { return newSim.get(); }
	// Assigning the simulation first destroys the old one while its terrain still exists. Both new
	// pointers are null afterwards. A raw pointer to the old simulation or terrain that a test
	// kept is dangling from here on.
	void CommitNewGame() override
	{
		sim = std::move(newSim);
		terrain = std::move(newTerrain);
		++games;
	}
	// The current game is not touched. The simulation goes before its terrain here too.
	void DiscardNewGame() override
	{
		newSim.reset();
		newTerrain.reset();
		++discarded;
	}
	CSimulation2* GetSimulation() override { return sim.get(); }
	CTerrain* GetTerrain() override { return terrain.get(); }
	// Works on the game being made, so it needs a NewGame that is neither committed nor discarded:
	// newSim is dereferenced without a check. The attributes are kept as JSON text, which the
	// tests compare whole, order of properties included.
	void StartGame(const CScriptValRooted& attribs) override
	{
		started.push_back(newSim->GetScriptInterface().StringifyJSON(attribs.get()));
		// The tasks are only queued here and run when the loader is driven, so the exception
		// leaves the loader and not StartGame. The second task then still waits in the queue, and
		// whoever handles the failure has to cancel it.
		LDR_BeginRegistering();
		// As a random map script that builds nothing: the failure comes from
		// the loader's task, with more tasks behind it.
		if (failMapLoad)
			LDR_Register([](void*, double) -> int { throw KTERROR_Game_World_MapLoadFailed("no map"); }, nullptr, L"map", 1);
		LDR_Register([](void*, double) -> int { return 0; }, nullptr, L"after", 1);
		LDR_EndRegistering();
	}
	int ReallyStartGame() override { return KTRETURN_OK; }
	// Nothing is written to disk: the path is all a test can check of a save.
	void SaveMap(const Path& path) override { saved.push_back(path.string()); }
	void TerrainResized() override { ++resized; }

	// Members are destroyed in reverse order, so with the terrains declared first both simulations
	// go before them.
	std::unique_ptr<CTerrain> terrain, newTerrain;
	std::unique_ptr<CSimulation2> sim, newSim;
	// One entry per StartGame, also for a load that fails later.
	std::vector<std::string> started;
	std::vector<std::wstring> saved;
	// Read when StartGame registers its tasks, so it has to be set before the load is sent.
	bool failMapLoad = false;
	// Counts commits. The one in SetUp makes it 1 when a test begins, so tests compare with a
	// value they read beforehand.
	int games = 0;
	int discarded = 0;
	int resized = 0;
};

// A record in the UI's heap, as the UI sends a command's data.
template<typename T>
T* NewData()
{
	// The record is constructed in memory from the shared allocator and belongs to the command
	// once submitted. A test must not delete it, and should not read it after Submit.
	return new (ShareableMallocFptr(sizeof(T))) T();
}

// GoogleTest makes a new object of this class for each test, so the game, its counters and the
// temporary folder are not shared between tests. The handlers' own state is process-wide and has
// to be cleared by TearDown.
class EditorHandlersTest : public TestHeapTest
{
protected:
	void SetUp() override
	{
		TestHeapTest::SetUp();
		// Several tests expect that no error was displayed, so what an earlier test left must not
		// count.
		test_ClearDisplayedErrors();
		CZezodoziz::Startup();
		g_VFS = CreateVfs(16 * 1024 * 1024);
		ASSERT_EQ(INFO::OK, g_VFS->Mount(L"", Path(FixtureModPath())));
		// The cache goes to the temporary folder, which keeps what a test writes there out of the
		// sample mod.
		ASSERT_EQ(INFO::OK, g_VFS->Mount(L"cache/", Path(m_Temp.Get() + "/cache/")));
		RegisterHandlers();
		// The handlers reach the game through the session, so it is set before the first game is
		// asked for. If that game fails, ASSERT ends SetUp and GoogleTest does not run the test's
		// body.
		SetEditorSession(&m_Game);
		ASSERT_TRUE(NewEditorGame());
		CommitEditorGame();
	}

	void TearDown() override
	{
		// The order matters: the history is emptied while the game its commands worked on exists,
		// the previews are cleared while the handlers still have a session, and only then do the
		// session, the simulation, its terrain and the file system go.
		GetCommandProc().Destroy();
		// The handlers' process-wide state goes with the test's game.
		mObjectPreview none;
		Send("ObjectPreview", none);
		mSetSelectionPreview clear;
		Send("SetSelectionPreview", clear);
		SetEditorSession(nullptr);
		m_Game.sim.reset();
		m_Game.terrain.reset();
		g_VFS.reset();
		CZezodoziz::Terminate();
		test_ClearDisplayedErrors();
		TestHeapTest::TearDown();
	}

	// Runs the handler before returning, so a query's answer can be read from msg right after. An
	// unknown name is a fatal failure, but ASSERT leaves only this function: the calling test goes
	// on with the record unanswered.
	void Send(const char* name, IMessage& msg)
	{
		const msgHandlers::const_iterator it = GetMsgHandlers().find(name);
		ASSERT_NE(GetMsgHandlers().end(), it) << name << " is registered";
		it->second(&msg);
	}

	// The handler found by name wraps the data in a command, and the processor takes that command
	// into its history. With an unknown name nothing is submitted and the data stays unowned.
	template<typename T>
	void Submit(const char* name, T* data)
	{
		const cmdHandlers::const_iterator it = GetCmdHandlers().find(name);
		ASSERT_NE(GetCmdHandlers().end(), it) << name << " is registered";
		GetCommandProc().Submit(it->second(data));
	}

	// Makes an object through the command, so each call adds a step to the history; tests that
	// count steps empty it afterwards. The handler returns no id, so the new entity is taken to be
	// the last one listed. The count shows that exactly one was added, not which. If none was, the
	// check fails and the last older entity is returned, or INVALID_ENTITY when there is none.
	entity_id_t Create(const std::wstring& templateName, const Position& position, int player = 1, float angle = 0.f)
	{
		dCreateObject* data = NewData<dCreateObject>();
		data->id = templateName;
		data->settings.player = player;
		data->position = position;
		// Without a target the angle field decides the rotation.
		data->useTarget = false;
		data->angle = angle;
		const size_t before = m_Game.sim->GetEntitiesWithInterface(ICmpPosition::GetInterfaceId()).size();
		Submit("cCreateObject", data);
		const auto positioned = m_Game.sim->GetEntitiesWithInterface(ICmpPosition::GetInterfaceId());
		EXPECT_EQ(before + 1, positioned.size()) << "one entity made";
		return positioned.empty() ? INVALID_ENTITY : positioned.back().first;
	}

	// A missing entity gives the zero vector, which looks like an object at the origin, so tests
	// check separately that the entity exists.
	CFixedVector3D PositionOf(entity_id_t ent)
	{
		CmpPtr<ICmpPosition> cmpPosition(*m_Game.sim, ent);
		return cmpPosition ? cmpPosition->GetPosition() : CFixedVector3D();
	}

	TempDir m_Temp;
	FakeGame m_Game;
};

}	// namespace

TEST_F(EditorHandlersTest, LoadingAScenarioStartsAFreshGameByTheNameWithoutItsLastKmp)
{
	// A scenario whose name ends in ".kmp", beside the mod's.
	const std::string overlay = m_Temp.Get() + "/overlay/";
	// The third case below drops one ".kmp" of two and asks for the map "twin_hills.kmp", whose
	// XML is then twin_hills.kmp.xml. The sample mod's own files serve the first two cases.
	ASSERT_EQ(0, system(("mkdir -p '" + overlay + "maps/scenarios' && echo '<Scenario/>' > '" + overlay + "maps/scenarios/twin_hills.kmp.xml'").c_str()));
	ASSERT_EQ(INFO::OK, g_VFS->Mount(L"", Path(overlay), 0, 1));
	const struct
	{
		const wchar_t* filename;
		const char* map;
	} cases[] = {
		{ L"twin_hills", "twin_hills" },
		{ L"twin_hills.kmp", "twin_hills" },
		{ L"twin_hills.kmp.kmp", "twin_hills.kmp" },
	};
	for (const auto& c : cases)
	{
		// Read again for each case, since every load commits another game.
		const int games = m_Game.games;
		mLoadMap msg;
		msg.filename = std::wstring(c.filename);
		Send("LoadMap", msg);
		EXPECT_EQ(games + 1, m_Game.games) << "a new session for each load";
		ASSERT_FALSE(m_Game.started.empty());
		EXPECT_EQ(std::string("{\"mapType\":\"scenario\",\"map\":\"") + c.map + "\"}", m_Game.started.back())
			<< utf8_from_wstring(c.filename);
	}
}

TEST_F(EditorHandlersTest, GeneratingAMapReportsItsOutcomeAndAFailureLeavesTheLoaderIdle)
{
	// The settings are sent as text but must arrive as a nested object: {"Size":128} stands in the
	// attributes without quotes around it.
	qGenerateMap ok;
	ok.script = std::wstring(L"meadow");
	ok.settings = std::string("{\"Size\":128}");
	Send("GenerateMap", ok);
	EXPECT_EQ(0, ok.status);
	ASSERT_FALSE(m_Game.started.empty());
	EXPECT_EQ("{\"mapType\":\"random\",\"script\":\"meadow\",\"settings\":{\"Size\":128}}", m_Game.started.back());

	// A failure, wherever it comes from, costs nothing of the map being
	// edited: its game, objects and history.
	const entity_id_t made = Create(L"units/villager", Position(10.f, 0.f, 10.f), 1);
	// The successful generation above has already replaced the game, so the object and the
	// pointers to compare with are taken only now. An unchanged address shows that no new
	// simulation was committed.
	CSimulation2* const sim = m_Game.sim.get();
	const int games = m_Game.games;
	// The two failures come at different stages. The first has valid settings and fails in the
	// loader's task, with a new game already started. The second has cut-off JSON, so there is
	// nothing to start a map with. Both must end in status -1 and leave no game aside.
	const struct
	{
		const char* settings;
		bool failMapLoad;
		const char* logged;
	} failures[] = {
		{ "{}", true, "Failed to generate the random map maps/random/broken" },
		{ "{\"Size\":", false, "Failed to generate the random map maps/random/broken: its settings are not JSON" },
	};
	for (const auto& c : failures)
	{
		m_Game.failMapLoad = c.failMapLoad;
		// Made anew in each round, so a message found in it belongs to this case.
		TestLogger logger;
		qGenerateMap failing;
		failing.script = std::wstring(L"broken");
		failing.settings = std::string(c.settings);
		Send("GenerateMap", failing);
		EXPECT_EQ(-1, failing.status) << c.settings;
		EXPECT_NE(std::string::npos, utf8_from_wstring(logger.GetOutput()).find(c.logged)) << utf8_from_wstring(logger.GetOutput());
		EXPECT_EQ(games, m_Game.games) << c.settings;
		EXPECT_EQ(sim, m_Game.sim.get()) << c.settings << ": the edited game stays";
		EXPECT_FALSE(m_Game.newSim) << c.settings << ": the new one is thrown away";
		EXPECT_TRUE(CmpPtr<ICmpPosition>(*m_Game.sim, made)) << c.settings;
	}
	GetCommandProc().Undo();
	// No frame runs in a test, so the destruction that the undo asked for is carried out by hand.
	m_Game.sim->FlushDestroyedEntities();
	EXPECT_FALSE(CmpPtr<ICmpPosition>(*m_Game.sim, made)) << "the history goes on";

	// A loader still holding the failed load would refuse this.
	LDR_BeginRegistering();
	// Ends the registration just begun, which leaves the loader idle for the next test. The
	// message streamed below is evaluated only if the check fails, so front() is not called on an
	// empty list.
	LDR_Cancel();
	EXPECT_TRUE(test_DisplayedErrors().empty()) << utf8_from_wstring(test_DisplayedErrors().front());
}

TEST_F(EditorHandlersTest, SavingRefusesNamesThatWouldNotLoadAgain)
{
	// Exactly the longest name allowed. The limit does not count the extension: 230 letters
	// followed by ".kmp" are still saved, while 231 letters are refused.
	const std::wstring longest(230, L'a');
	// The extension is taken off before the last part is judged: "sub/..kmp" leaves "sub/.", which
	// names nothing. Two dots matter only as a whole folder, so "a..b" is saved, while
	// "a/../../edited" climbs one folder more than it entered. Some expected texts are only the
	// start of the logged reason.
	const struct
	{
		std::wstring name;
		const char* refused;	// null: saved
	} cases[] = {
		{ L"edited", nullptr },
		{ L"sub/edited.kmp", nullptr },
		{ L"a..b", nullptr },
		{ longest, nullptr },
		{ longest + L".kmp", nullptr },
		{ L"../edited", "the name must stay inside maps/scenarios" },
		{ L"a/../../edited", "the name must stay inside maps/scenarios" },
		{ L"/tmp/edited", "the name must stay inside maps/scenarios" },
		{ L"", "the name is empty" },
		{ L".", "the name is empty but for its extension" },
		{ L".kmp", "the name is empty but for its extension" },
		{ L"sub/..kmp", "the name is empty but for its extension" },
		{ L"trailing/", "the name is empty but for its extension" },
		{ L"a//b", "the name has an empty folder" },
		{ L"./b", "the name has an empty folder" },
		{ std::wstring(256, L'f') + L"/b", "a folder's name is too long (at most 255 characters)" },
		{ L"back\\slash", "the name holds a backslash" },
		{ L"caf\u00e9", "the name holds a character other than printable ASCII" },
		{ L"wide\u010d", "the name holds a character other than printable ASCII" },
		{ L"line\rfeed", "the name holds a control character" },
		{ longest + L"a", "the file name is too long (at most 230 characters)" },
		{ std::wstring(251, L'b') + L".kmp", "the file name is too long" },
	};
	std::vector<std::wstring> expected;
	for (const auto& c : cases)
	{
		TestLogger logger;
		mSaveMap msg;
		msg.filename = c.name;
		Send("SaveMap", msg);
		const std::string log = utf8_from_wstring(logger.GetOutput());
		if (!c.refused)
		{
			// The size is checked first because size() - 4 would wrap around for a shorter name
			// such as "." and compare() would throw. For "sub/edited.kmp", 14 characters, the
			// comparison starts at 10 and matches, so no second extension is expected.
			const bool hasExtension = c.name.size() >= 4 && c.name.compare(c.name.size() - 4, 4, L".kmp") == 0;
			expected.push_back(L"maps/scenarios/" + c.name + (hasExtension ? L"" : L".kmp"));
			EXPECT_EQ(std::string::npos, log.find("ERROR")) << utf8_from_wstring(c.name) << ": " << log;
		}
		else
			EXPECT_NE(std::string::npos, log.find(std::string("Cannot save the map as '") + utf8_from_wstring(c.name) + "': " + c.refused))
				<< utf8_from_wstring(c.name) << ": " << log;
	}
	// Comparing the whole list also shows that no refused name reached SaveMap and that each
	// accepted one was saved once, in order.
	EXPECT_EQ(expected, m_Game.saved);
}

// A merged command has to keep the old settings of the first change and the new settings of the
// second. Undo then skips "first" altogether, and redo goes straight to "second".
TEST_F(EditorHandlersTest, MergedSettingsChangesUndoToTheSettingsBeforeTheFirst)
{
	qGetMapSettings before;
	Send("GetMapSettings", before);

	dSetMapSettings* first = NewData<dSetMapSettings>();
	first->settings = std::string("{\"Name\":\"first\"}");
	Submit("cSetMapSettings", first);
	dSetMapSettings* second = NewData<dSetMapSettings>();
	second->settings = std::string("{\"Name\":\"second\"}");
	Submit("cSetMapSettings", second);
	// Joins the last two commands of the history, so both must have been submitted by now.
	GetCommandProc().Merge();
	EXPECT_EQ(1u, GetCommandProc().NumCommands());

	qGetMapSettings now;
	Send("GetMapSettings", now);
	EXPECT_NE(std::string::npos, now.settings.Unwrap().find("second"));

	GetCommandProc().Undo();
	qGetMapSettings undone;
	Send("GetMapSettings", undone);
	// The whole text is compared, so a setting added or lost on the way back would show as well.
	EXPECT_EQ(before.settings.Unwrap(), undone.settings.Unwrap());

	GetCommandProc().Redo();
	qGetMapSettings redone;
	Send("GetMapSettings", redone);
	EXPECT_EQ(now.settings.Unwrap(), redone.settings.Unwrap());
}

TEST_F(EditorHandlersTest, ResizingKeepsWholePatchesAndUndoingAShrinkGivesBackTheMap)
{
	// Resizing works on this same terrain object, so the reference holds throughout. It would not
	// survive a load.
	CTerrain& terrain = *m_Game.terrain;
	CmpPtr<ICmpTerrain> cmpTerrain(*m_Game.sim, SYSTEM_ENTITY);
	ASSERT_TRUE(cmpTerrain);

	dResizeMap* grow = NewData<dResizeMap>();
	// Not a multiple of 16 on purpose: 200 / 16 = 12.5 is cut to 12 patches, which are 12 * 16 =
	// 192 tiles.
	grow->tiles = 200;
	Submit("cResizeMap", grow);
	EXPECT_EQ(12, terrain.GetPatchesPerSide());
	EXPECT_EQ(192, cmpTerrain->GetTilesPerSide()) << "the simulation follows the terrain";
	EXPECT_EQ(1, m_Game.resized) << "the view is told the size changed";
	GetCommandProc().Undo();
	EXPECT_EQ(4, terrain.GetPatchesPerSide());

	// Ground that differs everywhere, and an object on the part a shrink
	// cuts off.
	CTerrainTextureEntry* const textures[] = { nullptr, reinterpret_cast<CTerrainTextureEntry*>(&terrain) };
	// Textures alternate like a chessboard and priorities are unique, from 0 to 4095, so a tile
	// put back in the wrong place is noticed. Swapped axes show too: tile (1, 0) has priority 64
	// and tile (0, 1) has 1. The second texture is only an address to compare with, not a texture
	// to draw.
	for (ssize_t j = 0; j < 64; ++j)
		for (ssize_t i = 0; i < 64; ++i)
		{
			terrain.GetTile(i, j)->Tex = textures[(i + j) % 2];
			terrain.GetTile(i, j)->Priority = int(i * 64 + j);
		}
	std::vector<u16> heights(terrain.GetHeightMap(), terrain.GetHeightMap() + 65 * 65);
	// The last of the 4225 heights is 4224 * 7 = 29568, below the u16 limit, so no value wraps and
	// all differ.
	for (size_t k = 0; k < heights.size(); ++k)
		heights[k] = u16(k * 7);
	terrain.SetHeightMap(heights.data());
	// Placed after the new heights are set, so its Y comes from them. A map of 32 tiles ends at 32
	// * 4 = 128 units, which leaves (240, 250) well outside.
	const entity_id_t outside = Create(L"units/villager", Position(240.f, 0.f, 250.f));
	const CFixedVector3D placed = PositionOf(outside);

	dResizeMap* shrink = NewData<dResizeMap>();
	shrink->tiles = 32;
	Submit("cResizeMap", shrink);
	EXPECT_EQ(2, terrain.GetPatchesPerSide());
	GetCommandProc().Undo();
	ASSERT_EQ(4, terrain.GetPatchesPerSide());
	EXPECT_EQ(64, cmpTerrain->GetTilesPerSide());
	EXPECT_EQ(heights, std::vector<u16>(terrain.GetHeightMap(), terrain.GetHeightMap() + 65 * 65)) << "every height is back";
	// Counting the differences gives one failure with a number instead of up to 4096 messages.
	int tilesChanged = 0;
	for (ssize_t j = 0; j < 64; ++j)
		for (ssize_t i = 0; i < 64; ++i)
			tilesChanged += terrain.GetTile(i, j)->Tex != textures[(i + j) % 2] || terrain.GetTile(i, j)->Priority != int(i * 64 + j);
	EXPECT_EQ(0, tilesChanged) << "every texture and priority is back";
	ASSERT_TRUE(CmpPtr<ICmpPosition>(*m_Game.sim, outside)) << "the object on the cut-off part is back";
	// Fixed-point values are compared exactly: the position has to be restored, not worked out
	// again roughly.
	EXPECT_EQ(placed.X, PositionOf(outside).X);
	EXPECT_EQ(placed.Y, PositionOf(outside).Y) << "on the ground it stood on";
	EXPECT_EQ(placed.Z, PositionOf(outside).Z);

	GetCommandProc().Redo();
	EXPECT_EQ(2, terrain.GetPatchesPerSide());
	// The redo shrinks the map a second time, so this shows that what the first undo restored from
	// is still complete or was saved anew.
	GetCommandProc().Undo();
	EXPECT_EQ(heights, std::vector<u16>(terrain.GetHeightMap(), terrain.GetHeightMap() + 65 * 65)) << "again after a redo";

	// Larger than the map reader reads: refused, and the map stays.
	for (int tiles : { 1024 * 16 + 16, 100000, 2147483647 })
	{
		// The sizes are the first one too large, 16400 tiles or 1025 patches, a plainly large one
		// and the largest int, to which nothing can be added without overflow. The refused command
		// still takes its place in the history, which is why its undo and redo are tried too.
		TestLogger logger;
		dResizeMap* huge = NewData<dResizeMap>();
		huge->tiles = tiles;
		Submit("cResizeMap", huge);
		EXPECT_EQ(4, terrain.GetPatchesPerSide()) << tiles;
		EXPECT_NE(std::string::npos, utf8_from_wstring(logger.GetOutput()).find("Refused to resize the map to " + std::to_string(tiles)
			+ " tiles per side: a map has at most 16384 (1024 patches)")) << utf8_from_wstring(logger.GetOutput());
		GetCommandProc().Undo();
		EXPECT_EQ(4, terrain.GetPatchesPerSide()) << tiles << ": its undo changes nothing";
		EXPECT_EQ(heights, std::vector<u16>(terrain.GetHeightMap(), terrain.GetHeightMap() + 65 * 65)) << tiles;
		GetCommandProc().Redo();
	}
}

TEST_F(EditorHandlersTest, PlacementBeyondTheEdgeClampsOntoTheGround)
{
	// 64 tiles of 4 units: the far edge is just inside 256.
	const float edge = 256.f * 0.999999f;
	// Each axis is clamped by itself: (400, 50) keeps its z and only x moves to the edge. The edge
	// stays a little under 256, so the object still lies on the last tile.
	const struct
	{
		const char* name;
		Position position;
		float x, z;
	} cases[] = {
		{ "inside", Position(100.f, 0.f, 50.f), 100.f, 50.f },
		{ "before the near edges", Position(-20.f, 0.f, -5.f), 0.f, 0.f },
		{ "beyond the far edge in x", Position(400.f, 0.f, 50.f), edge, 50.f },
		{ "beyond both far edges", Position(1000.f, 0.f, 1000.f), edge, edge },
	};
	for (const auto& c : cases)
	{
		const entity_id_t ent = Create(L"units/villager", c.position);
		const CFixedVector3D pos = PositionOf(ent);
		EXPECT_NEAR(c.x, pos.X.ToFloat(), 0.001f) << c.name;
		EXPECT_NEAR(c.z, pos.Z.ToFloat(), 0.001f) << c.name;
		// The Y sent is 0 in each case, so the height found here was taken from the ground at the
		// clamped place.
		EXPECT_NEAR(m_Game.terrain->GetExactGroundLevel(c.x, c.z), pos.Y.ToFloat(), 0.01f) << c.name << ": on the ground";
	}
}

TEST_F(EditorHandlersTest, RedoingACreationGivesBackTheSameEntityAndTheLaterStepsFollowIt)
{
	const entity_id_t first = Create(L"units/villager", Position(20.f, 0.f, 30.f), 2, 1.5f);
	// This component goes away with the entity when the creation is undone, so later checks look
	// it up again instead of using this pointer.
	CmpPtr<ICmpOwnership> owner(*m_Game.sim, first);
	ASSERT_TRUE(owner);
	EXPECT_EQ(2, owner->GetOwner());
	dMoveObject* move = NewData<dMoveObject>();
	move->id = first;
	move->position = Position(60.f, 0.f, 70.f);
	Submit("cMoveObject", move);
	dRotateObject* rotate = NewData<dRotateObject>();
	rotate->id = first;
	rotate->useTarget = false;
	rotate->angle = 0.5f;
	Submit("cRotateObject", rotate);
	dSetObjectSettings* settings = NewData<dSetObjectSettings>();
	settings->view = 1;
	settings->id = first;
	settings->settings.player = 3;
	Submit("cSetObjectSettings", settings);

	// Four steps were made: create, move, rotate and change owner. They are undone from the last
	// to the first, so the entity still exists for each of them.
	for (int i = 0; i < 4; ++i)
		GetCommandProc().Undo();
	m_Game.sim->FlushDestroyedEntities();
	EXPECT_FALSE(CmpPtr<ICmpPosition>(*m_Game.sim, first)) << "undo destroys it";

	// The later commands hold the id they were given. If the redone creation made an entity with
	// another id, the move, the rotation and the new owner would miss it.
	for (int i = 0; i < 4; ++i)
		GetCommandProc().Redo();
	const auto positioned = m_Game.sim->GetEntitiesWithInterface(ICmpPosition::GetInterfaceId());
	ASSERT_FALSE(positioned.empty());
	EXPECT_EQ(first, positioned.back().first) << "the same entity";
	ASSERT_TRUE(CmpPtr<ICmpPosition>(*m_Game.sim, first));
	EXPECT_NEAR(60.f, PositionOf(first).X.ToFloat(), 0.001f) << "moved";
	EXPECT_NEAR(70.f, PositionOf(first).Z.ToFloat(), 0.001f);
	EXPECT_NEAR(0.5f, CmpPtr<ICmpPosition>(*m_Game.sim, first)->GetRotation().Y.ToFloat(), 0.001f) << "rotated";
	EXPECT_EQ(3, CmpPtr<ICmpOwnership>(*m_Game.sim, first)->GetOwner()) << "given to player 3";

	// Undone to the creation and redone again: as it was made.
	for (int i = 0; i < 3; ++i)
		GetCommandProc().Undo();
	// These are the values given to Create, so the redone object was first made with them and not
	// with its later state.
	EXPECT_NEAR(20.f, PositionOf(first).X.ToFloat(), 0.001f);
	EXPECT_NEAR(1.5f, CmpPtr<ICmpPosition>(*m_Game.sim, first)->GetRotation().Y.ToFloat(), 0.001f);
	EXPECT_EQ(2, CmpPtr<ICmpOwnership>(*m_Game.sim, first)->GetOwner());

	// An unknown template makes nothing, and undoing that is harmless.
	dCreateObject* data = NewData<dCreateObject>();
	data->id = std::wstring(L"units/no_such_unit");
	data->position = Position(1.f, 0.f, 1.f);
	data->useTarget = false;
	data->angle = 0.f;
	{
		// The three commands undone above are cut off by this one. There is nothing to compare
		// afterwards: the steps just have to run through, and the logger keeps their messages to
		// this block.
		TestLogger logger;
		Submit("cCreateObject", data);
		GetCommandProc().Undo();
		GetCommandProc().Redo();
	}
}

TEST_F(EditorHandlersTest, MovesMergeAndUndoToTheFirstPosition)
{
	const entity_id_t ent = Create(L"units/villager", Position(10.f, 0.f, 10.f));
	const float xs[] = { 20.f, 30.f, 40.f };
	for (float x : xs)
	{
		dMoveObject* move = NewData<dMoveObject>();
		move->id = ent;
		move->position = Position(x, 0.f, 12.f);
		Submit("cMoveObject", move);
		// The step before the first move is the creation, which is not a move, so merging starts
		// with the second one. The moves to 30 and 40 are folded into the move to 20 in turn.
		if (x != xs[0])
			GetCommandProc().Merge();
	}
	EXPECT_EQ(2u, GetCommandProc().NumCommands()) << "create and one merged move";
	EXPECT_NEAR(40.f, PositionOf(ent).X.ToFloat(), 0.001f);
	// One undo goes back over all three moves to x = 10, not to 30 or 20.
	GetCommandProc().Undo();
	EXPECT_NEAR(10.f, PositionOf(ent).X.ToFloat(), 0.001f);
	GetCommandProc().Redo();
	EXPECT_NEAR(40.f, PositionOf(ent).X.ToFloat(), 0.001f);

	dRotateObject* rotate = NewData<dRotateObject>();
	rotate->id = ent;
	rotate->useTarget = true;
	// The object stands at (40, 12), so the target differs by 0 in x and 88 in z, which gives the
	// angle 0.
	rotate->target = Position(40.f, 0.f, 100.f);	// straight ahead in +z
	rotate->angle = 0.f;
	Submit("cRotateObject", rotate);
	dRotateObject* turn = NewData<dRotateObject>();
	turn->id = ent;
	turn->useTarget = false;
	turn->angle = 2.f;
	Submit("cRotateObject", turn);
	// A rotation towards a target and one by angle are the same kind of command and can merge; the
	// later angle counts.
	GetCommandProc().Merge();
	EXPECT_NEAR(2.f, CmpPtr<ICmpPosition>(*m_Game.sim, ent)->GetRotation().Y.ToFloat(), 0.001f);
	GetCommandProc().Undo();
	EXPECT_NEAR(0.f, CmpPtr<ICmpPosition>(*m_Game.sim, ent)->GetRotation().Y.ToFloat(), 0.001f);
}

TEST_F(EditorHandlersTest, DeletingAndUndoingRestoresIdsOwnersPositionsAndRotations)
{
	std::vector<entity_id_t> ents;
	// The objects differ in each value, so mixed-up ones are noticed: x is 10, 30, 50, z is 15,
	// 16, 17, the owners are 1, 2, 3 and the angles 0, 0.5, 1.
	for (int i = 0; i < 3; ++i)
		ents.push_back(Create(L"units/villager", Position(10.f + 20.f * i, 0.f, 15.f + i), i + 1, 0.5f * i));
	// Empties the history without undoing it: the objects stay, and the deletion becomes the only
	// step.
	GetCommandProc().Destroy();

	dDeleteObjects* data = NewData<dDeleteObjects>();
	data->ids = std::vector<ObjectID>(ents.begin(), ents.end());
	Submit("cDeleteObjects", data);
	m_Game.sim->FlushDestroyedEntities();
	for (entity_id_t ent : ents)
		EXPECT_FALSE(CmpPtr<ICmpPosition>(*m_Game.sim, ent)) << ent << " deleted";

	GetCommandProc().Undo();
	for (int i = 0; i < 3; ++i)
	{
		CmpPtr<ICmpPosition> cmpPosition(*m_Game.sim, ents[i]);
		// Other commands and selections refer to objects by id, so a restored object under a new
		// id would be lost to them.
		ASSERT_TRUE(cmpPosition) << ents[i] << " back with its id";
		EXPECT_NEAR(10.f + 20.f * i, cmpPosition->GetPosition().X.ToFloat(), 0.001f);
		EXPECT_NEAR(15.f + i, cmpPosition->GetPosition().Z.ToFloat(), 0.001f);
		EXPECT_NEAR(0.5f * i, cmpPosition->GetRotation().Y.ToFloat(), 0.001f);
		EXPECT_EQ(i + 1, CmpPtr<ICmpOwnership>(*m_Game.sim, ents[i])->GetOwner());
	}
	GetCommandProc().Redo();
	m_Game.sim->FlushDestroyedEntities();
	EXPECT_FALSE(CmpPtr<ICmpPosition>(*m_Game.sim, ents[0])) << "redo deletes again";
}

TEST_F(EditorHandlersTest, MovesOfTwoObjectsAreReportedAndStayTwoSteps)
{
	const entity_id_t a = Create(L"units/villager", Position(10.f, 0.f, 10.f));
	const entity_id_t b = Create(L"units/villager", Position(20.f, 0.f, 10.f));
	// Drops the two creations, so the count below covers the moves alone.
	GetCommandProc().Destroy();
	for (entity_id_t ent : { a, b })
	{
		dMoveObject* move = NewData<dMoveObject>();
		move->id = ent;
		move->position = Position(50.f, 0.f, 50.f);
		Submit("cMoveObject", move);
	}
	// Both commands are moves, but of different objects. Merging them would lose one object's old
	// position, so the move command reports the mismatch and both steps remain. The report is
	// expected and is cleared before it can count as a failure.
	GetCommandProc().Merge();
	EXPECT_TRUE(test_DisplayedErrorsContain(L"prev->msg->id == msg->id"));
	test_ClearDisplayedErrors();
	EXPECT_EQ(2u, GetCommandProc().NumCommands());
	GetCommandProc().Undo();
	// Whole numbers are exact in fixed point, so no tolerance is needed.
	EXPECT_EQ(CFixed::FromInt(20), PositionOf(b).X) << "the second move undoes on its own";
	EXPECT_EQ(CFixed::FromInt(50), PositionOf(a).X);
	GetCommandProc().Undo();
	EXPECT_EQ(CFixed::FromInt(10), PositionOf(a).X) << "and the first after it";
}

// Nothing flushes destroyed entities in this game (no view draws it), as in
// the editor's none view, or with no frame between a delete and its undo.
TEST_F(EditorHandlersTest, DeleteUndoAndRedoWithoutAFrameBetweenGiveBackTheSameObjects)
{
	std::vector<entity_id_t> ents;
	for (int i = 0; i < 3; ++i)
		ents.push_back(Create(L"units/villager", Position(10.f + 20.f * i, 0.f, 15.f + i), i + 1, 0.5f * i));
	// A creation sets only the angle around Y, so the other two are set directly, outside the
	// history. Both values are sums of powers of two and survive the conversion exactly.
	CmpPtr<ICmpPosition>(*m_Game.sim, ents[1])->SetXZRotation(CFixed::FromFloat(0.25f), CFixed::FromFloat(-0.125f));
	GetCommandProc().Destroy();
	// id, owner, position and rotation of each object, exactly.
	const auto objects = [&] {
		std::vector<std::vector<int>> all;
		for (entity_id_t ent : ents)
		{
			CmpPtr<ICmpPosition> cmpPosition(*m_Game.sim, ent);
			CmpPtr<ICmpOwnership> cmpOwnership(*m_Game.sim, ent);
			if (!cmpPosition || !cmpOwnership)
				continue;
			const CFixedVector3D pos = cmpPosition->GetPosition(), rot = cmpPosition->GetRotation();
			all.push_back({ int(ent), cmpOwnership->GetOwner(), pos.X.GetInternalValue(), pos.Y.GetInternalValue(),
				pos.Z.GetInternalValue(), rot.X.GetInternalValue(), rot.Y.GetInternalValue(), rot.Z.GetInternalValue() });
		}
		return all;
	};
	const std::vector<std::vector<int>> before = objects();
	ASSERT_EQ(3u, before.size());

	TestLogger logger;
	dDeleteObjects* data = NewData<dDeleteObjects>();
	// An object listed twice and an id of none are deleted once and nothing.
	data->ids = std::vector<ObjectID>{ ents[0], ents[1], ents[2], ents[1], 999 };
	// Five ids are sent but only three objects exist, and the log is checked at the end to hold no
	// error about the other two.
	Submit("cDeleteObjects", data);
	EXPECT_TRUE(objects().empty()) << "deleted";
	// The history holds only the deletion, so the second of two equal steps finds nothing to do:
	// after "redo, redo" the objects are still gone, and after "undo, undo" they are still there.
	const char* steps[] = { "undo", "redo", "undo", "redo", "redo", "undo", "undo", "redo", "undo" };
	for (const char* step : steps)
	{
		const bool undo = std::string(step) == "undo";
		if (undo)
			GetCommandProc().Undo();
		else
			GetCommandProc().Redo();
		if (undo)
			EXPECT_EQ(before, objects()) << "after " << step;
		else
			EXPECT_TRUE(objects().empty()) << "after " << step;
	}
	EXPECT_EQ(0u, CountOf(utf8_from_wstring(logger.GetOutput()), "ERROR")) << utf8_from_wstring(logger.GetOutput());
}

// A load replaces the game: what was done in the old one is not undone or
// redone in the new one, whose entities may carry the same ids.
TEST_F(EditorHandlersTest, CommandsOfAnEndedSessionChangeNothingWhenUndoneOrRedone)
{
	// Six commands follow, one of each kind that touches an object or the settings. The loops
	// below take six steps each way to pass through all of them.
	const entity_id_t made = Create(L"units/villager", Position(10.f, 0.f, 10.f), 1);
	dMoveObject* move = NewData<dMoveObject>();
	move->id = made;
	move->position = Position(30.f, 0.f, 10.f);
	Submit("cMoveObject", move);
	dRotateObject* rotate = NewData<dRotateObject>();
	rotate->id = made;
	rotate->useTarget = false;
	rotate->angle = 1.f;
	Submit("cRotateObject", rotate);
	dSetObjectSettings* owner = NewData<dSetObjectSettings>();
	owner->view = 1;
	owner->id = made;
	owner->settings.player = 4;
	Submit("cSetObjectSettings", owner);
	dSetMapSettings* settings = NewData<dSetMapSettings>();
	settings->settings = std::string("{\"Name\":\"the old map\"}");
	Submit("cSetMapSettings", settings);
	dDeleteObjects* remove = NewData<dDeleteObjects>();
	remove->ids = std::vector<ObjectID>{ made };
	Submit("cDeleteObjects", remove);

	mLoadMap load;
	load.filename = std::wstring(L"twin_hills");
	Send("LoadMap", load);
	// The new game's object under the same id, and its settings.
	ASSERT_EQ(made, m_Game.sim->AddEntity(L"units/villager", made));
	// The new object's values differ from those the old commands hold: x is 50 and not 10 or 30,
	// the owner is 2 and not 1 or 4, and it is not rotated. A command that still acted on it would
	// therefore show.
	CmpPtr<ICmpPosition>(*m_Game.sim, made)->JumpTo(CFixed::FromInt(50), CFixed::FromInt(60));
	CmpPtr<ICmpOwnership>(*m_Game.sim, made)->SetOwner(2);
	const std::string mapSettings = m_Game.sim->GetMapSettingsString();
	const size_t entities = m_Game.sim->GetEntitiesWithInterface(ICmpPosition::GetInterfaceId()).size();
	// Pending destructions are carried out first, so an old command that had asked for one cannot
	// go unnoticed. ASSERT leaves only the lambda, and the test goes on after it.
	const auto unchanged = [&](const char* after) {
		m_Game.sim->FlushDestroyedEntities();
		CmpPtr<ICmpPosition> cmpPosition(*m_Game.sim, made);
		ASSERT_TRUE(cmpPosition) << after;
		EXPECT_EQ(CFixed::FromInt(50), cmpPosition->GetPosition().X) << after;
		EXPECT_EQ(CFixed(), cmpPosition->GetRotation().Y) << after;
		EXPECT_EQ(2, CmpPtr<ICmpOwnership>(*m_Game.sim, made)->GetOwner()) << after;
		EXPECT_EQ(mapSettings, m_Game.sim->GetMapSettingsString()) << after;
		EXPECT_EQ(entities, m_Game.sim->GetEntitiesWithInterface(ICmpPosition::GetInterfaceId()).size()) << after;
	};
	TestLogger logger;
	for (int i = 0; i < 6; ++i)
		GetCommandProc().Undo();
	unchanged("undoing");
	for (int i = 0; i < 6; ++i)
		GetCommandProc().Redo();
	unchanged("redoing");
	EXPECT_EQ(0u, CountOf(utf8_from_wstring(logger.GetOutput()), "ERROR")) << utf8_from_wstring(logger.GetOutput());

	// A new move of the new game is not merged into the old game's command.
	dMoveObject* again = NewData<dMoveObject>();
	again->id = made;
	again->position = Position(70.f, 0.f, 60.f);
	Submit("cMoveObject", again);
	// The last step before this move belongs to the ended session, so the merge has to leave the
	// two apart. Undoing then returns to 50, where the new game placed the object.
	GetCommandProc().Merge();
	GetCommandProc().Undo();
	EXPECT_EQ(CFixed::FromInt(50), PositionOf(made).X) << "the new move undoes on its own";
}

TEST_F(EditorHandlersTest, AScenarioThatCannotBeLoadedLeavesTheSessionAsItWas)
{
	const entity_id_t made = Create(L"units/villager", Position(10.f, 0.f, 10.f), 1);
	CSimulation2* const sim = m_Game.sim.get();
	const int games = m_Game.games;
	// A ".kmp" without its XML, a ".kmp" that is not a map, an XML that is
	// not XML.
	const std::string overlay = m_Temp.Get() + "/overlay/maps/scenarios/";
	// Written to an overlay in the temporary folder, which is mounted over the sample mod so that
	// its valid maps stay available.
	ASSERT_EQ(0, system(("mkdir -p '" + overlay + "' && echo KTMP > '" + overlay + "alone.kmp' && echo junk > '" + overlay
		+ "junk.kmp' && echo '<Scenario/>' > '" + overlay + "junk.xml' && echo '<Scenario><' > '" + overlay + "broken.xml'").c_str()));
	ASSERT_EQ(INFO::OK, g_VFS->Mount(L"", Path(m_Temp.Get() + "/overlay/"), 0, 1));
	// The message names the file with its extension whether or not it was sent with one, so
	// "nowhere" and "nowhere.kmp" give the same text. The text for "junk" stops after the colon,
	// as the reason behind it is not compared.
	const struct
	{
		const wchar_t* filename;
		const char* logged;
	} cases[] = {
		{ L"nowhere", "Failed to load scenario maps/scenarios/nowhere.kmp: the file does not exist" },
		{ L"nowhere.kmp", "Failed to load scenario maps/scenarios/nowhere.kmp: the file does not exist" },
		{ L"../twin_hills", "Failed to load scenario maps/scenarios/../twin_hills.kmp: the name reaches outside" },
		{ L"alone", "Failed to load scenario maps/scenarios/alone.kmp: maps/scenarios/alone.xml does not exist" },
		{ L"junk", "Failed to load scenario maps/scenarios/junk.kmp: " },
		{ L"broken", "Failed to load scenario maps/scenarios/broken.kmp: maps/scenarios/broken.xml cannot be read" },
	};
	for (const auto& c : cases)
	{
		TestLogger logger;
		mLoadMap load;
		load.filename = std::wstring(c.filename);
		Send("LoadMap", load);
		EXPECT_NE(std::string::npos, utf8_from_wstring(logger.GetOutput()).find(c.logged)) << utf8_from_wstring(logger.GetOutput());
		EXPECT_EQ(games, m_Game.games) << utf8_from_wstring(c.filename) << ": the session stays";
		EXPECT_EQ(sim, m_Game.sim.get());
	}
	ASSERT_TRUE(CmpPtr<ICmpPosition>(*m_Game.sim, made)) << "with its objects";
	GetCommandProc().Undo();
	EXPECT_FALSE(CmpPtr<ICmpPosition>(*m_Game.sim, made)) << "and its history";

	// Brings the object back under its old id, so the second half starts from the same state as
	// the first.
	GetCommandProc().Redo();

	// Broken where only loading it tells: reported, the loader is idle, and
	// the edited game stays with its objects and history.
	m_Game.failMapLoad = true;
	// twin_hills exists and can be read, so the load passes the checks that stopped the cases
	// above and fails only in the task that FakeGame registers.
	TestLogger logger;
	mLoadMap load;
	load.filename = std::wstring(L"twin_hills");
	Send("LoadMap", load);
	EXPECT_NE(std::string::npos, utf8_from_wstring(logger.GetOutput()).find("Failed to load scenario maps/scenarios/twin_hills.kmp"));
	LDR_BeginRegistering();
	LDR_Cancel();
	EXPECT_TRUE(test_DisplayedErrors().empty());
	EXPECT_EQ(games, m_Game.games);
	EXPECT_EQ(sim, m_Game.sim.get());
	// Exactly one: the six refused names above were turned down before a game was made, so they
	// had none to discard.
	EXPECT_EQ(1, m_Game.discarded) << "the game loaded aside is thrown away";
	ASSERT_TRUE(CmpPtr<ICmpPosition>(*m_Game.sim, made)) << "with its objects";
	GetCommandProc().Undo();
	m_Game.sim->FlushDestroyedEntities();
	EXPECT_FALSE(CmpPtr<ICmpPosition>(*m_Game.sim, made)) << "and its history";
}

namespace {

// A record of no class of the catalogue, under a catalogue name.
struct WrongRecord : public QueryMessage
{
	// The name is not copied; the macros below pass string literals, which last as long as the
	// program.
	WrongRecord(const char* name, Type type) : m_Name(name), m_Type(type) {}
	const char* GetName() const override { return m_Name; }
	Type GetType() const override { return m_Type; }
	const char* m_Name;
	Type m_Type;
};

}	// namespace

TEST_F(EditorHandlersTest, ARecordOfTheWrongTypeIsRefusedForEveryName)
{
	// The catalogue is included as a list of macro calls, each of which becomes one record.
	// Commands expand to nothing because they are not in the message table that Send searches.
	// Name and kind are right for each record and only its C++ type is wrong, so a handler cannot
	// find out from those two.
	const WrongRecord records[] = {
#define MESSAGE(N) WrongRecord(#N, IMessage::Message),
#define QUERY(N) WrongRecord(#N, IMessage::Query),
#define COMMAND(N)
#include "tools/drevos/GameInterface/Handlers/Catalogue.h"
#undef COMMAND
#undef QUERY
#undef MESSAGE
	};
	// Guards against a catalogue that expands to less than expected, which would leave names
	// untested. It has to be changed when a message or query is added or removed.
	EXPECT_EQ(68u, std::size(records));
	for (const WrongRecord& record : records)
	{
		TestLogger logger;
		// The handlers take a record they may write to, so a copy is sent and the table stays
		// constant.
		WrongRecord sent = record;
		Send(record.m_Name, sent);
		EXPECT_NE(std::string::npos, utf8_from_wstring(logger.GetOutput()).find(
			std::string("Refused a record of the wrong type for the message ") + record.m_Name)) << record.m_Name;
	}
	EXPECT_TRUE(test_DisplayedErrors().empty()) << "refused, not failed";

	// The right record of the same name is still taken.
	mRenderStyle right;
	TestLogger logger;
	Send("RenderStyle", right);
	EXPECT_EQ(std::string::npos, utf8_from_wstring(logger.GetOutput()).find("Refused"));
}

// Every template, its preview and, for what can be built (a template with an
// actor and hitpoints, which a building site shows and starts), its building
// site: an object the editor cannot make is one it cannot place.
TEST_F(EditorHandlersTest, EveryTemplateOfTheSampleModValidates)
{
	CmpPtr<ICmpTemplateManager> templates(*m_Game.sim, SYSTEM_ENTITY);
	ASSERT_TRUE(templates);
	const std::vector<std::string> names = templates->FindAllTemplates(false);
	// With an empty list the loop would check nothing and the test would still pass.
	ASSERT_LT(10u, names.size());
	int sites = 0;
	for (const std::string& name : names)
	{
		// The fixture of an unknown component, made not to validate.
		if (name == "unit_unknown")
			continue;
		// Read without validation because this only decides which forms to try; GetTemplate below
		// does the checking.
		const CParamNode* plain = templates->GetTemplateWithoutValidation(name);
		ASSERT_TRUE(plain) << name;
		const bool buildable = plain->GetChild("VisualActor").IsOk()
			&& plain->GetChild("Health").IsOk();
		sites += buildable;
		// What cannot be built has no building site, so its plain name takes the third place and
		// is simply asked for twice.
		for (const std::string& form : { name, "preview|" + name, buildable ? "foundation|" + name : name })
		{
			TestLogger logger;
			EXPECT_NE(nullptr, templates->GetTemplate(form)) << form;
			EXPECT_EQ(std::string::npos, utf8_from_wstring(logger.GetOutput()).find("ERROR"))
				<< form << ": " << utf8_from_wstring(logger.GetOutput());
		}
	}
	EXPECT_LE(3, sites) << "the house and the civic centres";
}

TEST_F(EditorHandlersTest, ABrushLargerThanTheMapIsRefusedAndTheBrushStays)
{
	// A valid brush to start from: 3 x 2 needs 6 weights. Each refused one must leave exactly this
	// brush in place.
	mBrush brush;
	brush.width = 3;
	brush.height = 2;
	brush.data = std::vector<float>(6, 1.f);
	Send("Brush", brush);
	ASSERT_EQ(3, g_CurrentBrush.m_Width);

	// Each case breaks one rule. 100000 x 100000 would be ten thousand million weights, more than
	// an int can hold, so the sides must be checked before they are multiplied. 66 x 1 has the
	// right number of weights but one side over 65, and 2 x 2 needs 4 weights, not 3.
	const struct
	{
		int width, height;
		size_t weights;
		const char* logged;
	} refused[] = {
		{ 100000, 100000, 0, "Refused a brush of 100000 x 100000: it is larger than the map (65 vertices per side)" },
		{ 66, 1, 66, "Refused a brush of 66 x 1: it is larger than the map" },
		{ -1, 4, 0, "Refused a brush of -1 x 4" },
		{ 2, 2, 3, "Refused a brush of 2 x 2 with 3 weights" },
	};
	for (const auto& r : refused)
	{
		TestLogger logger;
		mBrush msg;
		msg.width = r.width;
		msg.height = r.height;
		msg.data = std::vector<float>(r.weights, 1.f);
		Send("Brush", msg);
		EXPECT_NE(std::string::npos, utf8_from_wstring(logger.GetOutput()).find(r.logged)) << utf8_from_wstring(logger.GetOutput());
		EXPECT_EQ(3, g_CurrentBrush.m_Width) << r.width << " x " << r.height;
		EXPECT_EQ(2, g_CurrentBrush.m_Height);
	}

	mBrush whole;
	// The limit counts vertices, not tiles: 64 tiles per side have 65 vertices, and that size is
	// still allowed.
	whole.width = whole.height = 65;
	whole.data = std::vector<float>(65 * 65, 0.5f);
	Send("Brush", whole);
	EXPECT_EQ(65, g_CurrentBrush.m_Width) << "as large as the map is taken";
}

TEST_F(EditorHandlersTest, OwnerSettingsAndPlayerObjects)
{
	const entity_id_t ent = Create(L"units/villager", Position(10.f, 0.f, 10.f), 3);
	qGetObjectSettings query;
	query.view = 1;
	query.id = ent;
	Send("GetObjectSettings", query);
	EXPECT_EQ(3, query.settings.player);

	// Owner and selections are changed by one command, so a single undo takes both back.
	dSetObjectSettings* data = NewData<dSetObjectSettings>();
	data->view = 1;
	data->id = ent;
	data->settings.player = 5;
	data->settings.selections = std::vector<std::wstring>{ L"winter" };
	Submit("cSetObjectSettings", data);
	qGetPlayerObjects five;
	five.player = 5;
	Send("GetPlayerObjects", five);
	// The whole list is compared, so player 5 must own this object and nothing else.
	EXPECT_EQ(std::vector<ObjectID>{ ent }, five.ids.Unwrap());

	GetCommandProc().Undo();
	qGetObjectSettings undone;
	undone.view = 1;
	undone.id = ent;
	Send("GetObjectSettings", undone);
	EXPECT_EQ(3, undone.settings.player);
}

// Only the heap is set up: the list is made from plain names, so no game or file system is needed.
class EditorObjectsList : public TestHeapTest
{
};

TEST_F(EditorObjectsList, SortedByShownNameWithActorsAsType1AndNamesDecoded)
{
	// The first literal is split because a hexadecimal escape takes in all the hexadecimal digits
	// that follow it, and the "c" of the name is one.
	const std::vector<std::string> names = {
		"units/\xc3\xa9" "claireur",	// a non-ASCII name, UTF-8
		"actor|props/barrel.xml",
		"units/villager",
		"actor|flora/bush.xml",
		"structures/house",
	};
	// Sorting goes by character value, so the accented letter, U+00E9, comes after "v" and its
	// name is last. For an actor the prefix stays in the id but is dropped from the shown name.
	const struct
	{
		const wchar_t* id;
		const wchar_t* name;
		int type;
	} expected[] = {
		{ L"actor|flora/bush.xml", L"flora/bush.xml", 1 },
		{ L"actor|props/barrel.xml", L"props/barrel.xml", 1 },
		{ L"structures/house", L"structures/house", 0 },
		{ L"units/villager", L"units/villager", 0 },
		{ L"units/\u00e9claireur", L"units/\u00e9claireur", 0 },
	};
	const std::vector<sObjectsListItem> items = MakeObjectsList(names);
	// Fatal, because the loop uses the index for both lists.
	ASSERT_EQ(std::size(expected), items.size());
	for (size_t i = 0; i < items.size(); ++i)
	{
		EXPECT_EQ(expected[i].id, items[i].id.Unwrap()) << i;
		EXPECT_EQ(expected[i].name, items[i].name.Unwrap()) << i;
		EXPECT_EQ(expected[i].type, items[i].type) << i;
	}
	// The id is sent back to create the object, so turning it into UTF-8 again must give the
	// template's bytes unchanged.
	EXPECT_EQ(names[0], utf8_from_wstring(items[4].id.Unwrap())) << "the id gives back the template's name";
}

TEST_F(EditorHandlersTest, TheListedTemplatesCreateTheirObjects)
{
	qGetObjectsList list;
	Send("GetObjectsList", list);
	const std::vector<sObjectsListItem> items = list.objects.Unwrap();
	bool actors = false, villager = false;
	for (const sObjectsListItem& item : items)
	{
		actors = actors || item.type == 1;
		villager = villager || item.id.Unwrap() == L"units/villager";
	}
	EXPECT_TRUE(actors) << "bare actors are listed";
	ASSERT_TRUE(villager);
	// Uses the id in the form the list gave it, which shows that a listed name can be sent back as
	// it is.
	EXPECT_NE(INVALID_ENTITY, Create(L"units/villager", Position(5.f, 0.f, 5.f)));
}

TEST_F(EditorHandlersTest, PreviewIsALocalEntityReplacedWhenTheTemplateChanges)
{
	// Counted before any preview exists. The last check uses it for the new game too, which starts
	// out with the same objects.
	const size_t before = m_Game.sim->GetEntitiesWithInterface(ICmpPosition::GetInterfaceId()).size();
	mObjectPreview preview;
	preview.id = std::wstring(L"units/villager");
	preview.settings.player = 2;
	preview.position = Position(500.f, 0.f, 40.f);
	Send("ObjectPreview", preview);
	const auto positioned = m_Game.sim->GetEntitiesWithInterface(ICmpPosition::GetInterfaceId());
	ASSERT_EQ(before + 1, positioned.size());
	const entity_id_t ghost = positioned.back().first;
	// Local entities have their own range of ids, so a preview does not use up an id that a real
	// object would get.
	EXPECT_GE(ghost, FIRST_LOCAL_ENTITY);
	EXPECT_NEAR(256.f * 0.999999f, PositionOf(ghost).X.ToFloat(), 0.001f) << "clamped as a placement";
	EXPECT_EQ(2, CmpPtr<ICmpOwnership>(*m_Game.sim, ghost)->GetOwner());

	mObjectPreview none;
	Send("ObjectPreview", none);
	m_Game.sim->FlushDestroyedEntities();
	EXPECT_FALSE(CmpPtr<ICmpPosition>(*m_Game.sim, ghost)) << "an empty name removes the preview";

	// A new session: the old preview's id is not destroyed there, and the
	// same template is previewed afresh.
	Send("ObjectPreview", preview);
	mLoadMap load;
	load.filename = std::wstring(L"twin_hills");
	Send("LoadMap", load);
	// Local ids start over in a new game. The entity made here therefore gets the id the handler
	// last used, and would be destroyed if the handler still took that id for its own preview.
	const entity_id_t local = m_Game.sim->AddLocalEntity(L"units/villager");
	ASSERT_EQ(ghost, local) << "the new game's first local entity has the old preview's id";
	Send("ObjectPreview", preview);
	m_Game.sim->FlushDestroyedEntities();
	EXPECT_TRUE(CmpPtr<ICmpPosition>(*m_Game.sim, local)) << "the new game's entity is left alone";
	// Two more than at the start: the entity added by hand and the new preview.
	EXPECT_EQ(before + 2, m_Game.sim->GetEntitiesWithInterface(ICmpPosition::GetInterfaceId()).size()) << "and a new preview stands beside it";
}

TEST_F(EditorHandlersTest, PlayerDataComesAsTheSimulationReadsIt)
{
	qGetCivData civs;
	Send("GetCivData", civs);
	EXPECT_EQ(m_Game.sim->GetCivData(), civs.data.Unwrap());
	// The sample mod's number of civilisations; it changes when one is added there.
	EXPECT_EQ(3u, civs.data.count) << "one text per civilisation file";

	qGetPlayerDefaults defaults;
	Send("GetPlayerDefaults", defaults);
	EXPECT_EQ(m_Game.sim->GetPlayerDefaults(), defaults.defaults.Unwrap());
	EXPECT_FALSE(defaults.defaults.Unwrap().empty());

	qGetAIData ai;
	Send("GetAIData", ai);
	EXPECT_EQ(m_Game.sim->GetAIData(), ai.data.Unwrap());

	// A mod whose civilisations folder is empty.
	const std::string empty = m_Temp.Get() + "/empty/";
	ASSERT_EQ(0, system(("mkdir -p '" + empty + "'").c_str()));
	// Replaces the whole file system, so the sample mod is no longer mounted for the rest of this
	// test. SetUp mounts it again for the next one.
	g_VFS = CreateVfs(1024 * 1024);
	ASSERT_EQ(INFO::OK, g_VFS->Mount(L"civs/", Path(empty)));
	{
		qGetCivData none;
		Send("GetCivData", none);
		EXPECT_EQ(0u, none.data.count);
		// An empty list has no allocated items, so the pointer is null besides the count being 0.
		EXPECT_EQ(nullptr, none.data.items);
	}

	SetEditorSession(nullptr);
	qGetPlayerDefaults noGame;
	Send("GetPlayerDefaults", noGame);
	// A null buffer differs from an empty text: the query was not answered at all.
	EXPECT_EQ(nullptr, noGame.defaults.buf) << "no game, no answer";
	// TearDown still sends two messages to clear the previews, and those expect a session.
	SetEditorSession(&m_Game);
}

TEST_F(EditorHandlersTest, SetAllTriggersOwnsAndFreesItsWholeTree)
{
	// Taken before the command's data is allocated, so the record itself is included in what must
	// be freed.
	const size_t blocks = TestHeapBlocks();
	dSetAllTriggers* data = NewData<dSetAllTriggers>();
	{
		// The UI builds the tree in its heap; only the command keeps it.
		sTriggerCondition condition;
		condition.name = std::wstring(L"c");
		condition.parameters = std::vector<std::wstring>{ L"p1", L"p2" };
		sTriggerEffect effect;
		effect.functionName = std::wstring(L"f");
		effect.parameters = std::vector<std::wstring>{ L"q" };
		sTrigger trigger;
		trigger.name = std::wstring(L"t");
		// The same condition is listed twice, and so is the group below. Each place needs its own
		// copy of the strings, or freeing the tree would free one block twice.
		trigger.conditions = std::vector<sTriggerCondition>{ condition, condition };
		trigger.effects = std::vector<sTriggerEffect>{ effect };
		trigger.logicNots = std::vector<int>{ 1, 0 };
		sTriggerGroup group;
		group.name = std::wstring(L"g");
		group.children = std::vector<std::wstring>{ L"h" };
		group.triggers = std::vector<sTrigger>{ trigger };

		data->groups = std::vector<sTriggerGroup>{ group, group };
	}
	// The local records are gone by now, so the command has to live on its own copies.
	Submit("cSetAllTriggers", data);
	EXPECT_EQ(1u, GetCommandProc().NumCommands());
	GetCommandProc().Undo();
	GetCommandProc().Redo();
	// Ends undone on purpose: only an undone command is cut off by the next one submitted.
	GetCommandProc().Undo();

	// A new command cuts the undone one off and frees its tree.
	dResizeMap* resize = NewData<dResizeMap>();
	resize->tiles = 64;
	Submit("cResizeMap", resize);
	GetCommandProc().Destroy();
	// Equal counts mean that neither the tree nor the resize command left a block behind, and that
	// undo and redo made no lasting copies.
	EXPECT_EQ(blocks, TestHeapBlocks()) << "every string and list of the tree is back";

	qGetWorldPosition where;
	where.x = 12;
	where.y = -3;
	// The type tells which part of the position is filled in. For World it is the three
	// coordinates: x and y are passed on as sent, negative values included, and z is 0.
	Send("GetWorldPosition", where);
	EXPECT_EQ(Position::World, where.position.type);
	EXPECT_EQ(12.f, where.position.c.world.x);
	EXPECT_EQ(-3.f, where.position.c.world.y);
	EXPECT_EQ(0.f, where.position.c.world.z);
}
