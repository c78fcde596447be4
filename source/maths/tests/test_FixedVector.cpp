#include <gtest/gtest.h>

#include "maths/FixedVector2D.h"
#include "maths/FixedVector3D.h"
#include "maths/Vector3D.h"
#include "maths/tests/FixedPrinters.h"

namespace
{
	CFixed Raw(i32 r)
	{
		return CFixed::FromInternalValue(r);
	}

	CFixed Int(int n)
	{
		return CFixed::FromInt(n);
	}
}

TEST(FixedVector2D, LengthIsTheRootOfTheSquaredRawComponents)
{
	EXPECT_EQ(Int(5), CFixedVector2D(Int(3), Int(-4)).Length());
	// sqrt(2^35) = 185363.8: floored, no shift.
	EXPECT_EQ(185363, CFixedVector2D(Int(-2), Int(-2)).Length().GetInternalValue());
	EXPECT_EQ(1, CFixedVector2D(Raw(1), Raw(1)).Length().GetInternalValue());
	// The extreme squares still fit in the unsigned 64-bit sum.
	const CFixed m = Raw(std::numeric_limits<i32>::min());
	EXPECT_EQ((i32)(u32)3037000499u, CFixedVector2D(m, m).Length().GetInternalValue());
}

TEST(FixedVector2D, CompareLengthWithUsesSquaredLengths)
{
	const CFixedVector2D v(Int(3), Int(4));
	EXPECT_EQ(0, v.CompareLengthWith(Int(5)));
	EXPECT_EQ(1, v.CompareLengthWith(Raw(5 * 65536 - 1)));
	EXPECT_EQ(-1, v.CompareLengthWith(Raw(5 * 65536 + 1)));
	// (1, 1) raw has a squared length of 2: longer than raw 1, although its
	// rounded Length is 1.
	EXPECT_EQ(1, CFixedVector2D(Raw(1), Raw(1)).CompareLengthWith(Raw(1)));
	EXPECT_EQ(0, CFixedVector2D().CompareLengthWith(CFixed()));
}

TEST(FixedVector2D, DotRoundsTheWholeSumOnce)
{
	// Each product alone would floor to 0; their sum is exactly raw 1.
	const CFixedVector2D a(Raw(1), Raw(1));
	const CFixedVector2D b(Raw(32768), Raw(32768));
	EXPECT_EQ(1, a.Dot(b).GetInternalValue());
	// Negative sums floor.
	EXPECT_EQ(-1, CFixedVector2D(Raw(-1), Raw(0)).Dot(CFixedVector2D(Raw(1), Raw(0))).GetInternalValue());
	EXPECT_EQ(Int(11), CFixedVector2D(Int(1), Int(2)).Dot(CFixedVector2D(Int(3), Int(4))));
}

TEST(FixedVector2D, NormalizeScalesToTheGivenLengthAndLeavesZeroAlone)
{
	CFixedVector2D v(Int(3), Int(4));
	v.Normalize(Int(1));
	EXPECT_EQ(39321, v.X.GetInternalValue());	// 0.6 truncated
	EXPECT_EQ(52428, v.Y.GetInternalValue());	// 0.8 truncated

	CFixedVector2D w(Int(-3), Int(4));
	w.Normalize(Int(10));
	EXPECT_EQ(Int(-6), w.X);
	EXPECT_EQ(Int(8), w.Y);

	CFixedVector2D zero;
	zero.Normalize(Int(1));
	EXPECT_EQ(CFixedVector2D(), zero);
}

TEST(FixedVector2D, RotateUsesTheFixedSineAndCosine)
{
	const CFixedVector2D v(Int(2), Int(1));
	EXPECT_EQ(v, v.Rotate(CFixed()));

	// x' = x cos + y sin, y' = y cos - x sin, with sincos_approx(-pi/2) = (-1, 0).
	const CFixedVector2D r = v.Rotate(Raw(-102944));
	EXPECT_EQ(CFixedVector2D(Int(-1), Int(2)), r);
	// At +pi/2 the approximation gives (65535, 1) raw: each product rounds by itself.
	EXPECT_EQ(CFixedVector2D(Raw(2 + 65535), Raw(1 - 2 * 65535)), CFixedVector2D(Int(2), Int(1)).Rotate(Raw(102944)));
	EXPECT_EQ(CFixedVector2D(Int(2), Int(1)), v);	// the vector itself is unchanged

	const CFixedVector2D half = CFixedVector2D(Int(1), CFixed()).Rotate(CFixed::Pi() / 6);	// 30 degrees
	EXPECT_NEAR(0.8660, half.X.ToDouble(), 0.001);
	EXPECT_NEAR(-0.5, half.Y.ToDouble(), 0.001);
}

TEST(FixedVector3D, NormalizeGivesUnitLengthAndLeavesZeroAlone)
{
	CFixedVector3D v(Int(3), CFixed(), Int(-4));
	v.Normalize();
	EXPECT_EQ(CFixedVector3D(Raw(39321), CFixed(), Raw(-52428)), v);

	CFixedVector3D tiny(Raw(1), Raw(1), Raw(1));	// raw length 1
	tiny.Normalize();
	EXPECT_EQ(CFixedVector3D(Int(1), Int(1), Int(1)), tiny);

	CFixedVector3D zero;
	zero.Normalize();
	EXPECT_EQ(CFixedVector3D(), zero);
}

TEST(FixedVector3D, CrossShiftsEachDifferenceOnce)
{
	const CFixedVector3D x(Int(1), CFixed(), CFixed()), y(CFixed(), Int(1), CFixed()), z(CFixed(), CFixed(), Int(1));
	EXPECT_EQ(z, x.Cross(y));
	EXPECT_EQ(x, y.Cross(z));
	EXPECT_EQ(-z, y.Cross(x));

	// raw products 2 * 32768 - 1 * 32768 = 32768: shifted once gives 0; two
	// separately shifted products would give 1 - 0 = 1.
	const CFixedVector3D a(CFixed(), Raw(2), Raw(1));
	const CFixedVector3D b(CFixed(), Raw(32768), Raw(32768));
	EXPECT_EQ(0, a.Cross(b).X.GetInternalValue());
	// A negative difference floors.
	EXPECT_EQ(-1, CFixedVector3D(Raw(1), CFixed(), CFixed()).Cross(CFixedVector3D(CFixed(), Raw(-1), CFixed())).Z.GetInternalValue());
}

TEST(FixedVector3D, ConvertsToFloatComponentByComponent)
{
	const CVector3D v(CFixedVector3D(Raw(98304), Raw(-32768), Raw(16777217)));
	EXPECT_EQ(1.5f, v.X);
	EXPECT_EQ(-0.5f, v.Y);
	EXPECT_EQ(256.0f, v.Z);	// ToFloat rounds the raw value to 24 bits first
}
