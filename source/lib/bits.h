#ifndef INCLUDED_BITS
#define INCLUDED_BITS

// Bit helpers on integers and floats.

#include "lib/debug.h"
#include "lib/types.h"

// The value with only bit n set (n below the width of T).
template<typename T>
inline constexpr T Bit(size_t n)
{
	return (T)(T(1) << n);
}

// Whether n is a power of two; 0 is not.
template<typename T>
inline constexpr bool is_pow2(T n)
{
	return n != 0 && (n & (n - 1)) == 0;
}

// n rounded up / down to a multiple of multiple, which must be a power of two
// (a failed check "is_pow2(multiple)" otherwise).
template<typename T>
inline T round_up(T n, T multiple)
{
	ENSURE(is_pow2(multiple));
	return (n + multiple - 1) & ~(multiple - 1);
}

template<typename T>
inline T round_down(T n, T multiple)
{
	ENSURE(is_pow2(multiple));
	return n & ~(multiple - 1);
}

// The unbiased binary exponent of x: ((bits of x >> 23) & 0xFF) - 127. The sign
// is ignored; zero and denormals give -127.
int floor_log2(float x);

#endif
