#ifndef INCLUDED_X86_X64_CACHE
#define INCLUDED_X86_X64_CACHE

// The processor's caches and translation look-aside buffers, from CPUID: AMD's
// extended leaves 0x80000005 and 0x80000006, or else the deterministic cache
// leaf 4 and the descriptor bytes of leaf 2.
//
// Nothing the hardware reports is a failed check: a level the table has no
// place for, a TLB past the sixteenth or an encoding the tables call reserved
// is printed to the debug output and leaves its record empty or out.

#include <cstddef>

#include "lib/types.h"

class x86_x64_CpuidSource;

// One cache or TLB. Valid when its level is 1 to 3, its type not kNull, and it
// either has entries, an entry size, 1 to 255 ways (255: fully associative)
// and a sharing count, or is empty (all four 0).
struct x86_x64_Cache
{
	enum Type
	{
		kNull = 0,
		kData = 1,
		kInstruction = 2,
		kUnified = 3
	};

	size_t level;
	Type type;
	size_t numEntries;	// lines of a cache, entries of a TLB; 0 when absent
	size_t entrySize;	// line size of a cache, page size of a TLB (bytes)
	size_t associativity;
	size_t sharedBy;	// logical processors sharing it

	static constexpr size_t fullyAssociative = 0xFF;

	// Sets level and type and empties the record; a level outside 1 to 3 or
	// kNull is a failed check.
	void Initialize(size_t level, Type type);
	bool Validate() const;
	size_t TotalSize() const { return numEntries * entrySize; }
};

enum IdxCache
{
	L1D = 1,	// data side of levels 1 to 3 (a data or unified cache)
	L2D,
	L3D,
	L1I = 4,	// instruction side of levels 1 to 3
	L2I,
	L3I,
	TLB = 7	// the TLBs in detection order
};

// The table of one processor: slot 0 is an empty record, slots L1D to L3I the
// caches (a unified cache fills both sides of its level), then numTLBs TLBs.
struct x86_x64_CacheTable
{
	static constexpr size_t maxTLBs = 16;
	x86_x64_Cache records[TLB + maxTLBs];
	size_t numTLBs;

	// Empties every cache slot and drops the TLBs.
	void Reset();
	// Stores a data, instruction or unified cache in its level's slots; any
	// other record, or a level outside 1 to 3, is printed and skipped.
	void AddCache(const x86_x64_Cache& cache);
	// Appends a TLB of level 1 or 2; a 17th, or another level, is printed and
	// skipped.
	void AddTLB(const x86_x64_Cache& tlb);
	// Every slot holds its level and side and is valid (failed checks name the
	// violated condition).
	void Check() const;
	// Record idx, or null past the last TLB.
	const x86_x64_Cache* Get(size_t idx) const;
};

// Fills table from the source: AMD's leaves when vendor is AMD, else leaf 4
// and the leaf-2 descriptors. On the processor itself the leaf-2 runs are made
// with the thread pinned to one processor.
void x86_x64_DetectCaches(const x86_x64_CpuidSource& cpuid, size_t vendor, x86_x64_CacheTable& table);

// Applies leaf-2 descriptor bytes (0 bytes skipped) to the table. While
// ignoreCaches is set (leaf 4 described the caches, or descriptor 0xFF was
// seen) cache rows are skipped; TLB rows are always used.
void x86_x64_ApplyDescriptors(const u8* descriptors, size_t count, bool ignoreCaches, x86_x64_CacheTable& table);

// This processor's record idx (detected once), or null when idx is past the
// last TLB: indices 0 to 6 always answer.
const x86_x64_Cache* x86_x64_Caches(size_t idx);

#endif
