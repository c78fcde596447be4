/*
 * Splits mapping into two steps: a range is first reserved without access, then parts of it are
 * made usable or returned to the reserved state by mapping over the same addresses.
 * page_aligned_alloc runs both steps for a whole block and undoes the first if the second fails.
 * Failures become a status through one helper that reads errno.
 */
#include "lib/allocators/page_aligned.h"

#include "lib/allocators/alignment.h"
#include "lib/allocators/verify.h"
#include "lib/bits.h"
#include "lib/debug.h"

#include <cerrno>
#include <sys/mman.h>

// The status of the errno of a failed mapping call, reported. errno is read
// before anything else can change it.
static Status ReportErrno()
{
	const Status status = StatusFromErrno();
	// An errno without a negative status must still come back as a failure, since callers test for
	// values below 0.
	const Status ret = status < 0 ? status : ERR::FUNCTION_FAILED;
	DEBUG_WARN_ERR(ret);
	return ret;
}

Status mem_Reserve(size_t size, u8** pp)
{
	errno = 0;
	void* ret = mmap(0, size, PROT_NONE, MAP_PRIVATE|MAP_ANONYMOUS|MAP_NORESERVE, -1, 0);
	if(ret == MAP_FAILED)
	{
		*pp = 0;
		return ReportErrno();
	}
	*pp = (u8*)ret;
	return INFO::OK;
}

Status mem_Release(u8* p, size_t size)
{
	errno = 0;
	if(munmap(p, size) != 0)
		return ReportErrno();
	return INFO::OK;
}

Status mem_Commit(u8* p, size_t size, int prot)
{
	// Committing without access would look like success and fault on use.
	if(prot == PROT_NONE)
		WARN_RETURN(ERR::INVALID_PARAMETER);

	errno = 0;
	// MAP_FIXED replaces whatever is mapped there, so committing a range again discards its
	// contents.
	void* ret = mmap(p, size, prot, MAP_PRIVATE|MAP_ANONYMOUS|MAP_FIXED, -1, 0);
	if(ret == MAP_FAILED)
		return ReportErrno();
	return INFO::OK;
}

Status mem_Decommit(u8* p, size_t size)
{
	errno = 0;
	// Mapping over the range, instead of unmapping it, keeps other mappings from taking the
	// addresses.
	void* ret = mmap(p, size, PROT_NONE, MAP_PRIVATE|MAP_ANONYMOUS|MAP_NORESERVE|MAP_FIXED, -1, 0);
	if(ret == MAP_FAILED)
		return ReportErrno();
	return INFO::OK;
}

Status mem_Protect(u8* p, size_t size, int prot)
{
	errno = 0;
	if(mprotect(p, size, prot) != 0)
		return ReportErrno();
	return INFO::OK;
}

void* page_aligned_alloc(size_t size)
{
	// Rounding up a size this close to the maximum would wrap around to 0.
	if(size > ~size_t(0) - pageSize)
		return 0;
	const size_t alignedSize = round_up(size, pageSize);
	u8* p = 0;
	if(mem_Reserve(alignedSize, &p) < 0)
		return 0;
	if(mem_Commit(p, alignedSize, PROT_READ|PROT_WRITE) < 0)
	{
		(void)mem_Release(p, alignedSize);
		return 0;
	}
	return p;
}

void page_aligned_free(void* p, size_t size)
{
	if(!p)
		return;
	if(!VERIFY(IsAligned(p, pageSize)))
		return;
	const size_t alignedSize = round_up(size, pageSize);
	(void)mem_Release((u8*)p, alignedSize);
}
