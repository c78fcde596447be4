#ifndef INCLUDED_STREAM
#define INCLUDED_STREAM

// Stream: drives one codec over blocks of input into one output buffer,
// counting input and output and keeping the checksum. Used once: set or
// allocate the output buffer, Feed the blocks in order, Finish, then read the
// output size and the checksum.
//
// Input that the codec could not use (because the output is full) is not
// kept: give an output buffer large enough for everything (the codec's
// MaxOutputSize, or the known uncompressed size when decompressing).

#include "lib/file/archive/codec.h"
#include "lib/status.h"
#include "lib/types.h"

#include <cstddef>
#include <memory>

class OutputBufferManager
{
public:
	OutputBufferManager();

	// No buffer; the own buffer is let go.
	void Reset();

	// Uses the caller's buffer. Only a first buffer, the current one or a
	// part of the current one is allowed; anything else is an assertion
	// failure and is not taken.
	void SetBuffer(u8* buffer, size_t size);

	// Uses an own buffer of size bytes aligned to 64, reusing the previous one
	// when it is large enough.
	void AllocateBuffer(size_t size);

	bool IsAllowableBuffer(u8* buffer, size_t size) const;

	u8* Buffer() const
	{
		return m_buffer;
	}

	// The own buffer, for keeping it beyond the stream (empty for a caller's buffer).
	std::shared_ptr<u8> BufferOwnership() const;

	size_t Size() const
	{
		return m_size;
	}

private:
	u8* m_buffer;
	size_t m_size;
	std::shared_ptr<u8> m_mem;
	size_t m_capacity;
};

class Stream
{
public:
	explicit Stream(const PICodec& codec);

	void SetOutputBuffer(u8* out, size_t outSize);
	void AllocateOutputBuffer(size_t outSizeMax);

	// INFO::ALL_COMPLETE (not an error: stop feeding) when the output buffer
	// is already full; otherwise converts into its free part.
	Status Feed(const u8* in, size_t inSize);

	Status Finish();

	const OutputBufferManager& OutputBuffer() const
	{
		return m_outputBufferManager;
	}

	size_t OutSize() const
	{
		return m_outProduced;
	}

	u32 Checksum() const
	{
		return m_checksum;
	}

private:
	PICodec m_codec;
	OutputBufferManager m_outputBufferManager;
	size_t m_inConsumed;
	size_t m_outProduced;
	u32 m_checksum;
};

// A completion hook of the block I/O engine that feeds each block to a stream
// (INFO::ALL_COMPLETE once the stream's output is full).
class StreamFeeder
{
public:
	explicit StreamFeeder(Stream& stream)
		: m_stream(&stream)
	{
	}

	Status operator()(const u8* data, size_t size) const
	{
		return m_stream->Feed(data, size);
	}

private:
	Stream* m_stream;
};

#endif
