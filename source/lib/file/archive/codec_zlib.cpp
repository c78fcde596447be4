#include "lib/file/archive/codec_zlib.h"

#include "lib/debug.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <zlib.h>

#include <immintrin.h>

namespace {

const size_t MiB = 1024*1024;

//-----------------------------------------------------------------------------
// CRC-32 (the zip polynomial, reflected), identical to zlib's crc32 but
// folded with carry-less multiplication where the processor has it: every
// byte an archive entry inflates to is checksummed, and zlib's table method
// took a tenth of the time of loading an archive.

// The fold multiplies a 128-bit lane by x^(d+32) and x^(d-32) mod P (low and
// high half) to move it d bits further along the message; the constants are
// those remainders bit-reflected, as in Intel's paper on CRC computation with
// PCLMULQDQ: d = 512 (four lanes, 64 bytes a step), 128 (one lane), then
// x^64 and the Barrett pair for the final reduction to 32 bits, and
// d = 2048 for the wide variant's four 512-bit registers.
#define CRC_FOLD_TARGET __attribute__((target("pclmul,sse4.1")))
#define CRC_WIDE_TARGET __attribute__((target("pclmul,sse4.1,avx512f,vpclmulqdq")))

CRC_FOLD_TARGET inline __m128i Fold128(__m128i x, __m128i k, __m128i next)
{
	return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Continues four lanes that stand for the message up to buf over the len
// further bytes (a multiple of 16) and reduces them to the running register.
CRC_FOLD_TARGET u32 FinishCrc32(__m128i x1, __m128i x2, __m128i x3, __m128i x4, const u8* buf, size_t len)
{
	const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
	const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
	const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
	const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);

	// Four lanes in parallel, 64 bytes a step.
	for(; len >= 64; buf += 64, len -= 64)
	{
		x1 = Fold128(x1, k1k2, _mm_loadu_si128((const __m128i*)(buf + 0x00)));
		x2 = Fold128(x2, k1k2, _mm_loadu_si128((const __m128i*)(buf + 0x10)));
		x3 = Fold128(x3, k1k2, _mm_loadu_si128((const __m128i*)(buf + 0x20)));
		x4 = Fold128(x4, k1k2, _mm_loadu_si128((const __m128i*)(buf + 0x30)));
	}

	// The four lanes into one, then the remaining 16-byte blocks.
	x1 = Fold128(x1, k3k4, x2);
	x1 = Fold128(x1, k3k4, x3);
	x1 = Fold128(x1, k3k4, x4);
	for(; len >= 16; buf += 16, len -= 16)
		x1 = Fold128(x1, k3k4, _mm_loadu_si128((const __m128i*)buf));

	// 128 bits to 64, then 64 to 32 by Barrett reduction.
	const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
	__m128i x2r = _mm_clmulepi64_si128(x1, k3k4, 0x10);
	x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2r);
	x2r = _mm_srli_si128(x1, 4);
	x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5k0, 0x00), x2r);

	x2r = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
	x2r = _mm_clmulepi64_si128(_mm_and_si128(x2r, mask32), poly, 0x00);
	x1 = _mm_xor_si128(x1, x2r);
	return (u32)_mm_extract_epi32(x1, 1);
}

// Folds len bytes (a multiple of 16, at least 64) into crc, the running
// register (the complement of zlib's value).
CRC_FOLD_TARGET u32 FoldCrc32(const u8* buf, size_t len, u32 crc)
{
	const __m128i x1 = _mm_xor_si128(_mm_loadu_si128((const __m128i*)(buf + 0x00)), _mm_cvtsi32_si128((int)crc));
	const __m128i x2 = _mm_loadu_si128((const __m128i*)(buf + 0x10));
	const __m128i x3 = _mm_loadu_si128((const __m128i*)(buf + 0x20));
	const __m128i x4 = _mm_loadu_si128((const __m128i*)(buf + 0x30));
	return FinishCrc32(x1, x2, x3, x4, buf + 64, len - 64);
}

CRC_WIDE_TARGET inline __m512i Fold512(__m512i x, __m512i k, __m512i next)
{
	// Three-way exclusive or (truth table 0x96).
	return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11), next, 0x96);
}

// As FoldCrc32 for len of at least 256: sixteen lanes, 256 bytes a step.
CRC_WIDE_TARGET u32 FoldCrc32Wide(const u8* buf, size_t len, u32 crc)
{
	const __m512i k2048 = _mm512_set_epi64(0x01322d1430, 0x011542778a, 0x01322d1430, 0x011542778a,
		0x01322d1430, 0x011542778a, 0x01322d1430, 0x011542778a);
	const __m512i k512 = _mm512_set_epi64(0x01c6e41596, 0x0154442bd4, 0x01c6e41596, 0x0154442bd4,
		0x01c6e41596, 0x0154442bd4, 0x01c6e41596, 0x0154442bd4);

	__m512i z0 = _mm512_xor_si512(_mm512_loadu_si512(buf + 0x00), _mm512_zextsi128_si512(_mm_cvtsi32_si128((int)crc)));
	__m512i z1 = _mm512_loadu_si512(buf + 0x40);
	__m512i z2 = _mm512_loadu_si512(buf + 0x80);
	__m512i z3 = _mm512_loadu_si512(buf + 0xC0);
	buf += 256;
	len -= 256;
	for(; len >= 256; buf += 256, len -= 256)
	{
		z0 = Fold512(z0, k2048, _mm512_loadu_si512(buf + 0x00));
		z1 = Fold512(z1, k2048, _mm512_loadu_si512(buf + 0x40));
		z2 = Fold512(z2, k2048, _mm512_loadu_si512(buf + 0x80));
		z3 = Fold512(z3, k2048, _mm512_loadu_si512(buf + 0xC0));
	}

	// Each register 64 bytes along into the next: four lanes remain.
	z1 = Fold512(z0, k512, z1);
	z2 = Fold512(z1, k512, z2);
	z3 = Fold512(z2, k512, z3);
	alignas(64) u8 lanes[64];
	_mm512_store_si512(lanes, z3);
	return FinishCrc32(_mm_load_si128((const __m128i*)(lanes + 0x00)), _mm_load_si128((const __m128i*)(lanes + 0x10)),
		_mm_load_si128((const __m128i*)(lanes + 0x20)), _mm_load_si128((const __m128i*)(lanes + 0x30)), buf, len);
}

enum CrcMethod
{
	CRC_TABLE,	// zlib's own
	CRC_FOLD,
	CRC_FOLD_WIDE
};

CrcMethod ChooseCrcMethod()
{
	__builtin_cpu_init();
	if(!__builtin_cpu_supports("pclmul") || !__builtin_cpu_supports("sse4.1"))
		return CRC_TABLE;
	if(__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq"))
		return CRC_FOLD_WIDE;
	return CRC_FOLD;
}

// zlib's crc32 of the bytes, continued from checksum.
u32 Crc32(u32 checksum, const u8* in, size_t inSize)
{
	static const CrcMethod method = ChooseCrcMethod();
	if(inSize >= 64 && method != CRC_TABLE)
	{
		const size_t foldSize = inSize & ~size_t(15);
		if(foldSize >= 256 && method == CRC_FOLD_WIDE)
			checksum = ~FoldCrc32Wide(in, foldSize, ~checksum);
		else
			checksum = ~FoldCrc32(in, foldSize, ~checksum);
		in += foldSize;
		inSize -= foldSize;
	}
	if(inSize == 0)
		return checksum;
	return (u32)crc32_z(checksum, in, inSize);
}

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
