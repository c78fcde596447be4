/*
 * Checks the helpers that turn circles, lines and squares on the ground into overlay coordinates,
 * and those that smooth and interpolate 2D outlines. The ground tests run on a fixture whose
 * component manager is bound to a simulation context; the helpers are handed that context and
 * reach the stub terrain and water registered there under SYSTEM_ENTITY. Heights of x / 10 and a
 * water level of 0.5 let the expected values be worked out by hand. A test that needs ground must
 * call AddTerrain before it builds a line. The outline tests work on plain point vectors and need
 * no fixture.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kt/CLogger.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/components/ICmpWaterManager.h"
#include "graphics/Overlay.h"
#include "simulation2/helpers/Render.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

namespace
{
	class RenderScriptEnvironment : public testing::Environment
	{
	public:
		void SetUp() override { ScriptInterface::StartUp(); }
		void TearDown() override { ScriptInterface::ShutDown(); }
	};
	// Runs during static initialisation, so the environment is registered before the tests start.
	// googletest takes ownership of the object, which must therefore not be deleted here.
	testing::Environment* const g_Env = testing::AddGlobalTestEnvironment(new RenderScriptEnvironment);

	// Ground that rises to the east: height x / 10.
	class SlopeTerrain : public ICmpTerrain
	{
	public:
		void Init(const CParamNode&) override {}
		void Deinit() override {}
		void Serialize(ISerializer&) override {}
		void Deserialize(const CParamNode&, IDeserializer&) override {}
		float GetExactGroundLevel(float x, float) override { return x / 10; }
		CFixed GetGroundLevel(const CFixed&, const CFixed&) override { return CFixed(); }
		CFixedVector3D CalcNormal(const CFixed&, const CFixed&) override { return CFixedVector3D(); }
		bool IsLoaded() override { return true; }
		u16 GetTilesPerSide() override { return 0; }
		u16 GetVerticesPerSide() override { return 0; }
		CTerrain* GetCTerrain() override { return NULL; }
		void ReloadTerrain() override {}
		void MakeDirty(i32, i32, i32, i32) override {}
	};

	// Water at height 0.5 everywhere that records each position it is asked about, so a test can
	// check how often and where the level was read.
	class FixedWater : public ICmpWaterManager
	{
	public:
		void Init(const CParamNode&) override {}
		void Deinit() override {}
		void Serialize(ISerializer&) override {}
		void Deserialize(const CParamNode&, IDeserializer&) override {}
		float GetExactWaterLevel(float x, float z) override
		{
			m_Asked.emplace_back(x, z);
			return 0.5f;
		}
		std::vector<std::pair<float, float>> m_Asked;
		void SetWaterLevel(const CFixed&) override {}
		CFixed GetWaterLevel(const CFixed&, const CFixed&) override { return CFixed(); }
	};

	// Coordinates are stored flat as x, y, z, so 39 floats make 13 points.
	size_t Points(const SOverlayLine& line)
	{
		return line.m_Coords.size() / 3;
	}
}

class RenderTest : public testing::Test
{
protected:
	// m_Context has to stay declared before m_Manager: members are built in declaration order, and
	// the manager is constructed from the context.
	RenderTest() : m_Manager(m_Context)
	{
	}

	// Kept out of the constructor so that NoTerrainNoLine can run with no terrain registered.
	void AddTerrain()
	{
		m_Manager.AddMockComponent(SYSTEM_ENTITY, IID_Terrain, m_Terrain);
	}

	TestLogger m_Logger;
	CSimContext m_Context;
	CComponentManager m_Manager;
	SlopeTerrain m_Terrain;
	FixedWater m_Water;
};

TEST_F(RenderTest, NoTerrainNoLine)
{
	SOverlayLine line;
	// Filled beforehand so that an empty result proves old coordinates are cleared even when there
	// is no terrain to draw on.
	line.m_Coords = { 1, 2, 3 };
	SimRender::ConstructCircleOnGround(m_Context, 0, 0, 5, line, false);
	EXPECT_TRUE(line.m_Coords.empty());
	line.m_Coords = { 1, 2, 3 };
	SimRender::ConstructLineOnGround(m_Context, { 1, 2 }, line, false);
	EXPECT_TRUE(line.m_Coords.empty());
}

TEST_F(RenderTest, CircleIsLiftedOntoTheTerrain)
{
	AddTerrain();
	struct Case
	{
		float radius;
		size_t points;
	};
	// The counts fit four segments per unit of radius, truncated and held between 12 and 48, plus
	// a closing point. Radius 3.9 gives 15.6, so 15 segments and 16 points; radius 0 falls to the
	// lower bound and 100 to the upper one.
	for (const Case& c : { Case{ 1, 13 }, Case{ 5, 21 }, Case{ 20, 49 }, Case{ 3.9f, 16 }, Case{ 0, 13 }, Case{ 100, 49 } })
	{
		SOverlayLine line;
		SimRender::ConstructCircleOnGround(m_Context, 10, 20, c.radius, line, false, 0.25f);
		EXPECT_EQ(c.points, Points(line)) << c.radius;
	}

	SOverlayLine line;
	SimRender::ConstructCircleOnGround(m_Context, 10, 20, 1, line, false, 0.25f);
	ASSERT_EQ(13u, Points(line));
	for (size_t i = 0; i < 13; ++i)
	{
		const float x = line.m_Coords[3 * i], y = line.m_Coords[3 * i + 1], z = line.m_Coords[3 * i + 2];
		EXPECT_NEAR(1, std::hypot(x - 10, z - 20), 1e-5f) << i;
		EXPECT_FLOAT_EQ(x / 10 + 0.25f, y) << "on the ground plus the offset, point " << i;
	}
	// Starts north (angle 0: +z) and closes on itself.
	EXPECT_FLOAT_EQ(10, line.m_Coords[0]);
	EXPECT_FLOAT_EQ(21, line.m_Coords[2]);
	// The thirteenth point starts at index 3 * 12 = 36, with its z at 38.
	EXPECT_NEAR(line.m_Coords[0], line.m_Coords[36], 1e-5f);
	EXPECT_NEAR(line.m_Coords[2], line.m_Coords[38], 1e-5f);
}

TEST_F(RenderTest, FloatingLinesStayOnTheWater)
{
	AddTerrain();
	m_Manager.AddMockComponent(SYSTEM_ENTITY, IID_WaterManager, m_Water);

	// Ground at x/10: below the water (0.5) west of x = 5, above it east.
	SOverlayLine line;
	// The input is a flat list of x, z pairs. At x = 2 the ground is 0.2, so the water's 0.5 wins;
	// at x = 8 the ground's 0.8 wins; at x = 5 both are 0.5.
	SimRender::ConstructLineOnGround(m_Context, { 2, 0, 8, 1, 5, 3 }, line, true, 0);
	EXPECT_EQ((std::vector<float>{ 2, 0.5f, 0, 8, 0.8f, 1, 5, 0.5f, 3 }), line.m_Coords);
	// The water level is read once, at the first point.
	ASSERT_EQ(1u, m_Water.m_Asked.size());
	EXPECT_EQ(std::make_pair(2.f, 0.f), m_Water.m_Asked[0]);

	// Not floating: the ground, but never below height 0.
	SimRender::ConstructLineOnGround(m_Context, { -20, 0, 8, 1 }, line, false, 0);
	// At x = -20 the slope gives -2, which is raised to 0.
	EXPECT_EQ((std::vector<float>{ -20, 0, 0, 8, 0.8f, 1 }), line.m_Coords);

	// One pair gives one point; nothing or half a pair gives nothing.
	SimRender::ConstructLineOnGround(m_Context, { 1, 1 }, line, false, 0);
	// The line still held two points from the call before, so a count of 1 also shows that each
	// call starts afresh instead of appending.
	EXPECT_EQ(1u, Points(line));
	SimRender::ConstructLineOnGround(m_Context, { 1 }, line, false, 0);
	EXPECT_EQ(0u, Points(line));
	SimRender::ConstructLineOnGround(m_Context, {}, line, false, 0);
	EXPECT_EQ(0u, Points(line));
}

TEST_F(RenderTest, Square)
{
	AddTerrain();
	SOverlayLine line;
	SimRender::ConstructSquareOnGround(m_Context, 0, 0, 10, 10, 0, line, false, 0);
	ASSERT_EQ(9u, Points(line));
	// Each row is x, z. Edges of length 10 get one midpoint, so four corners, four midpoints and
	// the repeated first corner make nine points.
	const float expected[9][2] = { { -5, 5 }, { -5, 0 }, { -5, -5 }, { 0, -5 }, { 5, -5 }, { 5, 0 }, { 5, 5 }, { 0, 5 }, { -5, 5 } };
	for (size_t i = 0; i < 9; ++i)
	{
		EXPECT_NEAR(expected[i][0], line.m_Coords[3 * i], 1e-5f) << i;
		EXPECT_NEAR(expected[i][1], line.m_Coords[3 * i + 2], 1e-5f) << i;
	}

	// Edges shorter than 8 get no intermediate points; a quarter turn maps
	// the first corner (-w/2, h/2) to (h/2, w/2).
	SimRender::ConstructSquareOnGround(m_Context, 0, 0, 4, 6, (float)M_PI / 2, line, false, 0);
	// Four corners and the closing point. With w = 4 and h = 6 the first corner (-2, 3) turns into
	// (3, 2).
	ASSERT_EQ(5u, Points(line));
	EXPECT_NEAR(3, line.m_Coords[0], 1e-5f);
	EXPECT_NEAR(2, line.m_Coords[2], 1e-5f);
}

TEST(RenderOutline, SmoothPointsAverage)
{
	std::vector<CVector2D> open = { CVector2D(0, 0), CVector2D(3, 3), CVector2D(6, 0) };
	SimRender::SmoothPointsAverage(open, false);
	EXPECT_EQ(CVector2D(0, 0), open[0]);
	// The inner point becomes the mean of itself and its neighbours: x = (0 + 3 + 6) / 3 = 3 and y
	// = (0 + 3 + 0) / 3 = 1. The ends of an open outline stay put.
	EXPECT_NEAR(3, open[1].X, 1e-5f);
	EXPECT_NEAR(1, open[1].Y, 1e-5f);
	EXPECT_EQ(CVector2D(6, 0), open[2]);

	std::vector<CVector2D> closed = { CVector2D(0, 0), CVector2D(3, 0), CVector2D(3, 3), CVector2D(0, 3) };
	SimRender::SmoothPointsAverage(closed, true);
	// In a closed outline the neighbours wrap around: point 0 averages (0, 3), (0, 0) and (3, 0)
	// to (1, 1), and point 3 averages (3, 3), (0, 3) and (0, 0) to (1, 2).
	EXPECT_NEAR(1, closed[0].X, 1e-5f);
	EXPECT_NEAR(1, closed[0].Y, 1e-5f);
	EXPECT_NEAR(1, closed[3].X, 1e-5f);
	EXPECT_NEAR(2, closed[3].Y, 1e-5f);

	std::vector<CVector2D> one = { CVector2D(1, 2) };
	SimRender::SmoothPointsAverage(one, true);
	EXPECT_EQ(CVector2D(1, 2), one[0]);
}

TEST(RenderOutline, InterpolatePointsRNS)
{
	std::vector<CVector2D> square = { CVector2D(0, 0), CVector2D(4, 0), CVector2D(4, 4), CVector2D(0, 4) };
	SimRender::InterpolatePointsRNS(square, true, 0);
	// Four samples for each of the four edges, so input point i is found again at index 4 * i and
	// index 2 is the middle of the first edge.
	ASSERT_EQ(16u, square.size());
	EXPECT_NEAR(0, square[0].X, 1e-5f);
	EXPECT_NEAR(0, square[0].Y, 1e-5f);
	EXPECT_NEAR(4, square[4].X, 1e-5f);
	EXPECT_NEAR(0, square[4].Y, 1e-5f);
	// By symmetry the middle of the bottom edge is on x = 2, bulging out.
	EXPECT_NEAR(2, square[2].X, 1e-5f);
	EXPECT_LT(square[2].Y, 0);

	// A positive offset moves every sample to the left of travel: inwards
	// for this anticlockwise outline.
	std::vector<CVector2D> shifted = { CVector2D(0, 0), CVector2D(4, 0), CVector2D(4, 4), CVector2D(0, 4) };
	SimRender::InterpolatePointsRNS(shifted, true, 1);
	// The first edge runs towards +x, so left is +y. By symmetry the curve is level at its middle,
	// and an offset of 1 changes y there by exactly 1.
	EXPECT_NEAR(square[2].Y + 1, shifted[2].Y, 1e-5f);

	std::vector<CVector2D> none;
	SimRender::InterpolatePointsRNS(none, true, 0);
	EXPECT_TRUE(none.empty());

	std::vector<CVector2D> open = { CVector2D(0, 0), CVector2D(4, 0), CVector2D(8, 0) };
	SimRender::InterpolatePointsRNS(open, false, 0);
	// Three open points have two segments, with four samples each.
	EXPECT_EQ(8u, open.size());
}
