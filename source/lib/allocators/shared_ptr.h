#ifndef INCLUDED_ALLOCATORS_SHARED_PTR
#define INCLUDED_ALLOCATORS_SHARED_PTR

// Allocation functions whose results are owned by shared pointers, so that a
// buffer lives exactly as long as its last holder.

#include "lib/allocators/aligned.h"
#include "lib/debug.h"
#include "lib/status.h"
#include "lib/types.h"

#include <memory>

// Deleter for blocks of rtl_AllocateAligned.
struct AlignedDeleter
{
	template<class T>
	void operator()(T* t) const
	{
		rtl_FreeAligned((void*)t);
	}
};

// Deleter for new[] arrays that catches a second deletion of the same holder.
struct CheckedArrayDeleter
{
	explicit CheckedArrayDeleter(size_t size) : m_size(size) {}

	template<class T>
	void operator()(T* p)
	{
		ENSURE(m_size != 0);
		delete[] p;
		m_size = 0;
	}

	size_t m_size;
};

// Deleter that does nothing, for memory owned elsewhere.
struct DummyDeleter
{
	template<class T>
	void operator()(T*) const {}
};

// Fills p with a block of size bytes aligned to alignment (a power of two),
// freed with its last holder. ERR::NO_MEMORY, reported, when the heap is exhausted.
template<class T>
Status AllocateAligned(std::shared_ptr<T>& p, size_t size, size_t alignment)
{
	void* mem = rtl_AllocateAligned(size, alignment);
	if(!mem)
		WARN_RETURN(ERR::NO_MEMORY);
	p.reset((T*)mem, AlignedDeleter());
	return INFO::OK;
}

// A new byte array of size (not 0) bytes.
std::shared_ptr<u8> Allocate(size_t size);

#endif
