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
#include <limits>
#include <new>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

	// No place in the list of the vertices not buried.
	const u16 NO_SLOT = 0xFFFF;

	struct Vertex
	{
		enum { UNEXPLORED, OPEN, CLOSED };

		// Built in place in the search's list: a copy put together on the
		// stack first would be read back whole before its parts were stored.
		Vertex(CFixed x, CFixed z, u8 inward)
			: p(x, z), g(), h(), pred(0), status(UNEXPLORED), buried(false), inSquare(false), quadInward(inward),
			  quadOutward(QUADRANT_ALL), slot(NO_SLOT)
		{
		}

		CFixedVector2D p;
		CFixed g, h;
		u16 pred;
		u8 status;
		// Strictly inside a box: see BoxIndex::BuriedIn.
		bool buried;
		// Within the search square or on its sides.
		bool inSquare;
		u8 quadInward : 4;
		u8 quadOutward : 4;
		// The vertex's place in the list of those not buried.
		u16 slot;

		Vertex() = default;
	};

	// The vertices of a search: a list that grows like a vector, whose
	// appends are short enough to be inlined where the graph is built (a
	// vector's are not, there).
	class VertexList
	{
	public:
		void clear() { m_Size = 0; }
		size_t size() const { return m_Size; }
		Vertex& operator[](size_t n) { return m_Store[n]; }
		const Vertex& operator[](size_t n) const { return m_Store[n]; }
		Vertex* begin() { return m_Store.data(); }
		Vertex* end() { return m_Store.data() + m_Size; }

		inline __attribute__((always_inline)) Vertex& emplace_back(CFixed x, CFixed z, u8 inward)
		{
			if (m_Size == m_Store.size())
				Grow();
			return *new (&m_Store[m_Size++]) Vertex(x, z, inward);
		}

	private:
		__attribute__((noinline)) void Grow() { m_Store.resize(std::max<size_t>(256, m_Store.size() * 2)); }

		std::vector<Vertex> m_Store;
		size_t m_Size = 0;
	};

	// What the onward scan keeps of each vertex not buried: any negative
	// value is a vertex not closed (the scan takes the sign bits).
	const i32 LANE_UNEXPLORED = -1, LANE_OPEN = -2, LANE_CLOSED = 0;

	struct TileEdge
	{
		u16 i, j;
		enum { TOP, BOTTOM, LEFT, RIGHT } dir;
	};

	// The edge list starts with the search square's four sides.
	const size_t SEARCH_BORDER_EDGES = 4;

	const u16 START_VERTEX_ID = 0;
	const u16 GOAL_VERTEX_ID = 1;

	// The quadrants of a direction by the signs of its coordinates: the
	// sign of x (negative, zero, positive) times 3 plus that of z.
	const u8 QUADRANTS_BY_SIGNS[9] = {
		QUADRANT_TL, QUADRANT_TL | QUADRANT_BL, QUADRANT_BL,
		QUADRANT_TL | QUADRANT_TR, QUADRANT_ALL, QUADRANT_BR | QUADRANT_BL,
		QUADRANT_TR, QUADRANT_BR | QUADRANT_TR, QUADRANT_BR
	};

	inline int SignsOf(CFixedVector2D d)
	{
		const i32 x = d.X.GetInternalValue(), z = d.Y.GetInternalValue();
		return ((x > 0) - (x < 0) + 1) * 3 + (z > 0) - (z < 0) + 1;
	}

	inline u8 QuadrantOf(CFixedVector2D d)
	{
		return QUADRANTS_BY_SIGNS[SignsOf(d)];
	}

	// a . b on raw values with 64-bit products, shifted back to 16.16.
	i64 DotRaw(CFixedVector2D a, CFixedVector2D b)
	{
		return ((i64)a.X.GetInternalValue() * b.X.GetInternalValue() + (i64)a.Y.GetInternalValue() * b.Y.GetInternalValue()) >> 16;
	}

	void AddTerrainEdges(std::vector<PathEdge>& boxes, VertexList* vertexes, std::vector<TileEdge>& tileEdges,
		int i0, int j0, int i1, int j1, CFixed r, u16 passClass, const Grid<u16>& grid)
	{

		// Bits 0 and 1 are obstruction shapes, which are handled as shapes.
		const u16 mask = passClass & (u16)~(PASS_OBSTRUCTION_PATHFINDING | PASS_OBSTRUCTION_FOUNDATION);
		const int w = grid.m_W, h = grid.m_H;
		auto blocked = [&](int i, int j) { return (grid.get(i, j) & mask) != 0; };

		tileEdges.clear();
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
				vertexes->emplace_back(hi_x, hi_z, QUADRANT_BR);
				vertexes->emplace_back(lo_x, hi_z, QUADRANT_BL);
				break;
			case TileEdge::BOTTOM:
				vertexes->emplace_back(lo_x, lo_z, QUADRANT_TL);
				vertexes->emplace_back(hi_x, lo_z, QUADRANT_TR);
				break;
			case TileEdge::LEFT:
				vertexes->emplace_back(lo_x, hi_z, QUADRANT_BL);
				vertexes->emplace_back(lo_x, lo_z, QUADRANT_TL);
				break;
			case TileEdge::RIGHT:
				vertexes->emplace_back(hi_x, lo_z, QUADRANT_TR);
				vertexes->emplace_back(hi_x, hi_z, QUADRANT_BR);
				break;
			}
		}
	}

	// Calls f(k), in ascending k, for every live point k (raw coordinates
	// xs[k], zs[k], live[k] not 0) whose direction from (cx, cz) lies in one
	// of the quadrants of OUTWARD: the points for which QuadrantOf(point - c)
	// & OUTWARD is not 0. Each set of quadrants has its own loop, which
	// compares only the signs it needs (a pair of quadrants on one side needs
	// one of the two).
	template<u8 OUTWARD, typename F>
	inline __attribute__((always_inline)) void ForOnwardIn(const i32* xs, const i32* zs, const i32* live, size_t count,
		i32 cx, i32 cz, F& f)
	{
		size_t k = 0;
#ifdef __SSE2__
		const __m128i zero = _mm_setzero_si128();
		const __m128i vcx = _mm_set1_epi32(cx), vcz = _mm_set1_epi32(cz);
		for (; k + 4 <= count; k += 4)
		{
			int mask = 15;
			if constexpr (OUTWARD != QUADRANT_ALL)
			{
				// Differences wrap as the 32-bit raw subtraction of CFixed
				// does; dx <= 0 is not dx > 0, dx >= 0 is not dx < 0.
				const __m128i dx = _mm_sub_epi32(_mm_loadu_si128((const __m128i*)(xs + k)), vcx);
				const __m128i dz = _mm_sub_epi32(_mm_loadu_si128((const __m128i*)(zs + k)), vcz);
				const __m128i xPos = _mm_cmpgt_epi32(dx, zero), xNeg = _mm_cmplt_epi32(dx, zero);
				const __m128i zPos = _mm_cmpgt_epi32(dz, zero), zNeg = _mm_cmplt_epi32(dz, zero);
				// The quadrants' exclusions: a point is out when every chosen
				// quadrant excludes it.
				__m128i out = _mm_cmpeq_epi32(zero, zero);
				if constexpr ((OUTWARD & QUADRANT_BR) != 0)
					out = _mm_and_si128(out, _mm_or_si128(xNeg, zNeg));
				if constexpr ((OUTWARD & QUADRANT_TL) != 0)
					out = _mm_and_si128(out, _mm_or_si128(xPos, zPos));
				if constexpr ((OUTWARD & QUADRANT_TR) != 0)
					out = _mm_and_si128(out, _mm_or_si128(xNeg, zPos));
				if constexpr ((OUTWARD & QUADRANT_BL) != 0)
					out = _mm_and_si128(out, _mm_or_si128(xPos, zNeg));
				mask = ~_mm_movemask_ps(_mm_castsi128_ps(out)) & 15;
			}
			mask &= _mm_movemask_ps(_mm_castsi128_ps(_mm_loadu_si128((const __m128i*)(live + k))));
			while (mask)
			{
				const int bit = __builtin_ctz(mask);
				mask &= mask - 1;
				f(k + bit);
			}
		}
#endif
		const CFixedVector2D c(CFixed::FromInternalValue(cx), CFixed::FromInternalValue(cz));
		for (; k < count; ++k)
			if (live[k] && (QuadrantOf(CFixedVector2D(CFixed::FromInternalValue(xs[k]), CFixed::FromInternalValue(zs[k])) - c) & OUTWARD))
				f(k);
	}

	// ForOnwardIn for the quadrants of outward, known only at run time.
	template<typename F>
	inline __attribute__((always_inline)) void ForOnward(const std::vector<i32>& xs, const std::vector<i32>& zs,
		const std::vector<i32>& lives, CFixedVector2D c, u8 outward, F f)
	{
		const i32 cx = c.X.GetInternalValue(), cz = c.Y.GetInternalValue();
		const i32* x = xs.data();
		const i32* z = zs.data();
		const i32* live = lives.data();
		const size_t n = xs.size();
		switch (outward & QUADRANT_ALL)
		{
		case 0: return;
		case 1: return ForOnwardIn<1>(x, z, live, n, cx, cz, f);
		case 2: return ForOnwardIn<2>(x, z, live, n, cx, cz, f);
		case 3: return ForOnwardIn<3>(x, z, live, n, cx, cz, f);
		case 4: return ForOnwardIn<4>(x, z, live, n, cx, cz, f);
		case 5: return ForOnwardIn<5>(x, z, live, n, cx, cz, f);
		case 6: return ForOnwardIn<6>(x, z, live, n, cx, cz, f);
		case 7: return ForOnwardIn<7>(x, z, live, n, cx, cz, f);
		case 8: return ForOnwardIn<8>(x, z, live, n, cx, cz, f);
		case 9: return ForOnwardIn<9>(x, z, live, n, cx, cz, f);
		case 10: return ForOnwardIn<10>(x, z, live, n, cx, cz, f);
		case 11: return ForOnwardIn<11>(x, z, live, n, cx, cz, f);
		case 12: return ForOnwardIn<12>(x, z, live, n, cx, cz, f);
		case 13: return ForOnwardIn<13>(x, z, live, n, cx, cz, f);
		case 14: return ForOnwardIn<14>(x, z, live, n, cx, cz, f);
		default: return ForOnwardIn<15>(x, z, live, n, cx, cz, f);
		}
	}

	// A segment a -> b with what every box test of it needs.
	struct Segment
	{
		Segment(CFixedVector2D from, CFixedVector2D to)
			: a(from), b(to), dx((b.X - a.X).GetInternalValue()), dz((b.Y - a.Y).GetInternalValue()),
			  rightwards(a.X < b.X), leftwards(a.X > b.X), upwards(a.Y < b.Y), downwards(a.Y > b.Y)
		{
		}

		// The signed side of X relative to the line a -> b (the products
		// 64-bit, the result cut to 32 bits).
		i32 Cross(CFixedVector2D X) const
		{
			const i64 v = ((i64)(X.Y - a.Y).GetInternalValue() * -dx + (i64)(X.X - a.X).GetInternalValue() * dz) >> 16;
			return (i32)v;
		}

		CFixedVector2D a, b;
		i64 dx, dz;
		bool rightwards, leftwards, upwards, downwards;
	};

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

	// Whether a side of the box that faces a blocks a -> b. A side is tested
	// when a lies on its outer line (or on it) and the segment runs towards
	// and reaches it; it blocks when the line a -> b passes between its two
	// ends, in Cross's sign: for the vertical sides, Cross(lower end) >= 0
	// and Cross(upper end) <= 0 (the left side with a rightward segment, the
	// right side with a leftward one, listed from its upper corner, whose
	// sign flips with the direction); the reverse for the horizontal sides.
	// A segment faces at most one vertical and one horizontal side.
	inline __attribute__((always_inline)) bool BoxBlocks(const Segment& s, const PathEdge& box)
	{
		const CFixedVector2D& a = s.a;
		const CFixedVector2D& b = s.b;
		const CFixedVector2D& p0 = box.p0;
		const CFixedVector2D& p1 = box.p1;
		if (s.rightwards)
		{
			if (a.X <= p0.X && b.X >= p0.X && s.Cross(p0) >= 0 && s.Cross(CFixedVector2D(p0.X, p1.Y)) <= 0)
				return true;
		}
		else if (s.leftwards)
		{
			if (p1.X <= a.X && b.X <= p1.X && s.Cross(p1) >= 0 && s.Cross(CFixedVector2D(p1.X, p0.Y)) <= 0)
				return true;
		}
		if (s.upwards)
			return a.Y <= p0.Y && b.Y >= p0.Y && s.Cross(p0) <= 0 && s.Cross(CFixedVector2D(p1.X, p0.Y)) >= 0;
		if (s.downwards)
			return p1.Y <= a.Y && b.Y <= p1.Y && s.Cross(p1) <= 0 && s.Cross(CFixedVector2D(p0.X, p1.Y)) >= 0;
		return false;
	}

	// The boxes of one search in square cells, so that a segment is tested
	// only against the boxes near it, nearest to its start first (a crowd
	// blocks most segments close to where they start).
	//
	// Only a box that a side test could find blocking may be left out, so
	// the answers are those of testing every box. A side test finds a box's
	// side at an exact coordinate within the segment's extent along the
	// test's axis; across it, the 16.16 rounding of Cross can let the line
	// pass at most one unit beside the side. Cells are therefore taken along
	// the segment widened by TOLERANCE on every side. That reasoning needs
	// Cross to stay within 32 bits, which holds while every point lies
	// within 128 units of every other: a search that spreads wider tests all
	// boxes.
	class BoxIndex
	{
	public:
		void Build(const std::vector<PathEdge>& boxes, CFixedVector2D lo, CFixedVector2D hi)
		{
			m_Boxes = &boxes;
			m_Stamp.assign(boxes.size(), 0);
			m_Current = 0;
			m_RecentCount = 0;
			for (const PathEdge& box : boxes)
			{
				lo = CFixedVector2D(std::min(lo.X, box.p0.X), std::min(lo.Y, box.p0.Y));
				hi = CFixedVector2D(std::max(hi.X, box.p1.X), std::max(hi.Y, box.p1.Y));
			}
			const i64 spread = std::max((i64)hi.X.GetInternalValue() - lo.X.GetInternalValue(),
				(i64)hi.Y.GetInternalValue() - lo.Y.GetInternalValue());
			m_Indexed = spread < ((i64)1 << 23);
			if (!m_Indexed)
				return;

			m_X0 = (i64)lo.X.GetInternalValue() - TOLERANCE;
			m_Z0 = (i64)lo.Y.GetInternalValue() - TOLERANCE;
			m_W = (int)(((i64)hi.X.GetInternalValue() + TOLERANCE - m_X0) >> CELL_SHIFT) + 1;
			m_H = (int)(((i64)hi.Y.GetInternalValue() + TOLERANCE - m_Z0) >> CELL_SHIFT) + 1;
			// Room beyond the last cell for the counts of the cells a box of
			// at most two by two cells does not reach, which take nothing.
			const size_t cells = (size_t)(m_W * m_H);
			m_CellStart.assign(cells + 1 + (size_t)m_W + 2, 0);
			// Each box's cells, found once for the count and the fill.
			m_Spans.resize(boxes.size());
			for (size_t k = 0; k < boxes.size(); ++k)
			{
				Span& span = m_Spans[k];
				span.i0 = CellX(boxes[k].p0.X.GetInternalValue());
				span.i1 = CellX(boxes[k].p1.X.GetInternalValue());
				span.j0 = CellZ(boxes[k].p0.Y.GetInternalValue());
				span.j1 = CellZ(boxes[k].p1.Y.GetInternalValue());
				const u32 wide = (u32)(span.i1 - span.i0), deep = (u32)(span.j1 - span.j0);
				if (wide <= 1 && deep <= 1)
				{
					// Most boxes: counted without a loop.
					u32* count = m_CellStart.data() + (size_t)(span.j0 * m_W + span.i0) + 1;
					count[0] += 1;
					count[1] += wide;
					count[m_W] += deep;
					count[m_W + 1] += wide & deep;
					continue;
				}
				for (int j = span.j0; j <= span.j1; ++j)
					for (int i = span.i0; i <= span.i1; ++i)
						++m_CellStart[(size_t)(j * m_W + i) + 1];
			}
			m_CellStart.resize(cells + 1);
			for (size_t c = 1; c < m_CellStart.size(); ++c)
				m_CellStart[c] += m_CellStart[c - 1];
			m_CellBoxes.resize(m_CellStart.back());
			// Each cell's run of corners is padded to a multiple of four
			// with boxes that hold no point.
			m_PadStart.resize(m_CellStart.size());
			m_PadStart[0] = 0;
			for (size_t c = 1; c < m_CellStart.size(); ++c)
				m_PadStart[c] = m_PadStart[c - 1] + ((m_CellStart[c] - m_CellStart[c - 1] + 3) & ~3u);
			const size_t padded = m_PadStart.back();
			m_LoX.assign(padded, std::numeric_limits<i32>::max());
			m_LoZ.resize(padded);
			m_HiX.resize(padded);
			m_HiZ.resize(padded);
			m_PadBoxes.resize(padded);
			// How many boxes each cell has been given so far.
			m_Fill.assign(m_CellStart.size() - 1, 0);
			i32* loX = m_LoX.data();
			i32* loZ = m_LoZ.data();
			i32* hiX = m_HiX.data();
			i32* hiZ = m_HiZ.data();
			u32* padBoxes = m_PadBoxes.data();
			u32* cellBoxes = m_CellBoxes.data();
			for (u32 k = 0; k < (u32)boxes.size(); ++k)
			{
				const i32 x0 = boxes[k].p0.X.GetInternalValue(), z0 = boxes[k].p0.Y.GetInternalValue();
				const i32 x1 = boxes[k].p1.X.GetInternalValue(), z1 = boxes[k].p1.Y.GetInternalValue();
				const Span span = m_Spans[k];
				for (int j = span.j0; j <= span.j1; ++j)
					for (int i = span.i0; i <= span.i1; ++i)
					{
						const size_t cell = (size_t)(j * m_W + i);
						const u32 filled = m_Fill[cell]++;
						const size_t at = m_PadStart[cell] + filled;
						loX[at] = x0;
						loZ[at] = z0;
						hiX[at] = x1;
						hiZ[at] = z1;
						padBoxes[at] = k;
						cellBoxes[m_CellStart[cell] + filled] = k;
					}
			}
		}

		// Whether some box blocks a -> b.
		inline __attribute__((always_inline)) bool Blocks(const Segment& seg)
		{
			const std::vector<PathEdge>& boxes = *m_Boxes;
			if (!m_Indexed)
			{
				for (u32 box : m_Order)
					if (BoxBlocks(seg, boxes[box]))
						return true;
				return false;
			}

			if (++m_Current == 0)
			{
				std::fill(m_Stamp.begin(), m_Stamp.end(), 0);
				m_Current = 1;
			}
			// The answer is whether any box blocks, whatever the order they are
			// tested in; neighbouring segments are mostly blocked by the same
			// few boxes, so those that blocked last are tried first.
			for (size_t k = 0; k < m_RecentCount; ++k)
			{
				const u32 box = m_Recent[k];
				m_Stamp[box] = m_Current;
				if (BoxBlocks(seg, boxes[box]))
				{
					for (; k > 0; --k)
						m_Recent[k] = m_Recent[k - 1];
					m_Recent[0] = box;
					return true;
				}
			}
			return BlocksInCells(seg) != NO_BOX;
		}

		bool Indexed() const { return m_Indexed; }

		// The sieve: the boxes tried on every segment from one point at once.
		// Which box blocks a segment does not change whether one does, so the
		// boxes that blocked lately are tried first on all the segments of an
		// expansion, side by side, then each box found blocking one of those
		// left on all that follow it. Only when indexed: the side tests are
		// then exact in double precision, every difference of coordinates
		// being below 2^23 and every product below 2^46.
		//
		// Starts a sieve of the segments from a, to be given at most most
		// ends by Add.
		void BeginSieve(CFixedVector2D a, size_t most)
		{
			m_From = a;
			m_Applied.clear();
			if (m_SieveKeys.size() < most)
			{
				m_SieveDX.resize(most);
				m_SieveDZ.resize(most);
				m_SieveKeys.resize(most);
			}
			m_SieveCount = 0;
		}

		inline __attribute__((always_inline)) void Add(i32 x, i32 z, u32 key)
		{
			m_SieveDX[m_SieveCount] = (double)((i64)x - m_From.X.GetInternalValue());
			m_SieveDZ[m_SieveCount] = (double)((i64)z - m_From.Y.GetInternalValue());
			m_SieveKeys[m_SieveCount++] = key;
		}

		// Drops every segment that a box blocks and calls keep(key) for each
		// of the others, in the order they were added.
		template<typename F>
		void Sieve(F keep)
		{
			const std::vector<PathEdge>& boxes = *m_Boxes;
			const i32 ax = m_From.X.GetInternalValue(), az = m_From.Y.GetInternalValue();
			size_t count = m_SieveCount;
			for (size_t n = 0; n < count; ++n)
			{
				const CFixedVector2D b(CFixed::FromInternalValue((i32)(ax + (i64)m_SieveDX[n])),
					CFixed::FromInternalValue((i32)(az + (i64)m_SieveDZ[n])));
				const Segment seg(m_From, b);
				if (++m_Current == 0)
				{
					std::fill(m_Stamp.begin(), m_Stamp.end(), 0);
					m_Current = 1;
				}
				// The boxes tried on all already let this one pass.
				for (u32 box : m_Applied)
					m_Stamp[box] = m_Current;
				u32 blocker = NO_BOX;
				for (size_t k = 0; k < m_RecentCount; ++k)
				{
					const u32 box = m_Recent[k];
					if (m_Stamp[box] == m_Current)
						continue;
					m_Stamp[box] = m_Current;
					if (BoxBlocks(seg, boxes[box]))
					{
						blocker = box;
						break;
					}
				}
				if (blocker == NO_BOX)
					blocker = BlocksInCells(seg);
				if (blocker == NO_BOX)
					keep(m_SieveKeys[n]);
				else
					count = SieveBy(blocker, n + 1, count);
			}
		}

	private:
		// Drops from the segments from..count - 1 those the box blocks,
		// keeping the order; the new count.
		size_t SieveBy(u32 box, size_t from, size_t count)
		{
			m_Applied.push_back(box);
			const PathEdge& b = (*m_Boxes)[box];
			const i64 ax = m_From.X.GetInternalValue(), az = m_From.Y.GetInternalValue();
			const double ux0 = (double)(b.p0.X.GetInternalValue() - ax), uz0 = (double)(b.p0.Y.GetInternalValue() - az);
			const double ux1 = (double)(b.p1.X.GetInternalValue() - ax), uz1 = (double)(b.p1.Y.GetInternalValue() - az);
			// The sides that face a (BoxBlocks tests no other); a segment is
			// tested against a vertical side only when it runs across to it,
			// so of a box with no width only one of its two is tested.
			const bool left = ux0 >= 0, right = ux1 <= 0, bottom = uz0 >= 0, top = uz1 <= 0;
			if (!left && !right && !bottom && !top)
				return count;
			size_t w = from;
			size_t n = from;
#ifdef __SSE2__
			const __m128d zero = _mm_setzero_pd(), unit = _mm_set1_pd(65536.0);
			const __m128d vux0 = _mm_set1_pd(ux0), vuz0 = _mm_set1_pd(uz0), vux1 = _mm_set1_pd(ux1), vuz1 = _mm_set1_pd(uz1);
			for (; n + 2 <= count; n += 2)
			{
				const __m128d dx = _mm_loadu_pd(m_SieveDX.data() + n), dz = _mm_loadu_pd(m_SieveDZ.data() + n);
				__m128d hit = zero;
				// Cross(corner) >= 0 is c >= 0 and Cross(corner) <= 0 is
				// c < 65536, for c the corner's cross product unshifted.
				auto cross = [&](__m128d ux, __m128d uz) { return _mm_sub_pd(_mm_mul_pd(ux, dz), _mm_mul_pd(uz, dx)); };
				// A side blocks where the segment runs towards it, reaches it,
				// and passes between its ends.
				auto side = [&](__m128d towards, __m128d reaches, __m128d crossFrom, __m128d crossTo) {
					hit = _mm_or_pd(hit, _mm_and_pd(_mm_and_pd(towards, reaches),
						_mm_and_pd(_mm_cmpge_pd(crossFrom, zero), _mm_cmplt_pd(crossTo, unit))));
				};
				if (left)
					side(_mm_cmpgt_pd(dx, zero), _mm_cmpge_pd(dx, vux0), cross(vux0, vuz0), cross(vux0, vuz1));
				if (right)
					side(_mm_cmplt_pd(dx, zero), _mm_cmple_pd(dx, vux1), cross(vux1, vuz1), cross(vux1, vuz0));
				if (bottom)
					side(_mm_cmpgt_pd(dz, zero), _mm_cmpge_pd(dz, vuz0), cross(vux1, vuz0), cross(vux0, vuz0));
				if (top)
					side(_mm_cmplt_pd(dz, zero), _mm_cmple_pd(dz, vuz1), cross(vux0, vuz1), cross(vux1, vuz1));
				// Both kept or not without a branch: w never passes n.
				const int mask = _mm_movemask_pd(hit);
				const u32 key0 = m_SieveKeys[n], key1 = m_SieveKeys[n + 1];
				_mm_store_sd(m_SieveDX.data() + w, dx);
				_mm_store_sd(m_SieveDZ.data() + w, dz);
				m_SieveKeys[w] = key0;
				w += (size_t)(~mask & 1);
				_mm_storeh_pd(m_SieveDX.data() + w, dx);
				_mm_storeh_pd(m_SieveDZ.data() + w, dz);
				m_SieveKeys[w] = key1;
				w += (size_t)((~mask >> 1) & 1);
			}
#endif
			for (; n < count; ++n)
			{
				const double dx = m_SieveDX[n], dz = m_SieveDZ[n];
				const double c00 = ux0 * dz - uz0 * dx, c01 = ux0 * dz - uz1 * dx;
				const double c11 = ux1 * dz - uz1 * dx, c10 = ux1 * dz - uz0 * dx;
				const bool hit = (left && dx > 0 && dx >= ux0 && c00 >= 0 && c01 < 65536.0) ||
					(right && dx < 0 && dx <= ux1 && c11 >= 0 && c10 < 65536.0) ||
					(bottom && dz > 0 && dz >= uz0 && c00 < 65536.0 && c10 >= 0) ||
					(top && dz < 0 && dz <= uz1 && c11 < 65536.0 && c01 >= 0);
				if (hit)
					continue;
				m_SieveDX[w] = dx;
				m_SieveDZ[w] = dz;
				m_SieveKeys[w] = m_SieveKeys[n];
				++w;
			}
			return w;
		}

		// Blocks over the cells the segment crosses, the boxes already tested
		// stamped: the box that blocks, or NO_BOX.
		__attribute__((noinline)) u32 BlocksInCells(const Segment& seg)
		{
			const std::vector<PathEdge>& boxes = *m_Boxes;
			const CFixedVector2D a = seg.a, b = seg.b;
			const i64 ax = a.X.GetInternalValue(), az = a.Y.GetInternalValue();
			const i64 bx = b.X.GetInternalValue(), bz = b.Y.GetInternalValue();
			const i64 minX = std::min(ax, bx), maxX = std::max(ax, bx);
			const i64 minZ = std::min(az, bz), maxZ = std::max(az, bz);
			const int c0 = CellX(minX - TOLERANCE), c1 = CellX(maxX + TOLERANCE);
			const bool rightwards = ax <= bx, upwards = az <= bz;
			// Only bounds the cells taken, with a unit of margin beyond the
			// tolerance: its rounding cannot leave a box out.
			const double slope = ax != bx ? (double)(bz - az) / (double)(bx - ax) : 0.0;
			for (int n = 0; n <= c1 - c0; ++n)
			{
				const int cx = rightwards ? c0 + n : c1 - n;
				// The segment's z over the column widened by the tolerance,
				// then widened again.
				i64 zLo = minZ, zHi = maxZ;
				if (ax != bx)
				{
					// The line's z at both ends of the column's x range
					// (clipped to the segment), rounded outwards.
					const i64 colX0 = m_X0 + ((i64)cx << CELL_SHIFT), colX1 = colX0 + ((i64)1 << CELL_SHIFT);
					const i64 x0 = std::max(colX0 - TOLERANCE, minX), x1 = std::min(colX1 + TOLERANCE, maxX);
					const i64 z0 = az + (i64)((double)(x0 - ax) * slope), z1 = az + (i64)((double)(x1 - ax) * slope);
					zLo = std::max(minZ, std::min(z0, z1) - 65536);
					zHi = std::min(maxZ, std::max(z0, z1) + 65536);
				}
				const int r0 = CellZ(zLo - TOLERANCE), r1 = CellZ(zHi + TOLERANCE);
				for (int m = 0; m <= r1 - r0; ++m)
				{
					const size_t cell = (size_t)((upwards ? r0 + m : r1 - m) * m_W + cx);
					for (u32 k = m_CellStart[cell]; k < m_CellStart[cell + 1]; ++k)
					{
						const u32 box = m_CellBoxes[k];
						if (m_Stamp[box] == m_Current)
							continue;
						m_Stamp[box] = m_Current;
						if (BoxBlocks(seg, boxes[box]))
						{
							Remember(box);
							return box;
						}
					}
				}
			}
			return NO_BOX;
		}

	public:
		// Called with each vertex the search expands: a search too wide for
		// the cells tests the boxes nearest to the vertex first, where a crowd
		// blocks most segments.
		void From(CFixedVector2D a)
		{
			if (m_Indexed)
				return;
			const std::vector<PathEdge>& boxes = *m_Boxes;
			m_Order.resize(boxes.size());
			for (u32 k = 0; k < (u32)boxes.size(); ++k)
				m_Order[k] = k;
			std::sort(m_Order.begin(), m_Order.end(), [&](u32 x, u32 y) {
				return SquaredRawLength(boxes[x].p0 - a) < SquaredRawLength(boxes[y].p0 - a);
			});
		}

		// The first box (in the order of its cell) in which p lies strictly
		// inside, or NO_BOX. A segment from a point not strictly inside that
		// box to p is then blocked by it: it crosses a side that faces its
		// start at a point between the side's ends, which the side tests find
		// exactly (their rounding only adds blocks). So a search need not test
		// such segments. NO_BOX when not indexed, where Cross may wrap and
		// nothing is certain.
		u32 BuriedIn(CFixedVector2D p) const
		{
			if (!m_Indexed)
				return NO_BOX;
			u32 found = NO_BOX;
			ForInside(p, [&](u32 box) {
				found = box;
				return false;
			});
			return found;
		}

		// Calls f(box) for every box in which p lies strictly inside (none
		// when not indexed).
		template<typename F>
		void ForBoxesAround(CFixedVector2D p, F f) const
		{
			if (!m_Indexed)
				return;
			ForInside(p, [&](u32 box) {
				f(box);
				return true;
			});
		}

		static const u32 NO_BOX = ~0u;

	private:
		// Cells of 8 units; the widening of two units covers the one unit of
		// rounding with room to spare.
		static const int CELL_SHIFT = 19;
		static const i64 TOLERANCE = 2 * 65536;

		void Remember(u32 box)
		{
			if (m_RecentCount < RECENT)
				++m_RecentCount;
			std::copy_backward(m_Recent, m_Recent + m_RecentCount - 1, m_Recent + m_RecentCount);
			m_Recent[0] = box;
		}

		// Calls f(box), in the order of p's cell, for the boxes of the cell in
		// which p lies strictly inside, as long as f returns true; four boxes
		// are compared at once.
		template<typename F>
		inline __attribute__((always_inline)) void ForInside(CFixedVector2D p, F f) const
		{
			const size_t cell = CellOf(p);
			const i32 px = p.X.GetInternalValue(), pz = p.Y.GetInternalValue();
#ifdef __SSE2__
			const __m128i vx = _mm_set1_epi32(px), vz = _mm_set1_epi32(pz);
			for (u32 k = m_PadStart[cell]; k < m_PadStart[cell + 1]; k += 4)
			{
				const __m128i in = _mm_and_si128(
					_mm_and_si128(_mm_cmplt_epi32(_mm_loadu_si128((const __m128i*)(m_LoX.data() + k)), vx),
						_mm_cmpgt_epi32(_mm_loadu_si128((const __m128i*)(m_HiX.data() + k)), vx)),
					_mm_and_si128(_mm_cmplt_epi32(_mm_loadu_si128((const __m128i*)(m_LoZ.data() + k)), vz),
						_mm_cmpgt_epi32(_mm_loadu_si128((const __m128i*)(m_HiZ.data() + k)), vz)));
				int mask = _mm_movemask_ps(_mm_castsi128_ps(in));
				while (mask)
				{
					const int bit = __builtin_ctz(mask);
					mask &= mask - 1;
					if (!f(m_PadBoxes[k + bit]))
						return;
				}
			}
#else
			for (u32 k = m_PadStart[cell]; k < m_PadStart[cell + 1]; ++k)
				if (m_LoX[k] < px && px < m_HiX[k] && m_LoZ[k] < pz && pz < m_HiZ[k] && !f(m_PadBoxes[k]))
					return;
#endif
		}

		size_t CellOf(CFixedVector2D p) const
		{
			return (size_t)(CellZ(p.Y.GetInternalValue()) * m_W + CellX(p.X.GetInternalValue()));
		}

		int CellX(i64 x) const { return Clamped((x - m_X0) >> CELL_SHIFT, m_W); }
		int CellZ(i64 z) const { return Clamped((z - m_Z0) >> CELL_SHIFT, m_H); }

		// c within [0, count - 1]; mostly it lies there already.
		static int Clamped(i64 c, int count)
		{
			if (__builtin_expect((u64)c < (u64)count, 1))
				return (int)c;
			return c < 0 ? 0 : count - 1;
		}

		// The cells a box covers.
		struct Span
		{
			int i0, i1, j0, j1;
		};

		const std::vector<PathEdge>* m_Boxes = nullptr;
		bool m_Indexed = false;
		i64 m_X0 = 0, m_Z0 = 0;
		int m_W = 0, m_H = 0;
		std::vector<u32> m_CellStart, m_CellBoxes, m_Fill, m_Stamp, m_Order;
		std::vector<Span> m_Spans;
		// The boxes of m_CellBoxes again with their corners side by side, for
		// the scans of one cell: a cell's run starts at m_PadStart[cell].
		std::vector<u32> m_PadStart, m_PadBoxes;
		std::vector<i32> m_LoX, m_LoZ, m_HiX, m_HiZ;
		u32 m_Current = 0;
		// The boxes that blocked the latest segments, the latest first.
		static const size_t RECENT = 8;
		u32 m_Recent[RECENT];
		size_t m_RecentCount = 0;
		// The sieve's start, its segments' offsets and keys, and the boxes
		// tried on all of them.
		CFixedVector2D m_From;
		std::vector<double> m_SieveDX, m_SieveDZ;
		std::vector<u32> m_SieveKeys, m_Applied;
		size_t m_SieveCount = 0;
	};

	// A segment that ends within the search square (closed) never crosses
	// one of its sides outwards, so those are tested only for ends beyond it.
	inline bool EdgesAllow(CFixedVector2D a, CFixedVector2D b, bool bInSquare, const std::vector<PathEdge>& edges)
	{
		for (size_t k = bInSquare ? SEARCH_BORDER_EDGES : 0; k < edges.size(); ++k)
			if (!CheckVisibilityEdge(a, b, edges[k], k < SEARCH_BORDER_EDGES))
				return false;
		return true;
	}

	inline __attribute__((always_inline)) bool CheckVisibility(CFixedVector2D a, CFixedVector2D b, bool bInSquare,
		BoxIndex& boxes, const std::vector<PathEdge>& edges)
	{
		return !boxes.Blocks(Segment(a, b)) && EdgesAllow(a, b, bInSquare, edges);
	}

	// What one search builds, kept for the next so that a turn's searches
	// allocate nothing once the buffers have grown.
	struct VertexSearchBuffers
	{
		std::vector<PathEdge> edges, boxes;
		VertexList vertexes;
		std::vector<TileEdge> tileEdges;
		std::vector<u16> reachable;
		std::vector<i32> reachableX, reachableZ, reachableLive;
		std::vector<u32> buriedBox, buriedStart, buriedFill;
		std::vector<u16> buriedIn, nearBuried;
		PriorityQueueHeap<u16, CFixed> open;
		BoxIndex index;
	};

	// Out of line, so that the search reaches its buffers through a plain
	// reference instead of the thread's storage on every use.
	__attribute__((noinline)) VertexSearchBuffers& ThreadBuffers()
	{
		thread_local VertexSearchBuffers buffers;
		return buffers;
	}

	CFixed Clamp(CFixed v, CFixed lo, CFixed hi)
	{
		return v < lo ? lo : (v > hi ? hi : v);
	}
}

void ReportVertexLimit(size_t vertices)
{
	LOGERROR(L"Short-range path search refused: %lu vertices exceed the 65535 it can index", (unsigned long)vertices);
}

bool ComputeVertexPath(const Grid<u16>* grid, const std::vector<ICmpObstructionManager::ObstructionSquare>& squares,
	CFixed x0, CFixed z0, CFixed r, CFixed range, const ICmpPathfinder::Goal& goal, u16 passClass,
	ICmpPathfinder::Path& path, std::vector<PathEdge>* debugEdges, std::vector<PathEdge>* debugBoxes)
{
	size_t vertices = 0;
	if (ComputeVertexPathQuietly(grid, squares, x0, z0, r, range, goal, passClass, path, vertices, debugEdges, debugBoxes))
		return true;
	ReportVertexLimit(vertices);
	return false;
}

bool ComputeVertexPathQuietly(const Grid<u16>* grid, const std::vector<ICmpObstructionManager::ObstructionSquare>& squares,
	CFixed x0, CFixed z0, CFixed r, CFixed range, const ICmpPathfinder::Goal& goal, u16 passClass,
	ICmpPathfinder::Path& path, size_t& vertices, std::vector<PathEdge>* debugEdges, std::vector<PathEdge>* debugBoxes)
{
	const CFixed rangeXMin = x0 - range, rangeXMax = x0 + range;
	const CFixed rangeZMin = z0 - range, rangeZMax = z0 + range;

	VertexSearchBuffers& buffers = ThreadBuffers();
	std::vector<PathEdge>& edges = buffers.edges;
	std::vector<PathEdge>& boxes = buffers.boxes;
	VertexList& vertexes = buffers.vertexes;
	edges.clear();
	boxes.clear();
	vertexes.clear();
	const CFixedVector2D c00(rangeXMin, rangeZMin), c01(rangeXMin, rangeZMax);
	const CFixedVector2D c11(rangeXMax, rangeZMax), c10(rangeXMax, rangeZMin);
	edges.push_back({ c00, c01 });
	edges.push_back({ c01, c11 });
	edges.push_back({ c11, c10 });
	edges.push_back({ c10, c00 });

	const CFixedVector2D start(x0, z0);
	{
		Vertex& v = vertexes.emplace_back(x0, z0, QUADRANT_NONE);
		v.h = FastLength(start - NearestPointOnGoal(start, goal));
		v.status = Vertex::OPEN;
		vertexes.emplace_back(goal.x, goal.z, QUADRANT_NONE);
	}

	if (grid && grid->m_W && grid->m_H)
	{
		u16 i0, j0, i1, j1;
		NearestTile(rangeXMin, rangeZMin, grid->m_W, i0, j0);
		NearestTile(rangeXMax, rangeZMax, grid->m_W, i1, j1);
		AddTerrainEdges(boxes, &vertexes, buffers.tileEdges, i0, j0, i1, j1, r, passClass, *grid);
	}

	const CFixed d = EDGE_EXPAND_DELTA;
	for (const ICmpObstructionManager::ObstructionSquare& sq : squares)
	{
		const CFixedVector2D center(sq.x, sq.z);
		const bool aa = sq.u.X == CFixed::FromInt(1) && sq.u.Y.IsZero() && sq.v.X.IsZero() && sq.v.Y == CFixed::FromInt(1);

		if (aa)
		{
			// The products with the unit axes are the half sizes themselves:
			// the corners in the order of the rotated ones below.
			const CFixed hw = sq.hw + r + d, hh = sq.hh + r + d;
			vertexes.emplace_back(center.X - hw, center.Y + hh, QUADRANT_BL);
			vertexes.emplace_back(center.X - hw, center.Y - hh, QUADRANT_TL);
			vertexes.emplace_back(center.X + hw, center.Y - hh, QUADRANT_TR);
			vertexes.emplace_back(center.X + hw, center.Y + hh, QUADRANT_BR);
			const CFixed bw = sq.hw + r, bh = sq.hh + r;
			PathEdge& box = boxes.emplace_back();
			box.p0.X = center.X - bw;
			box.p0.Y = center.Y - bh;
			box.p1.X = center.X + bw;
			box.p1.Y = center.Y + bh;
			continue;
		}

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
		for (int k = 0; k < 4; ++k)
			vertexes.emplace_back(vc[k].X, vc[k].Y, QUADRANT_NONE);

		CFixedVector2D ec[4];
		corners(r, ec);
		edges.push_back({ ec[0], ec[1] });
		edges.push_back({ ec[1], ec[2] });
		edges.push_back({ ec[2], ec[3] });
		edges.push_back({ ec[3], ec[0] });
	}

	if (debugEdges)
		*debugEdges = edges;
	if (debugBoxes)
		*debugBoxes = boxes;

	// The indices (pred and the open list's ids) are 16-bit: a bigger graph
	// would mix up vertices, so the search fails as an unreachable goal.
	vertices = vertexes.size();
	if (vertexes.size() >= 65536)
		return false;

	// Every point a segment can join: the vertices and the search square,
	// which holds the goal's clamped point.
	CFixedVector2D lo(rangeXMin, rangeZMin), hi(rangeXMax, rangeZMax);
	for (const Vertex& v : vertexes)
	{
		lo = CFixedVector2D(std::min(lo.X, v.p.X), std::min(lo.Y, v.p.Y));
		hi = CFixedVector2D(std::max(hi.X, v.p.X), std::max(hi.Y, v.p.Y));
	}
	BoxIndex& index = buffers.index;
	index.Build(boxes, lo, hi);
	// A vertex buried in a box is reached only from a point strictly inside
	// that box: the vertices not buried, in index order, are visited from
	// every vertex; those buried in a box only from the vertices inside it.
	// Each buried vertex is listed under the first box found around it
	// (buriedIn, from buriedStart[box] on, in index order), once a buried
	// vertex is expanded: most searches expand none.
	std::vector<u16>& reachable = buffers.reachable;
	std::vector<i32>& reachableX = buffers.reachableX;
	std::vector<i32>& reachableZ = buffers.reachableZ;
	std::vector<i32>& reachableLive = buffers.reachableLive;
	std::vector<u32>& buriedStart = buffers.buriedStart;
	std::vector<u16>& buriedIn = buffers.buriedIn;
	reachable.clear();
	reachableX.clear();
	reachableZ.clear();
	reachableLive.clear();
	std::vector<u32>& buriedBox = buffers.buriedBox;
	buriedBox.resize(vertexes.size());
	// Within the square on raw values: x - min, wrapped to 32 bits
	// unsigned, is at most max - min exactly when min <= x <= max.
	const u32 x0Raw = (u32)rangeXMin.GetInternalValue(), z0Raw = (u32)rangeZMin.GetInternalValue();
	const u32 squareW = (u32)rangeXMax.GetInternalValue() - x0Raw, squareH = (u32)rangeZMax.GetInternalValue() - z0Raw;
	for (size_t n = 0; n < vertexes.size(); ++n)
	{
		Vertex& v = vertexes[n];
		v.inSquare = n == GOAL_VERTEX_ID ||
			((u32)v.p.X.GetInternalValue() - x0Raw <= squareW && (u32)v.p.Y.GetInternalValue() - z0Raw <= squareH);
		buriedBox[n] = n == GOAL_VERTEX_ID ? BoxIndex::NO_BOX : index.BuriedIn(v.p);
		v.buried = buriedBox[n] != BoxIndex::NO_BOX;
		if (!v.buried && n != START_VERTEX_ID && n != GOAL_VERTEX_ID)
		{
			// The start and the goal are handled apart: the list holds the
			// corners, with their places side by side.
			v.slot = (u16)reachable.size();
			reachable.push_back((u16)n);
			reachableX.push_back(v.p.X.GetInternalValue());
			reachableZ.push_back(v.p.Y.GetInternalValue());
			reachableLive.push_back(LANE_UNEXPLORED);
		}
	}
	bool buriedListed = false;
	auto listBuried = [&]() {
		buriedStart.assign(boxes.size() + 1, 0);
		for (size_t n = GOAL_VERTEX_ID + 1; n < vertexes.size(); ++n)
			if (vertexes[n].buried)
				++buriedStart[buriedBox[n] + 1];
		for (size_t k = 1; k < buriedStart.size(); ++k)
			buriedStart[k] += buriedStart[k - 1];
		buriedIn.resize(buriedStart.back());
		std::vector<u32>& buriedFill = buffers.buriedFill;
		buriedFill.assign(buriedStart.begin(), buriedStart.end() - 1);
		for (size_t n = GOAL_VERTEX_ID + 1; n < vertexes.size(); ++n)
			if (vertexes[n].buried)
				buriedIn[buriedFill[buriedBox[n]]++] = (u16)n;
		buriedListed = true;
	};

	PriorityQueueHeap<u16, CFixed>& open = buffers.open;
	open.Clear();
	open.Push({ START_VERTEX_ID, vertexes[START_VERTEX_ID].h });
	u16 idBest = START_VERTEX_ID;
	CFixed hBest = vertexes[START_VERTEX_ID].h;

	while (!open.IsEmpty())
	{
		// Promotions leave stale copies behind in the heap.
		const PriorityQueueHeap<u16, CFixed>::Item item = open.Pop();
		const u16 curr = item.id;
		if (vertexes[curr].status != Vertex::OPEN || item.rank != vertexes[curr].g + vertexes[curr].h)
			continue;
		vertexes[curr].status = Vertex::CLOSED;
		if (vertexes[curr].slot != NO_SLOT)
			reachableLive[vertexes[curr].slot] = LANE_CLOSED;

		if (curr == GOAL_VERTEX_ID)
		{
			idBest = curr;
			break;
		}

		// Nothing below changes the expanded vertex: it is closed.
		const CFixedVector2D cp = vertexes[curr].p;
		const CFixed cg = vertexes[curr].g;
		const u8 outward = vertexes[curr].quadOutward;
		index.From(cp);

		// Vertex n, not closed, seen from cp at npos, at cost g from the
		// start.
		auto reach = [&](u16 n, Vertex& nv, CFixedVector2D npos, CFixed g) __attribute__((always_inline)) {
			if (nv.status == Vertex::UNEXPLORED)
			{
				nv.status = Vertex::OPEN;
				if (nv.slot != NO_SLOT)
					reachableLive[nv.slot] = LANE_OPEN;
				nv.g = g;
				nv.h = DistanceToGoal(npos, goal);
				nv.pred = curr;
				if (nv.quadInward && (curr != START_VERTEX_ID || g >= CORNER_NARROWING_DISTANCE))
					nv.quadOutward = (u8)(QuadrantOf(npos - cp) & ~nv.quadInward) & QUADRANT_ALL;
				if (n == GOAL_VERTEX_ID)
					nv.p = npos;
				open.Push({ n, g + nv.h });
				if (nv.h < hBest)
				{
					idBest = n;
					hBest = nv.h;
				}
			}
			else if (g < nv.g)
			{
				nv.g = g;
				nv.pred = curr;
				if (nv.quadInward)
					nv.quadOutward = (u8)(QuadrantOf(npos - cp) & ~nv.quadInward) & QUADRANT_ALL;
				if (n == GOAL_VERTEX_ID)
					nv.p = npos;
				open.Promote(n, g + nv.h);
			}
		};

		// Vertex n, not closed, seen at npos from cp.
		auto consider = [&](u16 n, Vertex& nv, CFixedVector2D npos) __attribute__((always_inline)) {
			// An open vertex changes only when reached shorter, so a route
			// no shorter needs no visibility test.
			CFixed g;
			if (nv.status == Vertex::OPEN)
			{
				g = cg + FastLength(npos - cp);
				if (!(g < nv.g))
					return;
				if (!CheckVisibility(cp, npos, nv.inSquare, index, edges))
					return;
			}
			else
			{
				if (!CheckVisibility(cp, npos, nv.inSquare, index, edges))
					return;
				g = cg + FastLength(npos - cp);
			}
			reach(n, nv, npos, g);
		};

		// Vertices are visited in index order: the start, expanded first, is
		// closed by now; then the goal, at its nearest point (clamped to the
		// search square) and in any direction; then the corners.
		Vertex& gv = vertexes[GOAL_VERTEX_ID];
		if (gv.status != Vertex::CLOSED)
		{
			CFixedVector2D npos = NearestPointOnGoal(cp, goal);
			npos.X = Clamp(npos.X, rangeXMin, rangeXMax);
			npos.Y = Clamp(npos.Y, rangeZMin, rangeZMax);
			consider(GOAL_VERTEX_ID, gv, npos);
		}
		if (vertexes[curr].buried)
		{
			// The vertices not buried and those buried in a box around the
			// expanded one, merged into index order.
			if (!buriedListed)
				listBuried();
			std::vector<u16>& near = buffers.nearBuried;
			near.assign(reachable.begin(), reachable.end());
			index.ForBoxesAround(cp, [&](u32 box) {
				near.insert(near.end(), buriedIn.begin() + buriedStart[box], buriedIn.begin() + buriedStart[box + 1]);
			});
			std::sort(near.begin(), near.end());
			for (u16 n : near)
			{
				Vertex& nv = vertexes[n];
				if (nv.status == Vertex::CLOSED)
					continue;
				if (QuadrantOf(nv.p - cp) & outward)
					consider(n, nv, nv.p);
			}
		}
		else if (!index.Indexed())
		{
			// Which vertices lie in an onward direction, four at a time, then
			// those in index order.
			ForOnward(reachableX, reachableZ, reachableLive, cp, outward, [&](size_t k) {
				consider(reachable[k], vertexes[reachable[k]], vertexes[reachable[k]].p);
			});
		}
		else
		{
			// The same through the box index's sieve: the vertices in an
			// onward direction that a route through cp could improve, then
			// those of them that no box hides, in index order. (What a
			// vertex's visibility depends on does not change within an
			// expansion, and an open vertex's cost only through its own
			// visit.)
			index.BeginSieve(cp, reachable.size());
			ForOnward(reachableX, reachableZ, reachableLive, cp, outward, [&](size_t k) __attribute__((always_inline)) {
				if (reachableLive[k] == LANE_OPEN)
				{
					const Vertex& nv = vertexes[reachable[k]];
					if (!(cg + FastLength(nv.p - cp) < nv.g))
						return;
				}
				index.Add(reachableX[k], reachableZ[k], reachable[k]);
			});
			index.Sieve([&](u32 n) {
				Vertex& nv = vertexes[n];
				if (EdgesAllow(cp, nv.p, nv.inSquare, edges))
					reach((u16)n, nv, nv.p, cg + FastLength(nv.p - cp));
			});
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

	thread_local std::vector<PathEdge> boxes;
	thread_local std::vector<TileEdge> tileEdges;
	boxes.clear();
	AddTerrainEdges(boxes, NULL, tileEdges, i0, j0, i1, j1, r, passClass, grid);

	const Segment segment(CFixedVector2D(x0, z0), CFixedVector2D(x1, z1));
	for (const PathEdge& box : boxes)
		if (BoxBlocks(segment, box))
			return false;
	return true;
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
	UpdateGrid();
	if (!m_Grid)
		return true;
	return CheckTerrainMovement(*m_Grid, x0, z0, x1, z1, r, passClass);
}
