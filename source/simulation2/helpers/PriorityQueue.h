#ifndef INCLUDED_PRIORITYQUEUE
#define INCLUDED_PRIORITYQUEUE

// Open lists of the path searches: items (id, rank), the item of lowest rank
// taken first.
//
// Determinism: the order in which items come out is part of the simulation's
// result (it decides which of two equally good routes a unit takes), so both
// queues follow one rule exactly. The lowest rank comes first; among equal
// ranks the greater id; among items equal in both, the one pushed or moved
// last. The searches never hold two items of one id (an id is open at most
// once and Promote changes its item in place), so the last clause never
// decides anything there, and the two queues give the same sequence of pops
// on every input a search produces.
//
// PriorityQueueList is the plain form: an unsorted vector scanned on every
// Pop and Promote. PriorityQueueHeap is a binary heap with an index from id
// to heap slot, so Pop and Promote cost O(log n); it requires ids that are
// unique within the queue (a second Push of a queued id is a caller error,
// asserted in debugging builds).
//
// ID needs < and == (and a std::hash for the heap); R needs <. Tile searches
// use std::pair<u16, u16> ids, which compare i first, then j.

#include <functional>
#include <unordered_map>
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

	struct PairHash
	{
		template<typename A, typename B>
		size_t operator()(const std::pair<A, B>& p) const
		{
			return std::hash<u32>()(((u32)p.first << 16) ^ (u32)p.second);
		}
	};

	template<typename ID>
	struct HashFor { typedef std::hash<ID> type; };
	template<typename A, typename B>
	struct HashFor<std::pair<A, B>> { typedef PairHash type; };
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

template<typename ID, typename R, typename Hash = typename PriorityQueueDetail::HashFor<ID>::type>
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
		ASSERT(m_Slots.find(item.id) == m_Slots.end());
		m_Heap.push_back(item);
		m_Slots[item.id] = m_Heap.size() - 1;
		Up(m_Heap.size() - 1);
	}

	// Gives the item with this id the new rank (higher or lower); nothing
	// when there is none.
	void Promote(ID id, R newrank)
	{
		typename std::unordered_map<ID, size_t, Hash>::iterator it = m_Slots.find(id);
		if (it == m_Slots.end())
			return;
		const size_t n = it->second;
		m_Heap[n].rank = newrank;
		Up(n);
		Down(m_Slots[id]);
	}

	// Requires a non-empty queue.
	Item Pop()
	{
		ENSURE(!m_Heap.empty());
		Item top = m_Heap[0];
		m_Slots.erase(top.id);
		if (m_Heap.size() > 1)
		{
			m_Heap[0] = m_Heap.back();
			m_Heap.pop_back();
			m_Slots[m_Heap[0].id] = 0;
			Down(0);
		}
		else
			m_Heap.pop_back();
		return top;
	}

	bool IsEmpty() const { return m_Heap.empty(); }
	size_t Size() const { return m_Heap.size(); }
	void Clear() { m_Heap.clear(); m_Slots.clear(); }

private:
	void Place(size_t n, const Item& item)
	{
		m_Heap[n] = item;
		m_Slots[item.id] = n;
	}

	void Up(size_t n)
	{
		const Item item = m_Heap[n];
		while (n > 0)
		{
			const size_t parent = (n - 1) / 2;
			if (!PriorityQueueDetail::Before(item, m_Heap[parent]))
				break;
			Place(n, m_Heap[parent]);
			n = parent;
		}
		Place(n, item);
	}

	void Down(size_t n)
	{
		const Item item = m_Heap[n];
		const size_t count = m_Heap.size();
		for (;;)
		{
			size_t child = 2 * n + 1;
			if (child >= count)
				break;
			if (child + 1 < count && PriorityQueueDetail::Before(m_Heap[child + 1], m_Heap[child]))
				++child;
			if (!PriorityQueueDetail::Before(m_Heap[child], item))
				break;
			Place(n, m_Heap[child]);
			n = child;
		}
		Place(n, item);
	}

	std::vector<Item> m_Heap;
	std::unordered_map<ID, size_t, Hash> m_Slots;
};

#endif // INCLUDED_PRIORITYQUEUE
