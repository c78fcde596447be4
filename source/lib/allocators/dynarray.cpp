/*
 * Grows a byte array in place, reserving address space once and then committing or decommitting
 * whole pages at its end. da_append goes through da_reserve, which calls da_set_size only when the
 * committed pages fall short. da_alloc must run first, since the other functions validate the
 * fields it sets before acting.
 */
#include "lib/allocators/dynarray.h"

#include "lib/allocators/alignment.h"
#include "lib/bits.h"
#include "lib/debug.h"
#include "lib/sysdep/vm.h"

#include <algorithm>
#include <cstring>

// Reports the first broken invariant (each with its own code, so the report
// says which) and returns it.
static Status validate_da(const DynArray* da)
{
	if(!da)
		WARN_RETURN(ERR::INVALID_POINTER);
	if(da->max_size % pageSize)
		WARN_RETURN(ERR::CASE_3);
	if(da->cur_size > da->max_size)
		WARN_RETURN(ERR::CASE_4);
	if(da->pos > da->cur_size || da->pos > da->max_size)
		WARN_RETURN(ERR::CASE_5);
	return INFO::OK;
}

#define CHECK_DA(da) RETURN_STATUS_IF_ERR(validate_da(da))

Status da_alloc(DynArray* da, size_t max_size)
{
	memset(da, 0, sizeof(*da));
	ENSURE(max_size != 0);
	// Rounding up a size this close to the top of size_t could wrap to 0.
	if(max_size == 0 || max_size > ~size_t(0) - pageSize)
		return ERR::INVALID_SIZE;

	const size_t max_size_pa = round_up(max_size, pageSize);
	u8* p = (u8*)vm::ReserveAddressSpace(max_size_pa, vm::kDefaultCommitSize, vm::kDefault, vm::kProtReadWrite);
	if(!p)
		return ERR::NO_MEMORY;

	da->base = p;
	da->max_size = max_size_pa;
	CHECK_DA(da);
	return INFO::OK;
}

Status da_free(DynArray* da)
{
	CHECK_DA(da);
	if(da->base)
		vm::ReleaseAddressSpace(da->base, da->max_size);
	memset(da, 0, sizeof(*da));
	return INFO::OK;
}

Status da_set_size(DynArray* da, size_t new_size)
{
	CHECK_DA(da);

	if(new_size > da->max_size)
		return ERR::LIMIT_EXCEEDED;
	// Going from 5000 to 9000 bytes gives cur_pa 8192 and new_pa 12288, so one page is committed;
	// a change within a page commits nothing.
	const size_t cur_pa = round_up(da->cur_size, pageSize);
	const size_t new_pa = round_up(new_size, pageSize);
	if(new_pa > da->max_size)
		return ERR::LIMIT_EXCEEDED;

	bool ok = true;
	if(new_pa > cur_pa)
		ok = vm::Commit(uintptr_t(da->base + cur_pa), new_pa - cur_pa);
	else if(new_pa < cur_pa)
		ok = vm::Decommit(uintptr_t(da->base + new_pa), cur_pa - new_pa);
	// The sizes describe what is really committed, also after a refusal.
	if(!ok)
		return ERR::FUNCTION_FAILED;

	da->cur_size = new_size;
	da->committed = new_pa;
	CHECK_DA(da);
	return INFO::OK;
}

Status da_reserve(DynArray* da, size_t size)
{
	CHECK_DA(da);
	// validate_da has shown pos <= max_size, so this subtraction cannot wrap, whereas pos + size
	// could.
	if(size > da->max_size - da->pos)
		return ERR::LIMIT_EXCEEDED;
	if(da->pos + size > da->committed)
		RETURN_STATUS_IF_ERR(da_set_size(da, da->committed + size));
	// Needed when the pages were already committed: da_append then leaves pos within cur_size.
	da->cur_size = std::max(da->cur_size, da->pos + size);
	return INFO::OK;
}

Status da_append(DynArray* da, const void* data, size_t size)
{
	RETURN_STATUS_IF_ERR(da_reserve(da, size));
	if(size)
		memcpy(da->base + da->pos, data, size);
	da->pos += size;
	return INFO::OK;
}
