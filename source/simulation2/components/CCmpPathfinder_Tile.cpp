// The long-range search: A* over terrain tiles, moving between edge-adjacent
// tiles only. Straight diagonal travel is approximated by discounting a step
// that turns a corner (the last two steps zig-zag) by sqrt 2, and travel at a
// knight's-move angle by discounting the third step of a knight's move by
// 1.21677. The discounts make the costs inconsistent, so closed tiles may be
// reopened.
//
// Every quantity is an integer (costs 256 per plain tile, the heuristic in
// the same unit), and the open list pops in one fixed order (lowest rank,
// then greatest (i, j)), so a search gives the same path on every machine.

#include "simulation2/components/CCmpPathfinder_Common.h"

#include <algorithm>
#include <cmath>

#include "kt/CLogger.h"
#include "kt/Profile.h"

namespace
{
	// 1.0 in the 16.16 fixed point of the discount divisions.
	const u32 FIXED_ONE = 65536;
	// sqrt 2 and 1.21677 in 16.16.
	const u32 ZIGZAG_DIVISOR = 92682;
	const u32 KNIGHT_DIVISOR = 79742;

	// A goal ends the search at any tile whose centre lies this near it.
	const CFixed AT_GOAL_DISTANCE = CFixed::FromInt(6);

	CFixedVector2D TileCentre(u16 i, u16 j)
	{
		return CFixedVector2D(CFixed::FromInt(i * 4 + 2), CFixed::FromInt(j * 4 + 2));
	}

	// DistanceToGoal(tile centre) < 6.0, asked once per step. For points and
	// circles it compares squares instead of taking the root: the length is
	// the truncated root of the squared length, so len < K exactly when
	// squared < K * K, and len > L exactly when squared >= (L + 1)^2.
}

bool TileIsAtGoal(u16 i, u16 j, const ICmpPathfinder::Goal& goal)
{
	{
		const CFixedVector2D d = TileCentre(i, j) - CFixedVector2D(goal.x, goal.z);
		const u64 squared = SquaredRawLength(d);
		const i64 near = AT_GOAL_DISTANCE.GetInternalValue();
		switch (goal.type)
		{
		case ICmpPathfinder::Goal::POINT:
			return squared < (u64)(near * near);
		case ICmpPathfinder::Goal::CIRCLE:
		{
			const i64 outer = (i64)goal.hw.GetInternalValue() + near;
			const i64 inner = (i64)goal.hw.GetInternalValue() - near;
			if (outer <= 0 || squared >= (u64)(outer * outer))
				return false;
			return inner < 0 || squared >= (u64)((inner + 1) * (inner + 1));
		}
		default:
			return DistanceToGoal(TileCentre(i, j), goal) < AT_GOAL_DISTANCE;
		}
	}
}

namespace
{
	// One tile's search state with its stamp in 12 bytes: a search is bound
	// by the memory it touches, not by its arithmetic. The parent is one of
	// the four neighbours, or none at the start, coded (dpi + 1) | (dpj + 1) << 2.
	struct TileState
	{
		u32 cost;
		u32 h;
		u16 stamp;
		u8 status; // 0 unexplored, 1 open, 2 closed
		u8 parent;

		static const u8 NO_PARENT = 1 | (1 << 2);

		int dpi() const { return (parent & 3) - 1; }
		int dpj() const { return (parent >> 2) - 1; }
		void SetParent(int di, int dj) { parent = (u8)((di + 1) | ((dj + 1) << 2)); }
	};

	// The tile states of one search, kept per thread for the next search of
	// the same map size. A tile whose stamp is not the search's own reads as
	// unexplored, so nothing is cleared or allocated between searches.
	class TileStates
	{
	public:
		void Start(u16 w, u16 h)
		{
			if (w != m_W || h != m_H)
			{
				m_W = w;
				m_H = h;
				m_Tiles.assign((size_t)w * h, TileState());
				m_Current = 0;
			}
			if (++m_Current == 0)
			{
				for (TileState& t : m_Tiles)
					t.stamp = 0;
				m_Current = 1;
			}
		}

		TileState& get(int i, int j)
		{
			TileState& t = m_Tiles[(size_t)j * m_W + (size_t)i];
			if (t.stamp != m_Current)
			{
				t.stamp = m_Current;
				t.cost = t.h = 0;
				t.status = 0;
				t.parent = TileState::NO_PARENT;
			}
			return t;
		}

		// A tile this search has already touched.
		TileState& Touched(int i, int j) { return m_Tiles[(size_t)j * m_W + (size_t)i]; }

		// The search's tiles as a sparse grid (for the debug overlay).
		std::unique_ptr<SparseGrid<PathfindTile>> Copy() const
		{
			std::unique_ptr<SparseGrid<PathfindTile>> grid(new SparseGrid<PathfindTile>(m_W, m_H));
			for (u16 j = 0; j < m_H; ++j)
				for (u16 i = 0; i < m_W; ++i)
				{
					const TileState& t = m_Tiles[(size_t)j * m_W + i];
					if (t.stamp != m_Current)
						continue;
					PathfindTile tile;
					tile.status = t.status;
					tile.dpi = (i8)t.dpi();
					tile.dpj = (i8)t.dpj();
					tile.cost = t.cost;
					tile.h = t.h;
					grid->set(i, j, tile);
				}
			return grid;
		}

	private:
		std::vector<TileState> m_Tiles;
		u16 m_W = 0, m_H = 0;
		u16 m_Current = 0;
	};

	__attribute__((noinline)) TileStates& ThreadTileStates()
	{
		thread_local TileStates states;
		return states;
	}

	template<typename Queue>
	struct PathfinderState
	{
		u32 steps;
		u16 iGoal, jGoal;
		u16 rGoal;
		u16 passClass;
		const std::vector<u32>* moveCosts;
		Queue* open;
		TileStates* tiles;
		const Grid<u16>* grid;
		bool ignoreImpassable;
		u32 hBest;
		u16 iBest, jBest;

		bool Blocked(int i, int j) const
		{
			return (grid->get(i, j) & (passClass | PASS_OBSTRUCTION_PATHFINDING)) != 0;
		}

		u32 StepCost(u16 cell) const
		{
			const size_t terrainClass = cell >> TERRAIN_CLASS_SHIFT;
			if (terrainClass < moveCosts->size())
				return (*moveCosts)[terrainClass];
			return moveCosts->empty() ? 256 : (*moveCosts)[0];
		}
	};

	// The tiles before the one being expanded: its parent q (itself at the
	// start) and q's parent r. Neither changes while its neighbours are
	// processed (a neighbour reached through the tile costs more than q).
	struct Ancestors
	{
		int qi, qj, ri, rj;
	};

	template<typename Queue>
	inline __attribute__((always_inline)) void ProcessNeighbour(u16 pi, u16 pj, u16 ni, u16 nj, u32 g, const Ancestors& a, PathfinderState<Queue>& state)
	{
		const u16 cell = state.grid->get(ni, nj);
		if (!state.ignoreImpassable && (cell & (state.passClass | PASS_OBSTRUCTION_PATHFINDING)))
			return;

		u32 c = state.StepCost(cell);

		// The step costs were refused at load when c * 65536 would not fit
		// in 32 bits.
		if (ni != a.qi && nj != a.qj)
			c = (c * FIXED_ONE) / ZIGZAG_DIVISOR;
		else
		{
			const int di = abs(ni - a.ri), dj = abs(nj - a.rj);
			if ((di == 1 && dj == 2) || (di == 2 && dj == 1))
				c = (c * FIXED_ONE) / KNIGHT_DIVISOR;
		}

		const u32 dg = g + c;
		TileState& n = state.tiles->get(ni, nj);

		if (n.status == 0)
		{
			n.h = CalculateHeuristic(ni, nj, state.iGoal, state.jGoal, state.rGoal);
			if (n.h < state.hBest)
			{
				state.hBest = n.h;
				state.iBest = ni;
				state.jBest = nj;
			}
		}
		else
		{
			if (dg >= n.cost)
				return;
			if (n.status == 1)
			{
				n.cost = dg;
				n.SetParent(pi - ni, pj - nj);
				state.open->Promote(TileID(ni, nj), dg + n.h);
				return;
			}
		}

		// Unexplored, or closed and now reached more cheaply: (re)open it.
		n.status = 1;
		n.cost = dg;
		n.SetParent(pi - ni, pj - nj);
		state.open->Push({ TileID(ni, nj), dg + n.h });
	}
}

template<typename Queue>
void ComputeTilePath(const Grid<u16>& grid, const std::vector<u32>& moveCosts, CFixed x0, CFixed z0,
	const ICmpPathfinder::Goal& goal, u16 passClass, ICmpPathfinder::Path& path,
	std::unique_ptr<SparseGrid<PathfindTile>>* tiles, u32* steps)
{
	if (grid.m_W == 0 || grid.m_H == 0)
		return;
	const u16 mapSize = grid.m_W;

	u16 i0, j0;
	NearestTile(x0, z0, mapSize, i0, j0);

	PathfinderState<Queue> state;
	NearestTile(goal.x, goal.z, mapSize, state.iGoal, state.jGoal);

	if (TileIsAtGoal(i0, j0, goal))
	{
		path.m_Waypoints.push_back({ goal.x, goal.z });
		return;
	}

	state.rGoal = 0;
	if (goal.type == ICmpPathfinder::Goal::CIRCLE)
		state.rGoal = (u16)(goal.hw / 4).ToIntTowardZero();
	state.passClass = passClass;
	state.moveCosts = &moveCosts;
	state.steps = 0;
	state.tiles = &ThreadTileStates();
	state.tiles->Start(mapSize, mapSize);
	state.grid = &grid;

	state.hBest = CalculateHeuristic(i0, j0, state.iGoal, state.jGoal, state.rGoal);
	state.iBest = i0;
	state.jBest = j0;

	// The open list's storage is kept per thread for the next search.
	thread_local Queue open;
	open.Clear();
	state.open = &open;
	state.open->Push({ TileID(i0, j0), 0 });
	TileState& start = state.tiles->get(i0, j0);
	start.status = 1;
	start.cost = 0;
	start.parent = TileState::NO_PARENT;

	state.ignoreImpassable = state.Blocked(i0, j0);

	for (;;)
	{
		++state.steps;
		if (state.steps > LONG_PATH_MAX_STEPS)
			break;

		// Skip the stale copies a promotion may leave in the open list; only
		// valid items count as steps.
		TileState* popped = NULL;
		TileID cur;
		while (!state.open->IsEmpty())
		{
			const typename Queue::Item item = state.open->Pop();
			TileState& t = state.tiles->Touched(item.id.first, item.id.second);
			if (t.status == 1 && item.rank == t.cost + t.h)
			{
				popped = &t;
				cur = item.id;
				break;
			}
		}
		if (!popped)
			break;

		const u16 i = cur.first, j = cur.second;
		TileState& tile = *popped;
		tile.status = 2;

		if (TileIsAtGoal(i, j, goal))
		{
			state.iBest = i;
			state.jBest = j;
			state.hBest = 0;
			break;
		}

		if (state.ignoreImpassable)
		{
			if ((i > 0 && !state.Blocked(i - 1, j)) || (i < mapSize - 1 && !state.Blocked(i + 1, j)) ||
				(j > 0 && !state.Blocked(i, j - 1)) || (j < mapSize - 1 && !state.Blocked(i, j + 1)))
				state.ignoreImpassable = false;
		}

		const u32 g = tile.cost;
		Ancestors a;
		a.qi = i + tile.dpi();
		a.qj = j + tile.dpj();
		const TileState& q = state.tiles->Touched(a.qi, a.qj);
		a.ri = a.qi + q.dpi();
		a.rj = a.qj + q.dpj();
		if (i > 0)
			ProcessNeighbour(i, j, (u16)(i - 1), j, g, a, state);
		if (i < mapSize - 1)
			ProcessNeighbour(i, j, (u16)(i + 1), j, g, a, state);
		if (j > 0)
			ProcessNeighbour(i, j, i, (u16)(j - 1), g, a, state);
		if (j < mapSize - 1)
			ProcessNeighbour(i, j, i, (u16)(j + 1), g, a, state);
	}

	// Costs only fall when a parent changes, so the parents form a tree and
	// the walk ends at the start; the bound is a guard, not a rule.
	u16 ip = state.iBest, jp = state.jBest;
	for (size_t n = 0; n < (size_t)mapSize * mapSize && (ip != i0 || jp != j0); ++n)
	{
		path.m_Waypoints.push_back({ CFixed::FromInt(ip * 4 + 2), CFixed::FromInt(jp * 4 + 2) });
		const TileState& t = state.tiles->get(ip, jp);
		ip = (u16)(ip + t.dpi());
		jp = (u16)(jp + t.dpj());
	}

	if (tiles)
		*tiles = state.tiles->Copy();
	if (steps)
		*steps = state.steps;
}

template void ComputeTilePath<TileQueueHeap>(const Grid<u16>&, const std::vector<u32>&, CFixed, CFixed,
	const ICmpPathfinder::Goal&, u16, ICmpPathfinder::Path&, std::unique_ptr<SparseGrid<PathfindTile>>*, u32*);
template void ComputeTilePath<TileQueueList>(const Grid<u16>&, const std::vector<u32>&, CFixed, CFixed,
	const ICmpPathfinder::Goal&, u16, ICmpPathfinder::Path&, std::unique_ptr<SparseGrid<PathfindTile>>*, u32*);

void CCmpPathfinder::ComputePath(CFixed x0, CFixed z0, const Goal& goal, u16 passClass, u8 costClass, Path& path)
{
	PROFILE("ComputePath");
	UpdateGrid();
	if (!m_Grid)
	{
		LOGERROR(L"Pathfinder: path requested before the terrain exists");
		return;
	}
	if (costClass >= m_Classes.m_MoveCosts.size())
	{
		LOGERROR(L"Pathfinder: invalid unit cost class %d", (int)costClass);
		return;
	}
	// Only the overlay reads the search's tiles.
	ComputeTilePath<TileQueueHeap>(*m_Grid, m_Classes.m_MoveCosts[costClass], x0, z0, goal, passClass, path,
		m_DebugOverlay ? &m_DebugGrid : NULL, m_DebugOverlay ? &m_DebugSteps : NULL);
}
