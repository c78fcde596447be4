/*
 * Builds, composes, inverts and takes apart 4x4 transforms. The Set functions replace the matrix,
 * while Translate, Scale, RotateX, RotateY, RotateZ and Rotate change the one held as if a further
 * transform followed it. Call order therefore matters: a RotateY after a Translate also swings the
 * translation round the Y axis. The quaternion and angle getters go the other way and recover a
 * rotation from the basis columns.
 */
#include "maths/Matrix3D.h"

#include "maths/Quaternion.h"

#include <cmath>

CMatrix3D::CMatrix3D()
{
	SetIdentity();
}

CMatrix3D::CMatrix3D(float a00, float a01, float a02, float a03,
	float a10, float a11, float a12, float a13,
	float a20, float a21, float a22, float a23,
	float a30, float a31, float a32, float a33)
{
	_data[0] = a00; _data[4] = a01; _data[8] = a02; _data[12] = a03;
	_data[1] = a10; _data[5] = a11; _data[9] = a12; _data[13] = a13;
	_data[2] = a20; _data[6] = a21; _data[10] = a22; _data[14] = a23;
	_data[3] = a30; _data[7] = a31; _data[11] = a32; _data[15] = a33;
}

void CMatrix3D::SetIdentity()
{
	// The diagonal, where r equals c, sits at 4c + c = 5c: indices 0, 5, 10 and 15.
	for (int i = 0; i < 16; ++i)
		_data[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void CMatrix3D::SetZero()
{
	for (int i = 0; i < 16; ++i)
		_data[i] = 0.0f;
}

void CMatrix3D::SetTranslation(float x, float y, float z)
{
	SetIdentity();
	_data[12] = x;
	_data[13] = y;
	_data[14] = z;
}

void CMatrix3D::SetTranslation(const CVector3D& v)
{
	SetTranslation(v.X, v.Y, v.Z);
}

void CMatrix3D::SetScaling(float x, float y, float z)
{
	SetZero();
	_data[0] = x;
	_data[5] = y;
	_data[10] = z;
	_data[15] = 1.0f;
}

// A quarter turn takes +Y to +Z: column 1 becomes (0, c, s) = (0, 0, 1).
void CMatrix3D::SetXRotation(float a)
{
	const float c = std::cos(a), s = std::sin(a);
	SetIdentity();
	(*this)(1, 1) = c;
	(*this)(1, 2) = -s;
	(*this)(2, 1) = s;
	(*this)(2, 2) = c;
}

// A quarter turn takes +Z to +X and +X to -Z, which is why the minus sign sits in row 2 here, not
// in the upper row as for X and Z.
void CMatrix3D::SetYRotation(float a)
{
	const float c = std::cos(a), s = std::sin(a);
	SetIdentity();
	(*this)(0, 0) = c;
	(*this)(0, 2) = s;
	(*this)(2, 0) = -s;
	(*this)(2, 2) = c;
}

void CMatrix3D::SetZRotation(float a)
{
	const float c = std::cos(a), s = std::sin(a);
	SetIdentity();
	(*this)(0, 0) = c;
	(*this)(0, 1) = -s;
	(*this)(1, 0) = s;
	(*this)(1, 1) = c;
}

void CMatrix3D::SetRotation(const CQuaternion& q)
{
	q.ToMatrix(*this);
}

// Equals multiplying by a translation from the left as long as the bottom row is 0, 0, 0, 1.
void CMatrix3D::Translate(float x, float y, float z)
{
	_data[12] += x;
	_data[13] += y;
	_data[14] += z;
}

void CMatrix3D::Translate(const CVector3D& v)
{
	Translate(v.X, v.Y, v.Z);
}

void CMatrix3D::Scale(float x, float y, float z)
{
	// Column 3 is included, so the translation is scaled too: an x offset of 10 scaled by 2
	// becomes 20.
	for (int c = 0; c < 4; ++c)
	{
		_data[4 * c] *= x;
		_data[4 * c + 1] *= y;
		_data[4 * c + 2] *= z;
	}
}

namespace
{
	// Left-multiplies by a rotation in the plane of rows ra and rb:
	// row ra' = c*ra - s*rb, row rb' = s*ra + c*rb, over all four columns.
	void MixRows(float* data, int ra, int rb, float c, float s)
	{
		for (int col = 0; col < 4; ++col)
		{
			// Both old values are read before either is written, because each new row needs both.
			const float a = data[4 * col + ra];
			const float b = data[4 * col + rb];
			data[4 * col + ra] = c * a - s * b;
			data[4 * col + rb] = s * a + c * b;
		}
	}
}

void CMatrix3D::RotateX(float a)
{
	MixRows(_data, 1, 2, std::cos(a), std::sin(a));
}

void CMatrix3D::RotateY(float a)
{
	// The Y rotation has +sin in row 0, column 2: mixing rows 2 and 0.
	MixRows(_data, 2, 0, std::cos(a), std::sin(a));
}

void CMatrix3D::RotateZ(float a)
{
	MixRows(_data, 0, 1, std::cos(a), std::sin(a));
}

void CMatrix3D::Rotate(const CQuaternion& q)
{
	*this = q.ToMatrix() * *this;
}

// v and out must be different objects: out.X is written before v.X is read for the Y and Z rows.
void CMatrix3D::RotateTransposed(const CVector3D& v, CVector3D& out) const
{
	out.X = _data[0] * v.X + _data[1] * v.Y + _data[2] * v.Z;
	out.Y = _data[4] * v.X + _data[5] * v.Y + _data[6] * v.Z;
	out.Z = _data[8] * v.X + _data[9] * v.Y + _data[10] * v.Z;
}

CVector3D CMatrix3D::RotateTransposed(const CVector3D& v) const
{
	CVector3D out;
	RotateTransposed(v, out);
	return out;
}

CMatrix3D CMatrix3D::GetTranspose() const
{
	CMatrix3D t;
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			t._data[4 * c + r] = _data[4 * r + c];
	return t;
}

void CMatrix3D::GetInverse(CMatrix3D& out) const
{
	// Cramer's rule on the transposed source; the 2x2 sub-determinants in tmp
	// are shared between the cofactors.
	float src[16];
	// src[4r + c] holds row r, column c. Since the source is copied first and only src and tmp are
	// read afterwards, out may be this same matrix.
	for (int i = 0; i < 4; ++i)
	{
		src[i] = _data[i * 4];
		src[i + 4] = _data[i * 4 + 1];
		src[i + 8] = _data[i * 4 + 2];
		src[i + 12] = _data[i * 4 + 3];
	}

	float tmp[12];
	float* dst = out._data;

	// Products of rows 2 and 3, used for the cofactors of rows 0 and 1. Those land in dst[0] to
	// dst[7], which are columns 0 and 1 of the result, so the transposition Cramer's rule needs
	// comes from the storage order.
	tmp[0] = src[10] * src[15];
	tmp[1] = src[11] * src[14];
	tmp[2] = src[9] * src[15];
	tmp[3] = src[11] * src[13];
	tmp[4] = src[9] * src[14];
	tmp[5] = src[10] * src[13];
	tmp[6] = src[8] * src[15];
	tmp[7] = src[11] * src[12];
	tmp[8] = src[8] * src[14];
	tmp[9] = src[10] * src[12];
	tmp[10] = src[8] * src[13];
	tmp[11] = src[9] * src[12];

	// Each element takes two statements: the first sums the positive terms, the second subtracts
	// the negative ones.
	dst[0] = tmp[0] * src[5] + tmp[3] * src[6] + tmp[4] * src[7];
	dst[0] -= tmp[1] * src[5] + tmp[2] * src[6] + tmp[5] * src[7];
	dst[1] = tmp[1] * src[4] + tmp[6] * src[6] + tmp[9] * src[7];
	dst[1] -= tmp[0] * src[4] + tmp[7] * src[6] + tmp[8] * src[7];
	dst[2] = tmp[2] * src[4] + tmp[7] * src[5] + tmp[10] * src[7];
	dst[2] -= tmp[3] * src[4] + tmp[6] * src[5] + tmp[11] * src[7];
	dst[3] = tmp[5] * src[4] + tmp[8] * src[5] + tmp[11] * src[6];
	dst[3] -= tmp[4] * src[4] + tmp[9] * src[5] + tmp[10] * src[6];
	dst[4] = tmp[1] * src[1] + tmp[2] * src[2] + tmp[5] * src[3];
	dst[4] -= tmp[0] * src[1] + tmp[3] * src[2] + tmp[4] * src[3];
	dst[5] = tmp[0] * src[0] + tmp[7] * src[2] + tmp[8] * src[3];
	dst[5] -= tmp[1] * src[0] + tmp[6] * src[2] + tmp[9] * src[3];
	dst[6] = tmp[3] * src[0] + tmp[6] * src[1] + tmp[11] * src[3];
	dst[6] -= tmp[2] * src[0] + tmp[7] * src[1] + tmp[10] * src[3];
	dst[7] = tmp[4] * src[0] + tmp[9] * src[1] + tmp[10] * src[2];
	dst[7] -= tmp[5] * src[0] + tmp[8] * src[1] + tmp[11] * src[2];

	// tmp is reused for products of rows 0 and 1, which give the cofactors of rows 2 and 3; the
	// first eight results must be finished by now.
	tmp[0] = src[2] * src[7];
	tmp[1] = src[3] * src[6];
	tmp[2] = src[1] * src[7];
	tmp[3] = src[3] * src[5];
	tmp[4] = src[1] * src[6];
	tmp[5] = src[2] * src[5];
	tmp[6] = src[0] * src[7];
	tmp[7] = src[3] * src[4];
	tmp[8] = src[0] * src[6];
	tmp[9] = src[2] * src[4];
	tmp[10] = src[0] * src[5];
	tmp[11] = src[1] * src[4];

	dst[8] = tmp[0] * src[13] + tmp[3] * src[14] + tmp[4] * src[15];
	dst[8] -= tmp[1] * src[13] + tmp[2] * src[14] + tmp[5] * src[15];
	dst[9] = tmp[1] * src[12] + tmp[6] * src[14] + tmp[9] * src[15];
	dst[9] -= tmp[0] * src[12] + tmp[7] * src[14] + tmp[8] * src[15];
	dst[10] = tmp[2] * src[12] + tmp[7] * src[13] + tmp[10] * src[15];
	dst[10] -= tmp[3] * src[12] + tmp[6] * src[13] + tmp[11] * src[15];
	dst[11] = tmp[5] * src[12] + tmp[8] * src[13] + tmp[11] * src[14];
	dst[11] -= tmp[4] * src[12] + tmp[9] * src[13] + tmp[10] * src[14];
	dst[12] = tmp[2] * src[10] + tmp[5] * src[11] + tmp[1] * src[9];
	dst[12] -= tmp[4] * src[11] + tmp[0] * src[9] + tmp[3] * src[10];
	dst[13] = tmp[8] * src[11] + tmp[0] * src[8] + tmp[7] * src[10];
	dst[13] -= tmp[6] * src[10] + tmp[9] * src[11] + tmp[1] * src[8];
	dst[14] = tmp[6] * src[9] + tmp[11] * src[11] + tmp[3] * src[8];
	dst[14] -= tmp[10] * src[11] + tmp[2] * src[8] + tmp[7] * src[9];
	dst[15] = tmp[10] * src[10] + tmp[4] * src[8] + tmp[9] * src[9];
	dst[15] -= tmp[8] * src[9] + tmp[11] * src[10] + tmp[5] * src[8];

	// Expansion along row 0, whose cofactors are dst[0] to dst[3]. For the diagonal 2, 4, 5, 1,
	// dst[0] is 4 * 5 * 1 = 20 and det is 40, so dst[0] ends as 0.5, the inverse of 2.
	const float det = src[0] * dst[0] + src[1] * dst[1] + src[2] * dst[2] + src[3] * dst[3];
	const float invDet = 1.0f / det;
	for (int i = 0; i < 16; ++i)
		dst[i] *= invDet;
}

CMatrix3D CMatrix3D::GetInverse() const
{
	CMatrix3D out;
	GetInverse(out);
	return out;
}

CVector3D CMatrix3D::GetLeft() const
{
	return CVector3D(-_data[0], -_data[1], -_data[2]);
}

CVector3D CMatrix3D::GetUp() const
{
	return CVector3D(_data[4], _data[5], _data[6]);
}

CVector3D CMatrix3D::GetIn() const
{
	return CVector3D(_data[8], _data[9], _data[10]);
}

CVector3D CMatrix3D::GetTranslation() const
{
	return CVector3D(_data[12], _data[13], _data[14]);
}

// Expects an orthonormal upper-left 3x3; scale left in the columns distorts the result, as nothing
// is normalised here.
CQuaternion CMatrix3D::GetRotation() const
{
	const CMatrix3D& m = *this;
	const float trace = m(0, 0) + m(1, 1) + m(2, 2);
	if (trace > 0.0f)
	{
		// For a rotation, trace + 1 is 4w^2, so s is 2w and 0.5 / s is 1 / (4w), the factor that
		// turns the off-diagonal differences into x, y and z. The identity has trace 3, giving s =
		// 2 and w = 1.
		float s = std::sqrt(trace + 1.0f);
		const float w = s * 0.5f;
		s = 0.5f / s;
		return CQuaternion((m(2, 1) - m(1, 2)) * s, (m(0, 2) - m(2, 0)) * s, (m(1, 0) - m(0, 1)) * s, w);
	}

	// The largest diagonal element decides which component is computed from
	// the square root, keeping the division well conditioned.
	static const int next[3] = { 1, 2, 0 };
	int i = 0;
	if (m(1, 1) > m(0, 0))
		i = 1;
	if (m(2, 2) > m(i, i))
		i = 2;
	// i, j, k stay in cyclic order, which keeps the sign of w right below.
	const int j = next[i];
	const int k = next[j];

	// s is twice the size of component i. A half turn about Y has diagonal -1, 1, -1: i is 1, s is
	// sqrt(1 + 2 + 1) = 2, and the quaternion comes out as (0, 1, 0) with w = 0.
	float s = std::sqrt(m(i, i) - (m(j, j) + m(k, k)) + 1.0f);
	float q[3];
	q[i] = s * 0.5f;
	if (s != 0.0f)
		s = 0.5f / s;
	const float w = (m(k, j) - m(j, k)) * s;
	q[j] = (m(j, i) + m(i, j)) * s;
	q[k] = (m(k, i) + m(i, k)) * s;
	return CQuaternion(q[0], q[1], q[2], w);
}

float CMatrix3D::GetYRotation() const
{
	CVector3D v(_data[0], 0.0f, _data[2]);
	if (v.Length() < 0.0001f)
		return 0.0f;
	v.Normalize();
	// SetYRotation(a) leaves the X basis vector at (cos a, 0, -sin a), so atan2 gives -a and the
	// negation restores a.
	return -(float)std::atan2((double)v.Z, (double)v.X);
}
