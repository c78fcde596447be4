#ifndef INCLUDED_ALLOCATORS_DYNARRAY
#define INCLUDED_ALLOCATORS_DYNARRAY

// A byte array inside reserved address space that commits pages only as it
// grows, so a generous maximum costs address space rather than memory. The
// base never moves: pointers into the array stay valid while it lives.
// Not thread-safe.

#include "lib/status.h"

#include <cstddef>

struct DynArray
{
	unsigned char* base;	// start of the reservation
	size_t max_size;	// reserved bytes, a multiple of the page size
	size_t cur_size;	// logical size
	size_t committed;	// cur_size rounded up to the page size
	size_t pos;	// write position of da_append
};

// Reserves max_size (not 0) rounded up to the page size and commits nothing.
// ERR::NO_MEMORY when the address space cannot be reserved.
Status da_alloc(DynArray* da, size_t max_size);

// Releases the reservation and zeroes every field.
Status da_free(DynArray* da);

// Commits or decommits pages so that exactly new_size bytes are usable.
// ERR::LIMIT_EXCEEDED (not reported, nothing changed) beyond the reservation;
// ERR::FUNCTION_FAILED when the operating system refuses the commit.
Status da_set_size(DynArray* da, size_t new_size);

// Makes room for size bytes at the write position. Grows to the committed
// size plus size (not to pos plus size), so near the end of the reservation
// this may fail by less than one page although pos + size would still fit.
Status da_reserve(DynArray* da, size_t size);

// As da_reserve, then copies size bytes to the write position and advances it.
Status da_append(DynArray* da, const void* data, size_t size);

#endif
