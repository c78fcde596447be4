// Speed of path finding: 1,000 long-range searches on a 512 x 512-tile map
// with 20% of its tiles blocked, with the binary heap open list beside the
// plain scanned list (the results must be identical); then 200 units ordered
// across a 512 x 512-tile map of scattered buildings in one turn: the turn's
// time, and its 200 long searches run again with both open lists.
//
//     bench_simulation2_pathfinder [searches] [units]      (default 1000 200)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdlib.h>

#include "kt/Filesystem.h"
#include "lib/file/file_system.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/file/vfs/vfs.h"
#include "lib/path.h"
#include "lib/timer.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/components/CCmpPathfinder_Common.h"
#include "simulation2/tests/support/PathfinderWorld.h"

namespace
{
	struct Search
	{
		CFixed x0, z0;
		ICmpPathfinder::Goal goal;
	};

	template<typename Queue>
	double Run(const Grid<u16>& grid, const std::vector<u32>& costs, u16 passClass, const std::vector<Search>& searches,
		std::vector<ICmpPathfinder::Path>& paths)
	{
		paths.assign(searches.size(), ICmpPathfinder::Path());
		const double start = timer_Time();
		for (size_t n = 0; n < searches.size(); ++n)
			ComputeTilePath<Queue>(grid, costs, searches[n].x0, searches[n].z0, searches[n].goal, passClass, paths[n]);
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

	// Both open lists over the same searches, printed side by side.
	bool Compare(const char* what, const Grid<u16>& grid, const std::vector<u32>& costs, u16 passClass,
		const std::vector<Search>& searches)
	{
		std::vector<ICmpPathfinder::Path> heapPaths, listPaths;
		const double heap = Run<TileQueueHeap>(grid, costs, passClass, searches, heapPaths);
		const double list = Run<TileQueueList>(grid, costs, passClass, searches, listPaths);
		const bool same = Same(heapPaths, listPaths);
		printf("%s: %zu searches\n", what, searches.size());
		printf("  binary heap  %9.1f searches/s  (%.3f s)\n", searches.size() / heap, heap);
		printf("  scanned list %9.1f searches/s  (%.3f s)\n", searches.size() / list, list);
		printf("  heap / list speed ratio %.2f, paths %s\n", list / heap, same ? "identical" : "DIFFERENT");
		return same;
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

	ScriptInterface::StartUp();
	CZezodoziz::Startup();
	char cacheDir[] = "/tmp/bench_pathfinder_XXXXXX";
	if (!mkdtemp(cacheDir))
	{
		fprintf(stderr, "cannot make a cache folder\n");
		return 1;
	}
	g_VFS = CreateVfs(64 * 1024 * 1024);
	if (g_VFS->Mount(L"", Path(std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public/")) != INFO::OK ||
		g_VFS->Mount(L"cache/", Path(std::string(cacheDir) + "/"), 0, 1) != INFO::OK)
	{
		fprintf(stderr, "cannot mount the sample mod\n");
		return 1;
	}
	{
		PathfinderWorld world(32);
		std::mt19937 rng(19);
		for (int n = 0; n < 1500; ++n)
			world.Add(L"structures/wall_block", CFixed::FromInt(80 + rng() % 1900), CFixed::FromInt(80 + rng() % 1900));

		CmpPtr<ICmpPathfinder> cmpPathfinder = world.Pathfinder();
		const u16 walk = cmpPathfinder->GetPassabilityClass("default");
		std::vector<Search> searches;
		for (int n = 0; n < units; ++n)
		{
			const CFixed x = CFixed::FromInt(20 + (n % 20) * 4), z = CFixed::FromInt(20 + (n / 20) * 4);
			const entity_id_t ent = world.Add(L"units/walker", x, z);
			Search s;
			s.x0 = x;
			s.z0 = z;
			s.goal.x = CFixed::FromInt(2000 - (n % 20) * 4);
			s.goal.z = CFixed::FromInt(2000 - (n / 20) * 4);
			searches.push_back(s);
			CmpPtr<ICmpUnitMotion>(world.context, ent)->MoveToPointRange(s.goal.x, s.goal.z, CFixed(), CFixed());
		}

		const double start = timer_Time();
		world.Turn();
		const double turn = timer_Time() - start;
		printf("%d units ordered across 512 x 512 tiles: one turn %.3f s\n", units, turn);

		const Grid<u16> grid = cmpPathfinder->GetPassabilityGrid();
		ok = Compare("  the turn's long searches again", grid, { 256 }, walk | PASS_OBSTRUCTION_PATHFINDING, searches) && ok;
	}
	g_VFS.reset();
	CZezodoziz::Terminate();
	DeleteDirectory(Path(std::string(cacheDir)));
	ScriptInterface::ShutDown();
	return ok ? 0 : 1;
}
