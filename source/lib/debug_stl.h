#ifndef INCLUDED_DEBUG_STL
#define INCLUDED_DEBUG_STL

// Inspection of standard containers for a symbol-based stack dump: recognising
// a container's type name, checking its memory for plausibility and walking its
// elements, and shortening type names for display. Only a stack dump would use
// these; this platform has none.

#include <cstddef>

#include "lib/status.h"
#include "lib/types.h"

// Rewrites name in place to a short form ("unsigned int" to "size_t",
// std::basic_string<char, ...> to "string", "std::" dropped, allocator,
// comparator and trait arguments removed ...) and returns it.
wchar_t* debug_stl_simplify_name(wchar_t* name);

// Returns the address of the current element and advances; null at the end.
typedef const u8* (*DebugStlIterator)(void* internal, size_t el_size);

// Room that debug_stl_get_container_info needs at it_mem for the iterator state.
const size_t DEBUG_STL_MAX_ITERATOR_SIZE = 64;

// For the container of the given type name at p (size bytes, elements of
// el_size bytes): its element count and an iterator over its elements, whose
// state is kept in it_mem. ERR::CONTAINER_UNKNOWN for a type name that is not a
// deque, list, vector, queue or stack; ERR::CONTAINER_CONTENTS_INVALID when
// the memory does not look like such a container.
Status debug_stl_get_container_info(const wchar_t* type_name, const u8* p, size_t size, size_t el_size, size_t* el_count,
	DebugStlIterator* el_iterator, void* it_mem);

#endif
