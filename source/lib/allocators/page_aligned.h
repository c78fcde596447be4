#ifndef INCLUDED_ALLOCATORS_PAGE_ALIGNED
#define INCLUDED_ALLOCATORS_PAGE_ALIGNED

// Page-granular memory straight from the operating system's mappings.
// Every failed system call is reported through the error check and returned
// as the status of its errno.

#include "lib/status.h"

#include <cstddef>

// Reserves address space without access and without swap reservation.
Status mem_Reserve(size_t size, unsigned char** pp);
// Unmaps.
Status mem_Release(unsigned char* p, size_t size);
// Maps usable memory with protection prot (PROT_* bits) over part of a
// reservation. prot 0 is refused with ERR::INVALID_PARAMETER, reported.
Status mem_Commit(unsigned char* p, size_t size, int prot);
// Returns pages to the reserved, inaccessible state; their contents are lost.
Status mem_Decommit(unsigned char* p, size_t size);
// Changes the protection of committed pages.
Status mem_Protect(unsigned char* p, size_t size, int prot);

// size rounded up to the page size, committed read-write and zero-filled;
// null on failure.
void* page_aligned_alloc(size_t size);

// Releases a block of page_aligned_alloc given the size it was allocated with;
// null is ignored, an address that is not page-aligned is an assertion failure.
void page_aligned_free(void* p, size_t size);

#endif
