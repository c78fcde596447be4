#include "lib/sysdep/vm.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "lib/debug.h"
#include "lib/types.h"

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

// Both views map one anonymous shared-memory file; it is closed with the
// views, which frees its pages.
bool AllocateDualView(size_t size, DualView& view)
{
	view = DualView();
	const long pageSize = sysconf(_SC_PAGESIZE);
	if (size == 0 || size > ~size_t(0) - pageSize)
		return false;
	size = (size + pageSize - 1) & ~size_t(pageSize - 1);
	const int fd = memfd_create("velmora-dual-view", MFD_CLOEXEC);
	if (fd < 0)
		return false;
	if (ftruncate(fd, (off_t)size) != 0)
	{
		close(fd);
		return false;
	}
	void* writable = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	void* readOnly = writable == MAP_FAILED ? MAP_FAILED : mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
	if (readOnly == MAP_FAILED)
	{
		if (writable != MAP_FAILED)
			munmap(writable, size);
		close(fd);
		return false;
	}
	// Shared pages would stay shared with a child that forks and goes on
	// without exec: its writes would land in this process's buffers. The
	// child gets no views at all instead.
	(void)madvise(writable, size, MADV_DONTFORK);
	(void)madvise(readOnly, size, MADV_DONTFORK);
	view = DualView{ writable, readOnly, size, fd };
	return true;
}

void ReleaseDualView(DualView& view)
{
	if (view.handle < 0)
		return;
	munmap(view.writable, view.size);
	munmap((void*)view.readOnly, view.size);
	close(view.handle);
	view = DualView();
}

void PopulateDualView(const DualView& view, size_t offset, size_t size)
{
	if (view.handle < 0 || offset >= view.size)
		return;
	size = std::min(size, view.size - offset);
	// Older kernels refuse the advice; the pages then come on first touch.
	(void)madvise((u8*)view.writable + offset, size, MADV_POPULATE_WRITE);
	(void)madvise((u8*)view.readOnly + offset, size, MADV_POPULATE_READ);
}

void DecommitDualView(const DualView& view, size_t offset, size_t size)
{
	if (view.handle < 0 || offset >= view.size || size == 0)
		return;
	size = std::min(size, view.size - offset);
	(void)fallocate(view.handle, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, (off_t)offset, (off_t)size);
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
