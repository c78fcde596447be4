#ifndef INCLUDED_COMPONENTWRAPPERREGISTRY
#define INCLUDED_COMPONENTWRAPPERREGISTRY

// The script objects that stand for native components, kept per component so
// that they can be cut off when their component is destroyed: their private
// pointer is then cleared, and calling a method on them becomes the script
// error "Method called on a destroyed native object" instead of a use of
// freed memory.
//
// The wrappers are held weakly (the collector may take them at any time, and
// moves them): a weak-pointer callback of the script engine keeps the table
// up to date. Also holds the prototype of each interface's script class, which
// new wrappers get.
//
// Every Engine.QueryInterface of a native component adds a wrapper, so adding
// is kept cheap: the wrappers lie in fixed blocks in the order they came (an
// entry never moves but in a compaction, so the collector's bookkeeping of
// young objects' places is not churned, and new entries fill the memory
// after the last one), each component's wrappers are chained through their
// entries, and the chains' heads are found in an open table keyed by the
// component. Entries of collected and cut-off wrappers stay as holes until
// they are half of all: then the live ones slide to the front and the chains
// are made anew, a pass that the holes have paid for. The blocks stay for
// later wrappers (until the registry goes): the next ones come soon, and an
// allocation of a block's size makes the allocator tidy all its small free
// blocks.
//
// Internal to the component manager; main thread only.

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include <js/RootingAPI.h>

#include "lib/types.h"
#include "scriptinterface/ScriptTypes.h"

class IComponent;

// A table from pointers to small values, open with linear probing and at
// most half full: one probe of contiguous memory where a node-based map
// follows two pointers. Null is no key.
template<typename K, typename V>
class CPointerTable
{
public:
	CPointerTable() : m_Count(0), m_Shift(64) {}

	V* Find(const K* key)
	{
		if (m_Count == 0)
			return nullptr;
		for (size_t i = Home(key);; i = (i + 1) & Mask())
		{
			if (m_Slots[i].key == key)
				return &m_Slots[i].value;
			if (!m_Slots[i].key)
				return nullptr;
		}
	}
	const V* Find(const K* key) const { return const_cast<CPointerTable*>(this)->Find(key); }

	void Prefetch(const K* key) const
	{
		if (!m_Slots.empty())
			__builtin_prefetch(&m_Slots[Home(key)]);
	}

	// The value of key, entered as init when it was missing. Valid until the
	// next insertion.
	V& FindOrInsert(const K* key, const V& init)
	{
		if (2 * (m_Count + 1) > m_Slots.size())
			Grow();
		size_t i = Home(key);
		for (; m_Slots[i].key; i = (i + 1) & Mask())
			if (m_Slots[i].key == key)
				return m_Slots[i].value;
		m_Slots[i].key = key;
		m_Slots[i].value = init;
		++m_Count;
		return m_Slots[i].value;
	}

	void Erase(const K* key)
	{
		if (m_Count == 0)
			return;
		size_t i = Home(key);
		for (; m_Slots[i].key != key; i = (i + 1) & Mask())
			if (!m_Slots[i].key)
				return;
		// Later members of the run move up into the gap when their home
		// allows, so that every key stays reachable from its home.
		for (size_t j = (i + 1) & Mask(); m_Slots[j].key; j = (j + 1) & Mask())
		{
			const size_t home = Home(m_Slots[j].key);
			if (((j - home) & Mask()) >= ((j - i) & Mask()))
			{
				m_Slots[i] = m_Slots[j];
				i = j;
			}
		}
		m_Slots[i] = SSlot();
		--m_Count;
	}

	// Keeps the memory, for as many keys again.
	void Clear()
	{
		std::fill(m_Slots.begin(), m_Slots.end(), SSlot());
		m_Count = 0;
	}

	template<typename F>
	void ForEach(F f)
	{
		for (SSlot& slot : m_Slots)
			if (slot.key)
				f(slot.key, slot.value);
	}

	size_t Size() const { return m_Count; }

private:
	struct SSlot
	{
		const K* key = nullptr;
		V value = V();
	};

	size_t Mask() const { return m_Slots.size() - 1; }
	// Fibonacci hashing: the top bits of the product mix every bit of the
	// address, the low ones of which are alike for aligned objects.
	size_t Home(const K* key) const
	{
		return (size_t)(((u64)(uintptr_t)key * 0x9E3779B97F4A7C15ull) >> m_Shift);
	}

	void Grow()
	{
		std::vector<SSlot> old;
		old.swap(m_Slots);
		m_Slots.resize(old.empty() ? 16 : old.size() * 2);
		m_Shift = 64;
		for (size_t n = m_Slots.size(); n > 1; n >>= 1)
			--m_Shift;
		m_Count = 0;
		for (const SSlot& slot : old)
			if (slot.key)
				FindOrInsert(slot.key, slot.value);
	}

	std::vector<SSlot> m_Slots;
	size_t m_Count;
	int m_Shift;
};

class CComponentWrapperRegistry
{
public:
	explicit CComponentWrapperRegistry(ScriptInterface& scriptInterface);
	~CComponentWrapperRegistry();

	CComponentWrapperRegistry(const CComponentWrapperRegistry&) = delete;
	CComponentWrapperRegistry& operator=(const CComponentWrapperRegistry&) = delete;

	void Add(IComponent* component, JSObject* wrapper);
	// Asks for the memory that adding a wrapper of component will read.
	void Prefetch(const IComponent* component) const { m_Chains.Prefetch(component); }
	// Clears the private pointer of every live wrapper of the component and
	// forgets them.
	void Detach(IComponent* component);
	void DetachAll();

	// Keeps the global "ICmp<name>" (the prototype JS_InitClass defined) as the
	// prototype of that class's wrappers.
	void CaptureInterfacePrototype(const char* className);
	JSObject* GetPrototype(const JSClass* cls) const;

	// The number of wrappers known to be alive, and the number of entries in
	// use, holes awaiting the next compaction included (for tests).
	size_t CountLive() const;
	size_t CountEntries() const { return m_End; }

private:
	struct SEntry
	{
		JS::Heap<JSObject*> wrapper;
		// Null in a hole.
		IComponent* component;
		// The next entry of the same component.
		u32 next;
	};
	static constexpr u32 NO_ENTRY = ~u32(0);
	static constexpr u32 BLOCK_BITS = 12;
	static constexpr u32 BLOCK_SIZE = 1u << BLOCK_BITS;

	SEntry& At(u32 index) const { return m_Blocks[index >> BLOCK_BITS][index & (BLOCK_SIZE - 1)]; }

	static void WeakCallback(JSTracer* trc, void* data);
	void Sweep(JSTracer* trc);
	// Slides the live entries to the front, in order, and chains them anew.
	void Compact();

	ScriptInterface& m_ScriptInterface;
	std::vector<std::unique_ptr<SEntry[]>> m_Blocks;
	// Entries in use, holes included (they are the first ones of the blocks;
	// the others are null), and the holes among them.
	u32 m_End;
	u32 m_Holes;
	// The last entry of each component's chain.
	CPointerTable<IComponent, u32> m_Chains;
	std::map<const JSClass*, std::unique_ptr<JS::PersistentRooted<JSObject*>>> m_Prototypes;
	// The same, found without walking the tree (every wrapper asks).
	CPointerTable<JSClass, JS::PersistentRooted<JSObject*>*> m_PrototypeIndex;
};

#endif
