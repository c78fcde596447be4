#ifndef INCLUDED_PRIORITYQUEUE
#define INCLUDED_PRIORITYQUEUE

// Open lists of the path searches: items (id, rank), the item of lowest rank
// taken first.
//
// Determinism: the order in which items come out is part of the simulation's
// result (it decides which of two equally good routes a unit takes), so both
// queues follow one rule exactly. The lowest rank comes first; among equal
// ranks the greater id; among items equal in both, the one pushed or moved
// last. The searches hold at most one valid item per id (an id is open at
// most once), so the last clause never decides which id comes next.
//
// PriorityQueueList is the plain form: an unsorted vector scanned on every
// Pop and Promote, which changes the item in place. PriorityQueueHeap is a
// binary heap: Pop and Promote cost O(log n), and Promote pushes the id again
// instead of finding its old item, which stays behind as a stale copy. A
// search over either queue therefore skips a popped item whose rank is not
// its id's current rank or whose id is no longer open; with the list that
// never happens, and with the heap the valid items come out in exactly the
// list's order (a stale copy equal in rank and id to the valid item is
// interchangeable with it).
//
// ID needs < and ==; R needs < and ==. Tile searches use std::pair<u16, u16>
// ids, which compare i first, then j.

#include <algorithm>
#include <utility>
#include <vector>

#include "lib/debug.h"
#include "lib/types.h"

namespace PriorityQueueDetail
{
	// True when a should leave the queue before b.
	template<typename Item>
	inline bool Before(const Item& a, const Item& b)
	{
		if (a.rank < b.rank)
			return true;
		if (b.rank < a.rank)
			return false;
		return b.id < a.id;
	}

}

template<typename ID, typename R>
class PriorityQueueList
{
public:
	struct Item
	{
		ID id;
		R rank;
	};

	void Push(const Item& item) { m_List.push_back(item); }

	// Gives the first item with this id the new rank; nothing when there is none.
	void Promote(ID id, R newrank)
	{
		for (Item& item : m_List)
		{
			if (item.id == id)
			{
				item.rank = newrank;
				return;
			}
		}
	}

	// Requires a non-empty queue.
	Item Pop()
	{
		ENSURE(!m_List.empty());
		size_t best = 0;
		for (size_t i = 1; i < m_List.size(); ++i)
		{
			// Later items win ties of both rank and id.
			if (!PriorityQueueDetail::Before(m_List[best], m_List[i]))
				best = i;
		}
		Item top = m_List[best];
		m_List[best] = m_List.back();
		m_List.pop_back();
		return top;
	}

	bool IsEmpty() const { return m_List.empty(); }
	size_t Size() const { return m_List.size(); }
	void Clear() { m_List.clear(); }

private:
	std::vector<Item> m_List;
};

template<typename ID, typename R>
class PriorityQueueHeap
{
public:
	struct Item
	{
		ID id;
		R rank;
	};

	void Push(const Item& item)
	{
		m_Heap.push_back(item);
		std::push_heap(m_Heap.begin(), m_Heap.end(), After());
	}

	// Pushes the id again with its new rank; the item it had stays behind,
	// stale, and the caller skips it when it comes out (its rank is no longer
	// the id's rank, or the id is no longer open). Finding the old item to
	// change it in place would cost more than the skipped pops.
	void Promote(ID id, R newrank) { Push({ id, newrank }); }

	// Requires a non-empty queue.
	Item Pop()
	{
		ENSURE(!m_Heap.empty());
		std::pop_heap(m_Heap.begin(), m_Heap.end(), After());
		const Item top = m_Heap.back();
		m_Heap.pop_back();
		return top;
	}

	bool IsEmpty() const { return m_Heap.empty(); }
	size_t Size() const { return m_Heap.size(); }
	void Clear() { m_Heap.clear(); }

private:
	// The standard heap keeps its greatest element on top: "greatest" is the
	// item that leaves first. A function object, so that the heap's loops
	// inline the comparison.
	struct After
	{
		bool operator()(const Item& a, const Item& b) const { return PriorityQueueDetail::Before(b, a); }
	};

	std::vector<Item> m_Heap;
};

// PriorityQueueHeap<std::pair<u16, u16>, u32> with each item packed into one
// 64-bit key: the rank above, the complement of the packed id (i, then j)
// below, so that the smallest key leaves first. A search never holds two
// equal keys (a tile is pushed again only with a lower rank), so the keys
// leave in one order whatever the heap's shape: that of the generic heap,
// whose comparisons have the same outcomes, at a fraction of the cost.
class PriorityQueueTileHeap
{
public:
	typedef std::pair<u16, u16> ID;
	struct Item
	{
		ID id;
		u32 rank;
	};

	inline __attribute__((always_inline)) void Push(const Item& item)
	{
		const u64 key = ((u64)item.rank << 32) | (u32) ~(((u32)item.id.first << 16) | item.id.second);
		size_t n = m_Heap.size();
		m_Heap.push_back(key);
		while (n > 0)
		{
			const size_t parent = (n - 1) / ARITY;
			if (m_Heap[parent] < key)
				break;
			m_Heap[n] = m_Heap[parent];
			n = parent;
		}
		m_Heap[n] = key;
	}

	// As PriorityQueueHeap::Promote: the old item stays behind, stale.
	void Promote(ID id, u32 newrank) { Push({ id, newrank }); }

	// Requires a non-empty queue.
	inline __attribute__((always_inline)) Item Pop()
	{
		ENSURE(!m_Heap.empty());
		const u64 top = m_Heap[0];
		const u64 last = m_Heap.back();
		m_Heap.pop_back();
		const size_t size = m_Heap.size();
		if (size)
		{
			// The hole at the root sinks to where the last key fits.
			size_t n = 0;
			for (;;)
			{
				const size_t first = n * ARITY + 1;
				if (first >= size)
					break;
				size_t least = first;
				if (first + ARITY <= size)
				{
					// Selects, not branches: which child is least is a coin toss.
					const u64* c = &m_Heap[first];
					const size_t a = c[1] < c[0] ? 1 : 0;
					const size_t b = c[3] < c[2] ? 3 : 2;
					least = first + (c[b] < c[a] ? b : a);
				}
				else
				{
					for (size_t c = first + 1; c < size; ++c)
						if (m_Heap[c] < m_Heap[least])
							least = c;
				}
				if (last < m_Heap[least])
					break;
				m_Heap[n] = m_Heap[least];
				n = least;
			}
			m_Heap[n] = last;
		}
		const u32 packed = ~(u32)top;
		return { ID((u16)(packed >> 16), (u16)packed), (u32)(top >> 32) };
	}

	bool IsEmpty() const { return m_Heap.empty(); }
	size_t Size() const { return m_Heap.size(); }
	void Clear() { m_Heap.clear(); }

private:
	// Four children a node: half the depth of a binary heap, and the
	// children of a node share a cache line.
	static const size_t ARITY = 4;

	std::vector<u64> m_Heap;
};

#endif // INCLUDED_PRIORITYQUEUE
