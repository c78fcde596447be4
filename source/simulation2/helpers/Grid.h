#ifndef INCLUDED_GRID
#define INCLUDED_GRID

// Per-tile maps of the simulation (passability, territory, line of sight and
// the like).
//
// Grid<T> is a dense width-by-height array, row by row (cell (i, j) is element
// j * m_W + i), so that whole grids copy with one memory copy. SparseGrid<T>
// has the same shape split into 16x16 buckets that are allocated, zero-filled,
// only when first touched: a search over a small area of a large map pays only
// for the buckets it visits.
//
// T must be trivially copyable; new cells are zero bytes. get and set do not
// check their bounds (callers stay within the grid); debugging builds assert.
//
// m_DirtyID is a change counter that owners increment when they modify the
// grid, so that readers holding a copy can tell it is out of date.

#include "lib/debug.h"
#include "lib/types.h"

#include <cstring>
#include <type_traits>

#ifdef NDEBUG
#define GRID_BOUNDS_DEBUG(i, j, w, h)
#else
#define GRID_BOUNDS_DEBUG(i, j, w, h) ASSERT((i) < (w) && (j) < (h))
#endif

template<typename T>
class Grid
{
	static_assert(std::is_trivially_copyable<T>::value, "grids copy and clear their cells as bytes");

public:
	/// An empty grid without an array.
	Grid() : m_W(0), m_H(0), m_Data(NULL), m_DirtyID(0)
	{
	}

	/// A w by h grid of zero cells. (A zero width with a non-zero height, or
	/// the reverse, holds an empty array.)
	Grid(u16 w, u16 h) : m_W(w), m_H(h), m_Data(NULL), m_DirtyID(0)
	{
		if (m_W || m_H)
			m_Data = new T[(size_t)m_W * m_H];
		if (m_Data)
			memset(static_cast<void*>(m_Data), 0, (size_t)m_W * m_H * sizeof(T));
	}

	/// A deep copy (size, change counter and cells).
	Grid(const Grid& g) : m_W(0), m_H(0), m_Data(NULL), m_DirtyID(0)
	{
		*this = g;
	}

	/// Copies the size, the change counter and the cells; a grid without an
	/// array gives a grid without an array. Self-assignment changes nothing.
	Grid& operator=(const Grid& g)
	{
		if (this == &g)
			return *this;

		T* data = NULL;
		if (g.m_Data)
		{
			const size_t n = (size_t)g.m_W * g.m_H;
			data = new T[n];
			if (n)
				memcpy(static_cast<void*>(data), g.m_Data, n * sizeof(T));
		}

		m_W = g.m_W;
		m_H = g.m_H;
		m_DirtyID = g.m_DirtyID;
		delete[] m_Data;
		m_Data = data;
		return *this;
	}

	~Grid()
	{
		delete[] m_Data;
	}

	/// Cell (i, j); requires i < m_W and j < m_H.
	T& get(int i, int j)
	{
		GRID_BOUNDS_DEBUG((size_t)i, (size_t)j, (size_t)m_W, (size_t)m_H);
		return m_Data[(size_t)j * m_W + i];
	}
	const T& get(int i, int j) const
	{
		GRID_BOUNDS_DEBUG((size_t)i, (size_t)j, (size_t)m_W, (size_t)m_H);
		return m_Data[(size_t)j * m_W + i];
	}

	/// Writes cell (i, j); requires i < m_W and j < m_H.
	void set(int i, int j, const T& value)
	{
		GRID_BOUNDS_DEBUG((size_t)i, (size_t)j, (size_t)m_W, (size_t)m_H);
		m_Data[(size_t)j * m_W + i] = value;
	}

	u16 m_W, m_H;
	T* m_Data;
	size_t m_DirtyID;
};

template<typename T>
class SparseGrid
{
	static_assert(std::is_trivially_copyable<T>::value, "buckets are cleared as bytes");

	enum { BucketBits = 4, BucketSize = 1 << BucketBits };

public:
	/// A w by h grid with no bucket allocated; w and h must be non-zero.
	SparseGrid(u16 w, u16 h) : m_W(w), m_H(h), m_DirtyID(0)
	{
		ENSURE(m_W && m_H);
		m_BW = (u16)((m_W + BucketSize - 1) >> BucketBits);
		m_BH = (u16)((m_H + BucketSize - 1) >> BucketBits);
		const size_t buckets = (size_t)m_BW * m_BH;
		m_Data = new T*[buckets];
		for (size_t b = 0; b < buckets; ++b)
			m_Data[b] = NULL;
	}

	// The buckets are owned; copies would share and free them twice.
	NONCOPYABLE(SparseGrid);

	~SparseGrid()
	{
		reset();
		delete[] m_Data;
	}

	/// Releases every bucket: all cells read as zero again.
	void reset()
	{
		const size_t buckets = (size_t)m_BW * m_BH;
		for (size_t b = 0; b < buckets; ++b)
		{
			delete[] m_Data[b];
			m_Data[b] = NULL;
		}
	}

	/// The bucket holding cell (i, j), allocated zero-filled on first touch.
	T* GetBucket(int i, int j)
	{
		const size_t b = (size_t)(j >> BucketBits) * m_BW + (size_t)(i >> BucketBits);
		if (!m_Data[b])
		{
			m_Data[b] = new T[BucketSize * BucketSize];
			memset(static_cast<void*>(m_Data[b]), 0, BucketSize * BucketSize * sizeof(T));
		}
		return m_Data[b];
	}

	/// Cell (i, j), allocating its bucket if untouched; requires i < m_W and
	/// j < m_H.
	T& get(int i, int j)
	{
		GRID_BOUNDS_DEBUG((size_t)i, (size_t)j, (size_t)m_W, (size_t)m_H);
		return GetBucket(i, j)[(j % BucketSize) * BucketSize + (i % BucketSize)];
	}

	/// Writes cell (i, j), allocating its bucket if untouched.
	void set(int i, int j, const T& value)
	{
		get(i, j) = value;
	}

	u16 m_W, m_H;
	u16 m_BW, m_BH;
	T** m_Data;
	size_t m_DirtyID;
};

#undef GRID_BOUNDS_DEBUG

#endif // INCLUDED_GRID
