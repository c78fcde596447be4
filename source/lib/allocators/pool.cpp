/*
 * Hands out memory by advancing da.pos through a growing array, once the free list has nothing to
 * offer. Released fixed-size elements are threaded onto that list; a variable-size pool rejects
 * pool_free, so its list stays empty and its allocations come from the end.
 */
#include "lib/allocators/pool.h"

#include "lib/allocators/alignment.h"
#include "lib/allocators/verify.h"
#include "lib/bits.h"
#include "lib/debug.h"
#include "lib/timer.h"

TIMER_ADD_CLIENT(tc_pool_alloc);

Status pool_create(Pool* p, size_t max_size, size_t el_size)
{
	// An element size of 20 becomes 32; 0 stays 0 and so also selects variable sizes.
	if(el_size == POOL_VARIABLE_ALLOCS)
		p->el_size = 0;
	else
		p->el_size = round_up(el_size, allocationAlignment);
	p->freelist = mem_freelist_Sentinel();
	RETURN_STATUS_IF_ERR(da_alloc(&p->da, max_size));
	return INFO::OK;
}

Status pool_destroy(Pool* p)
{
	p->freelist = mem_freelist_Sentinel();
	RETURN_STATUS_IF_ERR(da_free(&p->da));
	return INFO::OK;
}

bool pool_contains(const Pool* p, void* el)
{
	// The upper bound is da.pos, not the committed size, so space not yet handed out is refused.
	if(!p->da.base || (u8*)el < p->da.base || (u8*)el >= p->da.base + p->da.pos)
		return false;
	// An address inside an element is not an element: refusing it keeps
	// pool_free from threading the free list through the middle of one.
	if(p->el_size && !VERIFY((uintptr_t)((u8*)el - p->da.base) % p->el_size == 0))
		return false;
	return true;
}

void* pool_alloc(Pool* p, size_t size)
{
	TIMER_ACCRUE(tc_pool_alloc);

	const size_t el_size = p->el_size ? p->el_size : round_up(size, allocationAlignment);

	void* el = mem_freelist_RemoveFromFront(p->freelist);
	if(el)
		return el;

	if(da_reserve(&p->da, el_size) < 0)
		return 0;
	el = p->da.base + p->da.pos;
	p->da.pos += el_size;
	return el;
}

void pool_free(Pool* p, void* el)
{
	// Variable-size allocations are only ever released all at once.
	if(p->el_size == 0)
	{
		DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
		return;
	}
	if(!pool_contains(p, el))
	{
		DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
		return;
	}
	mem_freelist_AddToFront(p->freelist, el);
}

void pool_free_all(Pool* p)
{
	// Listed elements lie in pages about to be decommitted, so keeping the list would hand out
	// inaccessible memory.
	p->freelist = mem_freelist_Sentinel();
	p->da.pos = 0;
	WARN_IF_ERR(da_set_size(&p->da, 0));
}

size_t pool_committed(Pool* p)
{
	return p->da.cur_size;
}
