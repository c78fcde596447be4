/*
 * Scales doubles in [0, 1] to 8-bit and 16-bit integers by truncating, so 0.5 gives 127 or 32767
 * and no valid input below 1.0 reaches the maximum.
 */
#include "lib/lib.h"

#include "lib/debug.h"

// The negated comparisons also catch NaN.
u8 u8_from_double(double x)
{
	if (!(0.0 <= x && x <= 1.0))
	{
		DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
		return 255;
	}

	const int l = (int)(x * 255.0);
	ENSURE((unsigned)l <= 255u);
	return (u8)l;
}

u16 u16_from_double(double x)
{
	if (!(0.0 <= x && x <= 1.0))
	{
		DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
		return 65535;
	}

	const long l = (long)(x * 65535.0);
	ENSURE((unsigned long)l <= 65535u);
	return (u16)l;
}
