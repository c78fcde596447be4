// The path searches on grids and shapes of the tests' own: open list order,
// long-range step costs, ties, unreachable goals, blocked starts and the step
// cap; short-range clamping, shapes and the vertex limit; class loading.

#include <gtest/gtest.h>

#include <random>

#include "kt/CLogger.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/utf8.h"
#include "simulation2/components/CCmpPathfinder_Common.h"
#include "maths/Sqrt.h"
#include "simulation2/system/ParamNode.h"

namespace
{
	const u16 WALK = 4; // the class mask the grids below block

	CFixed F(int n) { return CFixed::FromInt(n); }
	CFixed F(double d) { return CFixed::FromDouble(d); }

	ICmpPathfinder::Goal PointGoal(CFixed x, CFixed z)
	{
		ICmpPathfinder::Goal goal;
		goal.type = ICmpPathfinder::Goal::POINT;
		goal.x = x;
		goal.z = z;
		return goal;
	}

	// A size x size grid, every tile blocked except those listed (or the
	// reverse).
	Grid<u16> MakeGrid(u16 size, const std::vector<std::pair<int, int>>& tiles, bool tilesAreOpen)
	{
		Grid<u16> grid(size, size);
		for (u16 j = 0; j < size; ++j)
			for (u16 i = 0; i < size; ++i)
				grid.set(i, j, tilesAreOpen ? WALK : 0);
		for (const std::pair<int, int>& t : tiles)
			grid.set(t.first, t.second, tilesAreOpen ? 0 : WALK);
		return grid;
	}

	std::vector<std::pair<int, int>> Tiles(const ICmpPathfinder::Path& path)
	{
		std::vector<std::pair<int, int>> tiles;
		for (const ICmpPathfinder::Waypoint& w : path.m_Waypoints)
			tiles.emplace_back((w.x / 4).ToIntTowardZero(), (w.z / 4).ToIntTowardZero());
		return tiles;
	}

	struct TileSearch
	{
		ICmpPathfinder::Path path;
		std::unique_ptr<SparseGrid<PathfindTile>> tiles;
		u32 steps = 0;
	};

	template<typename Queue = TileQueueHeap>
	TileSearch Search(const Grid<u16>& grid, int i0, int j0, const ICmpPathfinder::Goal& goal,
		const std::vector<u32>& costs = { 256 })
	{
		TileSearch s;
		ComputeTilePath<Queue>(grid, costs, F(i0 * 4 + 2), F(j0 * 4 + 2), goal, WALK, s.path, &s.tiles, &s.steps);
		return s;
	}

	ICmpPathfinder::Goal TileGoal(int i, int j) { return PointGoal(F(i * 4 + 2), F(j * 4 + 2)); }
}

TEST(PriorityQueue, HeapPopsExactlyAsTheList)
{
	// Random pushes, promotions and pops with many equal ranks: skipping the
	// heap's stale copies as the searches do, both queues give the same
	// items in the same order.
	std::mt19937 rng(7);
	PriorityQueueHeap<u16, u32> heap;
	PriorityQueueList<u16, u32> list;
	std::vector<bool> queued(400, false);
	std::vector<u32> current(400, 0);
	for (int step = 0; step < 20000; ++step)
	{
		const int op = rng() % 3;
		const u16 id = (u16)(rng() % 400);
		const u32 rank = rng() % 8;
		if (op == 0 && !queued[id])
		{
			heap.Push({ id, rank });
			list.Push({ id, rank });
			queued[id] = true;
			current[id] = rank;
		}
		else if (op == 1 && queued[id])
		{
			heap.Promote(id, rank);
			list.Promote(id, rank);
			current[id] = rank;
		}
		else if (!list.IsEmpty())
		{
			PriorityQueueHeap<u16, u32>::Item a;
			do
				a = heap.Pop();
			while (!queued[a.id] || a.rank != current[a.id]);
			const PriorityQueueList<u16, u32>::Item b = list.Pop();
			ASSERT_EQ(b.id, a.id) << "step " << step;
			ASSERT_EQ(b.rank, a.rank);
			queued[a.id] = false;
		}
	}
}

TEST(PriorityQueue, LowestRankThenGreatestId)
{
	PriorityQueueHeap<TileID, u32> heap;
	for (const TileID& id : { TileID(1, 5), TileID(3, 0), TileID(2, 9), TileID(3, 1) })
		heap.Push({ id, 10 });
	heap.Push({ TileID(0, 0), 9 });
	EXPECT_EQ(TileID(0, 0), heap.Pop().id);
	EXPECT_EQ(TileID(3, 1), heap.Pop().id);
	EXPECT_EQ(TileID(3, 0), heap.Pop().id);
	EXPECT_EQ(TileID(2, 9), heap.Pop().id);
	EXPECT_EQ(TileID(1, 5), heap.Pop().id);
}

TEST(LongPath, StepCostsOfStraightAndTurningRoutes)
{
	// Corridors force each route; the cost of its last tile is the sum of its
	// discounted steps.
	struct Case
	{
		const char* name;
		std::vector<std::pair<int, int>> corridor; // from the start tile on
		u32 cost;
	};
	const Case cases[] = {
		{ "straight x4", { { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 1 }, { 5, 1 } }, 4 * 256 },
		{ "zig-zag", { { 1, 1 }, { 2, 1 }, { 2, 2 }, { 3, 2 }, { 3, 3 } }, 256 + 3 * 181 },
		{ "right up up", { { 1, 1 }, { 2, 1 }, { 2, 2 }, { 2, 3 } }, 256 + 181 + 210 },
		{ "corner then knight", { { 1, 1 }, { 2, 1 }, { 3, 1 }, { 3, 2 }, { 3, 3 } }, 256 + 256 + 181 + 210 },
	};
	for (const Case& c : cases)
	{
		const Grid<u16> grid = MakeGrid(16, c.corridor, true);
		const std::pair<int, int> end = c.corridor.back();
		// A goal beyond the corridor's end that the search never reaches, so
		// every corridor tile gets closed.
		TileSearch s = Search(grid, 1, 1, TileGoal(14, 14));
		EXPECT_EQ(c.cost, s.tiles->get(end.first, end.second).cost) << c.name;
	}
}

TEST(LongPath, TerrainClassesAndDiscountsUseTheClassCost)
{
	// Terrain class 1 costs 512 a tile; the discount applies to it as well.
	Grid<u16> grid = MakeGrid(16, { { 1, 1 }, { 2, 1 }, { 2, 2 } }, true);
	grid.set(2, 2, (u16)(1 << TERRAIN_CLASS_SHIFT));
	TileSearch s = Search(grid, 1, 1, TileGoal(14, 14), { 256, 512 });
	EXPECT_EQ(256u + 512u * 65536u / 92682u, s.tiles->get(2, 2).cost);
}

TEST(LongPath, EqualRanksExpandTheGreaterTileFirst)
{
	// Two mirror-image gaps in a wall: the route through the gap of greater
	// i wins the tie.
	Grid<u16> grid(16, 16);
	for (int i = 0; i < 16; ++i)
		if (i != 4 && i != 12)
			grid.set(i, 8, WALK);
	TileSearch s = Search(grid, 8, 2, TileGoal(8, 14));
	const std::vector<std::pair<int, int>> tiles = Tiles(s.path);
	EXPECT_NE(tiles.end(), std::find(tiles.begin(), tiles.end(), std::make_pair(12, 8)));
	EXPECT_EQ(tiles, Tiles(Search<TileQueueList>(grid, 8, 2, TileGoal(8, 14)).path));
}

TEST(LongPath, GoalsStartsAndLimits)
{
	// Start tile at the goal: the goal point itself.
	{
		const Grid<u16> grid(16, 16);
		ICmpPathfinder::Path path;
		ComputeTilePath<TileQueueHeap>(grid, { 256 }, F(10), F(10), PointGoal(F(13), F(11)), WALK, path);
		ASSERT_EQ(1u, path.m_Waypoints.size());
		EXPECT_EQ(F(13), path.m_Waypoints[0].x);
		EXPECT_EQ(F(11), path.m_Waypoints[0].z);
	}

	// Enclosed start area: the path leads to the enclosed tile of lowest
	// heuristic; the path never contains the start.
	{
		Grid<u16> grid(16, 16);
		for (int k = 0; k <= 6; ++k)
		{
			grid.set(k, 6, WALK);
			grid.set(6, k, WALK);
		}
		TileSearch s = Search(grid, 1, 1, TileGoal(12, 12));
		ASSERT_FALSE(s.path.m_Waypoints.empty());
		EXPECT_EQ(std::make_pair(5, 5), Tiles(s.path).front());
		EXPECT_EQ(std::make_pair(1, 1) != Tiles(s.path).back(), true);
	}

	// A start inside a blocked block walks out, then obeys the grid: the
	// route ends at the goal and crosses no other blocked tile.
	{
		Grid<u16> grid(16, 16);
		for (int j = 3; j <= 7; ++j)
			for (int i = 3; i <= 7; ++i)
				grid.set(i, j, WALK);
		grid.set(10, 5, WALK);
		TileSearch s = Search(grid, 5, 5, TileGoal(13, 5));
		const std::vector<std::pair<int, int>> tiles = Tiles(s.path);
		EXPECT_LT(DistanceToGoal(CFixedVector2D(F(tiles.front().first * 4 + 2), F(tiles.front().second * 4 + 2)),
			TileGoal(13, 5)), F(6));
		size_t blocked = 0;
		for (const std::pair<int, int>& t : tiles)
			blocked += (grid.get(t.first, t.second) & WALK) ? 1 : 0;
		EXPECT_EQ(2u, blocked) << "two tiles of the block on the way out, none after";
		EXPECT_EQ(tiles.end(), std::find(tiles.begin(), tiles.end(), std::make_pair(10, 5)));
	}

	// A goal tile blocked for the class: a reachable tile within 6.0 ends it.
	{
		Grid<u16> grid(16, 16);
		grid.set(10, 10, WALK);
		TileSearch s = Search(grid, 2, 2, TileGoal(10, 10));
		const std::pair<int, int> end = Tiles(s.path).front();
		EXPECT_NE(std::make_pair(10, 10), end);
		EXPECT_LT(DistanceToGoal(CFixedVector2D(F(end.first * 4 + 2), F(end.second * 4 + 2)), TileGoal(10, 10)), F(6));
	}

	// The step cap: an unreachable goal on a large open map.
	{
		Grid<u16> grid(256, 256);
		for (int k = 200; k <= 210; ++k)
		{
			grid.set(k, 200, WALK);
			grid.set(k, 210, WALK);
			grid.set(200, k, WALK);
			grid.set(210, k, WALK);
		}
		TileSearch s = Search(grid, 10, 10, TileGoal(205, 205));
		EXPECT_EQ((u32)LONG_PATH_MAX_STEPS + 1, s.steps);
		EXPECT_FALSE(s.path.m_Waypoints.empty());
	}
}

TEST(LongPath, IntegerSqrtIsIsqrt64)
{
	std::mt19937_64 rng(5);
	std::vector<u64> values = { 0, 1, 2, 3, 4, 15, 16, 17, 0xFFFFFFFFull, 0xFFFFFFFEull * 0xFFFFFFFEull,
		0xFFFFFFFFull * 0xFFFFFFFFull, 0xFFFFFFFFull * 0xFFFFFFFFull - 1, ~0ull, ~0ull - 1 };
	for (int n = 0; n < 100000; ++n)
	{
		const u64 v = rng() >> (rng() % 64);
		values.push_back(v);
		const u64 r = v >> 32;
		values.push_back(r * r);
		values.push_back(r * r - 1);
	}
	for (u64 v : values)
		ASSERT_EQ(isqrt64(v), IntegerSqrt(v)) << v;
}

TEST(LongPath, CircleGoalRadiusCountsInWholeTiles)
{
	EXPECT_EQ(8u * 256u, CalculateHeuristic(0, 0, 10, 0, 2)); // 10 tiles minus a radius of 2
	ICmpPathfinder::Goal goal = TileGoal(12, 2);
	goal.type = ICmpPathfinder::Goal::CIRCLE;
	goal.hw = F(10); // 2 tiles
	const Grid<u16> grid(16, 16);
	TileSearch s = Search(grid, 2, 2, goal);
	EXPECT_EQ(CalculateHeuristic(2, 2, 12, 2, 2), 8u * 256u);
	EXPECT_FALSE(s.path.m_Waypoints.empty());
}

TEST(LongPath, AtGoalIsDistanceBelowSix)
{
	// The search compares squares for points and circles; it must agree with
	// the goal distance everywhere, edges included.
	std::mt19937 rng(3);
	for (int n = 0; n < 20000; ++n)
	{
		ICmpPathfinder::Goal goal;
		goal.type = (ICmpPathfinder::Goal::Type)(rng() % 2);
		goal.x = CFixed::FromInternalValue((i32)(rng() % (64 << 16)));
		goal.z = CFixed::FromInternalValue((i32)(rng() % (64 << 16)));
		goal.hw = CFixed::FromInternalValue((i32)(rng() % (20 << 16)));
		if (n % 4 == 0)
			goal.hw = F((int)(rng() % 12)); // whole radii meet tile centres exactly
		const u16 i = (u16)(rng() % 16), j = (u16)(rng() % 16);
		const bool expected = DistanceToGoal(CFixedVector2D(F(i * 4 + 2), F(j * 4 + 2)), goal) < F(6);
		ASSERT_EQ(expected, TileIsAtGoal(i, j, goal)) << "goal " << n;
	}
}

TEST(LongPath, HeapAndListGiveIdenticalPaths)
{
	std::mt19937 rng(11);
	Grid<u16> grid(64, 64);
	for (int j = 0; j < 64; ++j)
		for (int i = 0; i < 64; ++i)
			if (rng() % 5 == 0)
				grid.set(i, j, WALK);
	for (int n = 0; n < 40; ++n)
	{
		const int i0 = rng() % 64, j0 = rng() % 64;
		const ICmpPathfinder::Goal goal = TileGoal(rng() % 64, rng() % 64);
		TileSearch a = Search<TileQueueHeap>(grid, i0, j0, goal);
		TileSearch b = Search<TileQueueList>(grid, i0, j0, goal);
		ASSERT_EQ(Tiles(b.path), Tiles(a.path)) << "search " << n;
		ASSERT_EQ(b.steps, a.steps);

		// The tiles handed out lead from the path's end back to the start
		// through the path's own tiles.
		if (!a.tiles)
			continue;
		const std::vector<std::pair<int, int>> path = Tiles(a.path);
		std::vector<std::pair<int, int>> walked;
		int i = path.empty() ? i0 : path.front().first, j = path.empty() ? j0 : path.front().second;
		while ((i != i0 || j != j0) && walked.size() <= path.size())
		{
			walked.emplace_back(i, j);
			const PathfindTile& t = a.tiles->get(i, j);
			ASSERT_NE(0, t.status) << "search " << n << ": a tile of the path was never reached";
			ASSERT_EQ(1, abs(t.dpi) + abs(t.dpj)) << "search " << n << ": a parent is an edge neighbour";
			i += t.dpi;
			j += t.dpj;
		}
		ASSERT_EQ(path, walked) << "search " << n;
	}
}

namespace
{
	ICmpObstructionManager::ObstructionSquare AASquare(CFixed x, CFixed z, CFixed hw, CFixed hh)
	{
		ICmpObstructionManager::ObstructionSquare sq;
		sq.x = x;
		sq.z = z;
		sq.u = CFixedVector2D(F(1), F(0));
		sq.v = CFixedVector2D(F(0), F(1));
		sq.hw = hw;
		sq.hh = hh;
		return sq;
	}

	bool SegmentCrossesBox(CFixedVector2D a, CFixedVector2D b, const ICmpObstructionManager::ObstructionSquare& sq, CFixed r)
	{
		// Samples along the segment, enough for these tests' sizes.
		for (int k = 1; k < 100; ++k)
		{
			const CFixedVector2D p = a + CFixedVector2D((b.X - a.X) * k / 100, (b.Y - a.Y) * k / 100);
			if ((p.X - sq.x).Mul(p.X - sq.x) < (sq.hw + r).Mul(sq.hw + r) &&
				(p.Y - sq.z).Mul(p.Y - sq.z) < (sq.hh + r).Mul(sq.hh + r))
				return true;
		}
		return false;
	}
}

TEST(ShortPath, OpenGroundAndTheSearchSquare)
{
	// Nothing in the way: the single point nearest the goal, clamped into
	// the search square when the goal lies outside.
	struct Case
	{
		double gx, gz;
		double ex, ez;
	};
	const Case cases[] = { { 55, 52, 55, 52 }, { 100, 50, 60, 50 }, { 30, 20, 40, 40 } };
	for (const Case& c : cases)
	{
		ICmpPathfinder::Path path;
		ASSERT_TRUE(ComputeVertexPath(NULL, {}, F(50), F(50), F(1), F(10), PointGoal(F(c.gx), F(c.gz)), WALK, path));
		ASSERT_EQ(1u, path.m_Waypoints.size()) << c.gx;
		EXPECT_EQ(F(c.ex), path.m_Waypoints[0].x) << c.gx;
		EXPECT_EQ(F(c.ez), path.m_Waypoints[0].z) << c.gx;
	}
}

TEST(ShortPath, StartInsideAShapeMayLeaveItButNotEnterAnother)
{
	const ICmpObstructionManager::ObstructionSquare inside = AASquare(F(50), F(50), F(2), F(2));
	const ICmpObstructionManager::ObstructionSquare wall = AASquare(F(60), F(50), F(1), F(6));
	ICmpPathfinder::Path path;
	ASSERT_TRUE(ComputeVertexPath(NULL, { inside, wall }, F(50.5), F(50), F(1), F(30), PointGoal(F(70), F(50)), WALK, path));
	ASSERT_GE(path.m_Waypoints.size(), 2u) << "goes round the wall";
	EXPECT_EQ(F(70), path.m_Waypoints.front().x);
	CFixedVector2D prev(F(50.5), F(50));
	for (ssize_t n = (ssize_t)path.m_Waypoints.size() - 1; n >= 0; --n)
	{
		const CFixedVector2D p(path.m_Waypoints[n].x, path.m_Waypoints[n].z);
		EXPECT_FALSE(SegmentCrossesBox(prev, p, wall, F(1))) << "segment " << n;
		prev = p;
	}
}

TEST(ShortPath, BlockedTilesStopSegmentsFromEitherSide)
{
	// A wall of blocked tiles across x: the way round is found whichever side
	// the unit starts from, and CheckTerrainMovement refuses the straight line.
	Grid<u16> grid(32, 32);
	for (int j = 4; j <= 12; ++j)
		grid.set(8, j, WALK);
	for (int dir = 0; dir < 2; ++dir)
	{
		const CFixed x0 = dir ? F(46) : F(24), x1 = dir ? F(24) : F(46);
		ICmpPathfinder::Path path;
		ASSERT_TRUE(ComputeVertexPath(&grid, {}, x0, F(32), F(1), F(40), PointGoal(x1, F(32)), WALK, path));
		EXPECT_GE(path.m_Waypoints.size(), 2u) << "direction " << dir;
		EXPECT_EQ(x1, path.m_Waypoints.front().x);
		EXPECT_FALSE(CheckTerrainMovement(grid, x0, F(32), x1, F(32), F(1), WALK));
		EXPECT_FALSE(CheckTerrainMovement(grid, F(34), dir ? F(10) : F(60), F(34), F(32), F(1), WALK));
	}
	EXPECT_TRUE(CheckTerrainMovement(grid, F(24), F(70), F(46), F(70), F(1), WALK));
	EXPECT_TRUE(CheckTerrainMovement(grid, F(24), F(32), F(24), F(32), F(1), WALK));
}

TEST(ShortPath, CrowdsGiveThePathsOfAnExhaustiveSearch)
{
	// Random crowds around the start, rotated and large shapes, blocked
	// tiles, points and circles for goals. The search tests a segment only
	// against the boxes near it and skips vertices buried in a box; one far
	// square widens the scene beyond what that index covers, so that the
	// same search then tests every box and every vertex (the far square's
	// own vertices lie beyond the search square and are never reached). The
	// paths must agree waypoint for waypoint. Half the scenes sit on whole
	// units, where segments run along the sides of boxes and through their
	// corners, the cases that the side tests' rounding decides. A quarter
	// pack the units closer than their grown squares are wide, with the
	// start among them, so that most vertices and the start lie buried in
	// boxes and the search goes out from buried vertices. A fifth are of a
	// unit without radius among squares of no width or no depth, whose
	// boxes are lines; in half of those the start lies on such a line, which
	// stops a segment leaving it either way across.
	std::mt19937 rng(11);
	bool lattice = false;
	auto coordinate = [&](int centre, int spread) {
		const i32 offset = (i32)(rng() % (u32)(2 * spread * 65536)) - spread * 65536;
		return CFixed::FromInternalValue(centre * 65536 + (lattice ? offset & ~0xFFFF : offset));
	};
	int detours = 0;
	for (int scene = 0; scene < 400; ++scene)
	{
		lattice = scene % 2 == 1;
		Grid<u16> grid(64, 64);
		for (int t = 0; t < 60; ++t)
			grid.set(rng() % 64, rng() % 64, WALK);
		const CFixed x0 = coordinate(128, 30), z0 = coordinate(128, 30);
		std::vector<ICmpObstructionManager::ObstructionSquare> squares;
		if (scene % 4 == 2)
		{
			for (int i = -7; i <= 7; ++i)
				for (int j = -7; j <= 7; ++j)
					squares.push_back(AASquare(x0 + F(i * 2.5 + 1.25) + coordinate(0, 1) / 4,
						z0 + F(j * 2.5 + 1.25) + coordinate(0, 1) / 4, F(1), F(1)));
		}
		const bool flat = scene % 5 == 4;
		const CFixed r = flat ? CFixed() : F(1);
		const int units = 10 + (int)(rng() % 150);
		for (int n = 0; n < units; ++n)
			squares.push_back(AASquare(x0 + coordinate(0, 36), z0 + coordinate(0, 36), flat && n % 3 == 0 ? CFixed() : F(1),
				flat && n % 3 == 1 ? CFixed() : F(1)));
		if (scene % 10 == 4)
			squares.push_back(AASquare(x0, z0 + F(1), CFixed(), F(2)));
		for (int n = 0; n < 3; ++n)
		{
			ICmpObstructionManager::ObstructionSquare sq = AASquare(x0 + coordinate(0, 30), z0 + coordinate(0, 30), F(6), F(2));
			if (n == 0)
			{
				sq.u = CFixedVector2D(F(0.6), F(0.8));
				sq.v = CFixedVector2D(-F(0.8), F(0.6));
			}
			squares.push_back(sq);
		}
		ICmpPathfinder::Goal goal = PointGoal(x0 + coordinate(0, 50), z0 + coordinate(0, 50));
		if (scene % 3 == 0)
		{
			goal.type = ICmpPathfinder::Goal::CIRCLE;
			goal.hw = F(6);
		}

		ICmpPathfinder::Path indexed, exhaustive;
		ASSERT_TRUE(ComputeVertexPath(&grid, squares, x0, z0, r, F(40), goal, WALK, indexed));
		squares.push_back(AASquare(F(3000), F(3000), F(2), F(2)));
		ASSERT_TRUE(ComputeVertexPath(&grid, squares, x0, z0, r, F(40), goal, WALK, exhaustive));
		ASSERT_EQ(exhaustive.m_Waypoints.size(), indexed.m_Waypoints.size()) << "scene " << scene;
		for (size_t k = 0; k < indexed.m_Waypoints.size(); ++k)
		{
			ASSERT_EQ(exhaustive.m_Waypoints[k].x, indexed.m_Waypoints[k].x) << "scene " << scene << ", waypoint " << k;
			ASSERT_EQ(exhaustive.m_Waypoints[k].z, indexed.m_Waypoints[k].z) << "scene " << scene << ", waypoint " << k;
		}
		detours += indexed.m_Waypoints.size() > 1 ? 1 : 0;
	}
	EXPECT_GT(detours, 100) << "most scenes make the search go round something";
}

TEST(ShortPath, TooManyVerticesFailsTheSearch)
{
	// 16384 squares give 65538 vertices with the start and the goal: more
	// than 16-bit indices can name.
	std::vector<ICmpObstructionManager::ObstructionSquare> squares;
	for (int n = 0; n < 16384; ++n)
		squares.push_back(AASquare(F(1000 + (n % 128) * 3), F(1000 + (n / 128) * 3), F(0.5), F(0.5)));
	TestLogger logger;
	ICmpPathfinder::Path path;
	EXPECT_FALSE(ComputeVertexPath(NULL, squares, F(50), F(50), F(1), F(10), PointGoal(F(55), F(50)), WALK, path));
	EXPECT_TRUE(path.m_Waypoints.empty());
	EXPECT_NE(std::string::npos, utf8_from_wstring(logger.GetOutput()).find("65535"));

	squares.resize(16383);
	EXPECT_TRUE(ComputeVertexPath(NULL, squares, F(50), F(50), F(1), F(10), PointGoal(F(55), F(50)), WALK, path));
	EXPECT_EQ(1u, path.m_Waypoints.size());
}

class PathfinderClassesTest : public testing::Test
{
protected:
	void SetUp() override { CZezodoziz::Startup(); }
	void TearDown() override { CZezodoziz::Terminate(); }

	bool Load(const std::string& xml, PathfinderClasses& classes)
	{
		CParamNode node;
		EXPECT_EQ(KTRETURN_OK, CParamNode::LoadXMLString(node, xml.c_str()));
		return classes.Load(node.GetChild("Pathfinder"));
	}
};

TEST_F(PathfinderClassesTest, ClassesInNameOrderWithCosts)
{
	PathfinderClasses classes;
	ASSERT_TRUE(Load(
		"<Pathfinder><MaxSameTurnMoves>7</MaxSameTurnMoves>"
		"<PassabilityClasses><b/><a><MaxWaterDepth>2</MaxWaterDepth></a><c/></PassabilityClasses>"
		"<MovementClasses>"
		"<road Speed='1.5' Cost='0.5'><UnitClasses><horse Speed='2' Cost='0.25'/></UnitClasses></road>"
		"<default Speed='1' Cost='1'/>"
		"</MovementClasses></Pathfinder>", classes));
	EXPECT_EQ(7, classes.m_MaxSameTurnMoves);
	EXPECT_EQ((std::map<std::string, u16>{ { "a", 4 }, { "b", 8 }, { "c", 16 } }), classes.m_PassClassMasks);
	EXPECT_EQ(F(2), classes.m_PassClasses[0].m_MaxDepth);
	EXPECT_EQ(CFixed::FromInternalValue((i32)0x80000000u), classes.m_PassClasses[1].m_MinDepth);
	EXPECT_EQ((std::map<std::string, u8>{ { "default", 0 }, { "road", 1 } }), classes.m_TerrainClassTags);
	EXPECT_EQ((std::map<std::string, u8>{ { "default", 0 }, { "horse", 1 } }), classes.m_UnitCostClassTags);
	EXPECT_EQ((std::vector<u32>{ 256, 128 }), classes.m_MoveCosts[0]);
	EXPECT_EQ((std::vector<u32>{ 256, 64 }), classes.m_MoveCosts[1]);
	EXPECT_EQ(F(1.5), classes.m_MoveSpeeds[0][1]);
	EXPECT_EQ(F(2), classes.m_MoveSpeeds[1][1]);
}

TEST_F(PathfinderClassesTest, CostsThatWouldWrapAreRefused)
{
	// Cost * 256 * 65536 must fit 32 bits in the long search's discounts.
	TestLogger logger;
	PathfinderClasses classes;
	EXPECT_FALSE(Load(
		"<Pathfinder><MovementClasses>"
		"<mud Speed='0.5' Cost='2'><UnitClasses><cart Speed='0.1' Cost='256'/></UnitClasses></mud>"
		"</MovementClasses></Pathfinder>", classes));
	const std::string log = utf8_from_wstring(logger.GetOutput());
	EXPECT_NE(std::string::npos, log.find("'cart'")) << log;
	EXPECT_NE(std::string::npos, log.find("'mud'")) << log;
	EXPECT_EQ((std::vector<u32>{ 512 }), classes.m_MoveCosts[classes.m_UnitCostClassTags["default"]]);
	EXPECT_EQ((std::vector<u32>{ 256 }), classes.m_MoveCosts[classes.m_UnitCostClassTags["cart"]]);

	// Costs up to the limit keep their value, those whose product with 256
	// no longer fits the fixed-point range included.
	PathfinderClasses highest;
	EXPECT_TRUE(Load("<Pathfinder><MovementClasses><a Speed='1' Cost='127.5'/><b Speed='1' Cost='128'/>"
		"<c Speed='1' Cost='200.25'/><d Speed='1' Cost='255.99'/></MovementClasses></Pathfinder>", highest));
	EXPECT_EQ((std::vector<u32>{ 32640, 32768, 51264, 65533 }), highest.m_MoveCosts[0]);
}

TEST_F(PathfinderClassesTest, ClassesBeyondTheGridsBitsAreLeftOut)
{
	TestLogger logger;
	std::string xml = "<Pathfinder><PassabilityClasses>";
	for (char c = 'a'; c <= 'l'; ++c)
		xml += std::string("<") + c + "/>";
	xml += "</PassabilityClasses></Pathfinder>";
	PathfinderClasses classes;
	EXPECT_FALSE(Load(xml, classes));
	EXPECT_EQ(10u, classes.m_PassClasses.size());
	EXPECT_EQ(1u << 11, classes.m_PassClassMasks["j"]);
	EXPECT_EQ(0u, classes.m_PassClassMasks.count("k"));
	EXPECT_NE(std::string::npos, utf8_from_wstring(logger.GetOutput()).find("'k'"));
}
