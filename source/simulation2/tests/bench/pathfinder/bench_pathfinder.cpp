// Speed of path finding: 1,000 long-range searches on a 512 x 512-tile map
// with 20% of its tiles blocked, beside a plain binary-heap A* with the same
// costs and rules (the paths must be identical); then short-range searches
// in a crowd (two armies of 500 that have walked into each other, every
// fourth unit searching its way 30 m on through the others), beside the same
// search in its exhaustive form, which tests every segment against every box
// and every vertex (the paths must be identical); then 200 units ordered
// across a 512 x 512-tile map of scattered buildings in one turn, once the
// map's passability grid is built (three such worlds: the best, the median
// and the worst turn): the turn's time beside the 100 ms it should take, and
// its 200 long searches run again beside the plain A*.
//
//     bench_simulation2_pathfinder [searches] [units]      (default 1000 200)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <queue>
#include <random>

#include "lib/timer.h"
#include "simulation2/components/CCmpPathfinder_Common.h"
#include "simulation2/components/ICmpObstructionManager.h"
#include "simulation2/tests/support/BenchMod.h"
#include "simulation2/tests/support/PathfinderWorld.h"

namespace
{
	struct Search
	{
		CFixed x0, z0;
		ICmpPathfinder::Goal goal;
	};

	// A plain A* with a binary heap over flat arrays made for each search:
	// the same moves, step costs, discounts, heuristic, goal test, order of
	// equal ranks, reopening and step limit as the engine's search, written
	// the way one would without the engine, as the reference of its speed.
	void RawTilePath(const Grid<u16>& grid, const std::vector<u32>& costs, CFixed x0, CFixed z0,
		const ICmpPathfinder::Goal& goal, u16 passClass, ICmpPathfinder::Path& path)
	{
		const int size = grid.m_W;
		u16 i0, j0, gi, gj;
		NearestTile(x0, z0, (u16)size, i0, j0);
		NearestTile(goal.x, goal.z, (u16)size, gi, gj);
		if (TileIsAtGoal(i0, j0, goal))
		{
			path.m_Waypoints.push_back({ goal.x, goal.z });
			return;
		}
		const u16 rGoal = goal.type == ICmpPathfinder::Goal::CIRCLE ? (u16)(goal.hw / 4).ToIntTowardZero() : 0;
		const u16 mask = passClass | PASS_OBSTRUCTION_PATHFINDING;
		auto index = [size](int i, int j) { return (size_t)j * size + i; };
		auto blocked = [&](int i, int j) { return (grid.get(i, j) & mask) != 0; };

		std::vector<u8> status((size_t)size * size, 0);
		std::vector<u32> cost((size_t)size * size), h((size_t)size * size);
		std::vector<u32> parent((size_t)size * size);
		// Keys: the rank above, the complement of the packed tile below, so
		// that the smallest key is the lowest rank, then the greatest tile.
		std::priority_queue<u64, std::vector<u64>, std::greater<u64>> open;
		auto key = [](u32 rank, int i, int j) { return ((u64)rank << 32) | (u32) ~(((u32)i << 16) | (u32)j); };

		const size_t start = index(i0, j0);
		status[start] = 1;
		cost[start] = 0;
		parent[start] = (u32)start;
		open.push(key(0, i0, j0));
		u32 hBest = CalculateHeuristic(i0, j0, gi, gj, rGoal);
		size_t best = start;
		bool ignoreImpassable = blocked(i0, j0);

		for (u32 steps = 1; steps <= LONG_PATH_MAX_STEPS; ++steps)
		{
			size_t cur = SIZE_MAX;
			while (!open.empty())
			{
				const u64 k = open.top();
				open.pop();
				const u32 packed = ~(u32)k;
				const size_t t = index((int)(packed >> 16), (int)(packed & 0xFFFF));
				if (status[t] == 1 && (u32)(k >> 32) == cost[t] + h[t])
				{
					cur = t;
					break;
				}
			}
			if (cur == SIZE_MAX)
				break;
			status[cur] = 2;
			const int i = (int)(cur % size), j = (int)(cur / size);
			if (TileIsAtGoal((u16)i, (u16)j, goal))
			{
				best = cur;
				break;
			}
			if (ignoreImpassable && ((i > 0 && !blocked(i - 1, j)) || (i < size - 1 && !blocked(i + 1, j)) ||
				(j > 0 && !blocked(i, j - 1)) || (j < size - 1 && !blocked(i, j + 1))))
				ignoreImpassable = false;

			const size_t q = parent[cur], r = parent[q];
			const int qi = (int)(q % size), qj = (int)(q / size), ri = (int)(r % size), rj = (int)(r / size);
			const int di[4] = { -1, 1, 0, 0 }, dj[4] = { 0, 0, -1, 1 };
			for (int d = 0; d < 4; ++d)
			{
				const int ni = i + di[d], nj = j + dj[d];
				if (ni < 0 || nj < 0 || ni >= size || nj >= size || (!ignoreImpassable && blocked(ni, nj)))
					continue;
				const u16 cell = grid.get(ni, nj);
				u32 c = (size_t)(cell >> TERRAIN_CLASS_SHIFT) < costs.size() ? costs[cell >> TERRAIN_CLASS_SHIFT]
					: (costs.empty() ? 256 : costs[0]);
				if (ni != qi && nj != qj)
					c = (c * 65536) / 92682;
				else if ((abs(ni - ri) == 1 && abs(nj - rj) == 2) || (abs(ni - ri) == 2 && abs(nj - rj) == 1))
					c = (c * 65536) / 79742;
				const u32 g = cost[cur] + c;
				const size_t n = index(ni, nj);
				if (status[n] == 0)
				{
					h[n] = CalculateHeuristic((u16)ni, (u16)nj, gi, gj, rGoal);
					if (h[n] < hBest)
					{
						hBest = h[n];
						best = n;
					}
				}
				else if (g >= cost[n])
					continue;
				status[n] = 1;
				cost[n] = g;
				parent[n] = (u32)cur;
				open.push(key(g + h[n], ni, nj));
			}
		}

		for (size_t t = best; t != start; t = parent[t])
			path.m_Waypoints.push_back({ CFixed::FromInt((int)(t % size) * 4 + 2), CFixed::FromInt((int)(t / size) * 4 + 2) });
	}

	typedef void (*SearchFunction)(const Grid<u16>&, const std::vector<u32>&, CFixed, CFixed, const ICmpPathfinder::Goal&,
		u16, ICmpPathfinder::Path&);

	void OurTilePath(const Grid<u16>& grid, const std::vector<u32>& costs, CFixed x0, CFixed z0,
		const ICmpPathfinder::Goal& goal, u16 passClass, ICmpPathfinder::Path& path)
	{
		ComputeTilePath<TileQueueHeap>(grid, costs, x0, z0, goal, passClass, path);
	}

	double Run(SearchFunction search, const Grid<u16>& grid, const std::vector<u32>& costs, u16 passClass,
		const std::vector<Search>& searches, std::vector<ICmpPathfinder::Path>& paths)
	{
		paths.assign(searches.size(), ICmpPathfinder::Path());
		const double start = timer_Time();
		for (size_t n = 0; n < searches.size(); ++n)
			search(grid, costs, searches[n].x0, searches[n].z0, searches[n].goal, passClass, paths[n]);
		return timer_Time() - start;
	}

	bool Same(const std::vector<ICmpPathfinder::Path>& a, const std::vector<ICmpPathfinder::Path>& b)
	{
		if (a.size() != b.size())
			return false;
		for (size_t n = 0; n < a.size(); ++n)
		{
			if (a[n].m_Waypoints.size() != b[n].m_Waypoints.size())
				return false;
			for (size_t k = 0; k < a[n].m_Waypoints.size(); ++k)
				if (a[n].m_Waypoints[k].x != b[n].m_Waypoints[k].x || a[n].m_Waypoints[k].z != b[n].m_Waypoints[k].z)
					return false;
		}
		return true;
	}

	// Our search beside the raw one over the same searches (the better of
	// two rounds each), printed side by side.
	bool Compare(const char* what, const Grid<u16>& grid, const std::vector<u32>& costs, u16 passClass,
		const std::vector<Search>& searches)
	{
		std::vector<ICmpPathfinder::Path> ours, raw;
		double oursTime = 1e30, rawTime = 1e30;
		for (int round = 0; round < 2; ++round)
		{
			oursTime = std::min(oursTime, Run(OurTilePath, grid, costs, passClass, searches, ours));
			rawTime = std::min(rawTime, Run(RawTilePath, grid, costs, passClass, searches, raw));
		}
		size_t identical = 0;
		for (size_t n = 0; n < searches.size(); ++n)
			identical += Same({ ours[n] }, { raw[n] }) ? 1 : 0;
		printf("%s: %zu searches\n", what, searches.size());
		printf("  ours               %9.1f searches/s  (%.3f s)\n", searches.size() / oursTime, oursTime);
		printf("  raw binary heap    %9.1f searches/s  (%.3f s)\n", searches.size() / rawTime, rawTime);
		printf("  ours/raw %.2f, identical paths in %zu of %zu searches\n", rawTime / oursTime, identical, searches.size());
		return identical == searches.size();
	}
	// The short-range searches of units in a crowd: two armies of 500 in
	// blocks of 25 x 20 at 3 m, the second shifted by half a block and half a
	// step into the first, as when two armies meet. Every fourth unit
	// searches (range 40, as unit motion asks) for a circle of 6 m, 30 m on
	// in its army's direction, through the others' grown squares, on a map
	// whose terrain blocks a few scattered tiles.
	bool CompareCrowdSearches()
	{
		CSimContext context;
		CComponentManager man(context, true);
		man.LoadComponentTypes();
		man.AddComponent(SYSTEM_ENTITY, CID_ObstructionManager, CParamNode());
		ICmpObstructionManager* cmp =
			static_cast<ICmpObstructionManager*>(man.QueryInterface(SYSTEM_ENTITY, IID_ObstructionManager));
		const CFixed world = CFixed::FromInt(1024), radius = CFixed::FromDouble(0.8);
		cmp->SetBounds(CFixed(), CFixed(), world, world);

		const u16 walk = 4;
		Grid<u16> grid(256, 256);
		std::mt19937 rng(5);
		for (int n = 0; n < 400; ++n)
			grid.set((u16)(rng() % 256), (u16)(rng() % 256), walk);

		struct Unit { entity_id_t ent; CFixed x, z; int army; };
		std::vector<Unit> units;
		for (int army = 0; army < 2; ++army)
		{
			for (int n = 0; n < 500; ++n)
			{
				const double x = 460 + (n % 25) * 3.0 + army * 37.5, z = 470 + (n / 25) * 3.0 + army * 31.5;
				const Unit u = { (entity_id_t)(units.size() + 10), CFixed::FromDouble(x), CFixed::FromDouble(z), army };
				cmp->AddUnitShape(u.ent, u.x, u.z, radius, ICmpObstructionManager::OBSTRUCTION_BLOCKS_MOVEMENT, u.ent);
				units.push_back(u);
			}
		}

		struct CrowdSearch { CFixed x0, z0; ICmpPathfinder::Goal goal; std::vector<ICmpObstructionManager::ObstructionSquare> squares; };
		std::vector<CrowdSearch> searches;
		const CFixed range = CFixed::FromInt(40), reach = range + radius;
		for (size_t n = 0; n < units.size(); n += 4)
		{
			const Unit& u = units[n];
			CrowdSearch s;
			s.x0 = u.x;
			s.z0 = u.z;
			const CFixed ahead = CFixed::FromInt(u.army ? -21 : 21);
			s.goal.type = ICmpPathfinder::Goal::CIRCLE;
			s.goal.x = u.x + ahead;
			s.goal.z = u.z + ahead;
			s.goal.hw = CFixed::FromInt(6);
			ControlGroupMovementObstructionFilter filter(true, u.ent);
			cmp->GetObstructionsInRange(filter, u.x - reach, u.z - reach, u.x + reach, u.z + reach, s.squares);
			searches.push_back(s);
		}
		// One square far away spreads the scene beyond what the search's box
		// index covers: the search then tests every box and every vertex.
		ICmpObstructionManager::ObstructionSquare far = cmp->GetUnitShapeObstruction(CFixed::FromInt(5000),
			CFixed::FromInt(5000), radius);

		std::vector<ICmpPathfinder::Path> ours, exhaustive;
		double oursTime = 1e30, exhaustiveTime = 1e30;
		size_t squareCount = 0;
		for (const CrowdSearch& s : searches)
			squareCount += s.squares.size();
		for (int round = 0; round < 2; ++round)
		{
			ours.assign(searches.size(), ICmpPathfinder::Path());
			double start = timer_Time();
			for (size_t n = 0; n < searches.size(); ++n)
				ComputeVertexPath(&grid, searches[n].squares, searches[n].x0, searches[n].z0, radius, range,
					searches[n].goal, walk, ours[n]);
			oursTime = std::min(oursTime, timer_Time() - start);

			for (CrowdSearch& s : searches)
				s.squares.push_back(far);
			exhaustive.assign(searches.size(), ICmpPathfinder::Path());
			start = timer_Time();
			for (size_t n = 0; n < searches.size(); ++n)
				ComputeVertexPath(&grid, searches[n].squares, searches[n].x0, searches[n].z0, radius, range,
					searches[n].goal, walk, exhaustive[n]);
			exhaustiveTime = std::min(exhaustiveTime, timer_Time() - start);
			for (CrowdSearch& s : searches)
				s.squares.pop_back();
		}
		size_t identical = 0;
		for (size_t n = 0; n < searches.size(); ++n)
			identical += Same({ ours[n] }, { exhaustive[n] }) ? 1 : 0;
		printf("short-range searches in a crowd of 1,000: %zu searches, %.0f squares each\n", searches.size(),
			(double)squareCount / searches.size());
		printf("  ours               %9.1f searches/s  (%.1f us each)\n", searches.size() / oursTime,
			oursTime * 1e6 / searches.size());
		printf("  exhaustive form    %9.1f searches/s  (%.1f us each)\n", searches.size() / exhaustiveTime,
			exhaustiveTime * 1e6 / searches.size());
		printf("  ours/raw %.2f, identical paths in %zu of %zu searches\n", exhaustiveTime / oursTime, identical,
			searches.size());
		return identical == searches.size();
	}
}

int main(int argc, char** argv)
{
	const int searchCount = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
	const int units = argc > 2 ? std::max(1, atoi(argv[2])) : 200;

	timer_LatchStartTime();
	bool ok = true;

	{
		const u16 size = 512, walk = 4;
		std::mt19937 rng(2026);
		Grid<u16> grid(size, size);
		for (u16 j = 0; j < size; ++j)
			for (u16 i = 0; i < size; ++i)
				if (rng() % 5 == 0)
					grid.set(i, j, walk);
		std::vector<Search> searches;
		while ((int)searches.size() < searchCount)
		{
			const int i0 = rng() % size, j0 = rng() % size, i1 = rng() % size, j1 = rng() % size;
			if ((grid.get(i0, j0) | grid.get(i1, j1)) & walk)
				continue;
			Search s;
			s.x0 = CFixed::FromInt(i0 * 4 + 2);
			s.z0 = CFixed::FromInt(j0 * 4 + 2);
			s.goal.x = CFixed::FromInt(i1 * 4 + 2);
			s.goal.z = CFixed::FromInt(j1 * 4 + 2);
			searches.push_back(s);
		}
		ok = Compare("512 x 512 tiles, 20% blocked", grid, { 256 }, walk, searches) && ok;
	}

	BenchMod mod;
	if (!mod.Ok())
		return 1;
	ok = CompareCrowdSearches() && ok;

	// The same world made three times, so that one turn's figure is not
	// one draw of the machine's load: the best, the median and the worst are
	// printed.
	const int worlds = 3;
	double bestFirst = 1e30;
	std::vector<double> turns;
	for (int round = 0; round < worlds; ++round)
	{
		PathfinderWorld world(32);
		std::mt19937 rng(19);
		for (int n = 0; n < 1500; ++n)
			world.Add(L"structures/wall_block", CFixed::FromInt(80 + rng() % 1900), CFixed::FromInt(80 + rng() % 1900));

		CmpPtr<ICmpPathfinder> cmpPathfinder = world.Pathfinder();
		const u16 walk = cmpPathfinder->GetPassabilityClass("default");
		std::vector<Search> searches;
		std::vector<entity_id_t> ents;
		for (int n = 0; n < units; ++n)
		{
			const CFixed x = CFixed::FromInt(20 + (n % 20) * 4), z = CFixed::FromInt(20 + (n / 20) * 4);
			ents.push_back(world.Add(L"units/walker", x, z));
			Search s;
			s.x0 = x;
			s.z0 = z;
			s.goal.x = CFixed::FromInt(2000 - (n % 20) * 4);
			s.goal.z = CFixed::FromInt(2000 - (n / 20) * 4);
			searches.push_back(s);
		}

		// The passability grid is built once for the map, by the game's first
		// request, not on every turn that orders come in: built here first
		// and timed apart.
		double start = timer_Time();
		world.Turn();
		cmpPathfinder->GetPassabilityGrid();
		bestFirst = std::min(bestFirst, timer_Time() - start);

		for (int n = 0; n < units; ++n)
			CmpPtr<ICmpUnitMotion>(world.context, ents[n])->MoveToPointRange(searches[n].goal.x, searches[n].goal.z,
				CFixed(), CFixed());
		start = timer_Time();
		world.Turn();
		turns.push_back(timer_Time() - start);

		if (round == worlds - 1)
		{
			std::sort(turns.begin(), turns.end());
			const double median = turns[turns.size() / 2];
			printf("512 x 512 tiles, 1,500 buildings, %d units: a turn and the grid's first build %.3f s\n", units,
				bestFirst);
			printf("%d units ordered across 512 x 512 tiles, one turn in %d worlds: best %.3f s, median %.3f s, "
				"worst %.3f s; target (100 ms) / ours (median) %.2f\n", units, worlds, turns.front(), median,
				turns.back(), 0.1 / median);
			const Grid<u16> grid = cmpPathfinder->GetPassabilityGrid();
			ok = Compare("  the turn's long searches again", grid, { 256 }, walk | PASS_OBSTRUCTION_PATHFINDING, searches) &&
				ok;
		}
	}
	return ok ? 0 : 1;
}
