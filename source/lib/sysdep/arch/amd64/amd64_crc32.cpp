#include "lib/sysdep/cpu.h"

#include <immintrin.h>

namespace {

// CRC-32 (the zip polynomial, reflected), identical to zlib's crc32, folded
// with carry-less multiplication where the processor has it: zlib's table
// method took a tenth of the time of loading an archive.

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

}	// namespace

size_t cpu_Crc32Fold(u32& checksum, const u8* in, size_t size)
{
	static const CrcMethod method = ChooseCrcMethod();
	if(size < 64 || method == CRC_TABLE)
		return 0;
	const size_t foldSize = size & ~size_t(15);
	if(foldSize >= 256 && method == CRC_FOLD_WIDE)
		checksum = ~FoldCrc32Wide(in, foldSize, ~checksum);
	else
		checksum = ~FoldCrc32(in, foldSize, ~checksum);
	return foldSize;
}
