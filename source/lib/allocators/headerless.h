#ifndef INCLUDED_ALLOCATORS_HEADERLESS
#define INCLUDED_ALLOCATORS_HEADERLESS

// HeaderlessAllocator: a segregated-fit allocator over one fixed pool of
// reserved address space. Allocated blocks carry no header: the caller
// remembers each block's size and hands it back to Deallocate. Free blocks
// carry boundary tags at both ends, so freed neighbours coalesce at once.
//
// Free blocks sit in 64 size classes (class i holds sizes above 2^(i-1) up to
// 2^i), each kept in ascending address order, and the lowest fitting address
// is taken: allocation is deterministic and the pool stays compact. Apart
// from one bit per 16 bytes of the pool, made once, which marks where the
// allocator wrote a tag (so that block contents or memory left by an earlier
// allocator that look like tags are never taken for a free neighbour), no
// bookkeeping touches the heap.
//
// Sizes must be at least 128 and multiples of 16; every block is 16-aligned
// (the pool starts on a page boundary, so requests that are multiples of 4096
// give page-aligned blocks). Not thread-safe: callers serialise.
//
// Every call checks the boundary tags it touches. In debug builds every
// Allocate and Deallocate also runs Validate() before and after, so misuse
// and corruption are reported where they happen; that walk grows with the
// number of free blocks, so release builds leave it to tests and callers.

#include <cstddef>
#include <memory>

class HeaderlessAllocator
{
public:
	static constexpr size_t minAllocationSize = 128;
	static const size_t allocationAlignment = 16;

	// Reserves poolSize bytes of address space; pages are committed only as
	// the used part of the pool grows, up to the next 2 MiB boundary at a
	// time (advised for large pages, which the system may or may not give).
	explicit HeaderlessAllocator(size_t poolSize);

	// Manages the caller's memory [base, base + poolSize) instead: it must be
	// page-aligned, a whole number of pages, and stay writable for the
	// allocator's life. Nothing is committed, decommitted or released: the
	// caller owns the pages (memory seen at a second address, for example).
	HeaderlessAllocator(void* base, size_t poolSize);

	// A block of exactly size bytes, or null (not reported) when neither a
	// free block nor the rest of the pool can hold it. An invalid size is an
	// assertion failure and gives null.
	void* Allocate(size_t size);

	// Returns a block; size must be the size it was allocated with. A
	// misaligned or foreign pointer or an invalid size is an assertion failure
	// and nothing is taken back.
	void Deallocate(void* p, size_t size);

	// Forgets every allocation and decommits the pool's pages (the caller's
	// memory keeps its pages).
	void Reset();

	// Checks every invariant of the free structures and the counters;
	// each violation is an assertion failure.
	void Validate() const;

	struct Statistics
	{
		size_t totalAllocatedBlocks;
		size_t totalAllocatedBytes;
		size_t totalDeallocatedBlocks;
		size_t totalDeallocatedBytes;
		size_t currentExtantBlocks;
		size_t currentExtantBytes;
		size_t currentFreeBlocks;
		size_t currentFreeBytes;
	};
	Statistics GetStatistics() const;

	class Impl;

private:
	std::shared_ptr<Impl> impl;
};

#endif
