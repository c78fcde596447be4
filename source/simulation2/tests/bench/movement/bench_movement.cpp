// Speed of unit movement in a battle: 1,000 units walking on a 256 x 256-tile
// map with scattered buildings, each given a new point to walk to whenever it
// has stopped, so that the turns measured are a steady state of walking,
// meeting, avoiding and re-routing. Per turn: the time of the whole turn
// beside the 200 ms a turn may take and the 20 ms it should take (a tenth),
// the share of the long-range and short-range searches, and the count of
// each kind of search.
//
//     bench_simulation2_movement [units] [turns] [threads]
//
// (default 1000 100, and the worker pool's own thread count; one thread
// shows the searches' whole work without the spread over the workers).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "lib/timer.h"
#include "simulation2/components/CCmpPathfinder_Common.h"
#include "lib/worker_pool.h"
#include "simulation2/tests/support/BenchMod.h"
#include "simulation2/tests/support/PathfinderWorld.h"

int main(int argc, char** argv)
{
	const int units = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
	const int turns = argc > 2 ? std::max(1, atoi(argv[2])) : 100;
	const int warmUp = 30;
	if (argc > 3)
		WorkerPool::SetThreads((size_t)std::max(1, atoi(argv[3])));

	timer_LatchStartTime();
	BenchMod mod;
	if (!mod.Ok())
		return 1;
	{
		PathfinderWorld world(16);
		std::mt19937 rng(7);
		for (int n = 0; n < 120; ++n)
			world.Add(L"structures/wall_block", CFixed::FromInt(40 + rng() % 940), CFixed::FromInt(40 + rng() % 940));

		std::vector<entity_id_t> ents;
		std::vector<CFixedVector2D> last;
		// Two armies in close order, 25 abreast, at two corners of the map.
		for (int n = 0; n < units; ++n)
		{
			const int k = n / 2, side = n % 2;
			const int dx = 40 + (k % 25) * 4, dz = 40 + (k / 25) * 4;
			const CFixed x = CFixed::FromInt(side ? 1024 - dx : dx), z = CFixed::FromInt(side ? 1024 - dz : dz);
			ents.push_back(world.Add(L"units/walker", x, z));
			last.push_back(CFixedVector2D(x, z));
		}
		// A unit that has stood still for five turns (arrived, or given up)
		// walks on to a point near the other army's corner, so that the
		// armies cross through each other again and again.
		std::vector<int> still(ents.size(), 5);
		auto reorder = [&]() {
			for (size_t n = 0; n < ents.size(); ++n)
			{
				const CFixedVector2D p = world.Position(ents[n]);
				still[n] = p.X == last[n].X && p.Y == last[n].Y ? still[n] + 1 : 0;
				if (still[n] >= 5)
				{
					still[n] = 0;
					const bool low = p.X + p.Y > CFixed::FromInt(1024);
					const int x = 30 + (int)(rng() % 200), z = 30 + (int)(rng() % 200);
					CmpPtr<ICmpUnitMotion>(world.context, ents[n])->MoveToPointRange(
						CFixed::FromInt(low ? x : 1024 - x), CFixed::FromInt(low ? z : 1024 - z), CFixed(), CFixed::FromInt(4));
				}
				last[n] = p;
			}
		};

		CCmpPathfinder& pathfinder = *static_cast<CCmpPathfinder*>(world.Pathfinder().operator->());
		for (int turn = 0; turn < warmUp; ++turn)
		{
			reorder();
			world.Turn();
		}
		pathfinder.m_Stats = CCmpPathfinder::SearchStats();
		double total = 0, worst = 0;
		for (int turn = 0; turn < turns; ++turn)
		{
			reorder();
			const double start = timer_Time();
			world.Turn();
			const double t = timer_Time() - start;
			total += t;
			worst = std::max(worst, t);
		}
		const CCmpPathfinder::SearchStats& s = pathfinder.m_Stats;
		const double ms = total * 1000 / turns;
		printf("%d units walking on 256 x 256 tiles, %d turns after %d, %d threads\n", units, turns, warmUp,
			(int)WorkerPool::GetThreads());
		printf("  turn              %8.3f ms  (worst %.3f ms)\n", ms, worst * 1000);
		printf("  budget / ours     %8.2f     (200 ms a turn may take; 1.0 is parity)\n", 200 / ms);
		printf("  target / ours     %8.2f     (20 ms a turn should take)\n", 20 / ms);
		printf("  long searches     %8.1f per turn, %5.1f%% of the turn\n", (double)s.longSearches / turns, 100 * s.longSeconds / total);
		printf("  short searches    %8.1f per turn, %5.1f%% of the turn (%.1f us each)\n", (double)s.shortSearches / turns,
			100 * s.shortSeconds / total, s.shortSearches ? s.shortSeconds * 1e6 / s.shortSearches : 0.0);
		printf("  the rest          %13s %5.1f%% of the turn (moves, line tests, messages)\n", "",
			100 * (total - s.longSeconds - s.shortSeconds) / total);
		printf("  state hash        ");
		for (unsigned char c : world.Hash())
			printf("%02x", c);
		printf("\n");
	}
	return 0;
}
