#ifndef INCLUDED_MATRIX3D
#define INCLUDED_MATRIX3D

// A 4x4 float matrix acting on column vectors (v' = M v), for rendering,
// cameras, animation and skinning.
//
// Storage is column by column: the element of row r and column c (both 0..3)
// is at index 4c + r. So elements 0-2 are the X basis vector, 4-6 the Y basis
// vector, 8-10 the Z basis vector, 12-14 the translation; 3, 7, 11 are the
// bottom row's first three elements and 15 the bottom-right one.

#include "maths/Vector3D.h"
#include "maths/Vector4D.h"

class CQuaternion;

class CMatrix3D
{
public:
	float _data[16];

	/// The identity.
	CMatrix3D();
	/// From the elements in reading order: row 0 first (aRC is row R, column C).
	CMatrix3D(float a00, float a01, float a02, float a03,
		float a10, float a11, float a12, float a13,
		float a20, float a21, float a22, float a23,
		float a30, float a31, float a32, float a33);

	/// Element at storage index 4c + r.
	float& operator[](int i) { return _data[i]; }
	const float& operator[](int i) const { return _data[i]; }
	/// Element of row r, column c.
	float& operator()(int r, int c) { return _data[4 * c + r]; }
	const float& operator()(int r, int c) const { return _data[4 * c + r]; }

	/// The product this * m.
	CMatrix3D operator*(const CMatrix3D& m) const
	{
		CMatrix3D out;
		for (int c = 0; c < 4; ++c)
			for (int r = 0; r < 4; ++r)
				out._data[4 * c + r] =
					_data[r] * m._data[4 * c] +
					_data[4 + r] * m._data[4 * c + 1] +
					_data[8 + r] * m._data[4 * c + 2] +
					_data[12 + r] * m._data[4 * c + 3];
		return out;
	}

	/// All 16 elements equal (float comparison).
	bool operator==(const CMatrix3D& m) const
	{
		for (int i = 0; i < 16; ++i)
			if (_data[i] != m._data[i])
				return false;
		return true;
	}
	bool operator!=(const CMatrix3D& m) const { return !(*this == m); }

	/// out = M * in, all four rows.
	void Transform(const CVector4D& in, CVector4D& out) const
	{
		out.X = _data[0] * in.X + _data[4] * in.Y + _data[8] * in.Z + _data[12] * in.W;
		out.Y = _data[1] * in.X + _data[5] * in.Y + _data[9] * in.Z + _data[13] * in.W;
		out.Z = _data[2] * in.X + _data[6] * in.Y + _data[10] * in.Z + _data[14] * in.W;
		out.W = _data[3] * in.X + _data[7] * in.Y + _data[11] * in.Z + _data[15] * in.W;
	}

	/// The point p transformed (upper 3x4: rotation, scale and translation;
	/// the bottom row is not applied).
	CVector3D Transform(const CVector3D& p) const
	{
		return CVector3D(
			_data[0] * p.X + _data[4] * p.Y + _data[8] * p.Z + _data[12],
			_data[1] * p.X + _data[5] * p.Y + _data[9] * p.Z + _data[13],
			_data[2] * p.X + _data[6] * p.Y + _data[10] * p.Z + _data[14]);
	}
	void Transform(const CVector3D& p, CVector3D& out) const { out = Transform(p); }

	/// The vector v transformed by the upper-left 3x3 only (a direction such as
	/// a normal: no translation).
	CVector3D Rotate(const CVector3D& v) const
	{
		return CVector3D(
			_data[0] * v.X + _data[4] * v.Y + _data[8] * v.Z,
			_data[1] * v.X + _data[5] * v.Y + _data[9] * v.Z,
			_data[2] * v.X + _data[6] * v.Y + _data[10] * v.Z);
	}

	/// For skinning: adds w * m to the upper-left 3x3 and the translation;
	/// elements 3, 7, 11 and 15 are left as they are.
	void AddBlend(const CMatrix3D& m, float w)
	{
		for (int c = 0; c < 4; ++c)
			for (int r = 0; r < 3; ++r)
				_data[4 * c + r] += m._data[4 * c + r] * w;
	}

	void SetIdentity();
	void SetZero();
	/// Identity with translation (x, y, z).
	void SetTranslation(float x, float y, float z);
	void SetTranslation(const CVector3D& v);
	/// Diagonal x, y, z, 1.
	void SetScaling(float x, float y, float z);
	/// Rotations by a radians about one axis (right-handed).
	void SetXRotation(float a);
	void SetYRotation(float a);
	void SetZRotation(float a);
	/// The quaternion's rotation matrix.
	void SetRotation(const CQuaternion& q);

	/// Adds (x, y, z) to the translation only.
	void Translate(float x, float y, float z);
	void Translate(const CVector3D& v);
	/// this = S * this: scales rows 0, 1 and 2 by x, y and z (a scaling
	/// applied after the transform already held).
	void Scale(float x, float y, float z);
	/// this = R * this with R as Set?Rotation(a) builds it (a rotation applied
	/// after the transform already held); the bottom row is untouched.
	void RotateX(float a);
	void RotateY(float a);
	void RotateZ(float a);
	/// this = q.ToMatrix() * this.
	void Rotate(const CQuaternion& q);

	/// The transposed upper-left 3x3 applied to v: each output component is
	/// the dot product of a basis column with v (the inverse rotation of an
	/// orthonormal matrix).
	void RotateTransposed(const CVector3D& v, CVector3D& out) const;
	CVector3D RotateTransposed(const CVector3D& v) const;

	CMatrix3D GetTranspose() const;
	/// General 4x4 inverse by cofactors. A singular matrix is not detected:
	/// the result then holds infinities or NaNs.
	void GetInverse(CMatrix3D& out) const;
	CMatrix3D GetInverse() const;

	/// The negated X basis vector.
	CVector3D GetLeft() const;
	/// The Y basis vector.
	CVector3D GetUp() const;
	/// The Z basis vector (the direction a camera looks in).
	CVector3D GetIn() const;
	/// Elements 12, 13, 14.
	CVector3D GetTranslation() const;
	/// The rotation of the upper-left 3x3 as a quaternion.
	CQuaternion GetRotation() const;
	/// The angle about the Y axis of the X basis vector projected onto the XZ
	/// plane; 0 when that projection is (nearly) zero.
	float GetYRotation() const;
};

#endif // INCLUDED_MATRIX3D
