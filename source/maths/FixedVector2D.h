#ifndef INCLUDED_FIXED_VECTOR2D
#define INCLUDED_FIXED_VECTOR2D

// A 2D vector of fixed-point numbers, the simulation's position on the ground
// plane (Y carries the world z). Plain value; every operation is deterministic.

#include "maths/Fixed.h"
#include "maths/Sqrt.h"

class CFixedVector2D
{
public:
	CFixed X, Y;

	CFixedVector2D() { }
	CFixedVector2D(CFixed x, CFixed y) : X(x), Y(y) { }

	bool operator==(const CFixedVector2D& v) const { return X == v.X && Y == v.Y; }
	bool operator!=(const CFixedVector2D& v) const { return !(*this == v); }

	/// Component-wise, wrapping.
	CFixedVector2D operator+(const CFixedVector2D& v) const { return CFixedVector2D(X + v.X, Y + v.Y); }
	CFixedVector2D operator-(const CFixedVector2D& v) const { return CFixedVector2D(X - v.X, Y - v.Y); }
	CFixedVector2D operator-() const { return CFixedVector2D(-X, -Y); }
	CFixedVector2D& operator+=(const CFixedVector2D& v) { *this = *this + v; return *this; }
	CFixedVector2D& operator-=(const CFixedVector2D& v) { *this = *this - v; return *this; }

	/// Raw length: isqrt64 of the unsigned 64-bit sum of the squared raw
	/// components (the root of squared raw values is already a raw length).
	CFixed Length() const
	{
		return CFixed::FromInternalValue((i32)(u32)isqrt64(SquaredRawLength()));
	}

	/// -1, 0 or 1 as this vector is shorter than, as long as or longer than r;
	/// compares squared lengths, takes no square root.
	int CompareLengthWith(CFixed r) const
	{
		const u64 d2 = SquaredRawLength();
		const i64 rr = r.GetInternalValue();
		const u64 r2 = (u64)(rr * rr);
		if (d2 < r2)
			return -1;
		if (d2 > r2)
			return 1;
		return 0;
	}

	/// The 64-bit sum of the raw products shifted right by 16 (one rounding
	/// for the whole sum), low 32 bits.
	CFixed Dot(const CFixedVector2D& v) const
	{
		const u64 x = (u64)((i64)X.GetInternalValue() * v.X.GetInternalValue());
		const u64 y = (u64)((i64)Y.GetInternalValue() * v.Y.GetInternalValue());
		const i64 sum = (i64)(x + y);
		return CFixed::FromInternalValue(FixedDetail::Wrap32(FixedDetail::Asr64(sum, CFixed::fract_bits)));
	}

	/// Scales to length n keeping the direction: each component times n
	/// divided by the current length, in 64 bits, truncated. A zero vector is
	/// left unchanged.
	void Normalize(CFixed n)
	{
		const i64 len = Length().GetInternalValue();
		if (len == 0)
			return;
		X = CFixed::FromInternalValue(FixedDetail::Wrap32((i64)X.GetInternalValue() * n.GetInternalValue() / len));
		Y = CFixed::FromInternalValue(FixedDetail::Wrap32((i64)Y.GetInternalValue() * n.GetInternalValue() / len));
	}

	/// This vector rotated by angle radians, with the fixed-point sine and
	/// cosine: (X cos + Y sin, Y cos - X sin), each product rounded by itself.
	CFixedVector2D Rotate(CFixed angle) const
	{
		CFixed s, c;
		sincos_approx(angle, s, c);
		return CFixedVector2D(X.Mul(c) + Y.Mul(s), Y.Mul(c) - X.Mul(s));
	}

private:
	u64 SquaredRawLength() const
	{
		const i64 x = X.GetInternalValue();
		const i64 y = Y.GetInternalValue();
		return (u64)(x * x) + (u64)(y * y);
	}
};

#endif // INCLUDED_FIXED_VECTOR2D
