#ifndef INCLUDED_ALLOCATORS_ALLOCATOR_POLICIES
#define INCLUDED_ALLOCATORS_ALLOCATOR_POLICIES

// Building blocks for special-purpose allocators: where raw memory comes from
// (allocators), how a capacity grows (growth), and a contiguous block that
// may or may not expand (storage). Arena (arena.h) and Allocators::Pool
// (pool.h) are built over a storage.
//
// Storage interface: Address() (the start, which moves only for
// Storage_Reallocate), Capacity() (usable bytes) and Expand(required), which
// makes at least required bytes usable or returns false and changes nothing.

#include "lib/allocators/aligned.h"
#include "lib/allocators/alignment.h"
#include "lib/sysdep/vm.h"
#include "lib/types.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace Allocators {

//-----------------------------------------------------------------------------
// allocators

struct Allocator_Heap
{
	void* allocate(size_t size) { return malloc(size); }
	void deallocate(void* p, size_t) { free(p); }
};

template<size_t alignment = allocationAlignment>
struct Allocator_Aligned
{
	void* allocate(size_t size) { return rtl_AllocateAligned(size, alignment); }
	void deallocate(void* p, size_t) { rtl_FreeAligned(p); }
};

// Reserves address space only; committing is up to the storage.
template<size_t commitSize = 2097152, vm::PageType pageType = vm::kDefault, int prot = PROT_READ | PROT_WRITE>
struct Allocator_AddressSpace
{
	void* allocate(size_t size) { return vm::ReserveAddressSpace(size, commitSize, pageType, prot); }
	void deallocate(void* p, size_t size) { vm::ReleaseAddressSpace(p, size); }
};

//-----------------------------------------------------------------------------
// growth: the capacity to grow to, before it is raised to what is required

template<size_t increment = 4096>
struct Growth_Linear
{
	size_t operator()(size_t capacity) const { return capacity + increment; }
};

template<size_t multiplier = 21, size_t divisor = 16>
struct Growth_Exponential
{
	size_t operator()(size_t capacity) const { return capacity * multiplier / divisor; }
};

//-----------------------------------------------------------------------------
// storage

namespace detail {

// The one block of capacity bytes that a storage owns, given back to the
// allocator on destruction; a failed allocation leaves a capacity of 0.
// Never copied.
template<class Allocator>
class OwnedBlock
{
public:
	explicit OwnedBlock(size_t capacity)
		: m_capacity(capacity), m_address((u8*)m_allocator.allocate(capacity))
	{
		if(!m_address)
			m_capacity = 0;
	}
	~OwnedBlock() { if(m_address) m_allocator.deallocate(m_address, m_capacity); }
	OwnedBlock(const OwnedBlock&) = delete;
	OwnedBlock& operator=(const OwnedBlock&) = delete;

	u8* Address() const { return m_address; }
	size_t Capacity() const { return m_capacity; }

protected:
	Allocator m_allocator;
	size_t m_capacity;
	u8* m_address;
};

}	// namespace detail

// One block of the initial capacity; never expands.
template<class Allocator = Allocator_Heap>
class Storage_Fixed : public detail::OwnedBlock<Allocator>
{
public:
	explicit Storage_Fixed(size_t size) : detail::OwnedBlock<Allocator>(size) {}

	bool Expand(size_t required) { return required <= this->m_capacity; }
};

// Moves into a larger block when it has to grow, so its address changes.
template<class Allocator = Allocator_Heap, class Growth = Growth_Exponential<> >
class Storage_Reallocate : public detail::OwnedBlock<Allocator>
{
public:
	explicit Storage_Reallocate(size_t initialCapacity) : detail::OwnedBlock<Allocator>(initialCapacity) {}

	bool Expand(size_t required)
	{
		if(required <= this->m_capacity)
			return true;
		const size_t newCapacity = std::max(required, m_growth(this->m_capacity));
		u8* newAddress = (u8*)this->m_allocator.allocate(newCapacity);
		if(!newAddress)
			return false;
		if(this->m_address)
		{
			memcpy(newAddress, this->m_address, this->m_capacity);
			this->m_allocator.deallocate(this->m_address, this->m_capacity);
		}
		this->m_address = newAddress;
		this->m_capacity = newCapacity;
		return true;
	}

private:
	Growth m_growth;
};

// Reserves the maximum up front and commits pages as it grows; the address
// never moves. Growth beyond the maximum is cut to the maximum, so every
// capacity up to it can be reached.
template<class Allocator = Allocator_AddressSpace<>, class Growth = Growth_Exponential<> >
class Storage_Commit
{
public:
	explicit Storage_Commit(size_t maxCapacity)
		: m_maxCapacity(Align(maxCapacity, pageSize)), m_capacity(0),
		  m_address((u8*)m_allocator.allocate(m_maxCapacity))
	{
		if(!m_address)
			m_maxCapacity = 0;
	}
	~Storage_Commit() { if(m_address) m_allocator.deallocate(m_address, m_maxCapacity); }
	Storage_Commit(const Storage_Commit&) = delete;
	Storage_Commit& operator=(const Storage_Commit&) = delete;

	u8* Address() const { return m_address; }
	size_t Capacity() const { return m_capacity; }
	size_t MaxCapacity() const { return m_maxCapacity; }

	bool Expand(size_t required)
	{
		if(required <= m_capacity)
			return true;
		if(required > m_maxCapacity)
			return false;
		size_t newCapacity = Align(std::max(required, m_growth(m_capacity)), pageSize);
		newCapacity = std::min(newCapacity, m_maxCapacity);
		if(!vm::Commit((uintptr_t)(m_address + m_capacity), newCapacity - m_capacity))
			return false;
		m_capacity = newCapacity;
		return true;
	}

private:
	Allocator m_allocator;
	Growth m_growth;
	size_t m_maxCapacity;
	size_t m_capacity;
	u8* m_address;
};

// Reserves the maximum and relies on the operating system committing pages
// on first touch. This platform has no such mechanism (vm::BeginOnDemandCommits
// does nothing), so the memory is not usable here; it exists for the
// platforms that have one.
template<class Allocator = Allocator_AddressSpace<> >
class Storage_AutoCommit : public detail::OwnedBlock<Allocator>
{
public:
	// The base reserves the block before on-demand commits begin and releases
	// it after they end.
	explicit Storage_AutoCommit(size_t maxCapacity)
		: detail::OwnedBlock<Allocator>(Align(maxCapacity, pageSize))
	{
		vm::BeginOnDemandCommits();
	}
	~Storage_AutoCommit() { vm::EndOnDemandCommits(); }

	bool Expand(size_t required) { return required <= this->m_capacity; }
};

}	// namespace Allocators

#endif
