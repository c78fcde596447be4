#ifndef INCLUDED_SPATIAL
#define INCLUDED_SPATIAL

// SpatialSubdivision<T>: a uniform grid of square cells over the map, each
// listing the items whose bounding rectangles touch it, so that range and
// obstruction queries look only at the neighbourhood instead of every item.
//
// Coordinates are 16.16 fixed point on the ground plane (a CFixedVector2D's Y
// is the world z). A rectangle covers every cell from the "lower cell" of its
// minimum corner to the "upper cell" of its maximum corner, inclusive: an
// edge lying exactly on a cell boundary touches the cells on both sides, so
// that no item on a border is ever missed. Coordinates off the grid clamp to
// its border cells, so items outside the map are still found near the edge.
//
// Determinism: GetInRange returns ids in ascending order without duplicates,
// whatever the cells hold. The cells' own order (which Remove changes by
// moving the last entry into the gap) is part of the saved state, so that a
// loaded subdivision answers and saves exactly like the one that was saved.
//
// The caller remembers the rectangle under which it added each item and
// passes it back to Move and Remove; the subdivision keeps no per-item record.
//
// Reset must be called before any other operation; it makes at least one cell
// in each direction, whatever the bounds.

#include <algorithm>
#include <vector>

#include "kt/Errors.h"
#include "lib/debug.h"
#include "lib/types.h"
#include "maths/Fixed.h"
#include "maths/FixedVector2D.h"
#include "simulation2/serialization/IDeserializer.h"
#include "simulation2/serialization/ISerializer.h"

namespace SpatialDetail
{
	// coordinate / divisionSize as a raw 16.16 quotient, truncating towards
	// zero, cut to 32 bits.
	inline i32 Quotient(CFixed coord, CFixed divisionSize)
	{
		const i64 num = (i64)coord.GetInternalValue() * 65536;
		return (i32)(u32)(u64)(num / (i64)divisionSize.GetInternalValue());
	}

	// ceil(q) - 1: a minimum on a boundary also reaches the cell before it.
	inline i32 LowerCell(i32 q)
	{
		return (i32)(((i64)q + 0xFFFF) >> 16) - 1;
	}

	// floor(q).
	inline i32 UpperCell(i32 q)
	{
		return q >> 16;
	}

	inline u32 Clamp(i32 cell, u32 count)
	{
		if (cell > (i32)count - 1)
			cell = (i32)count - 1;
		if (cell <= 0)
			return 0;
		return (u32)cell;
	}
}

template<typename T>
class SpatialSubdivision
{
public:
	SpatialSubdivision() : m_DivisionsW(0), m_DivisionsH(0)
	{
	}

	/// Drops every entry and makes ceil(maxX / size) by ceil(maxZ / size)
	/// empty cells, at least one each way.
	void Reset(CFixed maxX, CFixed maxZ, CFixed divisionSize)
	{
		m_DivisionSize = divisionSize;
		m_DivisionsW = CellCount(maxX, divisionSize);
		m_DivisionsH = CellCount(maxZ, divisionSize);
		m_Divisions.clear();
		m_Divisions.resize((size_t)m_DivisionsW * m_DivisionsH);
	}

	/// Appends item to every cell the rectangle covers (no duplicate check).
	void Add(T item, CFixedVector2D toMin, CFixedVector2D toMax)
	{
		ENSURE(toMin.X <= toMax.X && toMin.Y <= toMax.Y);
		const u32 i0 = GetI0(toMin.X), j0 = GetJ0(toMin.Y);
		const u32 i1 = GetI1(toMax.X), j1 = GetJ1(toMax.Y);
		for (u32 j = j0; j <= j1; ++j)
			for (u32 i = i0; i <= i1; ++i)
				m_Divisions[i + j * m_DivisionsW].push_back(item);
	}

	/// Removes one occurrence of item from every covered cell, moving the
	/// cell's last entry into its place.
	void Remove(T item, CFixedVector2D fromMin, CFixedVector2D fromMax)
	{
		ENSURE(fromMin.X <= fromMax.X && fromMin.Y <= fromMax.Y);
		const u32 i0 = GetI0(fromMin.X), j0 = GetJ0(fromMin.Y);
		const u32 i1 = GetI1(fromMax.X), j1 = GetJ1(fromMax.Y);
		for (u32 j = j0; j <= j1; ++j)
		{
			for (u32 i = i0; i <= i1; ++i)
			{
				std::vector<T>& div = m_Divisions[i + j * m_DivisionsW];
				for (size_t n = 0; n < div.size(); ++n)
				{
					if (div[n] == item)
					{
						div[n] = div.back();
						div.pop_back();
						break;
					}
				}
			}
		}
	}

	/// Moves item from the rectangle it was entered under to a new one; no
	/// work while its corner cells stay the same.
	void Move(T item, CFixedVector2D fromMin, CFixedVector2D fromMax, CFixedVector2D toMin, CFixedVector2D toMax)
	{
		if (GetIndex0(fromMin) == GetIndex0(toMin) && GetIndex1(fromMax) == GetIndex1(toMax))
			return;
		Remove(item, fromMin, fromMax);
		Add(item, toMin, toMax);
	}

	/// The ids of every cell the range covers, ascending, each once: a
	/// superset of the items whose rectangles meet the range.
	std::vector<T> GetInRange(CFixedVector2D posMin, CFixedVector2D posMax) const
	{
		std::vector<T> ret;
		GetInRange(ret, posMin, posMax);
		return ret;
	}

	/// The same into a caller's list (emptied first), so that hot loops can
	/// keep its storage.
	void GetInRange(std::vector<T>& ret, CFixedVector2D posMin, CFixedVector2D posMax) const
	{
		ret.clear();
		ENSURE(posMin.X <= posMax.X && posMin.Y <= posMax.Y);
		const u32 i0 = GetI0(posMin.X), j0 = GetJ0(posMin.Y);
		const u32 i1 = GetI1(posMax.X), j1 = GetJ1(posMax.Y);
		for (u32 j = j0; j <= j1; ++j)
		{
			for (u32 i = i0; i <= i1; ++i)
			{
				const std::vector<T>& div = m_Divisions[i + j * m_DivisionsW];
				ret.insert(ret.end(), div.begin(), div.end());
			}
		}
		std::sort(ret.begin(), ret.end());
		ret.erase(std::unique(ret.begin(), ret.end()), ret.end());
	}

	std::vector<T> GetNear(CFixedVector2D pos, CFixed range) const
	{
		const CFixedVector2D r(range, range);
		return GetInRange(pos - r, pos + r);
	}

	size_t GetIndex0(CFixedVector2D pos) const
	{
		return GetI0(pos.X) + (size_t)GetJ0(pos.Y) * m_DivisionsW;
	}

	size_t GetIndex1(CFixedVector2D pos) const
	{
		return GetI1(pos.X) + (size_t)GetJ1(pos.Y) * m_DivisionsW;
	}

	u32 GetDivisionsW() const { return m_DivisionsW; }
	u32 GetDivisionsH() const { return m_DivisionsH; }
	CFixed GetDivisionSize() const { return m_DivisionSize; }
	/// The stored list of cell (i + W * j), in its stored order.
	const std::vector<T>& GetCell(size_t index) const { return m_Divisions[index]; }

	void Serialize(ISerializer& serialize) const
	{
		serialize.NumberFixed_Unbounded("div size", m_DivisionSize);
		serialize.NumberU32_Unbounded("length", (u32)m_Divisions.size());
		for (const std::vector<T>& div : m_Divisions)
		{
			serialize.NumberU32_Unbounded("length", (u32)div.size());
			for (const T& item : div)
				serialize.NumberU32_Unbounded("divs", (u32)item);
		}
		serialize.NumberU32_Unbounded("divs w", m_DivisionsW);
		serialize.NumberU32_Unbounded("divs h", m_DivisionsH);
	}

	void Deserialize(IDeserializer& deserialize)
	{
		deserialize.NumberFixed_Unbounded("div size", m_DivisionSize);
		m_Divisions.clear();
		u32 count;
		deserialize.NumberU32_Unbounded("length", count);
		// No reserve(count): a damaged count must fail on reading, not on
		// allocating.
		for (u32 n = 0; n < count; ++n)
		{
			m_Divisions.emplace_back();
			u32 len;
			deserialize.NumberU32_Unbounded("length", len);
			for (u32 k = 0; k < len; ++k)
			{
				u32 item;
				deserialize.NumberU32_Unbounded("divs", item);
				m_Divisions.back().push_back((T)item);
			}
		}
		deserialize.NumberU32_Unbounded("divs w", m_DivisionsW);
		deserialize.NumberU32_Unbounded("divs h", m_DivisionsH);
		// W and H are taken as stored; a stream whose counts disagree would
		// index past the cells, and a cell size that is not positive would
		// divide by zero, so such a stream is refused rather than trusted.
		if ((u64)m_DivisionsW * m_DivisionsH != m_Divisions.size() || m_DivisionsW == 0 || m_DivisionsH == 0 ||
			m_DivisionSize <= CFixed())
			throw KTERROR_Deserialize_OutOfBounds();
	}

private:
	// A bound of 0 or less (a world reset before its map is known) would give
	// no cells, or a negative count taken as a huge one; every operation needs
	// a cell to clamp onto, so there is always at least one.
	static u32 CellCount(CFixed max, CFixed divisionSize)
	{
		const i64 cells = ((i64)SpatialDetail::Quotient(max, divisionSize) + 0xFFFF) >> 16;
		return cells < 1 ? 1 : (u32)cells;
	}

	u32 GetI0(CFixed x) const { return SpatialDetail::Clamp(SpatialDetail::LowerCell(SpatialDetail::Quotient(x, m_DivisionSize)), m_DivisionsW); }
	u32 GetJ0(CFixed z) const { return SpatialDetail::Clamp(SpatialDetail::LowerCell(SpatialDetail::Quotient(z, m_DivisionSize)), m_DivisionsH); }
	u32 GetI1(CFixed x) const { return SpatialDetail::Clamp(SpatialDetail::UpperCell(SpatialDetail::Quotient(x, m_DivisionSize)), m_DivisionsW); }
	u32 GetJ1(CFixed z) const { return SpatialDetail::Clamp(SpatialDetail::UpperCell(SpatialDetail::Quotient(z, m_DivisionSize)), m_DivisionsH); }

	CFixed m_DivisionSize;
	std::vector<std::vector<T>> m_Divisions;
	u32 m_DivisionsW;
	u32 m_DivisionsH;
};

#endif // INCLUDED_SPATIAL
