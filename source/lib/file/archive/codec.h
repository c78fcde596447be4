#ifndef INCLUDED_CODEC
#define INCLUDED_CODEC

// ICodec: turns a sequence of input bytes into output bytes (stored,
// compressed or decompressed) and keeps the CRC-32 of the uncompressed data,
// which is what zip records hold. A codec serves one stream of data at a
// time; Reset makes it ready for the next. Not thread-safe.

#include "lib/status.h"
#include "lib/types.h"

#include <cstddef>
#include <memory>

class ICodec
{
public:
	virtual ~ICodec();

	// The largest output that inSize input bytes can give.
	virtual size_t MaxOutputSize(size_t inSize) const = 0;

	// Starts a new stream (the checksum returns to 0).
	virtual Status Reset() = 0;

	// Converts as much of in as fits into out and reports how much input was
	// used and how much output written.
	virtual Status Process(const u8* in, size_t inSize, u8* out, size_t outSize, size_t& inConsumed, size_t& outProduced) = 0;

	// Flushes the end of the stream into the output space left after the last
	// Process and gives the checksum.
	virtual Status Finish(u32& checksum, size_t& outProduced) = 0;

	// The CRC-32 continued over inSize bytes of in.
	virtual u32 UpdateChecksum(u32 checksum, const u8* in, size_t inSize) const = 0;
};

typedef std::shared_ptr<ICodec> PICodec;

#endif
