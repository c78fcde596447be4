/*
 * Takes the exponent from the float's bits: 8.0f gives 130 - 127 = 3.
 */
#include "lib/bits.h"

#include <cstring>

int floor_log2(float x)
{
	u32 bits;
	memcpy(&bits, &x, sizeof(bits));
	return (int)((bits >> 23) & 0xFF) - 127;
}
