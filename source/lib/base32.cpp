#include "lib/base32.h"

void base32(size_t len, const unsigned char* in, unsigned char* out)
{
	static const unsigned char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

	unsigned pool = 0;	// the pending bits, the oldest highest
	unsigned poolBits = 0;
	size_t bytesLeft = len;
	while (bytesLeft != 0 || poolBits != 0)
	{
		if (poolBits < 5)
		{
			if (bytesLeft != 0)
			{
				pool = (pool << 8) | *in++;
				poolBits += 8;
				bytesLeft--;
			}
			else
			{
				// The last character is padded with zero bits on the right.
				pool <<= 5 - poolBits;
				poolBits = 5;
			}
		}

		poolBits -= 5;
		*out++ = alphabet[(pool >> poolBits) & 31];
		pool &= (1u << poolBits) - 1;
	}
	*out = '\0';
}
