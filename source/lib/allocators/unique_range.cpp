/*
 * Stores a deleter's table index in the low bits of an aligned address, so a range needs only two
 * words. Each allocation function registers its deleter on first use and keeps the index in a
 * static variable shared by all threads. When a range is freed, the index selects the function to
 * call from the table.
 */
#include "lib/allocators/unique_range.h"

#include "lib/allocators/aligned.h"
#include "lib/allocators/alignment.h"
#include "lib/allocators/verify.h"
#include "lib/bits.h"
#include "lib/debug.h"
#include "lib/sysdep/cpu.h"
#include "lib/types.h"

#include <algorithm>

static void FreeNone(void*, size_t)
{
	// The memory is owned elsewhere.
}

static void FreeAligned(void* p, size_t)
{
	rtl_FreeAligned(p);
}

// Index 0 frees nothing, so an index that was not registered never releases memory.
static UniqueRangeDeleter deleters[16] = { FreeNone, FreeAligned };

static volatile intptr_t numDeleters = 2;

// Marks a registration in progress; waiters spin until it is replaced.
static const IdxDeleter idxDeleterBusy = -1;

void RegisterUniqueRangeDeleter(UniqueRangeDeleter deleter, volatile IdxDeleter* idxDeleterOut)
{
	if(!VERIFY(deleter))
		return;

	// Only the thread that changes 0 to busy registers; the others wait below for its index.
	if(cpu_CAS(idxDeleterOut, 0, idxDeleterBusy))
	{
		const IdxDeleter idxDeleter = cpu_AtomicAdd(&numDeleters, 1);
		if(!VERIFY(idxDeleter < (IdxDeleter)ARRAY_SIZE(deleters)))
		{
			// Writing past the slots would corrupt memory: the ranges of this
			// deleter keep the one that does nothing.
			(void)cpu_CAS(idxDeleterOut, idxDeleterBusy, idxDeleterNone);
			return;
		}
		deleters[idxDeleter] = deleter;
		// Published only once the slot holds the function (full barrier).
		(void)cpu_CAS(idxDeleterOut, idxDeleterBusy, idxDeleter);
	}
	else
	{
		while(*idxDeleterOut == idxDeleterBusy)
			cpu_Pause();
	}
}

void CallUniqueRangeDeleter(void* address, size_t size, IdxDeleter idxDeleter)
{
	if(!address)
		return;
	// A refused registration still raises numDeleters, so the table size must bound the index as
	// well.
	if(!VERIFY(0 <= idxDeleter && idxDeleter < std::min((intptr_t)numDeleters, (intptr_t)ARRAY_SIZE(deleters))))
		return;
	deleters[idxDeleter](address, size);
}

void UniqueRange::Set(pointer p, size_t size, IdxDeleter deleter)
{
	ENSURE((uintptr_t(p) % idxDeleterAlignment) == 0);
	ENSURE(0 <= deleter && (uintptr_t)deleter < idxDeleterAlignment);

	// Alignment leaves the low bits clear: address 0x1000 with deleter 1 is stored as 0x1001.
	m_address = uintptr_t(p) | (uintptr_t(deleter) & (idxDeleterAlignment - 1));
	m_size = size;
}

UniqueRange AllocateAligned(size_t size, size_t alignment)
{
	ENSURE(is_pow2(alignment));
	if(!is_pow2(alignment))
		return UniqueRange();
	// A smaller alignment could leave address bits set where the deleter index goes.
	alignment = std::max(alignment, allocationAlignment);
	if(size > ~size_t(0) - alignment)
		return UniqueRange();

	const size_t alignedSize = round_up(size, alignment);
	void* p = rtl_AllocateAligned(alignedSize, alignment);

	static volatile IdxDeleter idxDeleterAligned;
	if(idxDeleterAligned <= 0)
		RegisterUniqueRangeDeleter(FreeAligned, &idxDeleterAligned);

	// The range keeps the requested size: 100 bytes at alignment 64 occupy 128 but are reported as
	// 100.
	return UniqueRange(p, size, idxDeleterAligned);
}

UniqueRange AllocateVM(size_t size, vm::PageType pageType, int prot)
{
	void* p = vm::Allocate(size, pageType, prot);

	static volatile IdxDeleter idxDeleter;
	// Both 0 (unregistered) and -1 (registration in progress) must enter the call, which returns
	// once the index is settled.
	if(idxDeleter <= 0)
		RegisterUniqueRangeDeleter(vm::Free, &idxDeleter);

	return UniqueRange(p, size, idxDeleter);
}
