#ifndef INCLUDED_LIB
#define INCLUDED_LIB

// Splitting and joining integers, and doubles in [0, 1] as fixed-point bytes.

#include "lib/types.h"

// Upper and lower 32 bits of a 64-bit value, 16 bits of a 32-bit value.
inline constexpr u32 u64_hi(u64 x)
{
	return (u32)(x >> 32);
}

inline constexpr u32 u64_lo(u64 x)
{
	return (u32)(x & 0xFFFFFFFFu);
}

inline constexpr u16 u32_hi(u32 x)
{
	return (u16)(x >> 16);
}

inline constexpr u16 u32_lo(u32 x)
{
	return (u16)(x & 0xFFFFu);
}

inline constexpr u64 u64_from_u32(u32 hi, u32 lo)
{
	return ((u64)hi << 32) | lo;
}

inline constexpr u32 u32_from_u16(u16 hi, u16 lo)
{
	return ((u32)hi << 16) | lo;
}

// x * 255 (x * 65535) truncated toward zero, for 0 <= x <= 1. Any other value,
// NaN included, is reported as ERR::LOGIC_ERROR and gives 255 (65535).
u8 u8_from_double(double x);
u16 u16_from_double(double x);

#endif
