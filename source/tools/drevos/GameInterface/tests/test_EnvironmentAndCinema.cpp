// The environment record against the live light environment and water, and
// the cinematic paths between the cinema manager and the editor's records.

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/Camera.h"
#include "graphics/CinemaManager.h"
#include "graphics/LightEnv.h"
#include "graphics/Terrain.h"
#include "kt/CLogger.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpWaterManager.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/tests/ScriptEngineEnvironment.h"
#include "tools/drevos/GameInterface/CinemaPaths.h"
#include "tools/drevos/GameInterface/CommandProc.h"
#include "tools/drevos/GameInterface/tests/support/NullEditorSession.h"
#include "tools/drevos/GameInterface/EnvironmentSettings.h"
#include "tools/drevos/GameInterface/tests/support/TestHeap.h"

namespace DrevosMessage {
// Declared here by hand so the tests can call the command factories and message wrappers directly.
// The signatures have to match the definitions, or the test program does not link.
cmdHandler cSetEnvironmentSettings_create();
cmdHandler cSetCinemaPaths_create();
void fCinemaEvent_wrapper(IMessage*);
void fGetEnvironmentSettings_wrapper(IMessage*);
}	// namespace DrevosMessage

using namespace DrevosMessage;

namespace {

// Builds a small world of terrain, simulation and cinema manager and installs it as the editor
// session, so that the settings, path and command functions called without a world argument act on
// these members. The light environment is a global outside that world, so it is saved and put back
// around each test.
class EditorWorldTest : public TestHeapTest
{
protected:
	void SetUp() override
	{
		TestHeapTest::SetUp();
		// Several tests end by expecting no displayed errors, so what an earlier test left has to
		// go first.
		test_ClearDisplayedErrors();
		m_SavedLight = g_LightEnv;
		m_Terrain.Initialize(1, nullptr);
		// The simulation gets a pointer to the terrain, so the terrain is initialized first and
		// has to outlive it.
		m_Sim.reset(new CSimulation2(nullptr, &m_Terrain));
		m_Sim->ResetState(true, true);
		m_World.terrain = &m_Terrain;
		m_World.simulation = m_Sim.get();
		m_World.cinema = &m_Cinema;
		SetEditorSession(&m_World);
	}

	void TearDown() override
	{
		// The commands go first, while the session, simulation and light environment they acted on
		// are still there. The session is then cleared before the simulation it points to is
		// destroyed.
		m_Proc.Destroy();
		SetEditorSession(nullptr);
		m_Sim.reset();
		g_LightEnv = m_SavedLight;
		test_ClearDisplayedErrors();
		TestHeapTest::TearDown();
	}

	// The pointer belongs to a component of m_Sim, so it holds only until TearDown resets the
	// simulation.
	ICmpWaterManager* Water() { return CmpPtr<ICmpWaterManager>(*m_Sim, SYSTEM_ENTITY).get(); }

	CLightEnv m_SavedLight;
	CTerrain m_Terrain;
	std::unique_ptr<CSimulation2> m_Sim;
	CCinemaManager m_Cinema;
	WorldEditorSession m_World;
	CommandProc m_Proc;
};

// The largest channel, 1.5, becomes the overbrightness and the channels are divided by it. This
// gives 1, 0.5 and 0, and as bytes 255, 127 (127.5 cut down) and 0. A rotation of 4 lies past pi
// and is read as 4 - 2 pi, about -2.28.
TEST_F(EditorWorldTest, ReadingTheSunSplitsOverbrightnessOnACopy)
{
	g_LightEnv.m_SunColor = CVector3D(1.5f, 0.75f, 0.f);
	g_LightEnv.SetRotation(4.f);
	const sEnvironmentSettings s = GetSettings();
	EXPECT_FLOAT_EQ(1.5f, s.sunOverbrightness);
	EXPECT_EQ(255, s.sunColour.r);
	EXPECT_EQ(127, s.sunColour.g);
	EXPECT_EQ(0, s.sunColour.b);
	EXPECT_FLOAT_EQ(4.f - 6.2831855f, s.sunRotation);
	EXPECT_EQ(1.5f, g_LightEnv.m_SunColor.X) << "reading never changes the lighting";

	SetSettings(s);
	EXPECT_FLOAT_EQ(1.5f, g_LightEnv.m_SunColor.X);
	// The byte has lost precision: 127 / 255 * 1.5 is about 0.7471, not the 0.75 that was read. A
	// round trip through the record is therefore close but not exact, which is why undo is tested
	// on its own further down.
	EXPECT_NEAR(127 / 255.f * 1.5f, g_LightEnv.m_SunColor.Y, 1e-6f);
	EXPECT_NEAR(4.f - 6.2831855f, g_LightEnv.GetRotation(), 1e-6f);

	// The largest channel is exactly 1 here, the upper edge of a sun that needs no scaling.
	g_LightEnv.m_SunColor = CVector3D(0.5f, 0.25f, 1.f);
	EXPECT_EQ(1.f, GetSettings().sunOverbrightness) << "a sun of at most 1 is not overbright";
}

// A level of 20 reads as 0.2234, so the full height range is about 89.5 world units.
TEST_F(EditorWorldTest, WaterHeightIsAFractionOfTheHeightRange)
{
	ICmpWaterManager* water = Water();
	ASSERT_TRUE(water) << "the system entity's water component";
	water->SetWaterLevel(CFixed::FromInt(20));
	const sEnvironmentSettings s = GetSettings();
	EXPECT_NEAR(0.2234f, s.waterHeight, 1e-4f);
	// The level is moved away first, so the check below passes only if SetSettings really writes
	// the height. Its tolerance is four steps of 1/65536, to allow for rounding between float and
	// fixed point.
	water->SetWaterLevel(CFixed::FromInt(0));
	SetSettings(s);
	EXPECT_NEAR(20.f, water->GetExactWaterLevel(0.f, 0.f), 1.f / 65536 * 4);
}

// Submits two changes as a drag of a slider would, 0.5 to 0.6 to 0.7, and merges them into one
// step. Without the merge a single undo would stop at 0.6.
TEST_F(EditorWorldTest, EnvironmentCommandMergesAndUndoes)
{
	g_LightEnv.SetElevation(0.5f);
	const float elevations[] = { 0.6f, 0.7f };
	for (float elevation : elevations)
	{
		// The record is allocated on the shareable heap and handed over to the command. The test
		// neither frees it nor uses it after the submit.
		dSetEnvironmentSettings* data = new (ShareableMallocFptr(sizeof(dSetEnvironmentSettings))) dSetEnvironmentSettings();
		data->settings = GetSettings();
		data->settings.sunElevation = elevation;
		m_Proc.Submit(cSetEnvironmentSettings_create()(data));
	}
	m_Proc.Merge();
	EXPECT_FLOAT_EQ(0.7f, g_LightEnv.GetElevation());
	m_Proc.Undo();
	EXPECT_FLOAT_EQ(0.5f, g_LightEnv.GetElevation()) << "one undo for the whole drag";
	m_Proc.Redo();
	EXPECT_FLOAT_EQ(0.7f, g_LightEnv.GetElevation());
}

// Builds a path with one node per entry of distances, the positions 10 apart along X. AddNode
// takes the time since the previous node, so node k is given distances[k - 1] and the first node
// 0. The last entry is never read: it just adds the final node, and callers pass 0 there to match
// what Distances returns. The timescale of 2 is what later checks expect to find again.
CCinemaPath MakePath(const std::vector<float>& distances, float growth)
{
	CCinemaData data;
	data.m_Growth = data.m_GrowthCount = growth;
	data.m_Timescale = 2.f;
	TNSpline spline;
	for (size_t k = 0; k < distances.size(); ++k)
		spline.AddNode(CVector3D(k * 10.f, 5.f, 0.f), CVector3D(0.f, k * 1.f, 0.f), k ? distances[k - 1] : 0.f);
	return CCinemaPath(data, spline);
}

// Lists the time stored on each node in path order, which in the engine's form is the time to the
// node after it. The last node has none and holds 0.
std::vector<float> Distances(const CCinemaPath& path)
{
	std::vector<float> d;
	for (const SplineData& node : path.Nodes)
		d.push_back(node.Distance);
	return d;
}

// The engine keeps on a node the time to the next one, while the editor's record keeps the time
// from the one before. So 2, 3, 0 is read as 0, 2, 3 and written back as 2, 3, 0. A mistake in one
// direction alone would show in the middle check.
TEST_F(EditorWorldTest, PathTimesShiftOneNodeEachWay)
{
	m_Cinema.AddPath(MakePath({ 2.f, 3.f, 0.f }, 2.7f), L"intro");
	ASSERT_EQ((std::vector<float>{ 2.f, 3.f, 0.f }), Distances(m_Cinema.GetAllPaths().at(L"intro")));

	const std::vector<sCinemaPath> paths = GetCurrentPaths();
	ASSERT_EQ(1u, paths.size());
	EXPECT_EQ(L"intro", paths[0].name.Unwrap());
	EXPECT_EQ(2, paths[0].growth) << "truncated";
	EXPECT_EQ(2.f, paths[0].timescale);
	std::vector<float> times;
	for (const sCinemaSplineNode& node : paths[0].nodes.Unwrap())
		times.push_back(node.t);
	EXPECT_EQ((std::vector<float>{ 0.f, 2.f, 3.f }), times);

	// Writing the records replaces the path of the same name. The growth comes back as 2 and not
	// 2.7, because the record holds it as a whole number.
	SetCurrentPaths(paths);
	const CCinemaPath& back = m_Cinema.GetAllPaths().at(L"intro");
	EXPECT_EQ((std::vector<float>{ 2.f, 3.f, 0.f }), Distances(back));
	EXPECT_EQ(2.f, back.m_Growth);
}

// Submitting a list replaces the whole set of paths: "old" is gone and three records leave two
// paths, since the last "a" overwrites the first. The timescale of 3 is set on that last record
// alone, so it tells which of the two won.
TEST_F(EditorWorldTest, SetCinemaPathsUndoesAndTheLaterNameWins)
{
	m_Cinema.AddPath(MakePath({ 1.f, 0.f }, 0.f), L"old");

	std::vector<sCinemaPath> records(3);
	records[0].name = std::wstring(L"a");
	records[1].name = std::wstring(L"b");
	records[2].name = std::wstring(L"a");
	records[2].timescale = 3.f;
	dSetCinemaPaths* data = new (ShareableMallocFptr(sizeof(dSetCinemaPaths))) dSetCinemaPaths();
	data->paths = records;
	m_Proc.Submit(cSetCinemaPaths_create()(data));
	ASSERT_EQ(2u, m_Cinema.GetAllPaths().size());
	EXPECT_EQ(3.f, m_Cinema.GetAllPaths().at(L"a").m_Timescale);

	m_Proc.Undo();
	ASSERT_EQ(1u, m_Cinema.GetAllPaths().size());
	// Undo has to restore the path's content as well as its name, so the node times and the
	// timescale from MakePath are compared too.
	const CCinemaPath& old = m_Cinema.GetAllPaths().at(L"old");
	EXPECT_EQ((std::vector<float>{ 1.f, 0.f }), Distances(old));
	EXPECT_EQ(2.f, old.m_Timescale);

	// Two commands are needed because a merge joins the newest one into the one before. This
	// command type does not support that and says so through a displayed error, which TearDown
	// clears.
	m_Proc.Submit(cSetCinemaPaths_create()(new (ShareableMallocFptr(sizeof(dSetCinemaPaths))) dSetCinemaPaths()));
	m_Proc.Submit(cSetCinemaPaths_create()(new (ShareableMallocFptr(sizeof(dSetCinemaPaths))) dSetCinemaPaths()));
	m_Proc.Merge();
	EXPECT_TRUE(test_DisplayedErrorsContain(L"MergeIntoPrevious unimplemented in command SetCinemaPaths"));
}

// Goes through a mode that starts nothing, one that plays, and a number outside the known modes.
TEST_F(EditorWorldTest, CinemaEventsByMode)
{
	m_Cinema.AddPath(MakePath({ 1.f, 0.f }, 0.f), L"p");
	// One record serves all three calls. The wrapper called directly does not free it, so the test
	// deletes it once at the end.
	mCinemaEvent* event = new (ShareableMallocFptr(sizeof(mCinemaEvent))) mCinemaEvent();
	event->path = std::wstring(L"p");
	event->mode = mCinemaEvent::NONE;
	fCinemaEvent_wrapper(event);
	EXPECT_FALSE(m_Cinema.IsPlaying());
	event->mode = mCinemaEvent::PLAY;
	fCinemaEvent_wrapper(event);
	EXPECT_TRUE(m_Cinema.IsPlaying());
	{
		TestLogger logger;
		event->mode = 7;
		fCinemaEvent_wrapper(event);
		EXPECT_NE(std::wstring::npos, logger.GetOutput().find(L"CinemaEvent: 7 is no mode (0 play, 1 select, 2 seek, 3 none)"));
	}
	EXPECT_TRUE(test_DisplayedErrors().empty()) << "an error, not a failed check";
	ShareableDelete(event);
}

// A play, select or seek that cannot be done is refused with an error naming
// what was wrong: nothing plays, the current path stays, the camera is not
// moved.
TEST_F(EditorWorldTest, CinemaEventsThatCannotBeDoneAreRefused)
{
	m_Cinema.AddPath(MakePath({ 1.f, 0.f }, 0.f), L"p");
	CCamera camera;
	// An identity orientation puts the camera at the origin, so any move by a refused event would
	// show in the translation checked at the end.
	camera.m_Orientation.SetIdentity();
	m_Cinema.SetCamera(&camera);
	const struct
	{
		const char* what;
		const wchar_t* path;
		int mode;
		float t;
		const wchar_t* error;
	} cases[] = {
		{ "a seek before a path is selected", L"p", mCinemaEvent::SEEK, 0.5f, L"no cinematic path is selected to seek in" },
		{ "a play of a path that does not exist", L"q", mCinemaEvent::PLAY, 0.f, L"there is no cinematic path 'q'" },
		{ "a selection of a path that does not exist", L"q", mCinemaEvent::SELECT, 0.f, L"there is no cinematic path 'q'" },
	};
	// The order matters for the first case: no path has been selected yet, so the seek fails for
	// that reason even though "p" exists. The two cases after it must leave the selection empty as
	// well.
	for (const auto& c : cases)
	{
		TestLogger logger;
		mCinemaEvent* event = new (ShareableMallocFptr(sizeof(mCinemaEvent))) mCinemaEvent();
		event->path = std::wstring(c.path);
		event->mode = c.mode;
		event->t = c.t;
		fCinemaEvent_wrapper(event);
		ShareableDelete(event);
		EXPECT_NE(std::wstring::npos, logger.GetOutput().find(c.error)) << c.what << ": " << logger.GetOutput();
		EXPECT_FALSE(m_Cinema.IsPlaying()) << c.what;
		EXPECT_FALSE(m_Cinema.IsCurrentPathValid()) << c.what;
	}
	// Selects "p" so that the next seek gets past the check for a selected path and is refused for
	// its time alone.
	m_Cinema.SetCurrentPath(L"p", false, false);
	{
		TestLogger logger;
		mCinemaEvent* event = new (ShareableMallocFptr(sizeof(mCinemaEvent))) mCinemaEvent();
		event->path = std::wstring(L"p");
		event->mode = mCinemaEvent::SEEK;
		event->t = std::numeric_limits<float>::quiet_NaN();
		fCinemaEvent_wrapper(event);
		ShareableDelete(event);
		EXPECT_NE(std::wstring::npos, logger.GetOutput().find(L"the time nan to seek is not a finite number")) << logger.GetOutput();
	}
	EXPECT_EQ(CVector3D(0.f, 0.f, 0.f), camera.m_Orientation.GetTranslation());
	EXPECT_TRUE(test_DisplayedErrors().empty()) << "errors, not failed checks";
	// The camera is a local of this test while the cinema manager belongs to the fixture and lives
	// longer, so the pointer is taken back before the camera goes.
	m_Cinema.SetCamera(nullptr);
}

// The nodes of a path past the 40 that a path holds are left out, and the
// error says which; a path with a value that is no number is refused whole.
TEST_F(EditorWorldTest, SetCinemaPathsSaysWhatItCutsAndRefusesNonFiniteNodes)
{
	// Each call makes a fresh record with its own copy of the paths, so the test can go on
	// changing records between submits.
	const auto submit = [this](const std::vector<sCinemaPath>& records) {
		dSetCinemaPaths* data = new (ShareableMallocFptr(sizeof(dSetCinemaPaths))) dSetCinemaPaths();
		data->paths = records;
		m_Proc.Submit(cSetCinemaPaths_create()(data));
	};
	std::vector<sCinemaPath> records(1);
	records[0].name = std::wstring(L"long");
	records[0].nodes = std::vector<sCinemaSplineNode>(10000, sCinemaSplineNode{ 1.f, 2.f, 3.f, 0.f, 0.f, 0.f, 1.f });
	{
		TestLogger logger;
		submit(records);
		EXPECT_NE(std::wstring::npos, logger.GetOutput().find(
			L"the cinematic path 'long' has 10000 nodes and a path holds at most 40: nodes 41 to 10000 are left out")) << logger.GetOutput();
	}
	ASSERT_EQ(1u, m_Cinema.GetAllPaths().size());
	// Cutting a long path is not a refusal: the first 40 nodes are set and the command counts as a
	// step in the history.
	EXPECT_EQ(40, m_Cinema.GetAllPaths().at(L"long").NodeCount);
	EXPECT_EQ(1u, m_Proc.NumCommands());

	const float nan = std::numeric_limits<float>::quiet_NaN();
	records[0].name = std::wstring(L"bad");
	// The bad value sits in the second node, index 1, and the message counts nodes from 1, hence
	// "node 2". The first node is valid, so the check has to look past it.
	records[0].nodes = std::vector<sCinemaSplineNode>{ { 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f }, { 1.f, nan, 1.f, 0.f, 0.f, 0.f, 1.f } };
	{
		TestLogger logger;
		submit(records);
		EXPECT_NE(std::wstring::npos, logger.GetOutput().find(L"SetCinemaPaths refused: node 2 of the cinematic path 'bad' holds nan"))
			<< logger.GetOutput();
	}
	EXPECT_EQ(1u, m_Cinema.GetAllPaths().count(L"long")) << "the paths stay";
	EXPECT_EQ(1u, m_Proc.NumCommands()) << "a refused command is no step";
}

// An environment change undone gives back the map's values to the last bit
// (the record's colours are bytes), the water level included.
TEST_F(EditorWorldTest, UndoingAnEnvironmentChangeRestoresTheExactValues)
{
	// These colours do not survive a trip through bytes. Sun green, for example, is 1 / 1.2 of the
	// brightest channel, which makes byte 212 and comes back as 212 / 255 * 1.2, about 0.9976. An
	// undo that merely reapplied the old record would fail the comparison below.
	g_LightEnv.m_SunColor = CVector3D(1.2f, 1.f, 0.3f);
	g_LightEnv.m_TerrainAmbientColor = CVector3D(0.3f, 0.31f, 0.333f);
	g_LightEnv.m_UnitsAmbientColor = CVector3D(0.5f, 0.123f, 0.7f);
	g_LightEnv.SetElevation(0.5f);
	// Set by its raw fixed-point value, 1234567 / 65536 or about 18.84, so that the level can be
	// compared as an integer without rounding.
	Water()->SetWaterLevel(CFixed::FromInternalValue(1234567));
	const CLightEnv before = g_LightEnv;

	dSetEnvironmentSettings* data = new (ShareableMallocFptr(sizeof(dSetEnvironmentSettings))) dSetEnvironmentSettings();
	data->settings = GetSettings();
	data->settings.sunElevation = 0.6f;
	data->settings.waterHeight = 0.5f;
	m_Proc.Submit(cSetEnvironmentSettings_create()(data));
	EXPECT_FLOAT_EQ(0.6f, g_LightEnv.GetElevation());
	// Taken after the command has run, because redo must reproduce what was really applied, with
	// its byte rounding, and not the values asked for.
	const CLightEnv changed = g_LightEnv;
	const CFixed changedLevel = Water()->GetWaterLevel(CFixed(), CFixed());

	m_Proc.Undo();
	EXPECT_TRUE(before == g_LightEnv) << "sun " << g_LightEnv.m_SunColor.Y << ", terrain ambient " << g_LightEnv.m_TerrainAmbientColor.X;
	EXPECT_EQ(1234567, Water()->GetWaterLevel(CFixed(), CFixed()).GetInternalValue());
	m_Proc.Redo();
	EXPECT_TRUE(changed == g_LightEnv);
	EXPECT_EQ(changedLevel, Water()->GetWaterLevel(CFixed(), CFixed()));
}

// Values that are no number, infinite or huge are refused with an error
// naming the field: nothing changes, and the history has no step for them.
TEST_F(EditorWorldTest, EnvironmentValuesThatAreNotFiniteAreRefused)
{
	const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
	const struct
	{
		const char* field;
		// A pointer to the member lets one loop put a bad value into a different field for each
		// case.
		float sEnvironmentSettings::*member;
		float value;
		const wchar_t* error;
	} cases[] = {
		{ "waterHeight", &sEnvironmentSettings::waterHeight, nan, L"waterHeight is nan" },
		{ "waterHeight", &sEnvironmentSettings::waterHeight, 1e30f, L"waterHeight is 1e+30" },
		{ "waterHeight", &sEnvironmentSettings::waterHeight, 400.f, L"waterHeight is 400" },
		{ "waterShininess", &sEnvironmentSettings::waterShininess, inf, L"waterShininess is inf" },
		{ "sunRotation", &sEnvironmentSettings::sunRotation, -inf, L"sunRotation is -inf" },
		{ "sunElevation", &sEnvironmentSettings::sunElevation, 1e30f, L"sunElevation is 1e+30" },
		{ "sunOverbrightness", &sEnvironmentSettings::sunOverbrightness, nan, L"sunOverbrightness is nan" },
		{ "reflectionTintStrength", &sEnvironmentSettings::reflectionTintStrength, -1e30f, L"reflectionTintStrength is -1e+30" },
	};
	// Taken once for all cases: as each refusal must leave everything as it was, the same values
	// have to hold after every one of them.
	const CLightEnv before = g_LightEnv;
	const CFixed level = Water()->GetWaterLevel(CFixed(), CFixed());
	for (const auto& c : cases)
	{
		TestLogger logger;
		dSetEnvironmentSettings* data = new (ShareableMallocFptr(sizeof(dSetEnvironmentSettings))) dSetEnvironmentSettings();
		// The record starts from the current settings, so the field set next is the only bad one
		// and the error has to name it. The height of 400 shows that being finite is not enough:
		// with a range of about 89.5 it would mean a level of about 35800.
		data->settings = GetSettings();
		data->settings.*c.member = c.value;
		m_Proc.Submit(cSetEnvironmentSettings_create()(data));
		EXPECT_NE(std::wstring::npos, logger.GetOutput().find(std::wstring(L"SetEnvironmentSettings refused: ") + c.error))
			<< c.field << ": " << logger.GetOutput();
		EXPECT_TRUE(before == g_LightEnv) << c.field;
		EXPECT_EQ(level, Water()->GetWaterLevel(CFixed(), CFixed())) << c.field;
		EXPECT_EQ(0u, m_Proc.NumCommands()) << c.field;
	}

	// Without a map there is no environment to set, nor a water level to read.
	SetEditorSession(nullptr);
	// A session with no terrain, simulation or cinema set, which stands for an editor before a map
	// is opened. GetSettings is called in this state too and has to return a record all the same.
	WorldEditorSession empty;
	SetEditorSession(&empty);
	TestLogger logger;
	dSetEnvironmentSettings* data = new (ShareableMallocFptr(sizeof(dSetEnvironmentSettings))) dSetEnvironmentSettings();
	data->settings = GetSettings();
	m_Proc.Submit(cSetEnvironmentSettings_create()(data));
	EXPECT_EQ(0u, m_Proc.NumCommands());
	EXPECT_NE(std::wstring::npos, logger.GetOutput().find(L"SetEnvironmentSettings refused: no map is loaded"));
	// The query can live on the stack because the wrapper is called directly, without the passer,
	// and no other thread waits for it. Its water height stays 0 when there is no water to read.
	qGetEnvironmentSettings query;
	fGetEnvironmentSettings_wrapper(&query);
	EXPECT_NE(std::wstring::npos, logger.GetOutput().find(L"GetEnvironmentSettings: no map is loaded")) << logger.GetOutput();
	EXPECT_EQ(0.f, query.settings.waterHeight);
	EXPECT_TRUE(test_DisplayedErrors().empty()) << "errors, not failed checks";
	// The empty session is a local, so the fixture's world is put back before it goes out of scope
	// and before TearDown destroys the commands.
	SetEditorSession(&m_World);
}

}	// namespace
