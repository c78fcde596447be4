#ifndef INCLUDED_FIXED_VECTOR3D
#define INCLUDED_FIXED_VECTOR3D

// A 3D vector of fixed-point numbers (terrain normals and positions in the
// simulation). Plain value; every operation is deterministic.

#include "maths/Fixed.h"
#include "maths/Sqrt.h"

class CFixedVector3D
{
public:
	CFixed X, Y, Z;

	CFixedVector3D() { }
	CFixedVector3D(CFixed x, CFixed y, CFixed z) : X(x), Y(y), Z(z) { }

	bool operator==(const CFixedVector3D& v) const { return X == v.X && Y == v.Y && Z == v.Z; }
	bool operator!=(const CFixedVector3D& v) const { return !(*this == v); }

	/// Component-wise, wrapping.
	CFixedVector3D operator+(const CFixedVector3D& v) const { return CFixedVector3D(X + v.X, Y + v.Y, Z + v.Z); }
	CFixedVector3D operator-(const CFixedVector3D& v) const { return CFixedVector3D(X - v.X, Y - v.Y, Z - v.Z); }
	CFixedVector3D operator-() const { return CFixedVector3D(-X, -Y, -Z); }
	CFixedVector3D& operator+=(const CFixedVector3D& v) { *this = *this + v; return *this; }
	CFixedVector3D& operator-=(const CFixedVector3D& v) { *this = *this - v; return *this; }

	/// Scales to length 1.0: each component shifted up by 16 bits and divided
	/// by the raw length (isqrt64 of the 64-bit sum of squares), truncated.
	/// A zero vector is left unchanged.
	void Normalize()
	{
		const i64 x = X.GetInternalValue(), y = Y.GetInternalValue(), z = Z.GetInternalValue();
		const u64 len = isqrt64((u64)(x * x) + (u64)(y * y) + (u64)(z * z));
		if (len == 0)
			return;
		X = CFixed::FromInternalValue(FixedDetail::Wrap32(x * 65536 / (i64)len));
		Y = CFixed::FromInternalValue(FixedDetail::Wrap32(y * 65536 / (i64)len));
		Z = CFixed::FromInternalValue(FixedDetail::Wrap32(z * 65536 / (i64)len));
	}

	/// The cross product this x v: each component the 64-bit difference of two
	/// raw products, then one arithmetic shift right by 16, low 32 bits.
	CFixedVector3D Cross(const CFixedVector3D& v) const
	{
		return CFixedVector3D(
			CrossTerm(Y, v.Z, Z, v.Y),
			CrossTerm(Z, v.X, X, v.Z),
			CrossTerm(X, v.Y, Y, v.X));
	}

private:
	// (a*b - c*d) >> 16; the difference is taken modulo 2^64.
	static CFixed CrossTerm(CFixed a, CFixed b, CFixed c, CFixed d)
	{
		const u64 p = (u64)((i64)a.GetInternalValue() * b.GetInternalValue());
		const u64 q = (u64)((i64)c.GetInternalValue() * d.GetInternalValue());
		return CFixed::FromInternalValue(FixedDetail::Wrap32(FixedDetail::Asr64((i64)(p - q), CFixed::fract_bits)));
	}
};

#endif // INCLUDED_FIXED_VECTOR3D
