/*
 * Checks vectors, 4x4 matrices and quaternions, mostly by reaching the same result in two ways: a
 * matrix call against an explicit product, a quaternion against its matrix, a conversion against
 * its way back. Sample gives a matrix without symmetry, so swapped rows and columns or a wrong
 * order of factors show up as different numbers. The comparison helpers take a tolerance and a
 * label for the message; exact comparison is kept for results that float arithmetic gives without
 * rounding or that a special case sets.
 */
#include <gtest/gtest.h>

#include "maths/Matrix3D.h"
#include "maths/Quaternion.h"
#include "maths/Vector2D.h"
#include "maths/Vector3D.h"
#include "maths/Vector4D.h"

#include <cmath>

namespace
{
	const float PI = 3.14159265358979f;

	void ExpectNear(const CMatrix3D& expected, const CMatrix3D& actual, float eps, const char* what)
	{
		for (int i = 0; i < 16; ++i)
			EXPECT_NEAR(expected[i], actual[i], eps) << what << ", element " << i;
	}

	void ExpectNear(const CVector3D& expected, const CVector3D& actual, float eps, const char* what)
	{
		EXPECT_NEAR(expected.X, actual.X, eps) << what;
		EXPECT_NEAR(expected.Y, actual.Y, eps) << what;
		EXPECT_NEAR(expected.Z, actual.Z, eps) << what;
	}

	// q and -q are the same rotation.
	void ExpectSameRotation(const CQuaternion& expected, const CQuaternion& actual, float eps, const char* what)
	{
		// A negative dot product means the two lie on opposite sides, so the actual one is flipped
		// before its parts are compared.
		const float sign = expected.Dot(actual) < 0.0f ? -1.0f : 1.0f;
		EXPECT_NEAR(expected.m_V.X, sign * actual.m_V.X, eps) << what;
		EXPECT_NEAR(expected.m_V.Y, sign * actual.m_V.Y, eps) << what;
		EXPECT_NEAR(expected.m_V.Z, sign * actual.m_V.Z, eps) << what;
		EXPECT_NEAR(expected.m_W, sign * actual.m_W, eps) << what;
	}

	// A non-singular matrix with every element different.
	CMatrix3D Sample()
	{
		// The constructor takes the elements row by row, although the index operator counts down
		// the columns: the fourth argument, 3, is element 12.
		return CMatrix3D(
			2.0f, 0.5f, -1.0f, 3.0f,
			0.25f, 1.5f, 0.75f, -2.0f,
			-0.5f, 1.0f, 2.5f, 4.0f,
			0.1f, -0.2f, 0.3f, 1.2f);
	}
}

TEST(Vector3D, BasicOperations)
{
	const CVector3D x(1, 0, 0), y(0, 1, 0);
	EXPECT_EQ(CVector3D(0, 0, 1), x.Cross(y));	// right-handed
	EXPECT_EQ(32.0f, CVector3D(1, 2, 3).Dot(CVector3D(4, 5, 6)));
	EXPECT_EQ(25.0f, CVector3D(3, 0, 4).LengthSquared());
	EXPECT_EQ(5.0f, CVector3D(3, 0, 4).Length());
	ExpectNear(CVector3D(0.6f, 0, 0.8f), CVector3D(3, 0, 4).Normalized(), 1e-6f, "Normalized");
	EXPECT_TRUE(!CVector3D(0, 0, 0));
	// The square of 1e-30 underflows to zero in float, so the test for zero has to look at the
	// components and not at the squared length.
	EXPECT_FALSE(!CVector3D(0, 0, 1e-30f));
	EXPECT_EQ(-1.0f, MaxComponent(CVector3D(-1, -2, -3)));
	EXPECT_EQ(CVector3D(2, 3, 4), Interpolate(CVector3D(0, 1, 2), CVector3D(4, 5, 6), 0.5f));

	CVector3D zero;
	// Zero divided by the zero length gives NaN in each component, so callers must rule out the
	// zero vector themselves.
	zero.Normalize();	// no zero test
	EXPECT_TRUE(std::isnan(zero.X) && std::isnan(zero.Y) && std::isnan(zero.Z));

	const CVector2D n = CVector2D(3, 4).Normalized();
	EXPECT_FLOAT_EQ(0.6f, n.X);
	EXPECT_FLOAT_EQ(0.8f, n.Y);
	EXPECT_EQ(CVector4D(2, 4, 6, 8), CVector4D(1, 2, 3, 4) * 2.0f);
}

TEST(Matrix3D, ElementOfRowAndColumnIsAt4cPlusR)
{
	CMatrix3D m = Sample();
	EXPECT_EQ(3.0f, m[12]);	// row 0, column 3
	EXPECT_EQ(0.25f, m[1]);	// row 1, column 0
	EXPECT_EQ(0.25f, m(1, 0));
	EXPECT_EQ(1.2f, m[15]);

	// This replaces the whole matrix and not just its last column: the point (1, 2, 3) below comes
	// out as (8, 10, 12), with nothing left of the sample's rotation part.
	m.SetTranslation(7, 8, 9);
	EXPECT_EQ(CVector3D(7, 8, 9), m.GetTranslation());
	EXPECT_EQ(CVector3D(7, 8, 9), m.Transform(CVector3D(0, 0, 0)));
	CVector4D out;
	m.Transform(CVector4D(1, 2, 3, 1), out);
	EXPECT_EQ(CVector4D(8, 10, 12, 1), out);

	// Unlike SetTranslation this adds to what is held: 7, 8, 9 become 8, 9, 10.
	m.Translate(CVector3D(1, 1, 1));
	EXPECT_EQ(CVector3D(8, 9, 10), m.GetTranslation());

	const CMatrix3D s = Sample();
	// The directions are columns of the matrix. Left is the first column negated, so (2, 0.25,
	// -0.5) gives (-2, -0.25, 0.5); up and in are the second and third as they stand.
	EXPECT_EQ(CVector3D(-2.0f, -0.25f, 0.5f), s.GetLeft());
	EXPECT_EQ(CVector3D(0.5f, 1.5f, 1.0f), s.GetUp());
	EXPECT_EQ(CVector3D(-1.0f, 0.75f, 2.5f), s.GetIn());

	CMatrix3D scaling;
	scaling.SetScaling(2, 3, 4);
	EXPECT_EQ(CMatrix3D(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1), scaling);
	CMatrix3D zero;
	zero.SetZero();
	for (int i = 0; i < 16; ++i)
		EXPECT_EQ(0.0f, zero[i]);
}

TEST(Matrix3D, ProductInverseAndTranspose)
{
	const CMatrix3D a = Sample();
	CMatrix3D identity;
	identity.SetIdentity();

	// A product element by hand: row 1 of a times column 2 of a^T is row 1 . row 2.
	const CMatrix3D p = a * a.GetTranspose();
	// The sum is -0.125 + 1.5 + 1.875 - 8 = -4.75.
	EXPECT_FLOAT_EQ(0.25f * -0.5f + 1.5f * 1.0f + 0.75f * 2.5f + -2.0f * 4.0f, p(1, 2));
	EXPECT_EQ(0.25f, a.GetTranspose()(0, 1));

	// Multiplied from both sides, since a wrong inverse may still look right from one.
	ExpectNear(identity, a * a.GetInverse(), 1e-5f, "a * inverse");
	ExpectNear(identity, a.GetInverse() * a, 1e-5f, "inverse * a");

	CMatrix3D r;
	r.SetYRotation(0.7f);
	r.Translate(1, 2, 3);
	ExpectNear(identity, r.GetInverse() * r, 1e-6f, "affine inverse");

	// The transposed rotation undoes an orthonormal rotation.
	const CVector3D v(1, 2, 3);
	CVector3D rotated;
	// SetZRotation has to clear the translation set above as well; left in place, it would shift
	// the vector and the way back would not end at v.
	r.SetZRotation(0.3f);
	ExpectNear(v, r.RotateTransposed(r.Transform(v)), 1e-6f, "RotateTransposed");
	r.RotateTransposed(v, rotated);
	ExpectNear(r.GetTranspose().Transform(v), rotated, 1e-6f, "RotateTransposed(out)");
}

TEST(Matrix3D, RotationsScalingAndTranslationApplyAfterTheHeldTransform)
{
	const float a = 0.6f;
	CMatrix3D rx, ry, rz, s, expected;
	rx.SetXRotation(a);
	ry.SetYRotation(a);
	rz.SetZRotation(a);
	// The three factors differ, and one is negative, so mixed-up axes or a lost sign change the
	// result.
	s.SetScaling(2, -3, 0.5f);

	// The documented elements of the rotation matrices.
	EXPECT_FLOAT_EQ(-std::sin(a), rx(1, 2));
	EXPECT_FLOAT_EQ(std::sin(a), ry(0, 2));
	EXPECT_FLOAT_EQ(-std::sin(a), rz(0, 1));

	CMatrix3D m = Sample();
	m.RotateX(a);
	// The new rotation stands on the left of the product, so a point goes through the held
	// transform first and is rotated afterwards. Rotation, scaling and the quaternion form below
	// all follow this order.
	ExpectNear(rx * Sample(), m, 1e-6f, "RotateX");
	m = Sample();
	m.RotateY(a);
	ExpectNear(ry * Sample(), m, 1e-6f, "RotateY");
	m = Sample();
	m.RotateZ(a);
	ExpectNear(rz * Sample(), m, 1e-6f, "RotateZ");
	m = Sample();
	m.Scale(2, -3, 0.5f);
	ExpectNear(s * Sample(), m, 1e-6f, "Scale");

	CQuaternion q;
	q.FromAxisAngle(CVector3D(0, 1, 0), a);
	m = Sample();
	m.Rotate(q);
	ExpectNear(ry * Sample(), m, 1e-6f, "Rotate(quaternion)");
	// SetRotation discards the transform held from the line above, so the result is the bare
	// rotation.
	m.SetRotation(q);
	ExpectNear(ry, m, 1e-6f, "SetRotation");

	// AddBlend leaves the bottom row alone.
	m = Sample();
	m.AddBlend(Sample(), 0.5f);
	for (int i = 0; i < 16; ++i)
	{
		// Elements 3, 7, 11 and 15 form the bottom row. The others become the sample plus half of
		// itself, hence the factor 1.5.
		const bool bottomRow = (i % 4 == 3);
		EXPECT_FLOAT_EQ(bottomRow ? Sample()[i] : Sample()[i] * 1.5f, m[i]) << i;
	}
}

TEST(Matrix3D, GetYRotationInvertsSetYRotation)
{
	for (float a = -3.1f; a <= PI; a += 0.05f)
	{
		CMatrix3D m;
		m.SetYRotation(a);
		EXPECT_NEAR(a, m.GetYRotation(), 1e-5f) << a;
	}
	// The float nearest pi lies above it; the largest float below pi is still
	// in (-pi, pi] and comes back as itself, not as -pi.
	const float belowPi = std::nextafter(PI, 0.0f);
	CMatrix3D m;
	m.SetYRotation(belowPi);
	EXPECT_NEAR(belowPi, m.GetYRotation(), 1e-5f);

	// An X basis vector pointing straight up has no Y angle.
	m.SetZRotation(PI / 2);
	// In float the cosine of PI / 2 is about -4e-8 and not zero. The expected 0 therefore needs
	// such a tiny horizontal part to count as none; its angle taken literally would be near pi.
	EXPECT_EQ(0.0f, m.GetYRotation());
}

TEST(Quaternion, DefaultIsTheIdentity)
{
	const CQuaternion q;
	EXPECT_EQ(CVector3D(0, 0, 0), q.m_V);
	EXPECT_EQ(1.0f, q.m_W);
	CMatrix3D identity;
	identity.SetIdentity();
	EXPECT_EQ(identity, q.ToMatrix());

	// Filled with nines so that outputs left unwritten would be noticed.
	CVector3D axis(9, 9, 9);
	float angle = 9;
	q.ToAxisAngle(axis, angle);
	EXPECT_EQ(0.0f, angle);
	EXPECT_EQ(CVector3D(0, 0, 0), axis);

	CQuaternion zero(0, 0, 0, 0);
	// Unlike the vector's Normalize, this leaves a zero quaternion as it is; a NaN would fail the
	// comparison below.
	zero.Normalize();
	EXPECT_EQ(0.0f, zero.Dot(zero));
}

TEST(Quaternion, MatrixRoundTripInBothBranches)
{
	struct Case { CVector3D axis; float angle; const char* what; };
	const Case cases[] = {
		{ CVector3D(1, 2, 3).Normalized(), 0.8f, "trace above zero" },
		{ CVector3D(1, 0, 0), PI, "pi about X" },
		{ CVector3D(0, 1, 0), PI, "pi about Y" },
		{ CVector3D(0, 0, 1), PI, "pi about Z" },
		{ CVector3D(-1, 1, 0.5f).Normalized(), 2.5f, "trace below zero" },
	};
	for (const Case& c : cases)
	{
		CQuaternion q;
		q.FromAxisAngle(c.axis, c.angle);
		const CMatrix3D m = q.ToMatrix();
		const float trace = m(0, 0) + m(1, 1) + m(2, 2);
		// The trace of a rotation is 1 + 2 cos(angle): about 2.39 for 0.8, -0.6 for 2.5 and -1 for
		// pi. This makes sure that the cases really reach both branches of GetRotation. The half
		// turns about X, Y and Z each make a different diagonal element the largest.
		EXPECT_EQ(c.angle < 2.0f, trace > 0.0f) << c.what;

		const CQuaternion back = m.GetRotation();
		ExpectSameRotation(q, back, 1e-5f, c.what);
		ExpectNear(m, back.ToMatrix(), 1e-5f, c.what);

		CVector3D axis;
		float angle;
		q.ToAxisAngle(axis, angle);
		EXPECT_NEAR(c.angle, angle, 1e-5f) << c.what;
		ExpectNear(c.axis, axis, 1e-4f, c.what);
	}
}

TEST(Quaternion, ProductRotateAndInverseAgreeWithMatrices)
{
	CQuaternion a, b;
	a.FromAxisAngle(CVector3D(0, 0, 1), PI / 2);
	b.FromAxisAngle(CVector3D(1, 0, 0), 0.4f);

	// A quarter turn about Z takes the X axis to the Y axis.
	ExpectNear(CVector3D(0, 1, 0), a.Rotate(CVector3D(1, 0, 0)), 1e-6f, "Rotate");
	// As with matrices, the right-hand factor is applied first.
	ExpectNear(a.ToMatrix() * b.ToMatrix(), (a * b).ToMatrix(), 1e-6f, "product");
	CQuaternion c = a;
	c *= b;
	// The tolerance is zero, so both forms must give identical floats.
	ExpectSameRotation(a * b, c, 0, "*=");

	const CVector3D v(0.3f, -2, 5);
	ExpectNear((a * b).ToMatrix().Transform(v), (a * b).Rotate(v), 1e-5f, "Rotate and ToMatrix");
	ExpectNear(v, a.GetInverse().Rotate(a.Rotate(v)), 1e-5f, "inverse");
}

TEST(Quaternion, EulerAnglesRoundTripAndThePoleTest)
{
	CQuaternion q;
	q.FromEulerAngles(0.3f, -0.5f, 1.1f);
	ExpectNear(CVector3D(0.3f, -0.5f, 1.1f), q.ToEulerAngles(), 1e-5f, "round trip");

	// qz * qy * qx: X applied first.
	CQuaternion qx, qy, qz;
	qx.FromAxisAngle(CVector3D(1, 0, 0), 0.3f);
	qy.FromAxisAngle(CVector3D(0, 1, 0), -0.5f);
	qz.FromAxisAngle(CVector3D(0, 0, 1), 1.1f);
	ExpectSameRotation(qz * qy * qx, q, 1e-6f, "order");

	// z * w equals 0.4999 * (z^2 + w^2) exactly in float for these values:
	// the general branch, whose Y is asin(0) = 0.
	const float z = 0x1.5f4d7ap-1f, w = 0x1.666666p-1f;
	// z is about 0.686 and w is 0.7, so both sides are about 0.4803. The quaternion need not have
	// unit length, as the limit grows with its squared length. ASSERT ends the test if the
	// platform rounds the two sides differently, because the next check rests on their being
	// equal.
	ASSERT_EQ(z * w, 0.4999f * (z * z + w * w));
	EXPECT_EQ(0.0f, CQuaternion(0, 0, z, w).ToEulerAngles().Y);
	// Just above it: the singular branch.
	const CVector3D pole = CQuaternion(0, 0, z + 1e-5f, w).ToEulerAngles();
	EXPECT_EQ(CVector3D(0, 1.5707964f, 0), pole);
	// Negating z turns the sign of z * w, which selects the opposite pole.
	const CVector3D southPole = CQuaternion(0, 0, -(z + 1e-5f), w).ToEulerAngles();
	EXPECT_EQ(-1.5707964f, southPole.Y);
}

TEST(Quaternion, SlerpAndNlerp)
{
	CQuaternion q1, q2, r;
	q1.FromAxisAngle(CVector3D(0, 0, 1), 0.2f);
	q2.FromAxisAngle(CVector3D(0, 0, 1), 1.4f);

	r.Slerp(q1, q2, 0.5f);
	CQuaternion expected;
	expected.FromAxisAngle(CVector3D(0, 0, 1), 0.8f);
	// Both turns are about Z, so halfway between 0.2 and 1.4 is a turn of 0.8.
	ExpectSameRotation(expected, r, 1e-6f, "Slerp midpoint");
	r.Slerp(q1, q2, 0.0f);
	ExpectSameRotation(q1, r, 1e-6f, "Slerp t=0");
	r.Slerp(q1, q2, 1.0f);
	ExpectSameRotation(q2, r, 1e-6f, "Slerp t=1");

	// Equal quaternions take the linear branch and give q1 back.
	r.Slerp(q1, q1, 0.3f);
	// With no angle between the two, the spherical formula would divide zero by zero.
	ExpectSameRotation(q1, r, 1e-6f, "Slerp equal");
	// Opposite quaternions are the same rotation: q2 is negated, so also q1.
	r.Slerp(q1, q1 * -1.0f, 0.3f);
	// The parts are compared directly, without ExpectSameRotation, because that would also accept
	// -q1.
	EXPECT_NEAR(q1.m_W, r.m_W, 1e-6f);
	EXPECT_NEAR(q1.m_V.Z, r.m_V.Z, 1e-6f);

	// Going the short way round: from q1 towards -q2 is the same as towards q2.
	CQuaternion r2;
	r.Slerp(q1, q2, 0.25f);
	r2.Slerp(q1, q2 * -1.0f, 0.25f);
	ExpectSameRotation(r, r2, 1e-6f, "Slerp short way");

	r.Nlerp(q1, q2, 0.5f);
	// Nlerp meets Slerp at the midpoint by symmetry, so the same expected value serves for both.
	ExpectSameRotation(expected, r, 1e-6f, "Nlerp midpoint");
	// Blended as they stand, q1 and its negative would cancel to zero at 0.5, which has no
	// direction to normalise; one must be flipped first.
	r.Nlerp(q1, q1 * -1.0f, 0.5f);
	ExpectSameRotation(q1, r, 1e-6f, "Nlerp opposite");
	EXPECT_NEAR(1.0f, r.Dot(r), 1e-6f);
}
