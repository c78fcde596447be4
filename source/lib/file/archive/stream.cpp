/*
 * Runs input blocks through a codec into a single output buffer, the caller's or an own aligned
 * one. Each Feed writes directly behind the output of the one before, so the buffer must be set
 * first and blocks must come in order. Finish adds the codec's last bytes and fetches the
 * checksum.
 */
#include "lib/file/archive/stream.h"

#include "lib/allocators/alignment.h"
#include "lib/allocators/shared_ptr.h"
#include "lib/allocators/verify.h"
#include "lib/debug.h"

OutputBufferManager::OutputBufferManager()
{
	Reset();
}

void OutputBufferManager::Reset()
{
	m_buffer = 0;
	m_size = 0;
	m_mem.reset();
	m_capacity = 0;
}

void OutputBufferManager::SetBuffer(u8* buffer, size_t size)
{
	if(!VERIFY(IsAllowableBuffer(buffer, size)))
		return;

	m_buffer = buffer;
	m_size = size;
}

void OutputBufferManager::AllocateBuffer(size_t size)
{
	// Reuse the own buffer when it is large enough.
	if(!m_mem || m_capacity < size)
	{
		std::shared_ptr<u8> mem;
		if(AllocateAligned(mem, size, cacheLineSize) < 0)
			return;
		// The new block is unrelated to the current buffer: start afresh.
		m_buffer = 0;
		m_size = 0;
		m_mem = mem;
		m_capacity = size;
	}

	// The capacity outlives a smaller request: after 100 bytes, asking for 60 sets the size to 60,
	// and a later 100 still fits the same block.
	SetBuffer(m_mem.get(), size);
}

bool OutputBufferManager::IsAllowableBuffer(u8* buffer, size_t size) const
{
	// A stream writes into one buffer: the first one set, then only that one
	// again or a part of it.
	if(m_buffer == 0 && m_size == 0)
		return true;

	if(buffer == m_buffer && size == m_size)
		return true;

	// Unsigned: a pointer below the current buffer wraps to a huge offset and is refused too.
	const uintptr_t offset = uintptr_t(buffer) - uintptr_t(m_buffer);
	if(offset <= m_size)
		return true;

	return false;
}

std::shared_ptr<u8> OutputBufferManager::BufferOwnership() const
{
	return m_mem;
}

//-----------------------------------------------------------------------------

Stream::Stream(const PICodec& codec)
	: m_codec(codec), m_inConsumed(0), m_outProduced(0), m_checksum(0)
{
}

void Stream::SetOutputBuffer(u8* out, size_t outSize)
{
	m_outputBufferManager.SetBuffer(out, outSize);
}

void Stream::AllocateOutputBuffer(size_t outSizeMax)
{
	m_outputBufferManager.AllocateBuffer(outSizeMax);
}

Status Stream::Feed(const u8* in, size_t inSize)
{
	// Also holds at once for an output of size 0, so the codec is not called.
	if(m_outProduced == m_outputBufferManager.Size())
		return INFO::ALL_COMPLETE;

	size_t inConsumed, outProduced;
	u8* const out = m_outputBufferManager.Buffer() + m_outProduced;
	const size_t outSize = m_outputBufferManager.Size() - m_outProduced;
	// A failed step leaves both counts unchanged, though the codec may already have written
	// output.
	RETURN_STATUS_IF_ERR(m_codec->Process(in, inSize, out, outSize, inConsumed, outProduced));

	m_inConsumed += inConsumed;
	m_outProduced += outProduced;
	return INFO::OK;
}

Status Stream::Finish()
{
	size_t outProduced;
	RETURN_STATUS_IF_ERR(m_codec->Finish(m_checksum, outProduced));
	// Needed for OutSize to include the tail that deflate writes here; the other codecs add 0.
	m_outProduced += outProduced;
	return INFO::OK;
}
