#ifndef INCLUDED_WRITE_BUFFER
#define INCLUDED_WRITE_BUFFER

// Writers that assemble file contents in memory before they go to disk.

#include "lib/file/file.h"
#include "lib/status.h"
#include "lib/types.h"

#include <cstddef>
#include <memory>
#include <sys/types.h>

// WriteBuffer: a growable byte buffer aligned to 4096 into which a binary file
// is assembled before it is stored. The capacity is a power of two (at least
// 4096) that doubles as needed, so appends cost amortised constant time.
// Growth moves the contents into a new array: arrays handed out by Data()
// before keep their old contents and stay valid.
class WriteBuffer
{
public:
	WriteBuffer();

	// Appends size bytes. Throws std::bad_alloc (after reporting
	// ERR::NO_MEMORY) when the buffer cannot grow; the written part is then
	// unchanged.
	void Append(const void* data, size_t size);

	// Grows the capacity to hold at least size bytes in one step (the same
	// power-of-two rule), so that a writer that knows roughly what it will
	// write does not copy its output at each doubling. Throws as Append.
	void Reserve(size_t size);

	// Replaces size bytes at offset; the range must lie inside the written
	// part (otherwise an assertion failure, and nothing is written).
	void Overwrite(const void* data, size_t size, size_t offset);

	const std::shared_ptr<u8>& Data() const
	{
		return m_data;
	}

	size_t Size() const
	{
		return m_size;
	}

	size_t Capacity() const
	{
		return m_capacity;
	}

private:
	size_t m_capacity;
	std::shared_ptr<u8> m_data;
	size_t m_size;
};

// UnalignedWriter: writes a stream of bytes at any file offset through a
// 512 KiB block buffer, so that the file only ever sees whole, aligned
// blocks. The bytes of the block before the starting offset are read first
// and kept. Flushing pads the last block with zeros: the file ends on a block
// boundary. Flushed by its destructor.
class UnalignedWriter
{
public:
	static const size_t blockSize = 524288;

	// Throws the Status (after reporting it) when the block holding offset
	// cannot be read.
	UnalignedWriter(const PFile& file, off_t offset);
	~UnalignedWriter();

	UnalignedWriter(const UnalignedWriter&) = delete;
	UnalignedWriter& operator=(const UnalignedWriter&) = delete;

	// Large appends of 4096-aligned data bypass the buffer.
	Status Append(const u8* data, size_t size);

	// Writes the buffered bytes as one zero-padded block.
	Status Flush();

private:
	Status WriteBlock();

	PFile m_file;
	std::shared_ptr<u8> m_alignedBuf;
	off_t m_alignedOffset;
	size_t m_bytesUsed;
};

#endif
