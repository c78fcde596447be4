/*
 * Composes, converts and interpolates rotations held as four floats. Most methods assume unit
 * length and do not restore it: products and sums keep whatever length results, and only
 * Normalize, Nlerp and the local copy in ToAxisAngle rescale. Conversions from angles use half
 * angles because a rotation applies the quaternion twice, once on each side of the vector.
 */
#include "maths/Quaternion.h"

#include "maths/Matrix3D.h"

#include <cmath>

CQuaternion CQuaternion::operator+(const CQuaternion& q) const
{
	return CQuaternion(m_V.X + q.m_V.X, m_V.Y + q.m_V.Y, m_V.Z + q.m_V.Z, m_W + q.m_W);
}

CQuaternion CQuaternion::operator-(const CQuaternion& q) const
{
	return CQuaternion(m_V.X - q.m_V.X, m_V.Y - q.m_V.Y, m_V.Z - q.m_V.Z, m_W - q.m_W);
}

CQuaternion& CQuaternion::operator+=(const CQuaternion& q)
{
	*this = *this + q;
	return *this;
}

CQuaternion& CQuaternion::operator-=(const CQuaternion& q)
{
	*this = *this - q;
	return *this;
}

CQuaternion CQuaternion::operator*(float f) const
{
	return CQuaternion(m_V.X * f, m_V.Y * f, m_V.Z * f, m_W * f);
}

CQuaternion CQuaternion::operator*(const CQuaternion& q) const
{
	CQuaternion r;
	r.m_V = q.m_V * m_W + m_V * q.m_W + m_V.Cross(q.m_V);
	r.m_W = m_W * q.m_W - m_V.Dot(q.m_V);
	return r;
}

CQuaternion& CQuaternion::operator*=(const CQuaternion& q)
{
	*this = *this * q;
	return *this;
}

float CQuaternion::Dot(const CQuaternion& q) const
{
	return m_V.X * q.m_V.X + m_V.Y * q.m_V.Y + m_V.Z * q.m_V.Z + m_W * q.m_W;
}

void CQuaternion::Normalize()
{
	const float lenSq = Dot(*this);
	if (lenSq > 0.0f)
	{
		const float inv = 1.0f / std::sqrt(lenSq);
		m_V *= inv;
		m_W *= inv;
	}
}

CQuaternion CQuaternion::GetInverse() const
{
	return CQuaternion(-m_V.X, -m_V.Y, -m_V.Z, m_W);
}

// Assumes unit length. A quarter turn about Z has m_V.Z = m_W = 0.7071, so zz = wz = 1 and the
// first row becomes 0, -1, 0: matrices built here act on column vectors.
void CQuaternion::ToMatrix(CMatrix3D& out) const
{
	const float x2 = m_V.X + m_V.X;
	const float y2 = m_V.Y + m_V.Y;
	const float z2 = m_V.Z + m_V.Z;

	const float xx = m_V.X * x2, xy = m_V.X * y2, xz = m_V.X * z2;
	const float yy = m_V.Y * y2, yz = m_V.Y * z2, zz = m_V.Z * z2;
	const float wx = m_W * x2, wy = m_W * y2, wz = m_W * z2;

	out(0, 0) = 1.0f - (yy + zz);
	out(0, 1) = xy - wz;
	out(0, 2) = xz + wy;
	out(0, 3) = 0.0f;

	out(1, 0) = xy + wz;
	out(1, 1) = 1.0f - (zz + xx);
	out(1, 2) = yz - wx;
	out(1, 3) = 0.0f;

	out(2, 0) = xz - wy;
	out(2, 1) = yz + wx;
	out(2, 2) = 1.0f - (xx + yy);
	out(2, 3) = 0.0f;

	out(3, 0) = 0.0f;
	out(3, 1) = 0.0f;
	out(3, 2) = 0.0f;
	out(3, 3) = 1.0f;
}

CMatrix3D CQuaternion::ToMatrix() const
{
	CMatrix3D m;
	ToMatrix(m);
	return m;
}

void CQuaternion::FromAxisAngle(const CVector3D& axis, float angle)
{
	const float half = angle * 0.5f;
	m_V = axis * std::sin(half);
	m_W = std::cos(half);
}

void CQuaternion::ToAxisAngle(CVector3D& axis, float& angle) const
{
	CQuaternion q = *this;
	q.Normalize();
	angle = 2.0f * std::acos(q.m_W);
	// For a unit quaternion this is the sine of the half angle, which is also the length of the
	// vector part, so dividing by it gives a unit axis.
	float s = std::sqrt(1.0f - q.m_W * q.m_W);
	// Near the identity the axis is meaningless; avoid dividing by ~0.
	if (std::fabs(s) < 0.0005f)
		s = 1.0f;
	axis = q.m_V / s;
}

// The right-hand factor of a product acts first, so the turn about X is applied first, then Y,
// then Z.
void CQuaternion::FromEulerAngles(float x, float y, float z)
{
	const CQuaternion qx(std::sin(x * 0.5f), 0.0f, 0.0f, std::cos(x * 0.5f));
	const CQuaternion qy(0.0f, std::sin(y * 0.5f), 0.0f, std::cos(y * 0.5f));
	const CQuaternion qz(0.0f, 0.0f, std::sin(z * 0.5f), std::cos(z * 0.5f));
	*this = qz * qy * qx;
}

CVector3D CQuaternion::ToEulerAngles() const
{
	const float x = m_V.X, y = m_V.Y, z = m_V.Z, w = m_W;
	const float xx = x * x, yy = y * y, zz = z * z, ww = w * w;
	// The squared length, 1 for a unit quaternion. Scaling the thresholds by it makes the pole
	// test independent of length.
	const float unit = yy + xx + zz + ww;
	// The pole test pairs with the Z angle's term; callers rely on exactly
	// this choice of term and threshold.
	const float test = y * x + z * w;

	const float halfPi = 1.5707964f;
	if (test > 0.4999f * unit)
		return CVector3D(0.0f, halfPi, (float)(2.0 * std::atan2((double)x, (double)w)));
	if (test < -0.4999f * unit)
		return CVector3D(0.0f, -halfPi, (float)(-2.0 * std::atan2((double)x, (double)w)));

	CVector3D angles;
	angles.X = (float)std::atan2((double)(2.0f * (y * z + w * x)), (double)(-xx - yy + zz + ww));
	angles.Y = std::asin(-2.0f * (x * z - w * y));
	angles.Z = (float)std::atan2((double)(2.0f * test), (double)(xx - yy - zz + ww));
	return angles;
}

// GetInverse only conjugates, so a quaternion that is not of unit length also scales the result by
// its squared length.
CVector3D CQuaternion::Rotate(const CVector3D& v) const
{
	const CQuaternion p(v.X, v.Y, v.Z, 0.0f);
	return ((*this * p) * GetInverse()).m_V;
}

void CQuaternion::Slerp(const CQuaternion& q1, const CQuaternion& q2, float t)
{
	float c = q1.Dot(q2);
	// A copy, since it may be negated below. The result is written last, so this object may itself
	// be q1 or q2.
	CQuaternion to = q2;
	// Take the short way round: q and -q are the same rotation.
	if (c < 0.0f)
	{
		c = -c;
		to = to * -1.0f;
	}

	float a = 1.0f - t;
	float b = t;
	// For nearly equal inputs sin(o) approaches zero, so the linear weights are kept instead of
	// dividing by it. For c = 0 and t = 0.5, o is half pi and both weights are 0.7071.
	if (1.0f - c > 0.0001f)
	{
		const float o = std::acos(c);
		const float so = std::sin(o);
		a = std::sin((1.0f - t) * o) / so;
		b = std::sin(t * o) / so;
	}

	*this = q1 * a + to * b;
}

// With a negative dot product the second form heads for -q2, the same rotation as q2, so t = 1
// ends on -q2.
void CQuaternion::Nlerp(const CQuaternion& q1, const CQuaternion& q2, float t)
{
	if (!(q1.Dot(q2) < 0.0f))	// NaN takes this branch too
		*this = q1 + (q2 - q1) * t;
	else
		*this = q1 - (q2 + q1) * t;
	// Blending shortens the result: two perpendicular unit quaternions give length 0.7071 at t =
	// 0.5.
	Normalize();
}
