#include "graphics/Color.h"

#include <emmintrin.h>

#include "lib/debug.h"
#include "maths/Vector3D.h"

namespace
{

u8 PackComponent(float c)
{
	// Compared before the conversion, which is undefined for NaN and values
	// beyond the integer range.
	const float v = c * 255.f;
	if (!(v > 0.f))
		return 0;
	if (v >= 255.f)
		return 255;
	return (u8)(int)v;
}

}	// namespace

SColor4ub fallback_ConvertRGBColorTo4ub(const CVector3D& colour)
{
	return SColor4ub(PackComponent(colour.X), PackComponent(colour.Y), PackComponent(colour.Z), 255);
}

SColor4ub sse_ConvertRGBColorTo4ub(const CVector3D& colour)
{
	const __m128 c = _mm_set_ps(0.0f, colour.Z, colour.Y, colour.X);
	const __m128 scaled = _mm_min_ps(_mm_mul_ps(_mm_max_ps(c, _mm_setzero_ps()), _mm_set1_ps(255.0f)), _mm_set1_ps(255.0f));
	// The processor's rounding: to nearest, ties to even.
	alignas(16) i32 v[4];
	_mm_store_si128((__m128i*)v, _mm_cvtps_epi32(scaled));
	return SColor4ub((u8)v[0], (u8)v[1], (u8)v[2], 255);
}

SColor4ub (*ConvertRGBColorTo4ub)(const CVector3D& colour) = fallback_ConvertRGBColorTo4ub;

void ColorActivateFastImpl()
{
	if (__builtin_cpu_supports("sse"))
		ConvertRGBColorTo4ub = sse_ConvertRGBColorTo4ub;
	else
		debug_printf(L"No SSE available. Slow fallback routines will be used.\n");
}
