#include "lib/file/io/io.h"

#include "lib/allocators/alignment.h"
#include "lib/allocators/verify.h"
#include "lib/bits.h"
#include "lib/debug.h"
#include "lib/file/common/printable_path.h"
#include "lib/file/common/wfilesystem.h"

#include <aio.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static_assert(io::opRead == LIO_READ && io::opWrite == LIO_WRITE, "the opcodes are those of POSIX aio");

namespace io {

// The status of the current errno, reported; read before the report can change it.
static Status ReportErrno()
{
	const Status status = StatusFromErrno();
	const Status ret = status < 0 ? status : ERR::IO_FAILED;
	DEBUG_WARN_ERR(ret);
	return ret;
}

UniqueRange Allocate(size_t size, size_t alignment)
{
	return AllocateAligned(size, alignment);
}

Operation::Operation(const File& file, void* buf, off_t size, off_t offset)
	: fd(file.Descriptor()), opcode((file.Flags() & O_WRONLY) ? LIO_WRITE : LIO_READ),
	  offset(offset), size(size), buf(buf)
{
}

Status Operation::Validate() const
{
	bool ok = true;
	ok &= VERIFY(fd >= 0);
	ok &= VERIFY(opcode == LIO_READ || opcode == LIO_WRITE);
	ok &= VERIFY(offset >= 0);
	ok &= VERIFY(size >= 0);
	return ok ? INFO::OK : ERR::INVALID_PARAMETER;
}

Status Parameters::Validate(const Operation& op) const
{
	bool ok = true;
	ok &= VERIFY(is_pow2(alignment));
	ok &= VERIFY(alignment > 0);
	if(blockSize != 0)
	{
		ok &= VERIFY(is_pow2(blockSize));
		ok &= VERIFY(pageSize <= blockSize);
	}
	ok &= VERIFY(1 <= queueDepth && queueDepth <= maxQueueDepth);
	if(ok)
	{
		ok &= VERIFY(IsAligned(op.offset, alignment));
		ok &= VERIFY(IsAligned(op.buf, alignment));
	}
	return ok ? INFO::OK : ERR::INVALID_PARAMETER;
}

//-----------------------------------------------------------------------------
// control blocks

// The control blocks of one run, used in turn, and the temporary buffer when
// the operation has none: queueDepth blocks, which the control blocks use in
// turn (block i the i mod queueDepth-th), so every block stays inside it.
class ControlBlockRingBuffer
{
public:
	ControlBlockRingBuffer(const Operation& op, const Parameters& p)
		: m_blockCapacity(round_up((size_t)(p.blockSize ? (off_t)p.blockSize : op.size), p.alignment))
	{
		if(!op.buf)
			m_buffer = io::Allocate(m_blockCapacity * p.queueDepth, std::max(p.alignment, allocationAlignment));

		// Only the blocks the run can reach: a one-block load (most of them)
		// need not clear the whole ring.
		const off_t numBlocks = p.blockSize ? (op.size + (off_t)p.blockSize - 1) / (off_t)p.blockSize : 1;
		const size_t used = (size_t)std::min<off_t>(std::max<off_t>(numBlocks, 1), (off_t)ARRAY_SIZE(m_controlBlocks));
		memset(m_controlBlocks, 0, used * sizeof(aiocb));
		for(size_t i = 0; i < used; i++)
		{
			aiocb& cb = m_controlBlocks[i];
			cb.aio_fildes = op.fd;
			cb.aio_nbytes = p.blockSize ? p.blockSize : (size_t)op.size;
			cb.aio_lio_opcode = op.opcode;
			if(!op.buf && m_buffer.get())
				cb.aio_buf = (volatile void*)((u8*)m_buffer.get() + (i % p.queueDepth) * m_blockCapacity);
		}
	}

	bool HasBuffer() const
	{
		return m_buffer.get() != 0;
	}

	aiocb& operator[](off_t counter)
	{
		return m_controlBlocks[(size_t)counter % ARRAY_SIZE(m_controlBlocks)];
	}

private:
	size_t m_blockCapacity;
	UniqueRange m_buffer;
	aiocb m_controlBlocks[Parameters::maxQueueDepth];
};

// A run that ends early must not let the ring and its buffer go while
// asynchronous transfers into them are still running: cancel and wait for
// every block still in flight.
class InFlightBlocks
{
public:
	InFlightBlocks(ControlBlockRingBuffer& ring, size_t queueDepth)
		: m_ring(ring), m_queueDepth(queueDepth), m_first(0), m_end(0)
	{
	}

	~InFlightBlocks()
	{
		if(m_queueDepth == 1)
			return;
		for(off_t i = m_first; i < m_end; i++)
		{
			aiocb& cb = m_ring[i];
			(void)aio_cancel(cb.aio_fildes, &cb);
			while(aio_error(&cb) == EINPROGRESS)
			{
				const aiocb* cbs[1] = { &cb };
				(void)aio_suspend(cbs, 1, 0);
			}
			(void)aio_return(&cb);
		}
	}

	void Issued()
	{
		m_end++;
	}

	void Completed()
	{
		m_first++;
	}

private:
	ControlBlockRingBuffer& m_ring;
	size_t m_queueDepth;
	off_t m_first;
	off_t m_end;
};

//-----------------------------------------------------------------------------

Status Issue(aiocb& cb, size_t queueDepth)
{
	if(queueDepth > 1)
	{
		errno = 0;
		const int ret = (cb.aio_lio_opcode == LIO_WRITE) ? aio_write(&cb) : aio_read(&cb);
		if(ret != 0)
			return ReportErrno();
		return INFO::OK;
	}

	// Positioned transfers: one call each, and the file's own offset is
	// left alone.
	u8* const buf = (u8*)cb.aio_buf;
	if(cb.aio_lio_opcode == LIO_WRITE)
	{
		// A write may take fewer bytes than given (a signal, a full disk): go
		// on with the rest, so that a short write ends in an error (such as
		// ENOSPC) instead of a file silently missing its end.
		size_t bytesWritten = 0;
		while(bytesWritten < cb.aio_nbytes)
		{
			errno = 0;
			const ssize_t ret = pwrite(cb.aio_fildes, buf + bytesWritten, cb.aio_nbytes - bytesWritten,
				cb.aio_offset + (off_t)bytesWritten);
			if(ret < 0)
			{
				if(errno == EINTR)
					continue;
				return ReportErrno();
			}
			if(ret == 0)
			{
				DEBUG_WARN_ERR(ERR::IO_FAILED);
				return ERR::IO_FAILED;
			}
			bytesWritten += (size_t)ret;
		}
		cb.aio_nbytes = bytesWritten;
	}
	else
	{
		ssize_t ret;
		do
		{
			errno = 0;
			ret = pread(cb.aio_fildes, buf, cb.aio_nbytes, cb.aio_offset);
		}
		while(ret < 0 && errno == EINTR);
		if(ret < 0)
			return ReportErrno();
		// A short read is not an error here: the hook gets what there was.
		cb.aio_nbytes = (size_t)ret;
	}

	return INFO::OK;
}

Status WaitUntilComplete(aiocb& cb, size_t queueDepth)
{
	if(queueDepth == 1)
		return INFO::OK;

	for(;;)
	{
		const aiocb* cbs[1] = { &cb };
		errno = 0;
		if(aio_suspend(cbs, 1, 0) == 0)
			break;
		if(errno != EINTR)
			return ReportErrno();
	}

	const int err = aio_error(&cb);
	ENSURE(err != EINPROGRESS);
	const ssize_t bytesTransferred = aio_return(&cb);
	if(bytesTransferred == -1)
	{
		errno = err;
		return ReportErrno();
	}
	cb.aio_nbytes = (size_t)bytesTransferred;
	return INFO::OK;
}

Status Run(const Operation& op, const Parameters& p, const CompletedHook& completedHook, const IssueHook& issueHook)
{
	RETURN_STATUS_IF_ERR(op.Validate());
	RETURN_STATUS_IF_ERR(p.Validate(op));

	ControlBlockRingBuffer controlBlockRingBuffer(op, p);
	if(!op.buf && !controlBlockRingBuffer.HasBuffer())
		WARN_RETURN(ERR::NO_MEMORY);

	const off_t blockSize = (off_t)p.blockSize;
	const off_t numBlocks = blockSize ? (op.size + blockSize - 1) / blockSize : 1;

	// Declared after the ring: destroyed first, so in-flight blocks finish
	// before their control blocks and buffer go.
	InFlightBlocks inFlight(controlBlockRingBuffer, p.queueDepth);

	for(off_t blocksIssued = 0, blocksCompleted = 0; blocksCompleted < numBlocks; blocksCompleted++)
	{
		for(; blocksIssued != numBlocks && blocksIssued < blocksCompleted + (off_t)p.queueDepth; blocksIssued++)
		{
			aiocb& cb = controlBlockRingBuffer[blocksIssued];
			cb.aio_offset = op.offset + blocksIssued * blockSize;
			if(op.buf)
				cb.aio_buf = (volatile void*)((u8*)op.buf + blocksIssued * blockSize);
			if(blockSize)
				cb.aio_nbytes = (size_t)blockSize;
			if(blocksIssued == numBlocks-1)
				cb.aio_nbytes = round_up((size_t)(op.size - blocksIssued * blockSize), p.alignment);

			RETURN_STATUS_IF_ERR(issueHook(cb));
			RETURN_STATUS_IF_ERR(Issue(cb, p.queueDepth));
			inFlight.Issued();
		}

		aiocb& cb = controlBlockRingBuffer[blocksCompleted];
		RETURN_STATUS_IF_ERR(WaitUntilComplete(cb, p.queueDepth));
		inFlight.Completed();

		const Status ret = completedHook((const u8*)cb.aio_buf, cb.aio_nbytes);
		if(ret == INFO::ALL_COMPLETE)
			return INFO::OK;
		if(ret != INFO::OK)
			return ret;
	}

	return INFO::OK;
}

Status Store(const Path& pathname, const void* data, size_t size, const Parameters& p,
	const CompletedHook& completedHook, const IssueHook& issueHook)
{
	File file;
	int oflag = O_WRONLY;
	if(p.queueDepth != 1)
		oflag |= O_DIRECT;
	const Status openStatus = file.Open(pathname, oflag);
	if(openStatus < 0)
		WARN_RETURN(openStatus);

	io::Operation op(file, (void*)data, (off_t)size);
	RETURN_STATUS_IF_ERR(io::Run(op, p, completedHook, issueHook));

	file.Close();
	// The last block may have been padded up to the alignment.
	if(wtruncate(pathname, (off_t)size) != 0)
		return ERR::FUNCTION_FAILED;

	return INFO::OK;
}

Status Load(const Path& pathname, void* buf, size_t size, const Parameters& p,
	const CompletedHook& completedHook, const IssueHook& issueHook)
{
	File file;
	int oflag = O_RDONLY;
	if(p.queueDepth != 1)
		oflag |= O_DIRECT;
	RETURN_STATUS_IF_ERR(file.Open(pathname, oflag));

	size_t bytesRead = 0;
	const Status ret = Load(file, buf, size, p, completedHook, issueHook, &bytesRead);
	if(ret == ERR::IO_FAILED && bytesRead < size)
		debug_printf(L"io::Load: \"%ls\" holds only %llu of the %llu bytes expected\n",
			PrintablePath(pathname).c_str(), (unsigned long long)bytesRead, (unsigned long long)size);
	return ret;
}

Status Load(const File& file, void* buf, size_t size, const Parameters& p,
	const CompletedHook& completedHook, const IssueHook& issueHook, size_t* bytesRead)
{
	// A file that became shorter since it was listed would leave the end of
	// the buffer holding whatever was there before, and that buffer may be
	// cached and handed out as the file.
	struct Count
	{
		const CompletedHook& completedHook;
		size_t bytesTransferred;
		bool endedByHook;
	};
	Count count{ completedHook, 0, false };
	// Captures one pointer, so the hook fits inside std::function: a capture
	// of three references cost a heap allocation per load.
	Count* const counted = &count;
	const CompletedHook countingHook = [counted](const u8* block, size_t blockSize) -> Status
	{
		counted->bytesTransferred += blockSize;
		const Status ret = counted->completedHook(block, blockSize);
		if(ret == INFO::ALL_COMPLETE)
			counted->endedByHook = true;
		return ret;
	};

	io::Operation op(file, buf, (off_t)size);
	const Status ret = io::Run(op, p, countingHook, issueHook);
	if(bytesRead)
		*bytesRead = count.bytesTransferred;
	RETURN_STATUS_IF_ERR(ret);

	if(!count.endedByHook && count.bytesTransferred < size)
		return ERR::IO_FAILED;

	return INFO::OK;
}

}	// namespace io
