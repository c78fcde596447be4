#ifndef INCLUDED_ALLOCATORS_POOL
#define INCLUDED_ALLOCATORS_POOL

// Pools over a DynArray: either of fixed-size elements, which are recycled
// through a free list (last freed, first reused), or of variable-size
// allocations that are only ever released all at once. Both hand out
// addresses that stay put for the life of the pool. Not thread-safe.

#include "lib/allocators/dynarray.h"
#include "lib/allocators/freelist.h"

#include <cstddef>

struct Pool
{
	DynArray da;
	// 0 for a variable-size pool, else the element size rounded up to 16.
	size_t el_size;
	// Released elements of a fixed-size pool; the sentinel when empty.
	void* freelist;
};

// Element size that asks for a variable-size pool (0 does the same).
const size_t POOL_VARIABLE_ALLOCS = ~(size_t)0;

// Reserves max_size bytes of address space for the pool; commits nothing.
Status pool_create(Pool* p, size_t max_size, size_t el_size);

// Releases the whole reservation; every element becomes invalid.
Status pool_destroy(Pool* p);

// Whether el lies in the used part of the pool. For a fixed-size pool an
// address that is not the start of an element is an assertion failure.
bool pool_contains(const Pool* p, void* el);

// A fixed-size pool ignores size and hands out one element, preferring the
// most recently freed one; a variable-size pool hands out size bytes rounded
// up to 16. Null (not reported) when the reservation is exhausted.
void* pool_alloc(Pool* p, size_t size);

// Returns one element to a fixed-size pool. Freeing into a variable-size pool
// or freeing an address the pool does not hold reports ERR::LOGIC_ERROR and
// changes nothing.
void pool_free(Pool* p, void* el);

// Forgets every allocation and decommits all pages; the reservation stays.
void pool_free_all(Pool* p);

// Bytes currently in use (committed on demand).
size_t pool_committed(Pool* p);


namespace Allocators {

// A typed pool of up to a fixed number of T over a storage policy
// (allocator_policies.h): freed objects are reused first, otherwise the next
// sizeof(T) bytes are taken, expanding the storage when it can. Hands out raw
// memory; constructing and destroying the objects is up to the caller.
template<typename T, class Storage>
class Pool
{
public:
	explicit Pool(size_t maxObjects)
		: m_storage(maxObjects * sizeof(T)), m_end(0), m_freelist(mem_freelist_Sentinel())
	{
		static_assert(sizeof(T) >= sizeof(void*), "free elements hold a pointer");
	}

	Pool(const Pool&) = delete;
	Pool& operator=(const Pool&) = delete;

	// Null when the storage can hold no further object.
	T* Allocate()
	{
		void* p = mem_freelist_RemoveFromFront(m_freelist);
		if(p)
			return (T*)p;
		const size_t required = m_end + sizeof(T);
		if(required > m_storage.Capacity() && !m_storage.Expand(required))
			return 0;
		p = m_storage.Address() + m_end;
		m_end = required;
		return (T*)p;
	}

	void Deallocate(T* p)
	{
		mem_freelist_AddToFront(m_freelist, p);
	}

private:
	Storage m_storage;
	size_t m_end;
	void* m_freelist;
};

}	// namespace Allocators

#endif
