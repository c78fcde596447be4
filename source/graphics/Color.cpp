#include "graphics/Color.h"

#include <emmintrin.h>

#include "lib/debug.h"
#include "maths/Vector3D.h"

// Clamped before the conversion: a float beyond the integer range (or not a
// number) has no defined integer.
static u8 TruncateClamp(float component)
{
	const float scaled = component * 255.0f;
	if(!(scaled > 0.0f))
		return 0;
	if(scaled >= 255.0f)
		return 255;
	return (u8)(int)scaled;
}

SColor4ub fallback_ConvertRGBColorTo4ub(const CVector3D& src)
{
	return SColor4ub(TruncateClamp(src.X), TruncateClamp(src.Y), TruncateClamp(src.Z), 255);
}

SColor4ub sse_ConvertRGBColorTo4ub(const CVector3D& src)
{
	const __m128 colour = _mm_set_ps(0.0f, src.Z, src.Y, src.X);
	const __m128 scaled = _mm_min_ps(_mm_mul_ps(_mm_max_ps(colour, _mm_setzero_ps()), _mm_set1_ps(255.0f)), _mm_set1_ps(255.0f));
	// The processor's rounding: to nearest, ties to even.
	alignas(16) i32 v[4];
	_mm_store_si128((__m128i*)v, _mm_cvtps_epi32(scaled));
	return SColor4ub((u8)v[0], (u8)v[1], (u8)v[2], 255);
}

SColor4ub (*ConvertRGBColorTo4ub)(const CVector3D& src) = fallback_ConvertRGBColorTo4ub;

void ColorActivateFastImpl()
{
	if(__builtin_cpu_supports("sse"))
		ConvertRGBColorTo4ub = sse_ConvertRGBColorTo4ub;
	else
		debug_printf(L"No SSE available. Slow fallback routines will be used.\n");
}
