#ifndef INCLUDED_MATHUTIL
#define INCLUDED_MATHUTIL

/// Linear interpolation a + (b - a) * t (per component for vectors).
template<typename T>
inline T Interpolate(const T& a, const T& b, float t)
{
	return a + (b - a) * t;
}

#endif // INCLUDED_MATHUTIL
