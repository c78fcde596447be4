#ifndef INCLUDED_ALLOCATORS_ALIGNED
#define INCLUDED_ALLOCATORS_ALIGNED

// Aligned blocks from the C heap. The block to free is kept in the word just
// below the address handed out, so blocks must be freed with rtl_FreeAligned.

#include <cstddef>

// size bytes aligned to alignment (a power of two; at least 16 is used);
// null when the heap is exhausted.
void* rtl_AllocateAligned(size_t size, size_t alignment);

// Frees a block of rtl_AllocateAligned; null is ignored.
void rtl_FreeAligned(void* alignedPointer);

#endif
