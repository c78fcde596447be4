#include "maths/MD5.h"

namespace
{
	inline u32 RotateLeft(u32 x, int n)
	{
		return (x << n) | (x >> (32 - n));
	}

	// The block as sixteen little-endian words, whatever the host order and
	// the alignment of the caller's bytes.
	void ReadBlock(const u8* bytes, u32* words)
	{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
		memcpy(words, bytes, 64);
#else
		for (int i = 0; i < 16; ++i)
			words[i] = (u32)bytes[4 * i] | ((u32)bytes[4 * i + 1] << 8) | ((u32)bytes[4 * i + 2] << 16) | ((u32)bytes[4 * i + 3] << 24);
#endif
	}

	// The round functions F, H and I (G is written out in its step); F in
	// the form that needs no NOT on the critical path.
	inline u32 F(u32 x, u32 y, u32 z) { return z ^ (x & (y ^ z)); }
	inline u32 H(u32 x, u32 y, u32 z) { return x ^ y ^ z; }
	inline u32 I(u32 x, u32 y, u32 z) { return y ^ (x | ~z); }
}

MD5::MD5()
{
	InitState();
}

void MD5::InitState()
{
	m_State[0] = 0x67452301;
	m_State[1] = 0xEFCDAB89;
	m_State[2] = 0x98BADCFE;
	m_State[3] = 0x10325476;
	memset(m_Buf, 0, sizeof(m_Buf));
	m_BufLen = 0;
	m_InputLen = 0;
}

void MD5::UpdateRest(const u8* data, size_t len)
{
	u32 words[16];

	// Complete the buffered block first.
	const size_t fill = sizeof(m_Buf) - m_BufLen;
	memcpy(m_Buf + m_BufLen, data, fill);
	data += fill;
	len -= fill;
	ReadBlock(m_Buf, words);
	Transform(words);

	// Whole blocks straight from the caller's data.
	while (len >= sizeof(m_Buf))
	{
		ReadBlock(data, words);
		Transform(words);
		data += sizeof(m_Buf);
		len -= sizeof(m_Buf);
	}

	if (len)
		memcpy(m_Buf, data, len);
	m_BufLen = len;
}

void MD5::Final(u8* digest)
{
	const u64 bits = m_InputLen * 8;

	const u8 pad = 0x80;
	Update(&pad, 1);
	const u8 zero = 0;
	while (m_BufLen != 56)
		Update(&zero, 1);

	u8 length[8];
	for (int i = 0; i < 8; ++i)
		length[i] = (u8)(bits >> (8 * i));
	Update(length, sizeof(length));

	for (int i = 0; i < 4; ++i)
		for (int b = 0; b < 4; ++b)
			digest[4 * i + b] = (u8)(m_State[i] >> (8 * b));

	InitState();
}

// The 64 steps written out: with the word index, constant and shift of each
// step fixed, the compiler keeps everything in registers, which a loop that
// picks them from tables at run time does not allow.
#define MD5_STEP(f, a, b, c, d, x, k, s) \
	a += (x) + (u32)(k); \
	a += f(b, c, d); \
	a = RotateLeft(a, s) + b;

// G as the sum of its two disjoint halves, the one without b first: b is
// the value computed last, so the other half is ready while it is.
#define MD5_STEP_G(a, b, c, d, x, k, s) \
	a += (x) + (u32)(k); \
	a += c & ~d; \
	a += b & d; \
	a = RotateLeft(a, s) + b;

void MD5::Transform(const u32* X)
{
	u32 a = m_State[0], b = m_State[1], c = m_State[2], d = m_State[3];

	MD5_STEP(F, a, b, c, d, X[0], 0xd76aa478, 7)
	MD5_STEP(F, d, a, b, c, X[1], 0xe8c7b756, 12)
	MD5_STEP(F, c, d, a, b, X[2], 0x242070db, 17)
	MD5_STEP(F, b, c, d, a, X[3], 0xc1bdceee, 22)
	MD5_STEP(F, a, b, c, d, X[4], 0xf57c0faf, 7)
	MD5_STEP(F, d, a, b, c, X[5], 0x4787c62a, 12)
	MD5_STEP(F, c, d, a, b, X[6], 0xa8304613, 17)
	MD5_STEP(F, b, c, d, a, X[7], 0xfd469501, 22)
	MD5_STEP(F, a, b, c, d, X[8], 0x698098d8, 7)
	MD5_STEP(F, d, a, b, c, X[9], 0x8b44f7af, 12)
	MD5_STEP(F, c, d, a, b, X[10], 0xffff5bb1, 17)
	MD5_STEP(F, b, c, d, a, X[11], 0x895cd7be, 22)
	MD5_STEP(F, a, b, c, d, X[12], 0x6b901122, 7)
	MD5_STEP(F, d, a, b, c, X[13], 0xfd987193, 12)
	MD5_STEP(F, c, d, a, b, X[14], 0xa679438e, 17)
	MD5_STEP(F, b, c, d, a, X[15], 0x49b40821, 22)

	MD5_STEP_G(a, b, c, d, X[1], 0xf61e2562, 5)
	MD5_STEP_G(d, a, b, c, X[6], 0xc040b340, 9)
	MD5_STEP_G(c, d, a, b, X[11], 0x265e5a51, 14)
	MD5_STEP_G(b, c, d, a, X[0], 0xe9b6c7aa, 20)
	MD5_STEP_G(a, b, c, d, X[5], 0xd62f105d, 5)
	MD5_STEP_G(d, a, b, c, X[10], 0x02441453, 9)
	MD5_STEP_G(c, d, a, b, X[15], 0xd8a1e681, 14)
	MD5_STEP_G(b, c, d, a, X[4], 0xe7d3fbc8, 20)
	MD5_STEP_G(a, b, c, d, X[9], 0x21e1cde6, 5)
	MD5_STEP_G(d, a, b, c, X[14], 0xc33707d6, 9)
	MD5_STEP_G(c, d, a, b, X[3], 0xf4d50d87, 14)
	MD5_STEP_G(b, c, d, a, X[8], 0x455a14ed, 20)
	MD5_STEP_G(a, b, c, d, X[13], 0xa9e3e905, 5)
	MD5_STEP_G(d, a, b, c, X[2], 0xfcefa3f8, 9)
	MD5_STEP_G(c, d, a, b, X[7], 0x676f02d9, 14)
	MD5_STEP_G(b, c, d, a, X[12], 0x8d2a4c8a, 20)

	MD5_STEP(H, a, b, c, d, X[5], 0xfffa3942, 4)
	MD5_STEP(H, d, a, b, c, X[8], 0x8771f681, 11)
	MD5_STEP(H, c, d, a, b, X[11], 0x6d9d6122, 16)
	MD5_STEP(H, b, c, d, a, X[14], 0xfde5380c, 23)
	MD5_STEP(H, a, b, c, d, X[1], 0xa4beea44, 4)
	MD5_STEP(H, d, a, b, c, X[4], 0x4bdecfa9, 11)
	MD5_STEP(H, c, d, a, b, X[7], 0xf6bb4b60, 16)
	MD5_STEP(H, b, c, d, a, X[10], 0xbebfbc70, 23)
	MD5_STEP(H, a, b, c, d, X[13], 0x289b7ec6, 4)
	MD5_STEP(H, d, a, b, c, X[0], 0xeaa127fa, 11)
	MD5_STEP(H, c, d, a, b, X[3], 0xd4ef3085, 16)
	MD5_STEP(H, b, c, d, a, X[6], 0x04881d05, 23)
	MD5_STEP(H, a, b, c, d, X[9], 0xd9d4d039, 4)
	MD5_STEP(H, d, a, b, c, X[12], 0xe6db99e5, 11)
	MD5_STEP(H, c, d, a, b, X[15], 0x1fa27cf8, 16)
	MD5_STEP(H, b, c, d, a, X[2], 0xc4ac5665, 23)

	MD5_STEP(I, a, b, c, d, X[0], 0xf4292244, 6)
	MD5_STEP(I, d, a, b, c, X[7], 0x432aff97, 10)
	MD5_STEP(I, c, d, a, b, X[14], 0xab9423a7, 15)
	MD5_STEP(I, b, c, d, a, X[5], 0xfc93a039, 21)
	MD5_STEP(I, a, b, c, d, X[12], 0x655b59c3, 6)
	MD5_STEP(I, d, a, b, c, X[3], 0x8f0ccc92, 10)
	MD5_STEP(I, c, d, a, b, X[10], 0xffeff47d, 15)
	MD5_STEP(I, b, c, d, a, X[1], 0x85845dd1, 21)
	MD5_STEP(I, a, b, c, d, X[8], 0x6fa87e4f, 6)
	MD5_STEP(I, d, a, b, c, X[15], 0xfe2ce6e0, 10)
	MD5_STEP(I, c, d, a, b, X[6], 0xa3014314, 15)
	MD5_STEP(I, b, c, d, a, X[13], 0x4e0811a1, 21)
	MD5_STEP(I, a, b, c, d, X[4], 0xf7537e82, 6)
	MD5_STEP(I, d, a, b, c, X[11], 0xbd3af235, 10)
	MD5_STEP(I, c, d, a, b, X[2], 0x2ad7d2bb, 15)
	MD5_STEP(I, b, c, d, a, X[9], 0xeb86d391, 21)

	m_State[0] += a;
	m_State[1] += b;
	m_State[2] += c;
	m_State[3] += d;
}

#undef MD5_STEP
#undef MD5_STEP_G
