#ifndef INCLUDED_MATHS_SQRT
#define INCLUDED_MATHS_SQRT

#include "lib/types.h"

/**
 * Floor of the square root of n, computed bit pair by bit pair in integer
 * arithmetic only, so the result is the same on every machine (0 for 0,
 * 4294967295 for 2^64-1).
 */
u64 isqrt64(u64 n);

#endif // INCLUDED_MATHS_SQRT
