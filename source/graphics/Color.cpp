#include "graphics/Color.h"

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

SColor4ub (*ConvertRGBColorTo4ub)(const CVector3D& colour) = fallback_ConvertRGBColorTo4ub;
