#ifndef INCLUDED_CACHE_ADT
#define INCLUDED_CACHE_ADT

// A cache of items that each occupy some size and cost something to rebuild,
// with the Landlord eviction policy: every entry holds credit (initially its
// cost). When room is needed, every entry is charged in proportion to its size
// until at least one runs out of credit; those are evicted. A hit restores most
// of an entry's credit. With equal costs, large entries therefore go first and
// recently used ones stay longest.
//
// Evicted entries are not destroyed at once: they wait on a list until the
// caller takes them with remove_least_valuable, so the caller decides when
// their memory goes back (the file cache releases buffers only when it needs
// the room).
//
// Not thread-safe; the caller serialises.
//
// Keys are found through Hash and Equal, which must agree: keys that Equal
// calls equal must hash equally, or a key added under one spelling could not
// be removed under another.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <list>
#include <unordered_map>

#include "lib/debug.h"

// One cached item with its Landlord bookkeeping.
template<typename Item>
struct CacheEntry
{
	Item item;
	size_t size;	// never 0
	size_t cost;
	float credit;	// starts at cost, falls when charged, refilled on use

	CacheEntry(const Item& item_, size_t size_, size_t cost_)
		: item(item_), size(size_), cost(cost_), credit((float)cost_)
	{
		ENSURE(size != 0);
	}
};

// Plain floating-point division for credit densities.
struct Divider_Naive
{
	float operator()(float value, float divisor) const
	{
		return value / divisor;
	}
};

// Keeps the minimum credit density between charges so that most charging
// rounds need no extra pass over all entries. The value may be stale; when in
// doubt it is marked invalid and recomputed by the next charge.
template<class Entry, class Divider>
class McdCalc_Cached
{
public:
	McdCalc_Cached()
		: m_minCreditDensity(FLT_MAX), m_minValid(false), m_isMinEntry(false)
	{
	}

	float Density(const Entry& entry) const
	{
		return m_divider(entry.credit, (float)entry.size);
	}

	void NotifyAdded(const Entry& entry)
	{
		// Kept even while invalid: an invalid value is never used.
		m_minCreditDensity = std::min(m_minCreditDensity, Density(entry));
	}

	// Call before the entry's credit rises or the entry is removed.
	void NotifyImpendingIncreaseOrRemove(const Entry& entry)
	{
		m_isMinEntry = std::fabs((double)m_minCreditDensity - (double)Density(entry)) < 1e-5;
	}

	// Call after the change announced by NotifyImpendingIncreaseOrRemove.
	void NotifyIncreasedOrRemoved()
	{
		if(m_isMinEntry)
		{
			m_minValid = false;
			m_minCreditDensity = -1.0f;
		}
	}

	// The minimum density to charge with. A valid cached value is used once;
	// otherwise it is computed over entries, and the charging pass that follows
	// rebuilds the cached value through NotifyCharged.
	template<class Map>
	float ChooseMinimum(const Map& entries)
	{
		if(m_minValid)
		{
			m_minValid = false;
			return m_minCreditDensity;
		}
		float minDensity = FLT_MAX;
		for(typename Map::const_iterator it = entries.begin(); it != entries.end(); ++it)
			minDensity = std::min(minDensity, Density(it->second));
		m_minValid = true;
		m_minCreditDensity = FLT_MAX;
		return minDensity;
	}

	// Call for each entry that keeps credit after a charge.
	void NotifyCharged(const Entry& entry)
	{
		m_minCreditDensity = std::min(m_minCreditDensity, Density(entry));
	}

	bool IsValid() const { return m_minValid; }
	float CachedMinimum() const { return m_minCreditDensity; }

private:
	float m_minCreditDensity;
	bool m_minValid;
	// Whether the entry announced last held the minimum density.
	bool m_isMinEntry;
	Divider m_divider;
};

// The Landlord policy over a hash map of entries.
template<typename Key, typename Entry, class McdCalc, class Hash, class Equal>
class Landlord
{
public:
	Landlord()
		: m_map(11)
	{
	}

	bool empty() const
	{
		return m_map.empty();
	}

	size_t size() const
	{
		return m_map.size();
	}

	void reserve(size_t count)
	{
		m_map.reserve(count);
	}

	// Enters a new entry; a key already present is an assertion failure and
	// the new entry is dropped.
	void add_(const Key& key, const Entry& entry)
	{
		std::pair<typename Map::iterator, bool> ret = m_map.insert(std::make_pair(key, entry));
		ENSURE(ret.second);
		if(!ret.second)
			return;
		m_mcdCalc.NotifyAdded(entry);
	}

	// The entry of key, or null.
	Entry* find(const Key& key)
	{
		typename Map::iterator it = m_map.find(key);
		if(it == m_map.end())
			return nullptr;
		return &it->second;
	}

	// Restores most of an entry's credit after a hit.
	void on_access(Entry& entry)
	{
		m_mcdCalc.NotifyImpendingIncreaseOrRemove(entry);
		entry.credit = 0.75f * (float)entry.cost + 0.25f * entry.credit;
		m_mcdCalc.NotifyIncreasedOrRemoved();
	}

	void remove(const Key& key)
	{
		typename Map::iterator it = m_map.find(key);
		if(it != m_map.end())
			remove_(it);
	}

	// Charges every entry until at least one has run out of credit, and moves
	// those to entryList (in map order).
	void remove_least_valuable(std::list<Entry>& entryList)
	{
		while(entryList.empty() && !m_map.empty())
		{
			const float minCreditDensity = m_mcdCalc.ChooseMinimum(m_map);
			ENSURE(minCreditDensity > 0.0f);
			for(typename Map::iterator it = m_map.begin(); it != m_map.end(); )
			{
				Entry& entry = it->second;
				entry.credit -= (float)entry.size * minCreditDensity;
				if(entry.credit < 0.0001f)
				{
					entryList.push_back(entry);
					it = m_map.erase(it);
				}
				else
				{
					m_mcdCalc.NotifyCharged(entry);
					++it;
				}
			}
		}
	}

	// Consistency check for tests: sizes are never 0 and a cached minimum that
	// claims to be valid is the true minimum.
	bool Validate() const
	{
		float minDensity = FLT_MAX;
		for(typename Map::const_iterator it = m_map.begin(); it != m_map.end(); ++it)
		{
			if(it->second.size == 0)
				return false;
			if(it->second.credit > (float)it->second.cost * (1.0f + 1e-6f))
				return false;
			minDensity = std::min(minDensity, m_mcdCalc.Density(it->second));
		}
		if(m_mcdCalc.IsValid() && !m_map.empty() && m_mcdCalc.CachedMinimum() != minDensity)
			return false;
		return true;
	}

	const McdCalc& MinimumCalculator() const { return m_mcdCalc; }

protected:
	typedef std::unordered_map<Key, Entry, Hash, Equal> Map;

	void remove_(typename Map::iterator it)
	{
		m_mcdCalc.NotifyImpendingIncreaseOrRemove(it->second);
		m_map.erase(it);
		m_mcdCalc.NotifyIncreasedOrRemoved();
	}

	Map m_map;
	McdCalc m_mcdCalc;
};

template<typename Key, typename Entry, class Divider, class Hash, class Equal>
using Landlord_Cached = Landlord<Key, Entry, McdCalc_Cached<Entry, Divider>, Hash, Equal>;


template<typename Key, typename Item,
	template<typename, typename, class, class, class> class Manager = Landlord_Cached,
	class Divider = Divider_Naive, class Hash = std::hash<Key>, class Equal = std::equal_to<Key> >
class Cache
{
public:
	typedef CacheEntry<Item> Entry;

	// Enters item under key (which must not be present) with its size (not 0)
	// and the cost of rebuilding it.
	void add(const Key& key, const Item& item, size_t size, size_t cost)
	{
		m_mgr.add_(key, Entry(item, size, cost));
	}

	// True and the item (and its size) when key is cached; with refill the hit
	// restores the entry's credit.
	bool retrieve(const Key& key, Item& item, size_t* psize = nullptr, bool refill = true)
	{
		Entry* entry = m_mgr.find(key);
		if(!entry)
			return false;
		item = entry->item;
		if(psize)
			*psize = entry->size;
		if(refill)
			m_mgr.on_access(*entry);
		return true;
	}

	// Forgets key if it is cached. Entries already evicted are not affected.
	void remove(const Key& key)
	{
		m_mgr.remove(key);
	}

	// Takes the next evicted entry, charging the cached ones first if none is
	// waiting. False when nothing is cached or waiting.
	bool remove_least_valuable(Item* pItem = nullptr, size_t* pSize = nullptr)
	{
		if(m_entriesAwaitingEviction.empty())
		{
			if(m_mgr.empty())
				return false;
			m_mgr.remove_least_valuable(m_entriesAwaitingEviction);
			ENSURE(!m_entriesAwaitingEviction.empty());
			if(m_entriesAwaitingEviction.empty())
				return false;
		}
		const Entry& entry = m_entriesAwaitingEviction.front();
		if(pItem)
			*pItem = entry.item;
		if(pSize)
			*pSize = entry.size;
		m_entriesAwaitingEviction.pop_front();
		return true;
	}

	bool empty() const
	{
		return m_mgr.empty() && m_entriesAwaitingEviction.empty();
	}

	// Room for count entries without rehashing as they are added.
	void reserve(size_t count)
	{
		m_mgr.reserve(count);
	}

	size_t NumCached() const { return m_mgr.size(); }
	size_t NumAwaitingEviction() const { return m_entriesAwaitingEviction.size(); }

	bool Validate() const
	{
		return m_mgr.Validate();
	}

private:
	std::list<Entry> m_entriesAwaitingEviction;
	Manager<Key, Entry, Divider, Hash, Equal> m_mgr;
};

#endif
