#include "maths/MD5.h"

namespace
{
	const u32 K[64] =
	{
		0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
		0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
		0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
		0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
		0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
		0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
		0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
		0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391
	};

	const int S[64] =
	{
		7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
		5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
		4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
		6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21
	};

	inline u32 RotateLeft(u32 x, int n)
	{
		return (x << n) | (x >> (32 - n));
	}

	// The block as sixteen little-endian words, whatever the host order and
	// the alignment of the caller's bytes.
	void ReadBlock(const u8* bytes, u32* words)
	{
		for (int i = 0; i < 16; ++i)
			words[i] = (u32)bytes[4 * i] | ((u32)bytes[4 * i + 1] << 8) | ((u32)bytes[4 * i + 2] << 16) | ((u32)bytes[4 * i + 3] << 24);
	}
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

void MD5::Transform(const u32* block)
{
	u32 a = m_State[0], b = m_State[1], c = m_State[2], d = m_State[3];

	for (int i = 0; i < 64; ++i)
	{
		u32 f;
		int g;
		if (i < 16)
		{
			f = (b & c) | (~b & d);
			g = i;
		}
		else if (i < 32)
		{
			f = (d & b) | (~d & c);
			g = (5 * i + 1) % 16;
		}
		else if (i < 48)
		{
			f = b ^ c ^ d;
			g = (3 * i + 5) % 16;
		}
		else
		{
			f = c ^ (b | ~d);
			g = (7 * i) % 16;
		}

		const u32 rotated = RotateLeft(a + f + K[i] + block[g], S[i]);
		a = d;
		d = c;
		c = b;
		b = b + rotated;
	}

	m_State[0] += a;
	m_State[1] += b;
	m_State[2] += c;
	m_State[3] += d;
}
