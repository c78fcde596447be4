#include "lib/sysdep/vm.h"

#include <cerrno>

#include <sys/mman.h>

#include "lib/debug.h"

// Reservations are inaccessible and take no swap, so large maxima cost address
// space only. errno is cleared before each system call so that the Status
// derived from it describes this call.

namespace vm {

void* ReserveAddressSpace(size_t size, size_t /*commitSize*/, PageType /*pageType*/, int /*prot*/)
{
	errno = 0;
	void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
	return p == MAP_FAILED ? nullptr : p;
}

void ReleaseAddressSpace(void* p, size_t size)
{
	ENSURE(size != 0);
	errno = 0;
	if (munmap(p, size) != 0)
		WARN_IF_FAILED(StatusFromErrno());
}

bool Commit(uintptr_t address, size_t size, PageType /*pageType*/, int prot)
{
	if (prot == PROT_NONE)
	{
		WARN_IF_FAILED(ERR::INVALID_PARAMETER);
		return false;
	}
	errno = 0;
	void* p = mmap((void*)address, size, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
	return p != MAP_FAILED;
}

bool Decommit(uintptr_t address, size_t size)
{
	errno = 0;
	void* p = mmap((void*)address, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
	return p != MAP_FAILED;
}

bool Protect(uintptr_t address, size_t size, int prot)
{
	errno = 0;
	if (mprotect((void*)address, size, prot) != 0)
	{
		WARN_IF_FAILED(ERR::FUNCTION_FAILED);
		return false;
	}
	return true;
}

void* Allocate(size_t size, PageType pageType, int prot)
{
	void* p = ReserveAddressSpace(size, kDefaultCommitSize, kDefault, kProtReadWrite);
	if (!p)
		return nullptr;
	if (!Commit(uintptr_t(p), size, pageType, prot))
	{
		ReleaseAddressSpace(p, size);
		return nullptr;
	}
	return p;
}

void Free(void* p, size_t size)
{
	ReleaseAddressSpace(p, size);
}

void BeginOnDemandCommits()
{
}

void EndOnDemandCommits()
{
}

void DumpStatistics()
{
}

}	// namespace vm
