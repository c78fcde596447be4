// The short-range search: A* over a visibility graph built for one search.
// Its nodes are the corners of the obstruction squares and of the blocked
// terrain tiles near the unit, each grown by the unit's radius (so the unit is
// a point) and pushed 0.25 further out (so routes round a corner without
// grazing it), plus the start and the goal; an edge exists where the straight
// segment between two nodes crosses no grown shape.
//
// Axis-aligned shapes and tiles are boxes tested side by side: only the
// sides facing the segment's start are tested, so a segment that starts
// inside a box can leave it. Rotated squares and the search square are
// directed edges that a segment may cross only one way (out of a square, not
// out of the search square).
//
// Everything is 16.16 fixed point with 64-bit products; vertices are visited
// in index order and the open list pops the lowest rank, then the greatest
// index, so a search gives the same path on every machine.

#include "simulation2/components/CCmpPathfinder_Common.h"

#include <algorithm>

#include "kt/CLogger.h"
#include "kt/Profile.h"
#include "simulation2/components/ICmpObstructionManager.h"
#include "simulation2/helpers/Render.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/SimContext.h"

namespace
{
	// How far beyond the grown edges the vertices lie.
	const CFixed EDGE_EXPAND_DELTA = CFixed::FromInternalValue(16384);

	// A corner reached straight from the start within this distance keeps all
	// its onward directions: the start may lie in the corner's own shape.
	const CFixed CORNER_NARROWING_DISTANCE = CFixed::FromInt(8);

	enum
	{
		QUADRANT_NONE = 0,
		QUADRANT_BR = 1, // upper right (dx >= 0, dz >= 0)
		QUADRANT_TL = 2, // lower left (dx <= 0, dz <= 0)
		QUADRANT_TR = 4, // lower right (dx >= 0, dz <= 0)
		QUADRANT_BL = 8, // upper left (dx <= 0, dz >= 0)
		QUADRANT_ALL = 15
	};

	struct Vertex
	{
		enum { UNEXPLORED, OPEN, CLOSED };

		CFixedVector2D p;
		CFixed g, h;
		u16 pred;
		u8 status;
		u8 quadInward : 4;
		u8 quadOutward : 4;
	};

	struct EdgeAA
	{
		CFixedVector2D p0;
		CFixed c1;
	};

	struct TileEdge
	{
		u16 i, j;
		enum { TOP, BOTTOM, LEFT, RIGHT } dir;
	};

	// The edge list starts with the search square's four sides.
	const size_t SEARCH_BORDER_EDGES = 4;

	const u16 START_VERTEX_ID = 0;
	const u16 GOAL_VERTEX_ID = 1;

	u8 QuadrantOf(CFixedVector2D d)
	{
		const CFixed zero;
		u8 q = 0;
		if (d.X >= zero && d.Y >= zero)
			q |= QUADRANT_BR;
		if (d.X <= zero && d.Y <= zero)
			q |= QUADRANT_TL;
		if (d.X >= zero && d.Y <= zero)
			q |= QUADRANT_TR;
		if (d.X <= zero && d.Y >= zero)
			q |= QUADRANT_BL;
		return q;
	}

	Vertex MakeVertex(CFixed x, CFixed z, u8 quadInward)
	{
		Vertex v;
		v.p = CFixedVector2D(x, z);
		v.g = v.h = CFixed();
		v.pred = 0;
		v.status = Vertex::UNEXPLORED;
		v.quadInward = quadInward;
		v.quadOutward = QUADRANT_ALL;
		return v;
	}

	// a . b on raw values with 64-bit products, shifted back to 16.16.
	i64 DotRaw(CFixedVector2D a, CFixedVector2D b)
	{
		return ((i64)a.X.GetInternalValue() * b.X.GetInternalValue() + (i64)a.Y.GetInternalValue() * b.Y.GetInternalValue()) >> 16;
	}

	void AddTerrainEdges(std::vector<PathEdge>& boxes, std::vector<Vertex>* vertexes, int i0, int j0, int i1, int j1,
		CFixed r, u16 passClass, const Grid<u16>& grid)
	{
		PROFILE("AddTerrainEdges");

		// Bits 0 and 1 are obstruction shapes, which are handled as shapes.
		const u16 mask = passClass & (u16)~(PASS_OBSTRUCTION_PATHFINDING | PASS_OBSTRUCTION_FOUNDATION);
		const int w = grid.m_W, h = grid.m_H;
		auto blocked = [&](int i, int j) { return (grid.get(i, j) & mask) != 0; };

		std::vector<TileEdge> tileEdges;
		for (int j = j0; j <= j1; ++j)
		{
			for (int i = i0; i <= i1; ++i)
			{
				if (!blocked(i, j))
					continue;
				bool any = false;
				if (j > 0 && !blocked(i, j - 1))
				{
					tileEdges.push_back({ (u16)i, (u16)j, TileEdge::BOTTOM });
					any = true;
				}
				if (j < h - 1 && !blocked(i, j + 1))
				{
					tileEdges.push_back({ (u16)i, (u16)j, TileEdge::TOP });
					any = true;
				}
				if (i > 0 && !blocked(i - 1, j))
				{
					tileEdges.push_back({ (u16)i, (u16)j, TileEdge::LEFT });
					any = true;
				}
				if (i < w - 1 && !blocked(i + 1, j))
				{
					tileEdges.push_back({ (u16)i, (u16)j, TileEdge::RIGHT });
					any = true;
				}
				if (any)
				{
					const CFixed x0 = CFixed::FromInt(i * 4) - r, z0 = CFixed::FromInt(j * 4) - r;
					const CFixed x1 = CFixed::FromInt(i * 4 + 4) + r, z1 = CFixed::FromInt(j * 4 + 4) + r;
					boxes.push_back({ CFixedVector2D(x0, z0), CFixedVector2D(x1, z1) });
				}
			}
		}

		if (!vertexes)
			return;

		const CFixed d = EDGE_EXPAND_DELTA;
		for (const TileEdge& e : tileEdges)
		{
			const CFixed lo_x = CFixed::FromInt(e.i * 4) - r - d, hi_x = CFixed::FromInt(e.i * 4 + 4) + r + d;
			const CFixed lo_z = CFixed::FromInt(e.j * 4) - r - d, hi_z = CFixed::FromInt(e.j * 4 + 4) + r + d;
			switch (e.dir)
			{
			case TileEdge::TOP:
				vertexes->push_back(MakeVertex(hi_x, hi_z, QUADRANT_BR));
				vertexes->push_back(MakeVertex(lo_x, hi_z, QUADRANT_BL));
				break;
			case TileEdge::BOTTOM:
				vertexes->push_back(MakeVertex(lo_x, lo_z, QUADRANT_TL));
				vertexes->push_back(MakeVertex(hi_x, lo_z, QUADRANT_TR));
				break;
			case TileEdge::LEFT:
				vertexes->push_back(MakeVertex(lo_x, hi_z, QUADRANT_BL));
				vertexes->push_back(MakeVertex(lo_x, lo_z, QUADRANT_TL));
				break;
			case TileEdge::RIGHT:
				vertexes->push_back(MakeVertex(hi_x, lo_z, QUADRANT_TR));
				vertexes->push_back(MakeVertex(hi_x, hi_z, QUADRANT_BR));
				break;
			}
		}
	}

	void SplitAAEdges(CFixedVector2D a, const std::vector<PathEdge>& boxes, std::vector<EdgeAA>& left,
		std::vector<EdgeAA>& right, std::vector<EdgeAA>& bottom, std::vector<EdgeAA>& top)
	{
		left.clear();
		right.clear();
		bottom.clear();
		top.clear();
		for (const PathEdge& box : boxes)
		{
			const CFixedVector2D& p0 = box.p0;
			const CFixedVector2D& p1 = box.p1;
			if (a.X <= p0.X)
				left.push_back({ p0, p1.Y });
			if (p1.X <= a.X)
				right.push_back({ p1, p0.Y });
			if (a.Y <= p0.Y)
				bottom.push_back({ p0, p1.X });
			if (p1.Y <= a.Y)
				top.push_back({ p1, p0.X });
		}
	}

	// The signed side of X relative to the line a -> b (the products 64-bit,
	// the result cut to 32 bits).
	i32 Cross(CFixedVector2D a, CFixedVector2D b, CFixedVector2D X)
	{
		const i64 v = ((i64)(X.Y - a.Y).GetInternalValue() * -(i64)(b.X - a.X).GetInternalValue() +
			(i64)(X.X - a.X).GetInternalValue() * (i64)(b.Y - a.Y).GetInternalValue()) >> 16;
		return (i32)v;
	}

	// The sides are vertical here: P below Q. For a segment that runs along
	// x, the line crosses a side when P lies on or below it and Q on or above
	// it, which in Cross's sign is Cross(P) >= 0 for rightward segments (and
	// the same for leftward ones, whose sides are listed from their upper
	// corner and whose Cross flips with the direction).
	bool CheckVisibilityLeft(CFixedVector2D a, CFixedVector2D b, const std::vector<EdgeAA>& edges)
	{
		if (a.X >= b.X)
			return true;
		for (const EdgeAA& e : edges)
		{
			if (b.X < e.p0.X)
				continue;
			const CFixedVector2D q(e.p0.X, e.c1);
			if (Cross(a, b, e.p0) >= 0 && Cross(a, b, q) <= 0)
				return false;
		}
		return true;
	}

	bool CheckVisibilityRight(CFixedVector2D a, CFixedVector2D b, const std::vector<EdgeAA>& edges)
	{
		if (a.X <= b.X)
			return true;
		for (const EdgeAA& e : edges)
		{
			if (b.X > e.p0.X)
				continue;
			const CFixedVector2D q(e.p0.X, e.c1);
			if (Cross(a, b, e.p0) >= 0 && Cross(a, b, q) <= 0)
				return false;
		}
		return true;
	}

	bool CheckVisibilityBottom(CFixedVector2D a, CFixedVector2D b, const std::vector<EdgeAA>& edges)
	{
		if (a.Y >= b.Y)
			return true;
		for (const EdgeAA& e : edges)
		{
			if (b.Y < e.p0.Y)
				continue;
			const CFixedVector2D q(e.c1, e.p0.Y);
			if (Cross(a, b, e.p0) <= 0 && Cross(a, b, q) >= 0)
				return false;
		}
		return true;
	}

	bool CheckVisibilityTop(CFixedVector2D a, CFixedVector2D b, const std::vector<EdgeAA>& edges)
	{
		if (a.Y <= b.Y)
			return true;
		for (const EdgeAA& e : edges)
		{
			if (b.Y > e.p0.Y)
				continue;
			const CFixedVector2D q(e.c1, e.p0.Y);
			if (Cross(a, b, e.p0) <= 0 && Cross(a, b, q) >= 0)
				return false;
		}
		return true;
	}

	// Whether the directed edge p0 -> p1 blocks the segment c -> n: it does
	// when the segment crosses it against its right-hand normal. A segment
	// that ends on a shape's edge has entered it; one that ends on the search
	// square's border (the clamped goal) has not left the square, so for the
	// border the end must lie strictly beyond it.
	bool CheckVisibilityEdge(CFixedVector2D c, CFixedVector2D n, const PathEdge& e, bool border)
	{
		const CFixedVector2D normal(e.p1.Y - e.p0.Y, -(e.p1.X - e.p0.X));
		if (DotRaw(c - e.p0, normal) < 0)
			return true;
		const i64 end = DotRaw(n - e.p0, normal);
		if (end > 0 || (border && end == 0))
			return true;
		const CFixedVector2D m(n.Y - c.Y, -(n.X - c.X));
		return !(DotRaw(e.p0 - c, m) <= 0 && DotRaw(e.p1 - c, m) >= 0);
	}

	bool CheckVisibility(CFixedVector2D a, CFixedVector2D b, const std::vector<EdgeAA>& left,
		const std::vector<EdgeAA>& right, const std::vector<EdgeAA>& bottom, const std::vector<EdgeAA>& top,
		const std::vector<PathEdge>& edges)
	{
		if (!CheckVisibilityLeft(a, b, left) || !CheckVisibilityRight(a, b, right) ||
			!CheckVisibilityBottom(a, b, bottom) || !CheckVisibilityTop(a, b, top))
			return false;
		for (size_t k = 0; k < edges.size(); ++k)
			if (!CheckVisibilityEdge(a, b, edges[k], k < SEARCH_BORDER_EDGES))
				return false;
		return true;
	}

	CFixed Clamp(CFixed v, CFixed lo, CFixed hi)
	{
		return v < lo ? lo : (v > hi ? hi : v);
	}
}

bool ComputeVertexPath(const Grid<u16>* grid, const std::vector<ICmpObstructionManager::ObstructionSquare>& squares,
	CFixed x0, CFixed z0, CFixed r, CFixed range, const ICmpPathfinder::Goal& goal, u16 passClass,
	ICmpPathfinder::Path& path, std::vector<PathEdge>* debugEdges, std::vector<PathEdge>* debugBoxes)
{
	const CFixed rangeXMin = x0 - range, rangeXMax = x0 + range;
	const CFixed rangeZMin = z0 - range, rangeZMax = z0 + range;

	std::vector<PathEdge> edges;
	const CFixedVector2D c00(rangeXMin, rangeZMin), c01(rangeXMin, rangeZMax);
	const CFixedVector2D c11(rangeXMax, rangeZMax), c10(rangeXMax, rangeZMin);
	edges.push_back({ c00, c01 });
	edges.push_back({ c01, c11 });
	edges.push_back({ c11, c10 });
	edges.push_back({ c10, c00 });

	std::vector<Vertex> vertexes;
	const CFixedVector2D start(x0, z0);
	{
		Vertex v = MakeVertex(x0, z0, QUADRANT_NONE);
		v.h = (start - NearestPointOnGoal(start, goal)).Length();
		v.status = Vertex::OPEN;
		vertexes.push_back(v);
		vertexes.push_back(MakeVertex(goal.x, goal.z, QUADRANT_NONE));
	}

	std::vector<PathEdge> boxes;
	if (grid && grid->m_W && grid->m_H)
	{
		u16 i0, j0, i1, j1;
		NearestTile(rangeXMin, rangeZMin, grid->m_W, i0, j0);
		NearestTile(rangeXMax, rangeZMax, grid->m_W, i1, j1);
		AddTerrainEdges(boxes, &vertexes, i0, j0, i1, j1, r, passClass, *grid);
	}

	const CFixed d = EDGE_EXPAND_DELTA;
	for (const ICmpObstructionManager::ObstructionSquare& sq : squares)
	{
		const CFixedVector2D center(sq.x, sq.z);
		const bool aa = sq.u.X == CFixed::FromInt(1) && sq.u.Y.IsZero() && sq.v.X.IsZero() && sq.v.Y == CFixed::FromInt(1);

		auto corners = [&](CFixed grow, CFixedVector2D* out) {
			const CFixedVector2D hd0(sq.hw + grow, sq.hh + grow);
			const CFixedVector2D hd1(sq.hw + grow, -(sq.hh + grow));
			const CFixed u0 = CFixed::FromInternalValue((i32)DotRaw(hd0, sq.u)), v0 = CFixed::FromInternalValue((i32)DotRaw(hd0, sq.v));
			const CFixed u1 = CFixed::FromInternalValue((i32)DotRaw(hd1, sq.u)), v1 = CFixed::FromInternalValue((i32)DotRaw(hd1, sq.v));
			out[0] = CFixedVector2D(center.X - u0, center.Y + v0);
			out[1] = CFixedVector2D(center.X - u1, center.Y + v1);
			out[2] = CFixedVector2D(center.X + u0, center.Y - v0);
			out[3] = CFixedVector2D(center.X + u1, center.Y - v1);
		};

		CFixedVector2D vc[4];
		corners(r + d, vc);
		static const u8 aaQuadrants[4] = { QUADRANT_BL, QUADRANT_TL, QUADRANT_TR, QUADRANT_BR };
		for (int k = 0; k < 4; ++k)
			vertexes.push_back(MakeVertex(vc[k].X, vc[k].Y, aa ? aaQuadrants[k] : (u8)QUADRANT_NONE));

		CFixedVector2D ec[4];
		corners(r, ec);
		if (aa)
			boxes.push_back({ ec[1], ec[3] });
		else
		{
			edges.push_back({ ec[0], ec[1] });
			edges.push_back({ ec[1], ec[2] });
			edges.push_back({ ec[2], ec[3] });
			edges.push_back({ ec[3], ec[0] });
		}
	}

	if (debugEdges)
		*debugEdges = edges;
	if (debugBoxes)
		*debugBoxes = boxes;

	// The indices (pred and the open list's ids) are 16-bit: a bigger graph
	// would mix up vertices, so the search fails as an unreachable goal.
	if (vertexes.size() >= 65536)
	{
		LOGERROR(L"Short-range path search refused: %lu vertices exceed the 65535 it can index",
			(unsigned long)vertexes.size());
		return false;
	}

	PROFILE("A*");

	PriorityQueueHeap<u16, CFixed> open;
	open.Push({ START_VERTEX_ID, vertexes[START_VERTEX_ID].h });
	u16 idBest = START_VERTEX_ID;
	CFixed hBest = vertexes[START_VERTEX_ID].h;

	std::vector<EdgeAA> left, right, bottom, top;
	while (!open.IsEmpty())
	{
		// Promotions leave stale copies behind in the heap.
		const PriorityQueueHeap<u16, CFixed>::Item item = open.Pop();
		const u16 curr = item.id;
		if (vertexes[curr].status != Vertex::OPEN || item.rank != vertexes[curr].g + vertexes[curr].h)
			continue;
		vertexes[curr].status = Vertex::CLOSED;

		if (curr == GOAL_VERTEX_ID)
		{
			idBest = curr;
			break;
		}

		const CFixedVector2D cp = vertexes[curr].p;
		std::sort(boxes.begin(), boxes.end(), [cp](const PathEdge& a, const PathEdge& b) {
			return SquaredRawLength(a.p0 - cp) < SquaredRawLength(b.p0 - cp);
		});
		SplitAAEdges(cp, boxes, left, right, bottom, top);

		for (size_t n = 0; n < vertexes.size(); ++n)
		{
			Vertex& nv = vertexes[n];
			if (nv.status == Vertex::CLOSED)
				continue;

			CFixedVector2D npos;
			if (n == GOAL_VERTEX_ID)
			{
				npos = NearestPointOnGoal(cp, goal);
				npos.X = Clamp(npos.X, rangeXMin, rangeXMax);
				npos.Y = Clamp(npos.Y, rangeZMin, rangeZMax);
			}
			else
				npos = nv.p;

			const u8 quad = QuadrantOf(npos - cp);
			if (n != GOAL_VERTEX_ID && !(quad & vertexes[curr].quadOutward))
				continue;

			if (!CheckVisibility(cp, npos, left, right, bottom, top, edges))
				continue;

			const CFixed g = vertexes[curr].g + (npos - cp).Length();

			if (nv.status == Vertex::UNEXPLORED)
			{
				nv.status = Vertex::OPEN;
				nv.g = g;
				nv.h = DistanceToGoal(npos, goal);
				nv.pred = (u16)curr;
				if (nv.quadInward && (curr != START_VERTEX_ID || g >= CORNER_NARROWING_DISTANCE))
					nv.quadOutward = (u8)(quad & ~nv.quadInward) & QUADRANT_ALL;
				if (n == GOAL_VERTEX_ID)
					nv.p = npos;
				open.Push({ (u16)n, g + nv.h });
				if (nv.h < hBest)
				{
					idBest = (u16)n;
					hBest = nv.h;
				}
			}
			else if (g < nv.g)
			{
				nv.g = g;
				nv.pred = (u16)curr;
				if (nv.quadInward)
					nv.quadOutward = (u8)(quad & ~nv.quadInward) & QUADRANT_ALL;
				if (n == GOAL_VERTEX_ID)
					nv.p = npos;
				open.Promote((u16)n, g + nv.h);
			}
		}
	}

	for (u16 id = idBest; id != START_VERTEX_ID; id = vertexes[id].pred)
		path.m_Waypoints.push_back({ vertexes[id].p.X, vertexes[id].p.Y });
	return true;
}

bool CheckTerrainMovement(const Grid<u16>& grid, CFixed x0, CFixed z0, CFixed x1, CFixed z1, CFixed r, u16 passClass)
{
	if (!grid.m_W || !grid.m_H)
		return true;
	u16 i0, j0, i1, j1;
	NearestTile(std::min(x0, x1) - r, std::min(z0, z1) - r, grid.m_W, i0, j0);
	NearestTile(std::max(x0, x1) + r, std::max(z0, z1) + r, grid.m_W, i1, j1);

	std::vector<PathEdge> boxes;
	AddTerrainEdges(boxes, NULL, i0, j0, i1, j1, r, passClass, grid);

	std::vector<EdgeAA> left, right, bottom, top;
	const CFixedVector2D a(x0, z0), b(x1, z1);
	SplitAAEdges(a, boxes, left, right, bottom, top);
	return CheckVisibilityLeft(a, b, left) && CheckVisibilityRight(a, b, right) &&
		CheckVisibilityBottom(a, b, bottom) && CheckVisibilityTop(a, b, top);
}

void CCmpPathfinder::ComputeShortPath(const IObstructionTestFilter& filter, CFixed x0, CFixed z0, CFixed r,
	CFixed range, const Goal& goal, u16 passClass, Path& path)
{
	UpdateGrid();
	PROFILE("ComputeShortPath");

	m_DebugOverlayShortPathLines.clear();

	CmpPtr<ICmpObstructionManager> cmpObstructionManager(GetSimContext(), SYSTEM_ENTITY);
	std::vector<ICmpObstructionManager::ObstructionSquare> squares;
	if (cmpObstructionManager)
		cmpObstructionManager->GetObstructionsInRange(filter, x0 - range - r, z0 - range - r, x0 + range + r,
			z0 + range + r, squares);

	std::vector<PathEdge> edges, boxes;
	const bool debug = m_DebugOverlay != NULL;
	ComputeVertexPath(m_Grid.get(), squares, x0, z0, r, range, goal, passClass, path, debug ? &edges : NULL,
		debug ? &boxes : NULL);
	if (debug)
		BuildShortPathDebugLines(goal, edges, boxes);
}

void CCmpPathfinder::BuildShortPathDebugLines(const Goal& goal, const std::vector<PathEdge>& edges,
	const std::vector<PathEdge>& boxes)
{
	const CSimContext& context = GetSimContext();
	const float offset = 0.25f;

	m_DebugOverlayShortPathLines.push_back(SOverlayLine());
	SOverlayLine& goalLine = m_DebugOverlayShortPathLines.back();
	goalLine.m_Color = CColor(1, 0, 0, 1);
	switch (goal.type)
	{
	case Goal::POINT:
		SimRender::ConstructCircleOnGround(context, goal.x.ToFloat(), goal.z.ToFloat(), 0.2f, goalLine, true, offset);
		break;
	case Goal::CIRCLE:
		SimRender::ConstructCircleOnGround(context, goal.x.ToFloat(), goal.z.ToFloat(), goal.hw.ToFloat(), goalLine,
			true, offset);
		break;
	case Goal::SQUARE:
		SimRender::ConstructSquareOnGround(context, goal.x.ToFloat(), goal.z.ToFloat(), goal.hw.ToFloat() * 2,
			goal.hh.ToFloat() * 2, atan2f(goal.v.X.ToFloat(), goal.v.Y.ToFloat()), goalLine, true, offset);
		break;
	}

	for (const PathEdge& e : edges)
	{
		m_DebugOverlayShortPathLines.push_back(SOverlayLine());
		SOverlayLine& line = m_DebugOverlayShortPathLines.back();
		line.m_Color = CColor(0, 1, 1, 1);
		const std::vector<float> xz = { e.p0.X.ToFloat(), e.p0.Y.ToFloat(), e.p1.X.ToFloat(), e.p1.Y.ToFloat() };
		SimRender::ConstructLineOnGround(context, xz, line, true, offset);
	}
	for (const PathEdge& b : boxes)
	{
		m_DebugOverlayShortPathLines.push_back(SOverlayLine());
		SOverlayLine& line = m_DebugOverlayShortPathLines.back();
		line.m_Color = CColor(0, 1, 1, 1);
		const float x0 = b.p0.X.ToFloat(), z0 = b.p0.Y.ToFloat(), x1 = b.p1.X.ToFloat(), z1 = b.p1.Y.ToFloat();
		const std::vector<float> xz = { x0, z0, x1, z0, x1, z1, x0, z1, x0, z0 };
		SimRender::ConstructLineOnGround(context, xz, line, true, offset);
	}
}

bool CCmpPathfinder::CheckMovement(const IObstructionTestFilter& filter, CFixed x0, CFixed z0, CFixed x1, CFixed z1,
	CFixed r, u16 passClass)
{
	CmpPtr<ICmpObstructionManager> cmpObstructionManager(GetSimContext(), SYSTEM_ENTITY);
	if (!cmpObstructionManager)
		return false;
	if (cmpObstructionManager->TestLine(filter, x0, z0, x1, z1, r))
		return false;
	if (x0 == x1 && z0 == z1)
		return true;
	if (!UpdateGrid() || !m_Grid)
		return true;
	return CheckTerrainMovement(*m_Grid, x0, z0, x1, z1, r, passClass);
}
