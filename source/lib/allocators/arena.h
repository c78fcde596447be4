#ifndef INCLUDED_ALLOCATORS_ARENA
#define INCLUDED_ALLOCATORS_ARENA

// Arena: hands out consecutive bytes of a storage (allocator_policies.h) with
// no alignment and no record per allocation; everything goes at once with the
// arena. Not thread-safe.

#include "lib/allocators/allocator_policies.h"

namespace Allocators {

template<class Storage = Storage_Fixed<> >
class Arena
{
public:
	explicit Arena(size_t maxSize)
		: m_storage(maxSize), m_end(0)
	{
	}

	Arena(const Arena&) = delete;
	Arena& operator=(const Arena&) = delete;

	// The next size bytes, expanding the storage when needed; null when it cannot.
	void* Allocate(size_t size)
	{
		const size_t required = m_end + size;
		if(required < m_end)	// wrapped around
			return 0;
		if(required > m_storage.Capacity() && !m_storage.Expand(required))
			return 0;
		void* p = m_storage.Address() + m_end;
		m_end = required;
		return p;
	}

	// Whether address lies in the part handed out so far.
	bool Contains(const void* address) const
	{
		const u8* p = (const u8*)address;
		return m_storage.Address() <= p && p < m_storage.Address() + m_end;
	}

	size_t RemainingBytes() const
	{
		return m_storage.Capacity() - m_end;
	}

private:
	Storage m_storage;
	size_t m_end;
};

}	// namespace Allocators

#endif
