#ifndef INCLUDED_GRAPHICS_COLOR
#define INCLUDED_GRAPHICS_COLOR

/*
Packed colours for vertex colour arrays.

SColor4ub holds four bytes in memory order R, G, B, A. ConvertRGBColorTo4ub
packs a float RGB colour (components nominally 0..1) with alpha 255 through
the converter in use; it starts as the portable one, which truncates each
component times 255 and clamps it to 0..255. Graphics start-up calls
ColorActivateFastImpl once, on the main thread, before any caller uses it: it
installs the SSE converter where the processor has SSE. The two differ only in
rounding (0.5 gives 127 portably, 128 with SSE: to nearest, ties to even).
*/

#include "lib/types.h"

class CVector3D;

struct SColor4ub
{
	u8 R, G, B, A;

	SColor4ub() : R(0), G(0), B(0), A(0) {}
	SColor4ub(u8 r, u8 g, u8 b, u8 a) : R(r), G(g), B(b), A(a) {}

	bool operator==(const SColor4ub& c) const { return R == c.R && G == c.G && B == c.B && A == c.A; }
	bool operator!=(const SColor4ub& c) const { return !(*this == c); }
};

// Three bytes R, G, B (vertex colours without alpha).
struct SColor3ub
{
	u8 R, G, B;

	SColor3ub() : R(0), G(0), B(0) {}
	SColor3ub(u8 r, u8 g, u8 b) : R(r), G(g), B(b) {}
};

SColor4ub fallback_ConvertRGBColorTo4ub(const CVector3D& colour);
SColor4ub sse_ConvertRGBColorTo4ub(const CVector3D& colour);

extern SColor4ub (*ConvertRGBColorTo4ub)(const CVector3D& colour);

void ColorActivateFastImpl();

#endif
