#ifndef INCLUDED_VM
#define INCLUDED_VM

// Reserving, committing and releasing address space.
//
// Reserved ranges take address space only; committed pages are read-write (or
// whatever protection is asked for) and start zero-filled. The operating
// system holds all state: these functions keep none, and may be called from
// any thread (overlapping ranges are the callers' business).

#include <cstddef>
#include <cstdint>

namespace vm {

// Kind of pages; every caller passes kDefault, which this platform ignores.
enum PageType
{
	kLarge,
	kSmall,
	kDefault
};

// Protection bits (the POSIX values).
const int kProtRead = 1;
const int kProtWrite = 2;
const int kProtReadWrite = kProtRead | kProtWrite;

// Commit-size hint that every caller passes (ignored here).
const size_t kDefaultCommitSize = 2097152;

// Reserves size bytes of inaccessible address space without swap reservation.
// Returns null on failure (not reported). commitSize, pageType and prot are
// ignored.
void* ReserveAddressSpace(size_t size, size_t commitSize = kDefaultCommitSize, PageType pageType = kDefault,
	int prot = kProtReadWrite);

// Unmaps a reservation; size must not be 0. A failure is reported with the
// errno's Status.
void ReleaseAddressSpace(void* p, size_t size);

// Makes [address, address+size) accessible with prot (zero-filled pages).
// prot 0 is refused (ERR::INVALID_PARAMETER reported, false). False on failure.
bool Commit(uintptr_t address, size_t size, PageType pageType = kDefault, int prot = kProtReadWrite);

// Returns the pages to the reserved state, discarding their contents.
bool Decommit(uintptr_t address, size_t size);

// Changes the protection; a failure is reported (ERR::FUNCTION_FAILED), false.
bool Protect(uintptr_t address, size_t size, int prot);

// Reserves and commits: page-aligned, zero-filled memory, or null.
void* Allocate(size_t size, PageType pageType = kDefault, int prot = kProtReadWrite);

// Releases memory from Allocate.
void Free(void* p, size_t size);

// Memory seen at two addresses at once: the same pages writable through one
// view and read-only through the other, so that what is written through the
// first can be handed out through the second without changing any
// protection. Pages are committed (zero-filled) on first touch or by
// PopulateDualView and all go with ReleaseDualView. A forked child does not
// inherit the views (they are not copy-on-write, and would stay shared).
// Made cleared (no views, handle -1).
struct DualView
{
	void* writable = nullptr;
	const void* readOnly = nullptr;
	size_t size = 0;
	int handle = -1;
};

// A dual view of size bytes rounded up to whole pages; false (not reported,
// view cleared) when the system refuses.
bool AllocateDualView(size_t size, DualView& view);

// Unmaps both views and frees their pages; the view is cleared. A cleared
// view is ignored.
void ReleaseDualView(DualView& view);

// Commits [offset, offset + size) of both views in one call each, so that
// their first touches do not fault one page at a time. Only a hint: the range
// is cut to the view, and a refusal leaves the pages to come on first touch.
void PopulateDualView(const DualView& view, size_t offset, size_t size);

// Frees the pages of [offset, offset + size) in both views (cut to the
// view); they read as zero and are committed again on their next touch.
void DecommitDualView(const DualView& view, size_t offset, size_t size);

// Statistics and on-demand commits: nothing on this platform.
void BeginOnDemandCommits();
void EndOnDemandCommits();
void DumpStatistics();

}	// namespace vm

#endif
