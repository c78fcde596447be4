#ifndef INCLUDED_ALLOCATORS_UNIQUE_RANGE
#define INCLUDED_ALLOCATORS_UNIQUE_RANGE

// UniqueRange: a move-only owner of a memory range (address and size) that
// frees it with the deleter it was made with. The deleter is not stored as a
// function pointer: its index in a small process-wide registry lives in the
// low four bits of the address word (every owned address is at least
// 16-aligned), so the owner is two words.
//
// The registry has 16 slots: 0 holds a deleter that does nothing, 1 frees
// blocks of rtl_AllocateAligned; further deleters are registered on first use
// and keep their slot for the life of the process. Registration is safe from
// several threads.

#include "lib/sysdep/vm.h"

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <utility>

typedef intptr_t IdxDeleter;
typedef void (*UniqueRangeDeleter)(void* address, size_t size);

// Index of the deleter that does nothing (ranges of memory owned elsewhere).
static const IdxDeleter idxDeleterNone = 0;

// Registers deleter once for the caller's static *idxDeleter, which must start
// at 0: the first caller claims it, takes the next free slot and publishes the
// index there; concurrent callers wait until it is published. A null deleter or
// a full registry is an assertion failure, after which *idxDeleter stays 0
// (the deleter that does nothing).
void RegisterUniqueRangeDeleter(UniqueRangeDeleter deleter, volatile IdxDeleter* idxDeleter);

// Calls the deleter of that index for a non-null address.
void CallUniqueRangeDeleter(void* address, size_t size, IdxDeleter idxDeleter);

class UniqueRange
{
public:
	typedef void* pointer;

	UniqueRange()
	{
		Clear();
	}

	UniqueRange(pointer p, size_t size, IdxDeleter deleter)
	{
		Set(p, size, deleter);
	}

	UniqueRange(UniqueRange&& rvalue)
	{
		Pilfer(rvalue);
	}

	UniqueRange& operator=(UniqueRange&& rvalue)
	{
		if(&rvalue != this)
		{
			Delete();
			Pilfer(rvalue);
		}
		return *this;
	}

	UniqueRange(const UniqueRange&) = delete;
	UniqueRange& operator=(const UniqueRange&) = delete;

	~UniqueRange()
	{
		Delete();
	}

	pointer get() const
	{
		return pointer(m_address & ~(idxDeleterAlignment - 1));
	}

	IdxDeleter get_deleter() const
	{
		return IdxDeleter(m_address % idxDeleterAlignment);
	}

	size_t size() const
	{
		return m_size;
	}

	// Gives up ownership without freeing; the caller must free the range.
	pointer release()
	{
		pointer p = get();
		Clear();
		return p;
	}

	void reset()
	{
		Delete();
		Clear();
	}

	void reset(pointer p, size_t size, IdxDeleter deleter)
	{
		Delete();
		Set(p, size, deleter);
	}

	void swap(UniqueRange& rhs)
	{
		std::swap(m_address, rhs.m_address);
		std::swap(m_size, rhs.m_size);
	}

	// The word that holds the address and the deleter index (for tests).
	uintptr_t AddressWord() const
	{
		return m_address;
	}

private:
	static const uintptr_t idxDeleterAlignment = 16;

	void Set(pointer p, size_t size, IdxDeleter deleter);

	void Clear()
	{
		m_address = 0;
		m_size = 0;
	}

	void Pilfer(UniqueRange& victim)
	{
		m_address = victim.m_address;
		m_size = victim.m_size;
		victim.Clear();
	}

	void Delete()
	{
		CallUniqueRangeDeleter(get(), size(), get_deleter());
	}

	uintptr_t m_address;
	size_t m_size;
};

inline void swap(UniqueRange& lhs, UniqueRange& rhs)
{
	lhs.swap(rhs);
}

// size bytes (rounded up internally to the alignment) aligned to alignment
// (a power of two, at least 16 is used), freed with rtl_FreeAligned. The range
// keeps the requested size; its address is null when the heap is exhausted.
UniqueRange AllocateAligned(size_t size, size_t alignment);

// size bytes of committed address space (vm::Allocate), freed with vm::Free;
// null when the system refuses.
UniqueRange AllocateVM(size_t size, vm::PageType pageType = vm::kDefault, int prot = PROT_READ | PROT_WRITE);

#endif
