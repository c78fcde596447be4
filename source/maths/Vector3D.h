#ifndef INCLUDED_VECTOR3D
#define INCLUDED_VECTOR3D

// A 3D vector of floats for rendering, cameras, animation and interpolated
// display positions. Nothing computed with it may feed back into simulation
// state (that uses CFixedVector3D): results may differ in the last bits
// between machines.

#include "maths/MathUtil.h"

class CFixedVector3D;

class CVector3D
{
public:
	float X, Y, Z;

	CVector3D() : X(0.0f), Y(0.0f), Z(0.0f) { }
	CVector3D(float x, float y, float z) : X(x), Y(y), Z(z) { }
	/// Each component by CFixed::ToFloat.
	CVector3D(const CFixedVector3D& v);

	/// Component i: 0 X, 1 Y, 2 Z.
	float& operator[](int i) { return (&X)[i]; }
	const float& operator[](int i) const { return (&X)[i]; }

	bool operator==(const CVector3D& v) const { return X == v.X && Y == v.Y && Z == v.Z; }
	bool operator!=(const CVector3D& v) const { return !(*this == v); }
	/// True if all three components equal 0.
	bool operator!() const;

	CVector3D operator+(const CVector3D& v) const { return CVector3D(X + v.X, Y + v.Y, Z + v.Z); }
	CVector3D operator-(const CVector3D& v) const { return CVector3D(X - v.X, Y - v.Y, Z - v.Z); }
	CVector3D operator-() const { return CVector3D(-X, -Y, -Z); }
	CVector3D operator*(float f) const { return CVector3D(X * f, Y * f, Z * f); }
	CVector3D operator/(float f) const { return CVector3D(X / f, Y / f, Z / f); }

	CVector3D& operator+=(const CVector3D& v) { X += v.X; Y += v.Y; Z += v.Z; return *this; }
	CVector3D& operator-=(const CVector3D& v) { X -= v.X; Y -= v.Y; Z -= v.Z; return *this; }
	CVector3D& operator*=(float f) { X *= f; Y *= f; Z *= f; return *this; }
	CVector3D& operator/=(float f) { X /= f; Y /= f; Z /= f; return *this; }

	float Dot(const CVector3D& v) const;
	/// this x v (right-handed).
	CVector3D Cross(const CVector3D& v) const;
	float LengthSquared() const;
	float Length() const;
	/// Scales to length 1 by multiplying with 1 / Length(). No zero test: the
	/// zero vector becomes NaN.
	void Normalize();
	/// A normalised copy (same rules as Normalize).
	CVector3D Normalized() const;
};

/// The largest of v's components.
float MaxComponent(const CVector3D& v);

#endif // INCLUDED_VECTOR3D
