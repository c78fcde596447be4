#include "lib/file/archive/codec_zlib.h"

#include "lib/debug.h"
#include "lib/sysdep/cpu.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <zlib.h>

namespace {

const size_t MiB = 1024*1024;

// Every result but Z_OK is reported before it is returned.
Status LibError_from_zlib(int zlib_ret)
{
	Status status;
	switch(zlib_ret)
	{
	case Z_OK:
		return INFO::OK;
	case Z_STREAM_END:
		status = ERR::FUNCTION_FAILED;
		break;
	case Z_MEM_ERROR:
		status = ERR::NO_MEMORY;
		break;
	case Z_DATA_ERROR:
		status = ERR::CORRUPTED;
		break;
	case Z_STREAM_ERROR:
		status = ERR::INVALID_PARAMETER;
		break;
	default:
		status = ERR::FUNCTION_FAILED;
		break;
	}
	DEBUG_WARN_ERR(status);
	return status;
}

class Codec_ZLib : public ICodec
{
public:
	u32 UpdateChecksum(u32 checksum, const u8* in, size_t inSize) const override
	{
		return Crc32(checksum, in, inSize);
	}

protected:
	u32 InitializeChecksum()
	{
		return (u32)crc32_z(0, 0, 0);
	}
};

//-----------------------------------------------------------------------------

class Codec_ZLibNone : public Codec_ZLib
{
public:
	Codec_ZLibNone()
	{
		m_checksum = InitializeChecksum();
	}

	size_t MaxOutputSize(size_t inSize) const override
	{
		return inSize;
	}

	Status Reset() override
	{
		m_checksum = InitializeChecksum();
		return INFO::OK;
	}

	Status Process(const u8* in, size_t inSize, u8* out, size_t outSize, size_t& inConsumed, size_t& outProduced) override
	{
		const size_t transferSize = std::min(inSize, outSize);
		if(transferSize)
			memcpy(out, in, transferSize);
		inConsumed = outProduced = transferSize;
		m_checksum = UpdateChecksum(m_checksum, out, outProduced);
		return INFO::OK;
	}

	Status Finish(u32& checksum, size_t& outProduced) override
	{
		outProduced = 0;
		checksum = m_checksum;
		return INFO::OK;
	}

private:
	u32 m_checksum;
};

//-----------------------------------------------------------------------------

class CodecZLibStream : public Codec_ZLib
{
protected:
	CodecZLibStream()
	{
		memset(&m_zs, 0, sizeof(m_zs));
		m_checksum = InitializeChecksum();
	}

	typedef int (*ZLibFunc)(z_streamp strm, int flush);

	// One step of func over in/out; the z_stream keeps pointing just past what
	// it wrote, which is where the compressor's Finish continues.
	Status CallStreamFunc(ZLibFunc func, int flush, const u8* in, const size_t inSize, u8* out, const size_t outSize, size_t& inConsumed, size_t& outProduced)
	{
		// zlib counts in 32 bits; larger buffers are taken in part.
		const uInt avail_in = (uInt)std::min(inSize, (size_t)UINT_MAX);
		const uInt avail_out = (uInt)std::min(outSize, (size_t)UINT_MAX);

		m_zs.next_in = (Byte*)in;
		m_zs.avail_in = avail_in;
		m_zs.next_out = (Byte*)out;
		m_zs.avail_out = avail_out;

		int ret = func(&m_zs, flush);
		ENSURE(inSize >= m_zs.avail_in && outSize >= m_zs.avail_out);

		inConsumed = avail_in - m_zs.avail_in;
		outProduced = avail_out - m_zs.avail_out;

		// The end of a stream ends an entry: bytes after it mean a damaged
		// archive, which the caller reports; it is no failed check of ours.
		if(ret == Z_STREAM_END)
		{
			if(m_zs.avail_in != 0)
				return ERR::CORRUPTED;
			ret = Z_OK;
		}
		return LibError_from_zlib(ret);
	}

	mutable z_stream m_zs;
	u32 m_checksum;
};

//-----------------------------------------------------------------------------

class Compressor_ZLib : public CodecZLibStream
{
public:
	Compressor_ZLib()
	{
		// Level 1: archives are built often and read rarely, so speed wins.
		// Negative window bits give raw deflate, as zip entries hold.
		const int ret = deflateInit2(&m_zs, 1, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
		ENSURE(ret == Z_OK);
	}

	~Compressor_ZLib() override
	{
		// Z_DATA_ERROR only says that the stream was not finished (an
		// abandoned compression); the memory is freed all the same.
		const int ret = deflateEnd(&m_zs);
		if(ret != Z_DATA_ERROR)
			(void)LibError_from_zlib(ret);
	}

	size_t MaxOutputSize(size_t inSize) const override
	{
		return (size_t)deflateBound(&m_zs, (uLong)inSize);
	}

	Status Reset() override
	{
		m_checksum = InitializeChecksum();
		const int ret = deflateReset(&m_zs);
		return LibError_from_zlib(ret);
	}

	Status Process(const u8* in, size_t inSize, u8* out, size_t outSize, size_t& inConsumed, size_t& outProduced) override
	{
		// All of the input, even if deflate takes less: callers size the
		// output with MaxOutputSize so that it takes everything.
		m_checksum = UpdateChecksum(m_checksum, in, inSize);
		return CallStreamFunc(deflate, Z_NO_FLUSH, in, inSize, out, outSize, inConsumed, outProduced);
	}

	Status Finish(u32& checksum, size_t& outProduced) override
	{
		const uInt availOut = m_zs.avail_out;

		// Into the space left after the last step; an output sized with
		// MaxOutputSize always holds the end of the stream.
		const int ret = deflate(&m_zs, Z_FINISH);
		ENSURE(ret == Z_STREAM_END);

		outProduced = size_t(availOut - m_zs.avail_out);
		checksum = m_checksum;

		// Without the end of the stream the output is unusable; it must not
		// be taken for a finished entry.
		return (ret == Z_STREAM_END) ? INFO::OK : ERR::FUNCTION_FAILED;
	}
};

//-----------------------------------------------------------------------------

class Decompressor_ZLib : public CodecZLibStream
{
public:
	Decompressor_ZLib()
	{
		const int ret = inflateInit2(&m_zs, -MAX_WBITS);
		ENSURE(ret == Z_OK);
	}

	~Decompressor_ZLib() override
	{
		const int ret = inflateEnd(&m_zs);
		(void)LibError_from_zlib(ret);
	}

	size_t MaxOutputSize(size_t inSize) const override
	{
		// The bound grows a thousandfold: only small inputs may be sized this
		// way. Archive entries record their uncompressed size; use that.
		ENSURE(inSize < 1*MiB);

		// Deflate expands at most 1032 times.
		return inSize*1032;
	}

	Status Reset() override
	{
		m_checksum = InitializeChecksum();
		const int ret = inflateReset(&m_zs);
		return LibError_from_zlib(ret);
	}

	Status Process(const u8* in, size_t inSize, u8* out, size_t outSize, size_t& inConsumed, size_t& outProduced) override
	{
		const Status ret = CallStreamFunc(inflate, Z_SYNC_FLUSH, in, inSize, out, outSize, inConsumed, outProduced);
		m_checksum = UpdateChecksum(m_checksum, out, outProduced);
		return ret;
	}

	Status Finish(u32& checksum, size_t& outProduced) override
	{
		// Every step flushes (Z_SYNC_FLUSH): nothing is left to write.
		outProduced = 0;

		checksum = m_checksum;
		return INFO::OK;
	}
};

}	// namespace

// Every byte an archive entry inflates to is checksummed, so the processor
// folds what it can.
u32 Crc32(u32 checksum, const u8* in, size_t inSize)
{
	const size_t folded = cpu_Crc32Fold(checksum, in, inSize);
	in += folded;
	inSize -= folded;
	if(inSize == 0)
		return checksum;
	return (u32)crc32_z(checksum, in, inSize);
}

PICodec CreateCodec_ZLibNone()
{
	return PICodec(new Codec_ZLibNone);
}

PICodec CreateCompressor_ZLibDeflate()
{
	return PICodec(new Compressor_ZLib);
}

PICodec CreateDecompressor_ZLibDeflate()
{
	return PICodec(new Decompressor_ZLib);
}
