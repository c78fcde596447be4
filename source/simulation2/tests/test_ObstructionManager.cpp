#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/tests/support/TestDisplayHook.h"
#include "maths/Frustum.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpObstructionManager.h"
#include "simulation2/helpers/Geometry.h"
#include "graphics/Overlay.h"
#include "simulation2/helpers/SceneCollector.h"
#include "simulation2/serialization/StdDeserializer.h"
#include "simulation2/serialization/StdSerializer.h"
#include "simulation2/tests/ObstructionTestSupport.h"
#include "simulation2/tests/SimTestSetup.h"

namespace
{
	typedef ICmpObstructionManager OM;

	CFixed F(double v) { return CFixed::FromDouble(v); }

	const u8 BLOCK_ALL = OM::OBSTRUCTION_BLOCKS_MOVEMENT | OM::OBSTRUCTION_BLOCKS_FOUNDATION |
		OM::OBSTRUCTION_BLOCKS_CONSTRUCTION | OM::OBSTRUCTION_BLOCKS_PATHFINDING;

}

// An obstruction manager on its own, over a world of the given size.
class ObstructionManagerTest : public SimTest
{
protected:
	void SetUp() override
	{
		SimTest::SetUp();
		test_ClearDisplayedErrors();
		CParamNode none;
		ASSERT_TRUE(sim.man.AddComponent(SYSTEM_ENTITY, CID_ObstructionManager, none));
		Bounds(64);
	}

	void Bounds(double size)
	{
		cmp()->SetBounds(CFixed(), CFixed(), F(size), F(size));
	}

	OM* cmp()
	{
		return static_cast<OM*>(sim.man.QueryInterface(SYSTEM_ENTITY, IID_ObstructionManager));
	}

	OM::tag_t Unit(entity_id_t ent, double x, double z, double r, u8 flags = OM::OBSTRUCTION_BLOCKS_MOVEMENT)
	{
		return cmp()->AddUnitShape(ent, F(x), F(z), F(r), flags, ent);
	}

	TestSim sim{ false };
	AcceptAllFilter all;
};

// Tags count from 2 (units) and 3 (statics) and are never handed out again.
TEST_F(ObstructionManagerTest, TagsAreNeverReused)
{
	const OM::tag_t u = Unit(5, 10, 10, 1);
	const OM::tag_t s = cmp()->AddStaticShape(6, F(30), F(30), CFixed(), F(4), F(4), BLOCK_ALL);
	EXPECT_EQ(2u, u);
	EXPECT_EQ(3u, s);
	cmp()->RemoveShape(u);
	cmp()->RemoveShape(s);
	EXPECT_EQ(4u, Unit(5, 10, 10, 1));
	EXPECT_EQ(5u, cmp()->AddStaticShape(6, F(30), F(30), CFixed(), F(4), F(4), BLOCK_ALL));
}

TEST_F(ObstructionManagerTest, LinesLeaveOverlapsButDoNotEnterThem)
{
	const OM::tag_t u = Unit(7, 20, 20, 2);
	// From inside the unit's square (grown by the mover's 1) to outside: free;
	// the reverse: blocked.
	EXPECT_FALSE(cmp()->TestLine(all, F(20), F(21), F(20), F(40), F(1)));
	EXPECT_TRUE(cmp()->TestLine(all, F(20), F(40), F(20), F(21), F(1)));
	// Passing beside it, and touching its grown edge.
	EXPECT_FALSE(cmp()->TestLine(all, F(24), F(10), F(24), F(30), F(0.5)));
	EXPECT_TRUE(cmp()->TestLine(all, F(23), F(10), F(23), F(30), F(1)));
	// The filter decides.
	EXPECT_FALSE(cmp()->TestLine(SkipTagObstructionFilter(u), F(20), F(40), F(20), F(21), F(1)));

	// The shape moves; the line follows it.
	cmp()->MoveShape(u, F(40), F(20), CFixed());
	EXPECT_FALSE(cmp()->TestLine(all, F(20), F(40), F(20), F(21), F(1)));
	EXPECT_TRUE(cmp()->TestLine(all, F(40), F(40), F(40), F(21), F(1)));

	// A static rectangle, turned by a quarter: its long side now runs along z.
	cmp()->AddStaticShape(8, F(10), F(45), F(1.5707963), F(10), F(2), BLOCK_ALL);
	EXPECT_TRUE(cmp()->TestLine(all, F(5), F(49), F(15), F(49), F(0.5)));
	EXPECT_FALSE(cmp()->TestLine(all, F(5), F(52), F(15), F(52), F(0.5)));

	// Ends outside the world are blocked.
	EXPECT_TRUE(cmp()->TestLine(all, F(0.5), F(30), F(10), F(30), F(1)));
	EXPECT_FALSE(cmp()->TestLine(all, F(1), F(30), F(10), F(30), F(1)));
}

TEST_F(ObstructionManagerTest, UnitShapeTestsAndTheWorldsEdge)
{
	Unit(7, 3, 30, 1);
	Unit(9, 5, 30, 1);
	std::vector<entity_id_t> out;

	// Squares sharing an edge collide.
	EXPECT_TRUE(cmp()->TestUnitShape(all, F(5), F(32), F(1), NULL));
	// A hair beyond the edge of the world fails the bounds test; on it, not.
	EXPECT_FALSE(cmp()->TestUnitShape(all, F(1), F(10), F(1), NULL));
	EXPECT_TRUE(cmp()->TestUnitShape(all, F(0.99999), F(10), F(1), NULL));

	// Partly outside, over entity 7: the edge first, then the entity. The
	// list is not emptied first.
	out.push_back(42);
	EXPECT_TRUE(cmp()->TestUnitShape(all, F(1.5), F(30), F(2), &out));
	EXPECT_EQ((std::vector<entity_id_t>{ 42, 0, 7 }), out);

	// TestStaticShape empties it.
	EXPECT_TRUE(cmp()->TestStaticShape(all, F(4), F(30), CFixed(), F(4), F(1), &out));
	EXPECT_EQ((std::vector<entity_id_t>{ 7, 9 }), out);
	EXPECT_FALSE(cmp()->TestStaticShape(all, F(30), F(30), CFixed(), F(4), F(1), &out));
	EXPECT_TRUE(out.empty());
	EXPECT_TRUE(cmp()->TestStaticShape(all, F(2), F(10), CFixed(), F(5), F(1), &out));
	EXPECT_EQ(std::vector<entity_id_t>{ 0 }, out);
}

// A shape that blocks only movement never makes cached grids stale; the
// circular switch always does.
TEST_F(ObstructionManagerTest, ChangeCounterFollowsOnlyGridChanges)
{
	Grid<u8> grid(16, 16);
	EXPECT_TRUE(cmp()->Rasterise(grid));
	EXPECT_FALSE(cmp()->Rasterise(grid));

	const OM::tag_t u = Unit(7, 20, 20, 1);
	cmp()->MoveShape(u, F(30), F(30), CFixed());
	cmp()->SetUnitMovingFlag(u, true);
	cmp()->SetUnitControlGroup(u, 3);
	cmp()->RemoveShape(u);
	EXPECT_FALSE(cmp()->Rasterise(grid));

	cmp()->SetPassabilityCircular(false);
	EXPECT_TRUE(cmp()->Rasterise(grid));

	const OM::tag_t p = Unit(8, 20, 20, 1, OM::OBSTRUCTION_BLOCKS_PATHFINDING);
	EXPECT_TRUE(cmp()->Rasterise(grid));
	cmp()->MoveShape(p, F(21), F(20), CFixed());
	EXPECT_TRUE(cmp()->Rasterise(grid));
}

TEST_F(ObstructionManagerTest, RasteriseUnitsByBoxesAndMapEdges)
{
	// A unit blocks every tile its square touches, its foundation halo 3.0
	// further on every side.
	Unit(7, 32, 32, 1.5, OM::OBSTRUCTION_BLOCKS_PATHFINDING | OM::OBSTRUCTION_BLOCKS_FOUNDATION);
	Grid<u8> grid(16, 16);
	ASSERT_TRUE(cmp()->Rasterise(grid));
	EXPECT_EQ(
		CentreBlockGrid16(), GridText(grid));

	Bounds(1024);
	Grid<u8> big(256, 256);
	ASSERT_TRUE(cmp()->Rasterise(big));
	for (int i : { 0, 1, 2, 253, 254, 255 })
	{
		EXPECT_EQ(7, big.get(i, 128)) << i;
		EXPECT_EQ(7, big.get(128, i)) << i;
	}
	EXPECT_EQ(0, big.get(3, 128));
	EXPECT_EQ(0, big.get(252, 128));

	cmp()->SetPassabilityCircular(true);
	ASSERT_TRUE(cmp()->Rasterise(big));
	EXPECT_EQ(0, big.get(128, 128));
	EXPECT_EQ(7, big.get(0, 128));
	EXPECT_EQ(7, big.get(3, 3));
	// The centre of tile 3 lies 124.5 tiles from the map's centre, that of
	// tile 2 125.5: n / 2 - 3 = 125 is the limit.
	EXPECT_EQ(0, big.get(3, 128));
	EXPECT_EQ(7, big.get(2, 128));
}

TEST_F(ObstructionManagerTest, RangesAndTheMostImportantShape)
{
	Unit(7, 20, 20, 1);
	cmp()->AddStaticShape(8, F(20), F(20), CFixed(), F(6), F(6), BLOCK_ALL);
	cmp()->AddStaticShape(9, F(21), F(21), CFixed(), F(2), F(2), BLOCK_ALL);

	std::vector<OM::ObstructionSquare> squares;
	cmp()->GetObstructionsInRange(all, F(19), F(19), F(19), F(19), squares);
	ASSERT_EQ(3u, squares.size());
	EXPECT_EQ(F(1), squares[0].hw);
	EXPECT_EQ(F(3), squares[1].hw);
	EXPECT_EQ(F(1), squares[2].hw);

	// Covered by the unit and both statics: the later static; by the unit
	// and the first static: the static.
	OM::ObstructionSquare sq;
	ASSERT_TRUE(cmp()->FindMostImportantObstruction(all, F(20.5), F(20.5), CFixed(), sq));
	EXPECT_EQ(F(21), sq.x);
	ASSERT_TRUE(cmp()->FindMostImportantObstruction(all, F(19.5), F(19.5), CFixed(), sq));
	EXPECT_EQ(F(20), sq.x);
	EXPECT_EQ(F(3), sq.hw);
	ASSERT_TRUE(cmp()->FindMostImportantObstruction(all, F(18), F(18), CFixed(), sq));
	EXPECT_EQ(F(20), sq.x);
	EXPECT_EQ(F(3), sq.hw);
	EXPECT_FALSE(cmp()->FindMostImportantObstruction(all, F(40), F(40), CFixed(), sq));
}

// A turned building's box (its centre plus or minus hw + hh) reaches past the
// bounding box under which it is indexed, here from the first column of
// cells into the second: a range wholly in the second still finds it, also
// after the building is turned, and after a load.
TEST_F(ObstructionManagerTest, RangesFindTurnedShapesByTheirWholeBox)
{
	const OM::tag_t s = cmp()->AddStaticShape(8, F(25), F(10), F(0.7853981), F(8), F(8), BLOCK_ALL);
	auto count = [&] {
		std::vector<OM::ObstructionSquare> squares;
		cmp()->GetObstructionsInRange(all, F(32.5), F(5), F(40), F(15), squares);
		return squares.size();
	};
	EXPECT_EQ(1u, count());
	cmp()->MoveShape(s, F(25), F(10), F(0.6));
	EXPECT_EQ(1u, count());

	std::stringstream stream;
	{
		CStdSerializer ser(sim.man.GetScriptInterface(), stream);
		cmp()->Serialize(ser);
	}
	CStdDeserializer deser(sim.man.GetScriptInterface(), stream);
	CParamNode none;
	cmp()->Deserialize(none, deser);
	EXPECT_EQ(1u, count());

	// Beyond the box it is left out.
	std::vector<OM::ObstructionSquare> squares;
	cmp()->GetObstructionsInRange(all, F(33.5), F(5), F(40), F(15), squares);
	EXPECT_TRUE(squares.empty());
}

// A shape moved beyond the world stays registered and keeps colliding.
TEST_F(ObstructionManagerTest, ShapesBeyondTheWorldStillCollide)
{
	const OM::tag_t u = Unit(7, 20, 20, 1);
	cmp()->MoveShape(u, F(70), F(20), CFixed());
	std::vector<OM::ObstructionSquare> squares;
	cmp()->GetObstructionsInRange(all, F(60), F(10), F(80), F(30), squares);
	ASSERT_EQ(1u, squares.size());
	EXPECT_EQ(F(70), squares[0].x);
	// Beyond the world the mover itself fails the bounds test, so probe the
	// index through the list form.
	std::vector<entity_id_t> out;
	cmp()->TestUnitShape(all, F(70), F(20), F(1), &out);
	EXPECT_EQ((std::vector<entity_id_t>{ 0, 7 }), out);
}

// Misuse: tags that name nothing are reported and change nothing.
TEST_F(ObstructionManagerTest, InvalidTagsAreReportedAndHarmless)
{
	const OM::tag_t s = cmp()->AddStaticShape(8, F(20), F(20), CFixed(), F(6), F(6), BLOCK_ALL);
	cmp()->MoveShape(0, F(1), F(1), CFixed());
	cmp()->RemoveShape(0);
	const OM::ObstructionSquare none = cmp()->GetObstruction(0);
	EXPECT_EQ(CFixed(), none.hw);
	EXPECT_TRUE(test_DisplayedErrorsContain(L"TAG_IS_VALID(tag)"));

	test_ClearDisplayedErrors();
	cmp()->SetUnitMovingFlag(s, true);
	cmp()->SetUnitControlGroup(s, 4);
	EXPECT_TRUE(test_DisplayedErrorsContain(L"TAG_IS_VALID(tag) && TAG_IS_UNIT(tag)"));

	// Tags that were never handed out, or are gone.
	cmp()->MoveShape(40, F(1), F(1), CFixed());
	cmp()->RemoveShape(41);
	cmp()->RemoveShape(s);
	cmp()->RemoveShape(s);
	std::vector<OM::ObstructionSquare> squares;
	cmp()->GetObstructionsInRange(all, CFixed(), CFixed(), F(64), F(64), squares);
	EXPECT_TRUE(squares.empty());

	test_ClearDisplayedErrors();
	cmp()->SetBounds(F(1), CFixed(), F(64), F(64));
	EXPECT_TRUE(test_DisplayedErrorsContain(L"x0.IsZero() && z0.IsZero()"));
}

// A damaged state whose subdivisions list ids that the shape maps lack: the
// walks report the missing shape and skip it.
TEST_F(ObstructionManagerTest, IndexedIdsWithoutShapesAreReported)
{
	std::stringstream stream;
	{
		CStdSerializer ser(sim.man.GetScriptInterface(), stream);
		for (u32 id : { 5u, 9u })
		{
			ser.NumberFixed_Unbounded("div size", F(32));
			ser.NumberU32_Unbounded("length", 1);
			ser.NumberU32_Unbounded("length", 1);
			ser.NumberU32_Unbounded("divs", id);
			ser.NumberU32_Unbounded("divs w", 1);
			ser.NumberU32_Unbounded("divs h", 1);
		}
		ser.NumberU32_Unbounded("length", 0);
		ser.NumberU32_Unbounded("length", 0);
		ser.NumberU32_Unbounded("unit shape next", 1);
		ser.NumberU32_Unbounded("static shape next", 1);
		ser.Bool("circular", false);
		for (double bound : { 0, 0, 32, 32 })
			ser.NumberFixed_Unbounded("world", F(bound));
	}
	CStdDeserializer deser(sim.man.GetScriptInterface(), stream);
	CParamNode none;
	cmp()->Deserialize(none, deser);

	EXPECT_FALSE(cmp()->TestLine(all, F(5), F(5), F(20), F(20), F(0.5)));
	EXPECT_TRUE(test_DisplayedErrorsContain(L"it != m_UnitShapes.end()"));
	EXPECT_TRUE(test_DisplayedErrorsContain(L"it != m_StaticShapes.end()"));
	test_ClearDisplayedErrors();
	std::vector<OM::ObstructionSquare> squares;
	cmp()->GetObstructionsInRange(all, F(5), F(5), F(20), F(20), squares);
	EXPECT_TRUE(squares.empty());
	EXPECT_TRUE(test_DisplayedErrorsContain(L"it != m_UnitShapes.end()"));
	EXPECT_TRUE(test_DisplayedErrorsContain(L"it != m_StaticShapes.end()"));
}

TEST_F(ObstructionManagerTest, DebugOverlayOutlinesWorldAndShapes)
{
	const OM::tag_t u = Unit(7, 20, 20, 1);
	cmp()->AddStaticShape(8, F(40), F(40), CFixed(), F(6), F(2), BLOCK_ALL);
	CFrustum frustum;
	CRecordingSceneCollector collector;
	sim.man.BroadcastMessage(CMessageRenderSubmit(collector, frustum, false));
	EXPECT_TRUE(collector.m_Lines.empty());

	cmp()->SetDebugOverlay(true);
	cmp()->SetUnitMovingFlag(u, true);
	sim.man.BroadcastMessage(CMessageRenderSubmit(collector, frustum, false));
	ASSERT_EQ(3u, collector.m_Lines.size());
	EXPECT_EQ(CColor(1, 1, 0, 1), collector.m_Lines[0]->m_Color);
	EXPECT_EQ(CColor(1, 0, 1, 1), collector.m_Lines[1]->m_Color);
	EXPECT_EQ(CColor(0, 0, 1, 1), collector.m_Lines[2]->m_Color);
}

// The shape tests find their candidates through the spatial index; they must
// give exactly what a scan of every shape in id order gives.
TEST_F(ObstructionManagerTest, ShapeTestsMatchAFullScan)
{
	Bounds(512);
	struct U { entity_id_t ent; CFixed x, z, r; };
	struct S { entity_id_t ent; CFixed x, z, a, w, h; };
	std::vector<U> units;
	std::vector<S> statics;
	std::mt19937 rng(1234);
	std::uniform_int_distribution<int> pos(-20 * 65536, 532 * 65536), size(1 << 14, 12 * 65536), angle(-4 * 65536, 4 * 65536);
	for (entity_id_t ent = 2; ent < 600; ++ent)
	{
		if (ent % 4)
		{
			U s = { ent, CFixed::FromInternalValue(pos(rng)), CFixed::FromInternalValue(pos(rng)), CFixed::FromInternalValue(size(rng) / 4) };
			cmp()->AddUnitShape(s.ent, s.x, s.z, s.r, OM::OBSTRUCTION_BLOCKS_MOVEMENT, s.ent);
			units.push_back(s);
		}
		else
		{
			S s = { ent, CFixed::FromInternalValue(pos(rng)), CFixed::FromInternalValue(pos(rng)),
				CFixed::FromInternalValue(angle(rng)), CFixed::FromInternalValue(size(rng) * 3), CFixed::FromInternalValue(size(rng)) };
			cmp()->AddStaticShape(s.ent, s.x, s.z, s.a, s.w, s.h, BLOCK_ALL);
			statics.push_back(s);
		}
	}

	// Random probes, and probes just off the corners of turned shapes, where
	// a shape grown along its own axes reaches furthest beyond its box.
	struct Q { CFixed x, z, r, a, w, h; };
	std::vector<Q> probes;
	for (int n = 0; n < 400; ++n)
		probes.push_back({ CFixed::FromInternalValue(pos(rng)), CFixed::FromInternalValue(pos(rng)),
			CFixed::FromInternalValue(size(rng) / 2), CFixed::FromInternalValue(angle(rng)),
			CFixed::FromInternalValue(size(rng) * 2), CFixed::FromInternalValue(size(rng)) });
	for (const S& s : statics)
	{
		const OM::ObstructionSquare o = cmp()->GetStaticShapeObstruction(s.x, s.z, s.a, s.w, s.h);
		const CFixed r = F(4), d = F(3.6);
		const CFixedVector2D c = CFixedVector2D(s.x, s.z) + CFixedVector2D(o.u.X.Mul(o.hw + d), o.u.Y.Mul(o.hw + d)) +
			CFixedVector2D(o.v.X.Mul(o.hh + d), o.v.Y.Mul(o.hh + d));
		probes.push_back({ c.X, c.Y, r, CFixed(), F(1), F(1) });
	}
	for (const U& s : units)
	{
		const CFixed a = CFixed::FromInternalValue(angle(rng)), w = F(20), h = F(8);
		const OM::ObstructionSquare q = cmp()->GetStaticShapeObstruction(CFixed(), CFixed(), a, w, h);
		const CFixed d = s.r.Mul(F(0.9));
		const CFixedVector2D c = CFixedVector2D(s.x, s.z) - CFixedVector2D(q.u.X.Mul(q.hw + d), q.u.Y.Mul(q.hw + d)) -
			CFixedVector2D(q.v.X.Mul(q.hh + d), q.v.Y.Mul(q.hh + d));
		probes.push_back({ c.X, c.Y, F(0.5), a, w, h });
	}

	for (size_t n = 0; n < probes.size(); ++n)
	{
		const CFixed x = probes[n].x, z = probes[n].z, r = probes[n].r, a = probes[n].a, w = probes[n].w, h = probes[n].h;

		std::vector<entity_id_t> unitExpected, staticExpected;
		const OM::ObstructionSquare q = cmp()->GetStaticShapeObstruction(x, z, a, w, h);
		for (const U& s : units)
		{
			if (s.x + s.r >= x - r && x + r >= s.x - s.r && s.z + s.r >= z - r && z + r >= s.z - s.r)
				unitExpected.push_back(s.ent);
			if (Geometry::PointIsInSquare(CFixedVector2D(s.x - x, s.z - z), q.u, q.v, CFixedVector2D(q.hw + s.r, q.hh + s.r)))
				staticExpected.push_back(s.ent);
		}
		for (const S& s : statics)
		{
			const OM::ObstructionSquare o = cmp()->GetStaticShapeObstruction(s.x, s.z, s.a, s.w, s.h);
			if (Geometry::PointIsInSquare(CFixedVector2D(s.x - x, s.z - z), o.u, o.v, CFixedVector2D(o.hw + r, o.hh + r)))
				unitExpected.push_back(s.ent);
			if (Geometry::TestSquareSquare(CFixedVector2D(x, z), q.u, q.v, CFixedVector2D(q.hw, q.hh),
				CFixedVector2D(s.x, s.z), o.u, o.v, CFixedVector2D(o.hw, o.hh)))
				staticExpected.push_back(s.ent);
		}

		std::vector<entity_id_t> out;
		const bool outside = !(r <= x && x <= F(512) - r && r <= z && z <= F(512) - r);
		cmp()->TestUnitShape(all, x, z, r, &out);
		if (outside)
			unitExpected.insert(unitExpected.begin(), INVALID_ENTITY);
		EXPECT_EQ(unitExpected, out) << n;
		EXPECT_EQ(!unitExpected.empty(), cmp()->TestUnitShape(all, x, z, r, NULL)) << n;

		cmp()->TestStaticShape(all, x, z, a, w, h, &out);
		if (!out.empty() && out[0] == INVALID_ENTITY)
			staticExpected.insert(staticExpected.begin(), INVALID_ENTITY);
		EXPECT_EQ(staticExpected, out) << n;
	}
}
