#ifndef INCLUDED_VFS_NAME_INDEX
#define INCLUDED_VFS_NAME_INDEX

// VfsNameIndex: finds the entry of an ordered map of names (Path keys, in
// Path's case-insensitive order) by a hash of the name, so that a lookup
// compares one name instead of walking the tree and comparing a name at each
// level, each one a pointer into memory of its own.
//
// It does not own or order anything: the map does. Each slot holds the name's
// case-folded hash (Path::FastHash, consistent with Path's equality) and a pointer
// to the map's element, which stays valid until that element is erased. The
// map's owner keeps the two in step: Insert after each insertion into the
// map, Erase before each erasure, Clear with the map, and Rebuild after the
// map was copied (the copy's elements live elsewhere).
//
// Open addressing with linear probing, at most half full; an erasure shifts
// the following slots of its run back, so no tombstones accumulate.

#include <cstddef>
#include <vector>

#include "lib/path.h"

template<typename Entry>
class VfsNameIndex
{
public:
	VfsNameIndex()
		: m_count(0)
	{
	}

	// The entry named by the counted text (compared as Path compares), or null.
	Entry* Find(const wchar_t* name, size_t length) const
	{
		return Find(name, length, Path::FastHash(name, length));
	}

	// The same, with the name's Path::FastHash already computed.
	Entry* Find(const wchar_t* name, size_t length, size_t hash) const
	{
		if(m_count == 0)
			return nullptr;
		for(size_t i = Home(hash); ; i = Next(i))
		{
			const Slot& slot = m_slots[i];
			if(!slot.entry)
				return nullptr;
			if(slot.hash == hash && Equal(slot.entry->first, name, length))
				return slot.entry;
		}
	}

	// entry must be new: no entry of an equal name may be indexed.
	void Insert(Entry* entry)
	{
		Insert(entry, HashOf(entry->first));
	}

	// The same, with the name's Path::FastHash already computed.
	void Insert(Entry* entry, size_t hash)
	{
		if(2 * (m_count + 1) > m_slots.size())
			Grow();
		Place(Slot{ hash, entry });
		m_count++;
	}

	// Sizes the table for count entries at once, so that indexing a listing
	// of that many names rehashes nothing.
	void Reserve(size_t count)
	{
		size_t size = m_slots.empty() ? 16 : m_slots.size();
		while(2 * count > size)
			size *= 2;
		if(size != m_slots.size())
			Resize(size);
	}

	void Erase(const Entry* entry)
	{
		if(m_count == 0)
			return;
		size_t i = Home(HashOf(entry->first));
		for(; m_slots[i].entry != entry; i = Next(i))
		{
			if(!m_slots[i].entry)
				return;
		}
		m_slots[i] = Slot{ 0, nullptr };
		m_count--;
		// Every later slot of the run whose home does not lie after the hole
		// (cyclically) moves into it, so that probes never stop early.
		for(size_t j = Next(i); m_slots[j].entry; j = Next(j))
		{
			const size_t home = Home(m_slots[j].hash);
			const bool reachable = (i <= j) ? (i < home && home <= j) : (i < home || home <= j);
			if(reachable)
				continue;
			m_slots[i] = m_slots[j];
			m_slots[j] = Slot{ 0, nullptr };
			i = j;
		}
	}

	void Clear()
	{
		m_slots.clear();
		m_count = 0;
	}

	// Indexes every element of map afresh.
	template<typename Map>
	void Rebuild(Map& map)
	{
		Clear();
		for(Entry& entry : map)
			Insert(&entry);
	}

	size_t Count() const
	{
		return m_count;
	}

	// True when the index holds exactly the elements of map, each findable
	// under its name.
	template<typename Map>
	bool Validate(const Map& map) const
	{
		if(m_count != map.size())
			return false;
		size_t occupied = 0;
		for(const Slot& slot : m_slots)
			occupied += slot.entry != nullptr;
		if(occupied != m_count || (m_count != 0 && 2 * m_count > m_slots.size()))
			return false;
		for(const Entry& entry : map)
		{
			const std::wstring& name = entry.first.string();
			if(Find(name.c_str(), name.length()) != &entry)
				return false;
		}
		return true;
	}

private:
	struct Slot
	{
		size_t hash;
		Entry* entry;
	};

	static size_t HashOf(const Path& name)
	{
		return Path::FastHash(name.string().c_str(), name.string().length());
	}

	static bool Equal(const Path& key, const wchar_t* name, size_t length)
	{
		const std::wstring& text = key.string();
		return text.length() == length && Path::Compare(text.c_str(), length, name, length) == 0;
	}

	// Fibonacci hashing: the folded hash's low bits alone cluster for names
	// that differ only in their last characters.
	size_t Home(size_t hash) const
	{
		return (size_t)(((unsigned long long)hash * 0x9E3779B97F4A7C15ull) >> 32) & (m_slots.size() - 1);
	}

	size_t Next(size_t i) const
	{
		return (i + 1) & (m_slots.size() - 1);
	}

	void Place(const Slot& slot)
	{
		size_t i = Home(slot.hash);
		while(m_slots[i].entry)
			i = Next(i);
		m_slots[i] = slot;
	}

	void Grow()
	{
		Resize(m_slots.empty() ? 16 : 2 * m_slots.size());
	}

	void Resize(size_t size)
	{
		std::vector<Slot> old;
		old.swap(m_slots);
		m_slots.assign(size, Slot{ 0, nullptr });
		for(const Slot& slot : old)
		{
			if(slot.entry)
				Place(slot);
		}
	}

	std::vector<Slot> m_slots;
	size_t m_count;
};

#endif
