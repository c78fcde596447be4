#include "lib/allocators/aligned.h"

#include "lib/allocators/verify.h"
#include "lib/bits.h"
#include "lib/debug.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

void* rtl_AllocateAligned(size_t size, size_t alignment)
{
	if(!VERIFY(is_pow2(alignment)))
		return 0;
	alignment = std::max(alignment, (size_t)16);
	if(size > ~size_t(0) - alignment)
		return 0;

	void* malloc_ptr = malloc(size + alignment);
	if(!malloc_ptr)
		return 0;

	// At least one pointer's room between malloc_ptr and the result, which is
	// where the block to free is kept.
	void* aligned_ptr = (void*)(round_down((uintptr_t)malloc_ptr, (uintptr_t)alignment) + alignment);
	if(!VERIFY(((void**)aligned_ptr) - 1 >= malloc_ptr))
	{
		free(malloc_ptr);
		return 0;
	}
	((void**)aligned_ptr)[-1] = malloc_ptr;
	return aligned_ptr;
}

void rtl_FreeAligned(void* alignedPointer)
{
	if(!alignedPointer)
		return;
	free(((void**)alignedPointer)[-1]);
}
