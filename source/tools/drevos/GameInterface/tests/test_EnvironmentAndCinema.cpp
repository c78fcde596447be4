// The environment record against the live light environment and water, and
// the cinematic paths between the cinema manager and the editor's records.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/CinemaManager.h"
#include "graphics/LightEnv.h"
#include "graphics/Terrain.h"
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
cmdHandler cSetEnvironmentSettings_create();
cmdHandler cSetCinemaPaths_create();
void fCinemaEvent_wrapper(IMessage*);
}	// namespace DrevosMessage

using namespace DrevosMessage;

namespace {

class EditorWorldTest : public TestHeapTest
{
protected:
	void SetUp() override
	{
		TestHeapTest::SetUp();
		test_ClearDisplayedErrors();
		m_SavedLight = g_LightEnv;
		m_Terrain.Initialize(1, nullptr);
		m_Sim.reset(new CSimulation2(nullptr, &m_Terrain));
		m_Sim->ResetState(true, true);
		m_World.terrain = &m_Terrain;
		m_World.simulation = m_Sim.get();
		m_World.cinema = &m_Cinema;
		SetEditorSession(&m_World);
	}

	void TearDown() override
	{
		m_Proc.Destroy();
		SetEditorSession(nullptr);
		m_Sim.reset();
		g_LightEnv = m_SavedLight;
		test_ClearDisplayedErrors();
		TestHeapTest::TearDown();
	}

	ICmpWaterManager* Water() { return CmpPtr<ICmpWaterManager>(*m_Sim, SYSTEM_ENTITY).get(); }

	CLightEnv m_SavedLight;
	CTerrain m_Terrain;
	std::unique_ptr<CSimulation2> m_Sim;
	CCinemaManager m_Cinema;
	WorldEditorSession m_World;
	CommandProc m_Proc;
};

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
	EXPECT_NEAR(127 / 255.f * 1.5f, g_LightEnv.m_SunColor.Y, 1e-6f);
	EXPECT_NEAR(4.f - 6.2831855f, g_LightEnv.GetRotation(), 1e-6f);

	g_LightEnv.m_SunColor = CVector3D(0.5f, 0.25f, 1.f);
	EXPECT_EQ(1.f, GetSettings().sunOverbrightness) << "a sun of at most 1 is not overbright";
}

TEST_F(EditorWorldTest, WaterHeightIsAFractionOfTheHeightRange)
{
	ICmpWaterManager* water = Water();
	ASSERT_TRUE(water) << "the system entity's water component";
	water->SetWaterLevel(CFixed::FromInt(20));
	const sEnvironmentSettings s = GetSettings();
	EXPECT_NEAR(0.2234f, s.waterHeight, 1e-4f);
	water->SetWaterLevel(CFixed::FromInt(0));
	SetSettings(s);
	EXPECT_NEAR(20.f, water->GetExactWaterLevel(0.f, 0.f), 1.f / 65536 * 4);
}

TEST_F(EditorWorldTest, EnvironmentCommandMergesAndUndoes)
{
	g_LightEnv.SetElevation(0.5f);
	const float elevations[] = { 0.6f, 0.7f };
	for (float elevation : elevations)
	{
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

std::vector<float> Distances(const CCinemaPath& path)
{
	std::vector<float> d;
	for (const SplineData& node : path.Nodes)
		d.push_back(node.Distance);
	return d;
}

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

	SetCurrentPaths(paths);
	const CCinemaPath& back = m_Cinema.GetAllPaths().at(L"intro");
	EXPECT_EQ((std::vector<float>{ 2.f, 3.f, 0.f }), Distances(back));
	EXPECT_EQ(2.f, back.m_Growth);
}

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
	const CCinemaPath& old = m_Cinema.GetAllPaths().at(L"old");
	EXPECT_EQ((std::vector<float>{ 1.f, 0.f }), Distances(old));
	EXPECT_EQ(2.f, old.m_Timescale);

	m_Proc.Submit(cSetCinemaPaths_create()(new (ShareableMallocFptr(sizeof(dSetCinemaPaths))) dSetCinemaPaths()));
	m_Proc.Submit(cSetCinemaPaths_create()(new (ShareableMallocFptr(sizeof(dSetCinemaPaths))) dSetCinemaPaths()));
	m_Proc.Merge();
	EXPECT_TRUE(test_DisplayedErrorsContain(L"MergeIntoPrevious unimplemented in command SetCinemaPaths"));
}

TEST_F(EditorWorldTest, CinemaEventsByMode)
{
	m_Cinema.AddPath(MakePath({ 1.f, 0.f }, 0.f), L"p");
	mCinemaEvent* event = new (ShareableMallocFptr(sizeof(mCinemaEvent))) mCinemaEvent();
	event->path = std::wstring(L"p");
	event->mode = mCinemaEvent::NONE;
	fCinemaEvent_wrapper(event);
	EXPECT_FALSE(m_Cinema.IsPlaying());
	event->mode = mCinemaEvent::PLAY;
	fCinemaEvent_wrapper(event);
	EXPECT_TRUE(m_Cinema.IsPlaying());
	event->mode = 7;
	fCinemaEvent_wrapper(event);
	EXPECT_TRUE(test_DisplayedErrorsContain(L"false"));
	ShareableDelete(event);
}

}	// namespace
