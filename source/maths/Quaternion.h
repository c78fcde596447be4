#ifndef INCLUDED_QUATERNION
#define INCLUDED_QUATERNION

// Rotation quaternions for animation, cameras and interpolated transforms.

#include "maths/Vector3D.h"

class CMatrix3D;

class CQuaternion
{
public:
	/// The vector part (X, Y, Z), followed by the scalar part.
	CVector3D m_V;
	float m_W;

	/// The identity (0, 0, 0, 1).
	CQuaternion() : m_V(0.0f, 0.0f, 0.0f), m_W(1.0f) { }
	CQuaternion(float x, float y, float z, float w) : m_V(x, y, z), m_W(w) { }

	/// Component-wise.
	CQuaternion operator+(const CQuaternion& q) const;
	CQuaternion operator-(const CQuaternion& q) const;
	CQuaternion& operator+=(const CQuaternion& q);
	CQuaternion& operator-=(const CQuaternion& q);
	/// All four components scaled.
	CQuaternion operator*(float f) const;

	/// The Hamilton product this * q (the rotation q first, then this one).
	CQuaternion operator*(const CQuaternion& q) const;
	CQuaternion& operator*=(const CQuaternion& q);

	/// The four-component dot product.
	float Dot(const CQuaternion& q) const;

	/// Scales to unit length; a zero quaternion stays zero.
	void Normalize();

	/// The conjugate; assumes unit length.
	CQuaternion GetInverse() const;

	/// The rotation matrix (zero translation, element 15 = 1).
	void ToMatrix(CMatrix3D& out) const;
	CMatrix3D ToMatrix() const;

	/// Rotation by angle radians about axis (the axis is not normalised).
	void FromAxisAngle(const CVector3D& axis, float angle);
	/// Axis and angle of the normalised quaternion; the identity gives angle 0
	/// and the zero axis.
	void ToAxisAngle(CVector3D& axis, float& angle) const;

	/// The rotation qz * qy * qx of the angles (radians) about X, Y and Z.
	void FromEulerAngles(float x, float y, float z);
	/// Angles about X, Y and Z; the poles are taken when the test value
	/// exceeds +-0.4999 of the squared length.
	CVector3D ToEulerAngles() const;

	/// v rotated by this quaternion: q * (v, 0) * conjugate(q).
	CVector3D Rotate(const CVector3D& v) const;

	/// Spherical interpolation from q1 (t = 0) to q2 (t = 1) the short way
	/// round; nearly equal quaternions are interpolated linearly.
	void Slerp(const CQuaternion& q1, const CQuaternion& q2, float t);
	/// Normalised linear interpolation the short way round.
	void Nlerp(const CQuaternion& q1, const CQuaternion& q2, float t);
};

#endif // INCLUDED_QUATERNION
