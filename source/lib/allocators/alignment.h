#ifndef INCLUDED_ALLOCATORS_ALIGNMENT
#define INCLUDED_ALLOCATORS_ALIGNMENT

// Sizes and alignments that the allocators, the block I/O engine and their
// callers agree on, plus the arithmetic to test and round to them.

#include <cstddef>
#include <cstdint>

// Granularity of reservations, commits and protection changes.
static const size_t pageSize = 4096;

// Every allocation of the engine's allocators is aligned at least this much;
// UniqueRange relies on it to keep its deleter index in the low four bits.
static const size_t allocationAlignment = 16;

// Alignment of buffers that codecs and streams write into.
static const size_t cacheLineSize = 64;

// Alignment of buffers handed to the block I/O engine by default.
static const size_t maxSectorSize = 4096;

// Whether t (an integer or a pointer) is a multiple of alignment, which must be a power of two.
template<typename T>
inline bool IsAligned(T t, uintptr_t alignment)
{
	return ((uintptr_t)t & (alignment - 1)) == 0;
}

// n rounded up to the next multiple of alignment (a power of two).
inline size_t Align(size_t n, size_t alignment)
{
	return (n + alignment - 1) & ~(alignment - 1);
}

#endif
