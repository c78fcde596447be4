/*
 * Implements the vector operations that are not inline. Both normalising forms go through Length,
 * so they treat zero vectors alike.
 */
#include "maths/Vector3D.h"

#include "maths/FixedVector3D.h"

#include <cfloat>
#include <cmath>

CVector3D::CVector3D(const CFixedVector3D& v)
	: X(v.X.ToFloat()), Y(v.Y.ToFloat()), Z(v.Z.ToFloat())
{
}

bool CVector3D::operator!() const
{
	return X == 0.0f && Y == 0.0f && Z == 0.0f;
}

float CVector3D::Dot(const CVector3D& v) const
{
	return X * v.X + Y * v.Y + Z * v.Z;
}

CVector3D CVector3D::Cross(const CVector3D& v) const
{
	return CVector3D(Y * v.Z - Z * v.Y, Z * v.X - X * v.Z, X * v.Y - Y * v.X);
}

float CVector3D::LengthSquared() const
{
	return X * X + Y * Y + Z * Z;
}

float CVector3D::Length() const
{
	return std::sqrt(LengthSquared());
}

void CVector3D::Normalize()
{
	const float scale = 1.0f / Length();
	X *= scale;
	Y *= scale;
	Z *= scale;
}

CVector3D CVector3D::Normalized() const
{
	CVector3D v = *this;
	v.Normalize();
	return v;
}

float MaxComponent(const CVector3D& v)
{
	// Starting from the lowest finite float lets all-negative vectors work: (-3, -1, -2) gives -1.
	// A NaN component fails its comparison and is passed over.
	float m = -FLT_MAX;
	if (v.X > m)
		m = v.X;
	if (v.Y > m)
		m = v.Y;
	if (v.Z > m)
		m = v.Z;
	return m;
}
