/*
 * Loads maps made by random-map scripts and plays camera paths along splines, checking the results
 * of both. The map tests pass a script name and JSON settings through the loader into a fresh
 * terrain and simulation, then look at heights, entities, the global g_LightEnv, the water and the
 * log. Tests that need a script of their own write it into an overlay folder, which has to be
 * mounted before the load. One test drives the map generator directly to watch its progress. The
 * camera tests share a path of three nodes lasting ten seconds, so their expected times and
 * positions can be worked out by hand.
 */
#include <gtest/gtest.h>

#include "../../../tools/samplemaps/SampleScenario.h"

#include "graphics/Camera.h"
#include "graphics/CinemaManager.h"
#include "graphics/MapGenerator.h"
#include "graphics/MapReader.h"
#include "graphics/Terrain.h"
#include "lib/file/file_system.h"
#include <algorithm>
#include <set>
#include "main/tests/support/MapTestSetup.h"
#include "renderer/WaterManager.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpOwnership.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpWaterManager.h"
#include "simulation2/system/CmpPtr.h"

namespace
{

// Fixture for the map loads. A failed load comes back as -1 with its message kept in m_Failure, so
// a test can expect the failure without catching anything itself.
class RandomMapTest : public MapTest
{
protected:
	// Generates and loads a random map; the loader's result, or -1 when it
	// failed with the map-load failure.
	int Generate(const std::wstring& script, const std::string& settingsJSON, CTerrain& terrain, CSimulation2& sim,
		WaterManager* waterMan = nullptr)
	{
		CScriptValRooted settings = sim.GetScriptInterface().ParseJSON(settingsJSON);
		CMapReader* reader = new CMapReader;
		// LoadRandomMap only registers its work between these two calls. The work runs in
		// LDR_NonprogressiveLoad below, which is why the try block surrounds that call.
		LDR_BeginRegistering();
		reader->LoadRandomMap(script, settings, &terrain, waterMan, nullptr, &g_LightEnv, nullptr, nullptr, &sim, 1);
		LDR_EndRegistering();
		try
		{
			return (int)LDR_NonprogressiveLoad();
		}
		catch (const KTERROR_Game_World_MapLoadFailed& err)
		{
			m_Failure = err.what();
			// Drops what is left of the failed load, so that the next Generate in the same test
			// can register its tasks from a clean start.
			LDR_Cancel();
			return -1;
		}
	}

	// Boils a map down to a string, so that two loads can be compared with one equality check. It
	// samples every 997th height: a map with 65 vertices a side has 4225, of which numbers 0, 997,
	// 1994, 2991 and 3988 are taken. Each entity with a position follows as id:owner@X, with owner
	// -1 where it has no ownership component. Z and the textures are left out, so a difference
	// only there goes unnoticed.
	std::string Describe(CTerrain& terrain, CSimulation2& sim)
	{
		std::string out = std::to_string(terrain.GetVerticesPerSide()) + " ";
		for (ssize_t i = 0; i < terrain.GetVerticesPerSide() * terrain.GetVerticesPerSide(); i += 997)
			out += std::to_string(terrain.GetHeightMap()[i]) + ",";
		for (const auto& entry : sim.GetEntitiesWithInterface(IID_Position))
		{
			CmpPtr<ICmpOwnership> cmpOwnership(sim, entry.first);
			out += " " + std::to_string(entry.first) + ":" + std::to_string(cmpOwnership ? cmpOwnership->GetOwner() : -1) + "@"
				+ static_cast<ICmpPosition*>(entry.second)->GetPosition().X.ToString();
		}
		return out;
	}

	// The message of the last load that failed. Generate does not clear it, so a test that loads
	// repeatedly has to do so between loads.
	std::string m_Failure;
};

const char* const TWO_PLAYERS = "{\"Seed\": 7, \"Size\": 64, \"PlayerData\": [{\"Civ\": \"north\"}, {\"Civ\": \"south\"}]}";

TEST_F(RandomMapTest, TheScriptRunsOnTheWorkerAndTheReaderFillsTheMap)
{
	CTerrain terrain;
	CSimulation2 sim(nullptr, &terrain);
	ASSERT_TRUE(sim.LoadDefaultScripts());
	ASSERT_EQ(0, Generate(L"meadow.js", TWO_PLAYERS, terrain, sim)) << Log();
	// A map of 64 tiles a side has one more vertex than tiles along each edge.
	EXPECT_EQ(65, terrain.GetVerticesPerSide());
	// Each player's civil centre, three villagers and six soldiers, owned.
	EXPECT_EQ(20u, sim.GetEntitiesWithInterface(IID_Position).size());
	CmpPtr<ICmpOwnership> first(sim, 5);
	ASSERT_TRUE(first);
	EXPECT_EQ(1, first->GetOwner());
	const CFixedVector3D centre = CmpPtr<ICmpPosition>(sim, 5)->GetPosition();
	// Tiles are 4 world units wide, so a position is divided by 4 to give its tile: X = 100 lies
	// in tile 25.
	EXPECT_EQ("meadow", terrain.GetTile(centre.X.ToIntFloor() / 4, centre.Z.ToIntFloor() / 4)->Tex->GetTag())
		<< "player 1's patch under its civil centre";
	EXPECT_NEAR(2.5f, CmpPtr<ICmpWaterManager>(sim, SYSTEM_ENTITY)->GetExactWaterLevel(0, 0), 1e-4);
	// Twin Hills' light, whose low sun shows the slopes.
	EXPECT_EQ(SampleScenario::LightEnvironment(), g_LightEnv);
	EXPECT_TRUE(Logged(L"Loading map generator script 'maps/random/rmlib/map.js'"));

	// The same seed gives the same map.
	const std::string first_ = Describe(terrain, sim);
	// The second load gets its own terrain and simulation. Describe includes entity ids, which
	// would differ if the entities were added to a simulation that already held some.
	CTerrain terrain2;
	CSimulation2 sim2(nullptr, &terrain2);
	ASSERT_TRUE(sim2.LoadDefaultScripts());
	ASSERT_EQ(0, Generate(L"meadow.js", TWO_PLAYERS, terrain2, sim2));
	EXPECT_EQ(first_, Describe(terrain2, sim2));
}

// Two loads without a seed have to agree, which a seed taken from the clock or a random source
// would not give. Only the descriptions outlive the loop; each pass has its own terrain and
// simulation.
TEST_F(RandomMapTest, NoSeedMeansSeedZeroWithAWarning)
{
	std::string maps[2];
	for (std::string& map : maps)
	{
		CTerrain terrain;
		CSimulation2 sim(nullptr, &terrain);
		ASSERT_TRUE(sim.LoadDefaultScripts());
		ASSERT_EQ(0, Generate(L"meadow.js", "{\"Size\": 32, \"PlayerData\": [{\"Civ\": \"south\"}]}", terrain, sim));
		map = Describe(terrain, sim);
	}
	EXPECT_TRUE(Logged(L"CMapGeneratorWorker::Run: No seed value specified - using 0"));
	EXPECT_EQ(maps[0], maps[1]);
}

TEST_F(RandomMapTest, ScriptsThatFailOrExportBadTerrainFailTheLoad)
{
	struct Case
	{
		const char* name;
		const char* script;
		const wchar_t* logged;
	};
	// The rows use size 16, the smallest that is accepted: it needs 17 * 17 = 289 heights and 16 *
	// 16 = 256 tile indices. With a single texture name, 0 is the only valid index, so one tile
	// set to 1 is enough to fail. A missing size is reported as 0.
	const Case cases[] = {
		{ "never exports", "RMS.SetProgress(50);", L"" },
		{ "a script error", "throw new Error('broken');", L"CMapGeneratorWorker::Run: Failed to load RMS 'maps/random/test.js'" },
		{ "heights that do not match the size", "RMS.ExportMap({size: 16, height: [1, 2], textureNames: ['grass'], tileData: {index: [], priority: []}});",
			L"'height' holds 2 values where a map of size 16 needs 289" },
		{ "a tile index past the names",
			"var h = new Array(289).fill(0), t = new Array(256).fill(0); t[5] = 1;"
			"RMS.ExportMap({size: 16, height: h, textureNames: ['grass'], tileData: {index: t, priority: t}});",
			L"uses texture 1 of 1" },
		{ "a size that is no whole number of patches", "RMS.ExportMap({size: 20});", L"the map size 20 is not a positive multiple of 16" },
		{ "no size", "RMS.ExportMap({});", L"the map size 0 is not a positive multiple of 16" },
	};
	MountOverlay();
	for (const Case& c : cases)
	{
		CreateDirectories(Path(m_Temp.Get() + "/overlay/maps/random/"), 0700);
		// The stream is a temporary, closed at the end of this statement, so the script is
		// completely written before the load reads it.
		std::ofstream(m_Temp / "overlay/maps/random/test.js") << c.script;
		// Every case reuses the same file name. Without this the file system could go on serving
		// the script of the case before.
		g_VFS->Invalidate(L"maps/random/test.js");
		CTerrain terrain;
		CSimulation2 sim(nullptr, &terrain);
		ASSERT_TRUE(sim.LoadDefaultScripts());
		// Otherwise the message of an earlier case could satisfy the check below.
		m_Failure.clear();
		EXPECT_EQ(-1, Generate(L"test.js", "{\"Seed\": 1}", terrain, sim)) << c.name;
		// Passes when at least one of the two phrases is found. npos is the largest size_t and
		// acts as -1: with neither found the sum is -1 - 1 + 1, npos again, and the check fails.
		// With one found at position 12 it is 12 - 1 + 1 = 12.
		EXPECT_NE(std::string::npos, m_Failure.find("random map") + m_Failure.find("terrain data") + 1) << c.name;
		EXPECT_TRUE(Logged(c.logged)) << c.name << "\n" << Log();
	}
	// A script name that reaches outside the folder is refused before any
	// thread starts.
	CTerrain terrain;
	CSimulation2 sim(nullptr, &terrain);
	ASSERT_TRUE(sim.LoadDefaultScripts());
	EXPECT_EQ(-1, Generate(L"../../simulation/helpers/Player.js", "{}", terrain, sim));
	EXPECT_TRUE(Logged(L"reaches outside maps/random/"));
}

TEST_F(RandomMapTest, AnEnvironmentKeepsWhatItCannotRead)
{
	MountOverlay();
	CreateDirectories(Path(m_Temp.Get() + "/overlay/maps/random/"), 0700);
	std::ofstream(m_Temp / "overlay/maps/random/env.js") << "var h = new Array(289).fill(0), t = new Array(256).fill(0);"
		"RMS.ExportMap({size: 16, height: h, textureNames: ['grass'], tileData: {index: t, priority: t},"
		"Environment: {SunColour: 'bright', SunElevation: 0.3, UnitsAmbientColour: {r: 0.1, g: 0.2, b: 0.3, a: 1},"
		"Water: {WaterBody: {Height: 3, Shininess: 50}}}, entities: []});";
	CTerrain terrain;
	CSimulation2 sim(nullptr, &terrain);
	ASSERT_TRUE(sim.LoadDefaultScripts());
	const CLightEnv defaults;
	WaterManager waterMan;
	// Copied before the load, because the load writes into this same water manager.
	const CColor waterColour = waterMan.m_WaterColor;
	const float waviness = waterMan.m_Waviness;
	ASSERT_EQ(0, Generate(L"env.js", "{\"Seed\": 1}", terrain, sim, &waterMan)) << Log();
	EXPECT_EQ(defaults.m_SunColor, g_LightEnv.m_SunColor) << "an unreadable colour is no (-1, -1, -1) light";
	EXPECT_EQ(defaults.m_TerrainAmbientColor, g_LightEnv.m_TerrainAmbientColor);
	EXPECT_EQ(CVector3D(0.1f, 0.2f, 0.3f), g_LightEnv.m_UnitsAmbientColor);
	EXPECT_FLOAT_EQ(0.3f, g_LightEnv.GetElevation());
	EXPECT_FLOAT_EQ(50.f, waterMan.m_Shininess);
	EXPECT_EQ(waterColour.g, waterMan.m_WaterColor.g);
	EXPECT_EQ(waviness, waterMan.m_Waviness) << "a number that is not there is no NaN";
	for (const wchar_t* missing : { L"'TerrainAmbientColour'", L"'SunColour'", L"'Colour'", L"'Tint'", L"'Waviness'" })
		EXPECT_TRUE(Logged(missing)) << missing;
	// Each value that could not be read is its warning, and nothing else.
	EXPECT_FALSE(Logged(L"JavaScript error")) << Log();
}

// An empty environment lacks the whole chain from Water through WaterBody to Height. Each level
// has to give its own warning, and the load still succeeds, here without a water manager or any
// entities.
TEST_F(RandomMapTest, AnEnvironmentWithoutWaterWarnsOfEachLevel)
{
	MountOverlay();
	CreateDirectories(Path(m_Temp.Get() + "/overlay/maps/random/"), 0700);
	std::ofstream(m_Temp / "overlay/maps/random/dry.js") << "var h = new Array(289).fill(0), t = new Array(256).fill(0);"
		"RMS.ExportMap({size: 16, height: h, textureNames: ['grass'], tileData: {index: t, priority: t}, Environment: {}});";
	CTerrain terrain;
	CSimulation2 sim(nullptr, &terrain);
	ASSERT_TRUE(sim.LoadDefaultScripts());
	ASSERT_EQ(0, Generate(L"dry.js", "{\"Seed\": 1}", terrain, sim)) << Log();
	for (const wchar_t* missing : { L"'Water'", L"'WaterBody'", L"'Height'" })
		EXPECT_TRUE(Logged(missing)) << missing;
}

TEST_F(RandomMapTest, ProgressStaysWithinItsRangeUntilTheExport)
{
	MountOverlay();
	CreateDirectories(Path(m_Temp.Get() + "/overlay/maps/random/"), 0700);
	// The script reports progress it may not report, then waits for the test
	// to have seen it.
	std::ofstream(m_Temp / "overlay/maps/random/slow.js") << "RMS.SetProgress(0); var t = Date.now(); while (Date.now() - t < 300) {}"
		"RMS.SetProgress(-5); t = Date.now(); while (Date.now() - t < 300) {}"
		"RMS.LoadLibrary('rmlib'); RMS.LoadLibrary('rmlib'); RMS.ExportMap({civs: RMS.GetCivData().length});";
	CMapGenerator generator;
	generator.GenerateMap(L"maps/random/slow.js", "{\"Seed\": 3}");
	std::set<int> seen;
	int progress;
	// A progress of 0 means finished and -1 means failed, so either ends the polling. If the
	// script's own SetProgress(0) were passed on, the loop would stop early and no results would
	// be there yet. The script's pauses of 300 ms give this loop time to see a wrong value.
	while ((progress = generator.GetProgress()) != 0 && progress != -1)
		seen.insert(progress);
	EXPECT_EQ(0, progress) << Log();
	for (int p : seen)
		EXPECT_TRUE(1 <= p && p <= 100) << p;
	ASSERT_TRUE(generator.GetResults());
	const std::wstring log = Log();
	size_t loads = 0;
	for (size_t at = log.find(L"Loading map generator script"); at != std::wstring::npos; at = log.find(L"Loading map generator script", at + 1))
		++loads;
	EXPECT_EQ(1u, loads) << "a library loads once";
}

//-----------------------------------------------------------------------------
// Cinematic paths

CCinemaPath ThreeNodePath(int mode, int style, float growth, float switchAt)
{
	// The last argument of AddNode is the time since the node before, so the nodes are reached at
	// 0, 4 and 10 seconds.
	CCinemaData data;
	data.m_Mode = mode;
	data.m_Style = style;
	data.m_Growth = growth;
	data.m_Switch = switchAt;
	TNSpline spline;
	spline.AddNode(CVector3D(0, 10, 0), CVector3D(0, 0, 0), 0.f);
	spline.AddNode(CVector3D(10, 10, 0), CVector3D(0, 90, 0), 4.f);
	spline.AddNode(CVector3D(20, 10, 0), CVector3D(0, 180, 0), 6.f);
	return CCinemaPath(data, spline);
}

TEST(CinemaPath, SegmentsAndTimeScale)
{
	CCinemaPath path = ThreeNodePath(CCinemaPath::EM_IN, CCinemaPath::ES_DEFAULT, 0, 0);
	EXPECT_FLOAT_EQ(10.f, path.TotalDistance);
	path.SetElapsedTime(7.f);
	ASSERT_TRUE(path.Validate());
	EXPECT_EQ(1, path.GetCurrentNode());
	// The second segment runs from 4 to 10 seconds, so at 7 the path is (7 - 4) / 6 = 0.5 of the
	// way through it.
	EXPECT_FLOAT_EQ(0.5f, (7.f - path.GetPreviousNodeTime()) / path.GetNodeDuration(1));

	CCamera camera;
	path.m_Timescale = 2.f;
	path.SetElapsedTime(0.f);
	EXPECT_TRUE(path.Play(1.f, camera));
	// One second of frame time at a time scale of 2 moves the path on by 2 seconds. The next call
	// adds 5 * 2 = 10, which makes 12 and passes the end at 10; the path then rewinds to 0.
	EXPECT_FLOAT_EQ(2.f, path.GetElapsedTime());
	const CVector3D before = camera.m_Orientation.GetTranslation();
	// The frame that passes the end leaves the camera where it was.
	EXPECT_FALSE(path.Play(5.f, camera));
	EXPECT_EQ(before, camera.m_Orientation.GetTranslation());
	EXPECT_FLOAT_EQ(0.f, path.GetElapsedTime());
}

TEST(CinemaPath, EasingTable)
{
	struct Case
	{
		int mode, style;
		float growth, switchAt, t, expected;
	};
	// The values follow from the curves. Growth 2 squares the time: easing in and out with the
	// switch at 0.5 gives 0.5 * (0.25 / 0.5)^2 = 0.125 at 0.25, and its mirror image 1 - 0.125 =
	// 0.875 at 0.75. Easing out at 0.5 gives 1 - 0.5^2 = 0.75, and the circle at 0.6 gives 1 -
	// sqrt(1 - 0.36) = 0.2. The exponential rows pin both ends, since an exponential alone does
	// not reach 0.
	const Case cases[] = {
		{ CCinemaPath::EM_INOUT, CCinemaPath::ES_DEFAULT, 0, 0.5f, 0.3f, 0.3f },
		{ CCinemaPath::EM_INOUT, CCinemaPath::ES_GROWTH, 2, 0.5f, 0.25f, 0.125f },
		{ CCinemaPath::EM_INOUT, CCinemaPath::ES_GROWTH, 2, 0.5f, 0.75f, 0.875f },
		{ CCinemaPath::EM_IN, CCinemaPath::ES_EXPO, 3, 0, 1.f, 1.f },
		{ CCinemaPath::EM_IN, CCinemaPath::ES_EXPO, 7, 0, 1.f, 1.f },
		{ CCinemaPath::EM_IN, CCinemaPath::ES_EXPO, 7, 0, 0.f, 0.f },
		{ CCinemaPath::EM_OUT, CCinemaPath::ES_GROWTH, 2, 0, 0.5f, 0.75f },
		{ CCinemaPath::EM_IN, CCinemaPath::ES_SINE, 0, 0, 1.f, 1.f },
		{ CCinemaPath::EM_IN, CCinemaPath::ES_CIRCLE, 0, 0, 0.6f, 0.2f },
	};
	for (const Case& c : cases)
		EXPECT_NEAR(c.expected, ThreeNodePath(c.mode, c.style, c.growth, c.switchAt).Ease(c.t), 1e-5)
			<< "mode " << c.mode << " style " << c.style << " at " << c.t;

	// An unknown style leaves the path without easing: it never plays.
	CCamera camera;
	CCinemaPath unknown = ThreeNodePath(CCinemaPath::EM_IN, 9, 0, 0);
	EXPECT_FALSE(unknown.Play(1.f, camera));
}

TEST(CinemaManager, QueueAndOverride)
{
	CCamera camera;
	CCinemaManager manager(&camera);
	manager.AddPath(ThreeNodePath(CCinemaPath::EM_IN, CCinemaPath::ES_DEFAULT, 0, 0), L"a");
	manager.AddPath(ThreeNodePath(CCinemaPath::EM_IN, CCinemaPath::ES_DEFAULT, 0, 0), L"b");
	// The flag decides what happens while another path is queued: false drops the new path, true
	// appends it. The first path is accepted with false because the queue is empty.
	manager.QueuePath(L"a", false);
	manager.QueuePath(L"b", false);
	EXPECT_EQ(1u, manager.GetQueue().size()) << "a path plays and the flag is false";
	manager.QueuePath(L"b", true);
	EXPECT_EQ(2u, manager.GetQueue().size());
	EXPECT_TRUE(manager.Update(3.f));
	// The first path has played 3 seconds, and 3 + 8 = 11 passes its end at 10. Update returns
	// false for that frame and the path leaves the queue, with the second one still waiting.
	EXPECT_FALSE(manager.Update(8.f));
	EXPECT_EQ(1u, manager.GetQueue().size());
	EXPECT_FLOAT_EQ(0.f, manager.GetAllPaths().at(L"a").GetElapsedTime()) << "the stored path is not the played copy";
	manager.OverridePath(L"a");
	// Overriding replaces the waiting path; appending would have made two.
	EXPECT_EQ(1u, manager.GetQueue().size());
	// Clears earlier errors, so that the one found below comes from queueing the unknown name.
	// That call must also leave the queue as it was.
	test_ClearDisplayedErrors();
	manager.QueuePath(L"missing", true);
	EXPECT_TRUE(test_DisplayedErrorsContain(L"HasTrack(name)"));
	EXPECT_EQ(1u, manager.GetQueue().size());
}

}
