#ifndef INCLUDED_COLOR
#define INCLUDED_COLOR

// Packed colours for vertex colour arrays.
//
// ConvertRGBColorTo4ub turns a float RGB colour (components nominally 0..1)
// into bytes with alpha 255. It starts as the portable converter, which
// truncates; graphics start-up calls ColorActivateFastImpl once, which
// selects the SSE converter where the processor has SSE. The two differ only
// in rounding (0.5 gives 127 portably, 128 with SSE: round to nearest even).

#include "lib/types.h"

class CVector3D;

// Bytes in memory order R, G, B, A.
struct SColor4ub
{
	u8 R, G, B, A;

	SColor4ub() : R(0), G(0), B(0), A(0) {}
	SColor4ub(u8 r, u8 g, u8 b, u8 a) : R(r), G(g), B(b), A(a) {}
};

SColor4ub fallback_ConvertRGBColorTo4ub(const CVector3D& src);
SColor4ub sse_ConvertRGBColorTo4ub(const CVector3D& src);

extern SColor4ub (*ConvertRGBColorTo4ub)(const CVector3D& src);

void ColorActivateFastImpl();

#endif
