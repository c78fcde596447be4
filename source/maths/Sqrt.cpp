#include "maths/Sqrt.h"

u64 isqrt64(u64 n)
{
	// Digit-by-digit method in base 4: 'one' walks down the even bit positions
	// while 'res' accumulates the root (kept doubled until the final shift).
	u64 one = (u64)1 << 62;
	while (one > n)
		one >>= 2;

	u64 res = 0;
	while (one != 0)
	{
		if (n >= res + one)
		{
			n -= res + one;
			res += 2 * one;
		}
		res >>= 1;
		one >>= 2;
	}
	return res;
}
