#include "lib/allocators/headerless.h"

#include "lib/allocators/alignment.h"
#include "lib/allocators/freelist.h"
#include "lib/allocators/pool.h"
#include "lib/allocators/verify.h"
#include "lib/bits.h"
#include "lib/debug.h"
#include "lib/types.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <sys/mman.h>

namespace {

const size_t minAllocationSize = HeaderlessAllocator::minAllocationSize;
const size_t allocationAlignment = HeaderlessAllocator::allocationAlignment;

static bool IsValidSize(size_t size)
{
	if(size < minAllocationSize)
		return false;
	if(size % allocationAlignment)
		return false;
	return true;
}

// The smallest i with 2^i >= size: class i holds sizes above 2^(i-1) up to 2^i.
static size_t SizeClass(size_t size)
{
	size_t i = 0;
	while(i < 63 && (size_t(1) << i) < size)
		i++;
	return i;
}

//-----------------------------------------------------------------------------
// FreedBlock: the tag at both ends of every free block. The list links are
// used in the header tag only. A tag is recognised by its magic and id; a
// removed tag is scrubbed so that it can never be mistaken for a live one.

static const u64 magic = 0xFF55AA00BBCCDDEEull;
static const uintptr_t s_headerId = 0x111E8E6F;
static const uintptr_t s_footerId = 0x4D745342;	// "BStM" in memory order

class FreedBlock
{
public:
	FreedBlock(uintptr_t id, size_t size)
		: m_magic(magic), prev(0), next(0), m_size(size), m_id(id)
	{
	}

	// Sentinels of the range lists.
	FreedBlock()
		: m_magic(0), prev(this), next(this), m_size(0), m_id(0)
	{
	}

	void Scrub()
	{
		prev = next = 0;
		m_id = 0;
		m_magic = 0;
		m_size = ~size_t(0);
	}

	bool IsFreedBlock(uintptr_t id) const
	{
		return m_id == id && m_magic == magic;
	}

	size_t Size() const
	{
		return m_size;
	}

	void Validate(uintptr_t id) const
	{
		ENSURE(IsFreedBlock(id));
		ENSURE(IsValidSize(m_size));
	}

private:
	u64 m_magic;
public:
	FreedBlock* prev;
	FreedBlock* next;
private:
	size_t m_size;
	uintptr_t m_id;
};

static_assert(sizeof(FreedBlock) == 40, "the tag occupies the last 40 bytes of a free block");

//-----------------------------------------------------------------------------
// RangeList: the free blocks of one size class, in ascending address order,
// as a circular doubly linked list headed by a sentinel.

class RangeList
{
public:
	RangeList()
	{
		Reset();
	}

	void Reset()
	{
		m_sentinel.prev = &m_sentinel;
		m_sentinel.next = &m_sentinel;
		m_freeBlocks = 0;
		m_freeBytes = 0;
	}

	void Insert(FreedBlock* freedBlock)
	{
		// Before the first block at a higher address: the lowest fitting
		// address is then found first, which keeps the pool compact.
		FreedBlock* prev = &m_sentinel;
		for(FreedBlock* current = m_sentinel.next; current != &m_sentinel; current = current->next)
		{
			if(current > freedBlock)
				break;
			prev = current;
		}
		freedBlock->prev = prev;
		freedBlock->next = prev->next;
		prev->next->prev = freedBlock;
		prev->next = freedBlock;

		m_freeBlocks++;
		m_freeBytes += freedBlock->Size();
	}

	// The first (lowest address) block of at least minSize bytes, or null.
	FreedBlock* Find(size_t minSize)
	{
		for(FreedBlock* freedBlock = m_sentinel.next; freedBlock != &m_sentinel; freedBlock = freedBlock->next)
		{
			if(freedBlock->Size() >= minSize)
				return freedBlock;
		}
		// Every block was too small, so their average is too.
		if(m_freeBlocks)
			ENSURE(m_freeBytes/m_freeBlocks < minSize);
		return 0;
	}

	void Remove(FreedBlock* freedBlock)
	{
		freedBlock->next->prev = freedBlock->prev;
		freedBlock->prev->next = freedBlock->next;

		ENSURE(m_freeBlocks != 0);
		ENSURE(m_freeBytes >= freedBlock->Size());
		m_freeBlocks--;
		m_freeBytes -= freedBlock->Size();
	}

	void Validate(uintptr_t id) const
	{
		size_t freeBlocks = 0, freeBytes = 0;

		// A damaged list may be circular without passing the sentinel: walk at
		// most one step more than the blocks it claims to hold.
		size_t steps = 0;
		for(FreedBlock* freedBlock = m_sentinel.next; freedBlock != &m_sentinel && steps <= m_freeBlocks; freedBlock = freedBlock->next, steps++)
		{
			freedBlock->Validate(id);
			freeBlocks++;
			freeBytes += freedBlock->Size();
		}

		steps = 0;
		for(FreedBlock* freedBlock = m_sentinel.prev; freedBlock != &m_sentinel && steps <= m_freeBlocks; freedBlock = freedBlock->prev, steps++)
		{
			freedBlock->Validate(id);
			freeBlocks++;
			freeBytes += freedBlock->Size();
		}

		// Both walks together see every block twice.
		ENSURE(freeBlocks == m_freeBlocks*2 && freeBytes == m_freeBytes*2);

		if(m_freeBlocks == 0)
			ENSURE(m_sentinel.next == &m_sentinel && m_sentinel.prev == &m_sentinel);
	}

	size_t FreeBlocks() const
	{
		return m_freeBlocks;
	}

	size_t FreeBytes() const
	{
		return m_freeBytes;
	}

private:
	FreedBlock m_sentinel;
	size_t m_freeBlocks;
	size_t m_freeBytes;
};

//-----------------------------------------------------------------------------
// SegregatedRangeLists: one RangeList per size class, plus a bitmap of the
// non-empty ones so that finding a class takes one scan of bits.

class SegregatedRangeLists
{
public:
	SegregatedRangeLists()
	{
		Reset();
	}

	void Reset()
	{
		for(size_t i = 0; i < numRangeLists; i++)
			m_rangeLists[i].Reset();
		m_bitmap = 0;
	}

	void Insert(FreedBlock* freedBlock)
	{
		const size_t sizeClass = SizeClass(freedBlock->Size());
		m_rangeLists[sizeClass].Insert(freedBlock);
		m_bitmap |= Bit<uintptr_t>(sizeClass);
	}

	// The lowest fitting block of the smallest class that has one, or null.
	FreedBlock* Find(size_t minSize)
	{
		const size_t minSizeClass = SizeClass(minSize);
		uintptr_t sizeClassBits = m_bitmap & (~uintptr_t(0) << minSizeClass);
		while(sizeClassBits)
		{
			const size_t sizeClass = (size_t)__builtin_ctzll((unsigned long long)sizeClassBits);
			sizeClassBits &= sizeClassBits - 1;
			// Only the class of minSize can hold blocks that are too small;
			// in every higher class the first block fits.
			FreedBlock* freedBlock = m_rangeLists[sizeClass].Find(minSize);
			if(freedBlock)
				return freedBlock;
		}

		// Nothing fits, so no list above the class of minSize may be non-empty.
		if(minSizeClass + 1 < numRangeLists)
			ENSURE(m_bitmap < Bit<uintptr_t>(minSizeClass+1));
		return 0;
	}

	void Remove(FreedBlock* freedBlock)
	{
		const size_t sizeClass = SizeClass(freedBlock->Size());
		m_rangeLists[sizeClass].Remove(freedBlock);
		if(m_rangeLists[sizeClass].FreeBlocks() == 0)
			m_bitmap &= ~Bit<uintptr_t>(sizeClass);
	}

	void Validate(uintptr_t id) const
	{
		for(size_t i = 0; i < numRangeLists; i++)
		{
			m_rangeLists[i].Validate(id);
			const bool isBitSet = (m_bitmap & Bit<uintptr_t>(i)) != 0;
			ENSURE(isBitSet == (m_rangeLists[i].FreeBlocks() != 0));
		}
	}

	size_t FreeBlocks() const
	{
		size_t freeBlocks = 0;
		for(size_t i = 0; i < numRangeLists; i++)
			freeBlocks += m_rangeLists[i].FreeBlocks();
		return freeBlocks;
	}

	size_t FreeBytes() const
	{
		size_t freeBytes = 0;
		for(size_t i = 0; i < numRangeLists; i++)
			freeBytes += m_rangeLists[i].FreeBytes();
		return freeBytes;
	}

private:
	static const size_t numRangeLists = sizeof(uintptr_t)*8;

	RangeList m_rangeLists[numRangeLists];
	uintptr_t m_bitmap;
};

//-----------------------------------------------------------------------------
// BoundaryTagManager: writes and removes the tags and finds free neighbours.

class BoundaryTagManager
{
public:
	BoundaryTagManager()
		: m_base(0), m_units(0), m_freeBlocks(0), m_freeBytes(0)
	{
	}

	// A tag is only taken for one where the allocator wrote it: the bytes
	// next to a block being freed may be a neighbour's contents (a file's
	// data, or a tag left in memory that an earlier allocator managed) that
	// look like a tag, and coalescing with them would corrupt the pool.
	// calloc leaves the untouched part of a large map uncommitted.
	void SetPool(u8* base, size_t poolSize)
	{
		m_base = base;
		m_units = poolSize / HeaderlessAllocator::allocationAlignment;
		m_written.reset((u64*)calloc((m_units + 63) / 64, sizeof(u64)));
		if(!m_written)
			m_units = 0;
	}

	// used: the extent of the pool that may hold tags.
	void Reset(size_t used)
	{
		m_freeBlocks = 0;
		m_freeBytes = 0;
		const size_t units = std::min(m_units, used / HeaderlessAllocator::allocationAlignment + 1);
		if(m_written)
			memset(m_written.get(), 0, (units + 63) / 64 * sizeof(u64));
	}

	FreedBlock* WriteTags(u8* p, size_t size)
	{
		FreedBlock* freedBlock = new(p) FreedBlock(s_headerId, size);
		FreedBlock* footer = new(Footer(freedBlock)) FreedBlock(s_footerId, size);
		SetWritten(freedBlock, true);
		SetWritten(footer, true);

		m_freeBlocks++;
		m_freeBytes += size;

		Validate(freedBlock);
		return freedBlock;
	}

	void RemoveTags(FreedBlock* freedBlock)
	{
		Validate(freedBlock);

		ENSURE(m_freeBlocks != 0);
		ENSURE(m_freeBytes >= freedBlock->Size());
		m_freeBlocks--;
		m_freeBytes -= freedBlock->Size();

		FreedBlock* footer = Footer(freedBlock);
		SetWritten(freedBlock, false);
		SetWritten(footer, false);
		freedBlock->Scrub();
		footer->Scrub();
	}

	// The free block that ends just before p, or null.
	FreedBlock* PrecedingBlock(u8* p, u8* beginningOfPool) const
	{
		if(p == beginningOfPool)
			return 0;

		FreedBlock* precedingFooter = (FreedBlock*)(p - sizeof(FreedBlock));
		if(!IsWritten(precedingFooter) || !precedingFooter->IsFreedBlock(s_footerId))
			return 0;

		FreedBlock* precedingHeader = (FreedBlock*)(p - precedingFooter->Size());
		Validate(precedingHeader);
		return precedingHeader;
	}

	// The free block that starts at p + size, or null.
	FreedBlock* FollowingBlock(u8* p, size_t size, u8* endOfPool) const
	{
		if(p + size == endOfPool)
			return 0;

		FreedBlock* followingHeader = (FreedBlock*)(p + size);
		if(!IsWritten(followingHeader) || !followingHeader->IsFreedBlock(s_headerId))
			return 0;

		Validate(followingHeader);
		return followingHeader;
	}

	size_t FreeBlocks() const
	{
		return m_freeBlocks;
	}

	size_t FreeBytes() const
	{
		return m_freeBytes;
	}

private:
	void Validate(FreedBlock* freedBlock) const
	{
		freedBlock->Validate(s_headerId);
		FreedBlock* footer = Footer(freedBlock);
		footer->Validate(s_footerId);
		ENSURE(freedBlock->Size() == footer->Size());
		ENSURE(IsWritten(freedBlock) && IsWritten(footer));
	}

	// One bit per allocationAlignment bytes of the pool, at the unit where a
	// tag starts; the tags of two free blocks never start in one unit.
	size_t Unit(const FreedBlock* tag) const
	{
		return size_t((const u8*)tag - m_base) / HeaderlessAllocator::allocationAlignment;
	}

	bool IsWritten(const FreedBlock* tag) const
	{
		const size_t unit = Unit(tag);
		return unit < m_units && ((m_written[unit / 64] >> (unit % 64)) & 1);
	}

	void SetWritten(const FreedBlock* tag, bool written)
	{
		const size_t unit = Unit(tag);
		if(unit >= m_units)
			return;
		const u64 bit = u64(1) << (unit % 64);
		if(written)
			m_written[unit / 64] |= bit;
		else
			m_written[unit / 64] &= ~bit;
	}

	struct FreeDeleter
	{
		void operator()(u64* p) const { free(p); }
	};

	u8* m_base;
	size_t m_units;
	std::unique_ptr<u64[], FreeDeleter> m_written;

	static FreedBlock* Footer(FreedBlock* freedBlock)
	{
		u8* const p = (u8*)freedBlock;
		return (FreedBlock*)(p + freedBlock->Size() - sizeof(FreedBlock));
	}

	size_t m_freeBlocks;
	size_t m_freeBytes;
};

//-----------------------------------------------------------------------------
// Stats

class Stats
{
public:
	Stats()
	{
		OnReset();
	}

	void OnReset()
	{
		m_totalAllocatedBlocks = m_totalAllocatedBytes = 0;
		m_totalDeallocatedBlocks = m_totalDeallocatedBytes = 0;
		m_currentExtantBlocks = m_currentExtantBytes = 0;
		m_currentFreeBlocks = m_currentFreeBytes = 0;
	}

	void OnAllocate(size_t size)
	{
		m_totalAllocatedBlocks++;
		m_totalAllocatedBytes += size;

		m_currentExtantBlocks++;
		m_currentExtantBytes += size;
	}

	void OnDeallocate(size_t size)
	{
		m_totalDeallocatedBlocks++;
		m_totalDeallocatedBytes += size;
		ENSURE(m_totalDeallocatedBlocks <= m_totalAllocatedBlocks);
		ENSURE(m_totalDeallocatedBytes <= m_totalAllocatedBytes);

		ENSURE(m_currentExtantBlocks != 0);
		ENSURE(m_currentExtantBytes >= size);
		m_currentExtantBlocks--;
		m_currentExtantBytes -= size;
	}

	void OnAddToFreelist(size_t size)
	{
		m_currentFreeBlocks++;
		m_currentFreeBytes += size;
	}

	void OnRemoveFromFreelist(size_t size)
	{
		ENSURE(m_currentFreeBlocks != 0);
		ENSURE(m_currentFreeBytes >= size);
		m_currentFreeBlocks--;
		m_currentFreeBytes -= size;
	}

	void Validate() const
	{
		ENSURE(m_totalDeallocatedBlocks <= m_totalAllocatedBlocks);
		ENSURE(m_totalDeallocatedBytes <= m_totalAllocatedBytes);

		ENSURE(m_currentExtantBlocks == m_totalAllocatedBlocks-m_totalDeallocatedBlocks);
		ENSURE(m_currentExtantBytes == m_totalAllocatedBytes-m_totalDeallocatedBytes);
	}

	size_t FreeBlocks() const
	{
		return m_currentFreeBlocks;
	}

	size_t FreeBytes() const
	{
		return m_currentFreeBytes;
	}

	HeaderlessAllocator::Statistics Get() const
	{
		HeaderlessAllocator::Statistics statistics;
		statistics.totalAllocatedBlocks = m_totalAllocatedBlocks;
		statistics.totalAllocatedBytes = m_totalAllocatedBytes;
		statistics.totalDeallocatedBlocks = m_totalDeallocatedBlocks;
		statistics.totalDeallocatedBytes = m_totalDeallocatedBytes;
		statistics.currentExtantBlocks = m_currentExtantBlocks;
		statistics.currentExtantBytes = m_currentExtantBytes;
		statistics.currentFreeBlocks = m_currentFreeBlocks;
		statistics.currentFreeBytes = m_currentFreeBytes;
		return statistics;
	}

private:
	size_t m_totalAllocatedBlocks, m_totalAllocatedBytes;
	size_t m_totalDeallocatedBlocks, m_totalDeallocatedBytes;
	size_t m_currentExtantBlocks, m_currentExtantBytes;
	size_t m_currentFreeBlocks, m_currentFreeBytes;
};

void AssertEqual(size_t x1, size_t x2, size_t x3)
{
	ENSURE(x1 == x2 && x2 == x3);
}

}	// namespace

//-----------------------------------------------------------------------------
// HeaderlessAllocator::Impl

class HeaderlessAllocator::Impl
{
public:
	Impl(size_t poolSize)
		: m_external(false)
	{
		m_poolValid = pool_create(&m_pool, poolSize, 0) >= 0;
		ENSURE(m_poolValid);
		if(m_poolValid)
			m_boundaryTagManager.SetPool(m_pool.da.base, m_pool.da.max_size);
		Reset();
	}

	// The whole range counts as committed, so the pool never maps anything
	// over the caller's pages.
	Impl(void* base, size_t poolSize)
		: m_external(true)
	{
		m_poolValid = VERIFY(base && IsAligned(base, pageSize) && poolSize != 0 && poolSize % pageSize == 0);
		memset(&m_pool, 0, sizeof(m_pool));
		m_pool.freelist = mem_freelist_Sentinel();
		if(m_poolValid)
		{
			m_pool.da.base = (u8*)base;
			m_pool.da.max_size = poolSize;
			m_pool.da.cur_size = poolSize;
			m_pool.da.committed = poolSize;
			m_boundaryTagManager.SetPool(m_pool.da.base, poolSize);
		}
		Reset();
	}

	~Impl()
	{
		DebugValidate();
		if(m_poolValid && !m_external)
			(void)pool_destroy(&m_pool);
	}

	Impl(const Impl&) = delete;
	Impl& operator=(const Impl&) = delete;

	void Reset()
	{
		const size_t used = m_pool.da.pos;
		if(m_poolValid && m_external)
			m_pool.da.pos = 0;
		else if(m_poolValid)
			pool_free_all(&m_pool);
		m_segregatedRangeLists.Reset();
		m_boundaryTagManager.Reset(used);
		m_stats.OnReset();

		DebugValidate();
	}

	void* Allocate(size_t size)
	{
		if(!VERIFY(IsValidSize(size)))
			return 0;

		DebugValidate();

		void* p = TakeAndSplitFreeBlock(size);
		if(!p)
		{
			if(!m_poolValid)
				return 0;
			CommitAhead(size);
			p = pool_alloc(&m_pool, size);
			if(!p)
				return 0;
		}

		m_stats.OnAllocate(size);

		DebugValidate();
		ENSURE((uintptr_t)p % allocationAlignment == 0);
		return p;
	}

	void Deallocate(u8* p, size_t size)
	{
		// Taking back a block that is not one would corrupt the free
		// structures, so each of these refuses the call.
		if(!VERIFY((uintptr_t)p % allocationAlignment == 0))
			return;
		if(!VERIFY(IsValidSize(size)))
			return;
		if(!VERIFY(pool_contains(&m_pool, p)))
			return;
		if(!VERIFY(pool_contains(&m_pool, p+size-1)))
			return;

		DebugValidate();

		m_stats.OnDeallocate(size);
		Coalesce(p, size);
		AddToFreelist(p, size);

		DebugValidate();
	}

	void Validate() const
	{
		m_segregatedRangeLists.Validate(s_headerId);
		m_stats.Validate();

		AssertEqual(m_stats.FreeBlocks(), m_segregatedRangeLists.FreeBlocks(), m_boundaryTagManager.FreeBlocks());
		AssertEqual(m_stats.FreeBytes(), m_segregatedRangeLists.FreeBytes(), m_boundaryTagManager.FreeBytes());
	}

	// The full walk visits every free block, so running it on each call
	// made tearing down a cache of thousands of buffers quadratic; release
	// builds rely on the constant-time checks of the tags each call touches,
	// and tests call Validate() themselves.
	void DebugValidate() const
	{
#ifndef NDEBUG
		Validate();
#endif
	}

	HeaderlessAllocator::Statistics GetStatistics() const
	{
		return m_stats.Get();
	}

private:
	// Growing the pool one request at a time cost a mapping call per block
	// and a page fault per page (thousands per file cache). Committing up to
	// the next 2 MiB boundary instead, with the advice to back it by large
	// pages, makes the growth a call per 2 MiB and the first touch of each
	// 2 MiB a single fault. The advice is only a hint: where the system
	// declines it, pages come one at a time as before. If the larger commit
	// fails, pool_alloc still commits just what the request needs.
	void CommitAhead(size_t size)
	{
		DynArray& da = m_pool.da;
		if(size > da.max_size - da.pos || da.pos + size <= da.committed)
			return;
		const uintptr_t end = round_up(uintptr_t(da.base) + da.pos + size, uintptr_t(commitGranularity));
		const size_t newCommitted = std::min(size_t(end - uintptr_t(da.base)), da.max_size);
		const size_t oldCommitted = da.committed;
		if(da_set_size(&da, newCommitted) < 0)
			return;
		(void)madvise(da.base + oldCommitted, newCommitted - oldCommitted, MADV_HUGEPAGE);
	}

	static const size_t commitGranularity = 2*1024*1024;

	void AddToFreelist(u8* p, size_t size)
	{
		FreedBlock* freedBlock = m_boundaryTagManager.WriteTags(p, size);
		m_segregatedRangeLists.Insert(freedBlock);
		m_stats.OnAddToFreelist(size);
	}

	void RemoveFromFreelist(FreedBlock* freedBlock)
	{
		m_stats.OnRemoveFromFreelist(freedBlock->Size());
		m_segregatedRangeLists.Remove(freedBlock);
		m_boundaryTagManager.RemoveTags(freedBlock);
	}

	// Hands out the lowest fitting free block, returning a remainder of at
	// least minAllocationSize to the free structures. A smaller remainder
	// goes out with the block and stays out of use until Reset, since the
	// caller gives back only the size it asked for.
	void* TakeAndSplitFreeBlock(size_t size)
	{
		FreedBlock* freedBlock = m_segregatedRangeLists.Find(size);
		if(!freedBlock)
			return 0;

		const size_t freedBlockSize = freedBlock->Size();
		RemoveFromFreelist(freedBlock);

		const size_t remainder = freedBlockSize - size;
		if(remainder >= minAllocationSize)
			AddToFreelist((u8*)freedBlock + size, remainder);

		return freedBlock;
	}

	void Coalesce(u8*& p, size_t& size)
	{
		FreedBlock* precedingBlock = m_boundaryTagManager.PrecedingBlock(p, m_pool.da.base);
		if(precedingBlock)
		{
			const size_t precedingSize = precedingBlock->Size();
			RemoveFromFreelist(precedingBlock);
			p -= precedingSize;
			size += precedingSize;
		}

		FreedBlock* followingBlock = m_boundaryTagManager.FollowingBlock(p, size, m_pool.da.base + m_pool.da.pos);
		if(followingBlock)
		{
			const size_t followingSize = followingBlock->Size();
			RemoveFromFreelist(followingBlock);
			size += followingSize;
		}
	}

	Pool m_pool;
	bool m_poolValid;
	bool m_external;
	SegregatedRangeLists m_segregatedRangeLists;
	BoundaryTagManager m_boundaryTagManager;
	Stats m_stats;
};

//-----------------------------------------------------------------------------

HeaderlessAllocator::HeaderlessAllocator(size_t poolSize)
	: impl(new Impl(poolSize))
{
}

HeaderlessAllocator::HeaderlessAllocator(void* base, size_t poolSize)
	: impl(new Impl(base, poolSize))
{
}

void HeaderlessAllocator::Reset()
{
	return impl->Reset();
}

void* HeaderlessAllocator::Allocate(size_t size)
{
	return impl->Allocate(size);
}

void HeaderlessAllocator::Deallocate(void* p, size_t size)
{
	return impl->Deallocate((u8*)p, size);
}

void HeaderlessAllocator::Validate() const
{
	return impl->Validate();
}

HeaderlessAllocator::Statistics HeaderlessAllocator::GetStatistics() const
{
	return impl->GetStatistics();
}
