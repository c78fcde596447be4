#ifndef INCLUDED_IO
#define INCLUDED_IO

// The block I/O engine through which every read and write of file contents
// in the foundation library goes.
//
// An operation (file, direction, offset, size, buffer) is split into blocks
// that are issued and completed in order: one at a time and synchronously
// with queue depth 1 (one lseek and one read or write per block), or with up
// to queueDepth blocks in flight through POSIX asynchronous I/O. A completion
// hook sees each block as it completes (to feed a decompressing stream, for
// example); an issue hook sees each control block before it is issued.
//
// Short transfers are not errors at this level: the completion hook receives
// the count actually transferred. io::Load, which wants a whole file, does
// treat them as errors.
//
// Failed system calls are reported through the error display and returned as
// the status of their errno. Invalid operations and parameters are assertion
// failures. Each run owns its control blocks and buffer: no shared state.

#include "lib/allocators/unique_range.h"
#include "lib/file/file.h"
#include "lib/path.h"
#include "lib/status.h"
#include "lib/types.h"

#include <cstddef>
#include <functional>
#include <sys/types.h>

struct aiocb;

namespace io {

// The opcodes of POSIX asynchronous I/O (LIO_READ and LIO_WRITE).
const int opRead = 0;
const int opWrite = 1;

// size bytes aligned to alignment, owned by the range (null when out of memory).
UniqueRange Allocate(size_t size, size_t alignment = 4096);

struct Operation
{
	// Reads (or writes, when file was opened with O_WRONLY) size bytes at
	// offset. A null buf makes the engine supply a temporary buffer, whose
	// blocks the completion hook sees.
	Operation(const File& file, void* buf, off_t size, off_t offset = 0);

	// Assertion failures for a negative descriptor, an unknown opcode, or a
	// negative offset or size; ERR::INVALID_PARAMETER after any of them, as
	// going on would transfer to the wrong place or run past the buffer.
	Status Validate() const;

	int fd;
	int opcode;
	off_t offset;
	off_t size;
	void* buf;
};

struct Parameters
{
	static const size_t maxQueueDepth = 32;

	// Alignment 1, the whole operation as one block, synchronous.
	Parameters()
		: alignment(1), blockSize(0), queueDepth(1)
	{
	}

	Parameters(size_t alignment, size_t blockSize, size_t queueDepth)
		: alignment(alignment), blockSize(blockSize), queueDepth(queueDepth)
	{
	}

	// Assertion failures unless the alignment is a positive power of two, a
	// non-zero block size is a power of two of at least 4096, the queue depth
	// is 1 to 32, and the operation's offset and buffer are aligned;
	// ERR::INVALID_PARAMETER after any of them.
	Status Validate(const Operation& op) const;

	size_t alignment;
	size_t blockSize;	// 0: the whole operation is one block
	size_t queueDepth;	// 1: synchronous
};

// Called with each completed block and the bytes transferred. INFO::ALL_COMPLETE
// ends the run successfully; any other non-zero result ends it with that result.
typedef std::function<Status(const u8* block, size_t blockSize)> CompletedHook;

// Called with each control block just before it is issued; a negative result
// ends the run with it.
typedef std::function<Status(aiocb& cb)> IssueHook;

inline Status DefaultCompletedHook(const u8*, size_t)
{
	return INFO::OK;
}

inline Status DefaultIssueHook(aiocb&)
{
	return INFO::OK;
}

// Runs op block by block (see above). Returns 0 once every block completed or
// a hook said ALL_COMPLETE, else the first failure (an invalid operation or
// parameters are refused before anything is issued). Blocks still in flight
// when the run ends early are cancelled or waited for before it returns.
// The last block's byte count is rounded up to the alignment: with an
// alignment above 1, a caller's buffer must extend that far.
Status Run(const Operation& op, const Parameters& p = Parameters(),
	const CompletedHook& completedHook = DefaultCompletedHook, const IssueHook& issueHook = DefaultIssueHook);

// Issues one control block: with queue depth 1 it is done on return (and its
// byte count is the bytes transferred); otherwise it is queued.
Status Issue(aiocb& cb, size_t queueDepth);

// Waits for a block issued with queueDepth; its byte count becomes the bytes
// transferred.
Status WaitUntilComplete(aiocb& cb, size_t queueDepth);

// Creates or truncates pathname and writes size bytes of data from offset 0;
// the file then holds exactly size bytes (blocks padded to the alignment are
// cut back). A failed open is reported; ERR::FUNCTION_FAILED when the final
// truncation fails.
Status Store(const Path& pathname, const void* data, size_t size, const Parameters& p = Parameters(),
	const CompletedHook& completedHook = DefaultCompletedHook, const IssueHook& issueHook = DefaultIssueHook);

// Reads the first size bytes of pathname into buf. A failed open is returned
// without a report. Fewer than size bytes in the file (unless a hook ended the
// run with ALL_COMPLETE) fail with ERR::IO_FAILED, noted on the debug output.
Status Load(const Path& pathname, void* buf, size_t size, const Parameters& p = Parameters(),
	const CompletedHook& completedHook = DefaultCompletedHook, const IssueHook& issueHook = DefaultIssueHook);

// As Load, from a file already open for reading (its offset is not used).
// Fewer than size bytes fail with ERR::IO_FAILED and no note (the caller
// names the file), with the count read in *bytesRead when given.
Status Load(const File& file, void* buf, size_t size, const Parameters& p = Parameters(),
	const CompletedHook& completedHook = DefaultCompletedHook, const IssueHook& issueHook = DefaultIssueHook,
	size_t* bytesRead = nullptr);

}	// namespace io

#endif
