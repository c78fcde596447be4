#include "lib/file/io/write_buffer.h"

#include "lib/allocators/alignment.h"
#include "lib/allocators/shared_ptr.h"
#include "lib/allocators/verify.h"
#include "lib/bits.h"
#include "lib/debug.h"
#include "lib/file/io/io.h"

#include <algorithm>
#include <cstring>
#include <new>

WriteBuffer::WriteBuffer()
	: m_capacity(pageSize), m_size(0)
{
	if(AllocateAligned(m_data, m_capacity, pageSize) < 0)
		throw std::bad_alloc();
}

void WriteBuffer::Append(const void* data, size_t size)
{
	if(size == 0)
		return;
	if(size > ~size_t(0) - m_size)
		throw std::bad_alloc();

	const size_t required = m_size + size;
	Reserve(required);
	memcpy(m_data.get() + m_size, data, size);
	m_size = required;
}

void WriteBuffer::Reserve(size_t required)
{
	if(required > m_capacity)
	{
		size_t newCapacity = m_capacity;
		while(newCapacity < required)
		{
			if(newCapacity > ~size_t(0) / 2)
				throw std::bad_alloc();
			newCapacity *= 2;
		}

		// Into a new block: holders of the old array keep its contents, and
		// a failed growth leaves this buffer as it was.
		std::shared_ptr<u8> newData;
		if(AllocateAligned(newData, newCapacity, pageSize) < 0)
			throw std::bad_alloc();
		memcpy(newData.get(), m_data.get(), m_size);
		m_data = newData;
		m_capacity = newCapacity;
	}
}

void WriteBuffer::Overwrite(const void* data, size_t size, size_t offset)
{
	if(!VERIFY(offset <= m_size && size <= m_size - offset))
		return;
	if(size)
		memcpy(m_data.get() + offset, data, size);
}

//-----------------------------------------------------------------------------

UnalignedWriter::UnalignedWriter(const PFile& file, off_t offset)
	: m_file(file), m_alignedOffset(round_down(offset, (off_t)blockSize)), m_bytesUsed((size_t)(offset - m_alignedOffset))
{
	if(AllocateAligned(m_alignedBuf, blockSize, pageSize) < 0)
		throw std::bad_alloc();
	// Whatever the file does not hold before the offset is written as zeros.
	memset(m_alignedBuf.get(), 0, blockSize);

	if(m_bytesUsed)
	{
		// Keep the file's bytes before the offset. The writer's own descriptor
		// is write-only, so they are read through one of our own; the file may
		// well end inside the block.
		File reader;
		Status ret = reader.Open(m_file->Pathname(), O_RDONLY);
		if(ret >= 0)
		{
			io::Operation op(reader, m_alignedBuf.get(), (off_t)blockSize, m_alignedOffset);
			ret = io::Run(op);
		}
		if(ret < 0)
		{
			DEBUG_WARN_ERR(ret);
			throw ret;
		}
	}
}

UnalignedWriter::~UnalignedWriter()
{
	(void)Flush();
}

Status UnalignedWriter::Append(const u8* data, size_t size)
{
	while(size != 0)
	{
		// Large aligned runs go straight from the caller's memory.
		const size_t alignedSize = (size / blockSize) * blockSize;
		if(m_bytesUsed == 0 && IsAligned(data, pageSize) && alignedSize != 0)
		{
			io::Operation op(*m_file, (void*)data, (off_t)alignedSize, m_alignedOffset);
			RETURN_STATUS_IF_ERR(io::Run(op));
			m_alignedOffset += (off_t)alignedSize;
			data += alignedSize;
			size -= alignedSize;
		}

		const size_t chunkSize = std::min(size, blockSize - m_bytesUsed);
		memcpy(m_alignedBuf.get() + m_bytesUsed, data, chunkSize);
		m_bytesUsed += chunkSize;
		data += chunkSize;
		size -= chunkSize;

		if(m_bytesUsed == blockSize)
			RETURN_STATUS_IF_ERR(WriteBlock());
	}

	return INFO::OK;
}

Status UnalignedWriter::Flush()
{
	if(m_bytesUsed)
	{
		memset(m_alignedBuf.get() + m_bytesUsed, 0, blockSize - m_bytesUsed);
		RETURN_STATUS_IF_ERR(WriteBlock());
	}
	return INFO::OK;
}

Status UnalignedWriter::WriteBlock()
{
	io::Operation op(*m_file, m_alignedBuf.get(), (off_t)blockSize, m_alignedOffset);
	RETURN_STATUS_IF_ERR(io::Run(op));
	m_alignedOffset += (off_t)blockSize;
	m_bytesUsed = 0;
	return INFO::OK;
}
