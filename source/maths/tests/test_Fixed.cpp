/*
 * Pins the exact raw results of the fixed-point type, whose raw value is the number times 65536,
 * and of the sine, cosine, arc tangent and integer square root that go with it. Tables fix chosen
 * inputs bit for bit, so a changed rounding step shows up as a different raw value. Sweeps then
 * check a general property, such as reading back the written text, or compare with the
 * floating-point functions within a stated error. The pseudo-random sweeps start from fixed seeds,
 * so a failure repeats.
 */
#include <gtest/gtest.h>

#include "maths/Fixed.h"
#include "maths/Sqrt.h"
#include "maths/tests/FixedPrinters.h"

#include <cmath>
#include <limits>

namespace
{
	CFixed Raw(i32 r)
	{
		return CFixed::FromInternalValue(r);
	}

	const i32 RAW_MIN = std::numeric_limits<i32>::min();
	const i32 RAW_MAX = std::numeric_limits<i32>::max();
}

TEST(Fixed, FromStringGivesTheDocumentedRawValues)
{
	// One sign is accepted, then digits are read up to the first character that does not fit, and
	// what was read so far counts. 0.3 * 65536 = 19660.8 floors to 19660, and 32768 * 65536 = 2^31
	// wraps to RAW_MIN.
	const struct { const char* text; i32 raw; } cases[] = {
		{ "", 0 },
		{ "+", 0 },
		{ "-", 0 },
		{ "0.3", 19660 },	// the fraction is floored, not rounded
		{ "1.5", 98304 },
		{ "-0.5", -32768 },
		{ "-1.5", -98304 },
		{ ".5", 32768 },
		{ "3.", 196608 },
		{ "0.123456", 8090 },	// the sixth decimal is ignored
		{ "0.00001", 0 },
		{ "0.00002", 1 },
		{ "+-1", 0 },
		{ "2.5x", 163840 },
		{ "12abc", 12 * 65536 },
		{ "1e3", 65536 },
		{ " 1", 0 },	// no whitespace is skipped
		{ "32767.99999", RAW_MAX },
		{ "-32768", RAW_MIN },
		{ "32768", RAW_MIN },	// integer parts wrap
		{ "0.99999", 65535 },
	};
	for (const auto& c : cases)
	{
		EXPECT_EQ(c.raw, CFixed::FromString(std::string(c.text)).GetInternalValue()) << "text '" << c.text << "'";
		const std::string narrow(c.text);
		const std::wstring wide(narrow.begin(), narrow.end());
		EXPECT_EQ(c.raw, CFixed::FromString(wide).GetInternalValue()) << "wide text '" << c.text << "'";
	}
}

TEST(Fixed, WideFromStringStopsAtNonAsciiCharacters)
{
	EXPECT_EQ(98304, CFixed::FromString(std::wstring(L"1.5\u00e9")).GetInternalValue());
	// A character whose low byte is a digit must not be taken for one.
	EXPECT_EQ(65536, CFixed::FromString(std::wstring(L"1\u0131")).GetInternalValue());
	EXPECT_EQ(0, CFixed::FromString(std::wstring(L"\u20ac5")).GetInternalValue());
}

TEST(Fixed, ToStringGivesTheDocumentedTexts)
{
	// 6553 is written 0.1 because 0.1 * 65536 = 6553.6 floors back to it; 19661 needs 0.30001
	// because 0.3 reads back as 19660.
	const struct { i32 raw; const char* text; } cases[] = {
		{ 0, "0" },
		{ 1, "0.00002" },
		{ -1, "-0.00002" },
		{ 6553, "0.1" },
		{ 19661, "0.30001" },
		{ 32768, "0.5" },
		{ 205887, "3.1416" },
		{ 65535, "0.99999" },
		{ 65536, "1" },
		{ -98304, "-1.5" },
		{ 1073741824, "16384" },
		{ RAW_MIN, "-32768" },
		{ RAW_MAX, "32767.99999" },
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.text, Raw(c.raw).ToString()) << "raw " << c.raw;
}

// The decimals depend only on the fraction bits, so every fraction with a few
// integer parts and both signs covers every digit sequence ToString can emit.
TEST(Fixed, ToStringIsTheShortestTextThatReadsBack)
{
	const i32 integerParts[] = { 0, 1, 9, 12345, 32767 };
	for (i32 ip : integerParts)
	{
		for (i32 f = 0; f < 65536; ++f)
		{
			const i32 raw = (i32)(((u32)ip << 16) | (u32)f);
			const std::string text = Raw(raw).ToString();
			ASSERT_EQ(raw, CFixed::FromString(text).GetInternalValue()) << text;
			// Reading must floor the size and then apply the sign: 0.00002 * 65536 = 1.31 gives 1,
			// and its negative must give -1, not -2.
			ASSERT_EQ(-raw, CFixed::FromString(Raw(-raw).ToString()).GetInternalValue()) << text;

			// No decimal with one digit fewer reads back to the same fraction:
			// the smallest candidate numerator is ceil(f * p / 65536).
			const size_t dot = text.find('.');
			if (dot == std::string::npos)
			{
				ASSERT_EQ(0, f);
				continue;
			}
			const size_t digits = text.size() - dot - 1;
			ASSERT_GE(digits, 1u);
			// Five-digit decimals lie 0.00001 apart, closer than the 1 / 65536 (about 0.0000153)
			// between raw values, so five digits suffice for any fraction.
			ASSERT_LE(digits, 5u);
			u64 p = 1;
			for (size_t i = 1; i < digits; ++i)
				p *= 10;
			// p is ten to the power of digits - 1. For f = 19661, written with five digits, p =
			// 10000, d = 3001 and 3001 * 65536 / 10000 = 19667, which misses f. A smaller d reads
			// below f and a larger one no lower than this, so one candidate is enough.
			const u64 d = ((u64)f * p + 65535) / 65536;
			ASSERT_NE((u64)f, (d * 65536) / p) << text << " has a shorter form";
		}
	}
}

TEST(Fixed, RoundTripsOverASweepOfRawValues)
{
	u32 state = 12345;
	for (int i = 0; i < 1000000; ++i)
	{
		// The unsigned state wraps at 32 bits; with this multiplier and increment it does not
		// repeat within 2^32 steps, so each pass tests a new value.
		state = state * 1664525u + 1013904223u;
		const i32 raw = (i32)state;
		ASSERT_EQ(raw, CFixed::FromString(Raw(raw).ToString()).GetInternalValue()) << raw;
	}
	for (i32 raw : { RAW_MIN, RAW_MIN + 1, RAW_MAX, RAW_MAX - 1, -65536, 65536 })
		EXPECT_EQ(raw, CFixed::FromString(Raw(raw).ToString()).GetInternalValue()) << raw;
}

TEST(Fixed, FromFloatRoundsHalvesAwayFromZeroAndSaturates)
{
	const float inf = std::numeric_limits<float>::infinity();
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// Infinity and NaN give 0, but finite values out of range saturate: 32768 * 65536 = 2^31 is
	// one more than RAW_MAX. Dividing by 65536 is exact, so 0.5f / 65536.0f scales back to exactly
	// one half.
	const struct { float f; i32 raw; } cases[] = {
		{ nan, 0 },
		{ inf, 0 },
		{ -inf, 0 },
		{ 0.5f / 65536.0f, 1 },
		{ -0.5f / 65536.0f, -1 },
		{ 0.49f / 65536.0f, 0 },
		{ 1.5f, 98304 },
		{ -1.5f, -98304 },
		{ 1e10f, RAW_MAX },
		{ -1e10f, RAW_MIN },
		{ 32768.0f, RAW_MAX },
		{ -32768.0f, RAW_MIN },
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.raw, CFixed::FromFloat(c.f).GetInternalValue()) << c.f;
}

TEST(Fixed, FromDoubleRoundsInDoublePrecisionAndSaturates)
{
	const double inf = std::numeric_limits<double>::infinity();
	const double nan = std::numeric_limits<double>::quiet_NaN();
	const struct { double d; i32 raw; } cases[] = {
		{ nan, 0 },
		{ inf, 0 },
		{ -inf, 0 },
		{ 0.5 / 65536.0, 1 },
		{ -0.5 / 65536.0, -1 },
		{ 3.14159265358979, 205887 },
		{ 32767.999992370605, RAW_MAX },	// (2^31 - 0.5) / 65536
		{ 32767.99999999, RAW_MAX },
		{ 1e300, RAW_MAX },
		{ -1e300, RAW_MIN },
		{ -32768.0, RAW_MIN },
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.raw, CFixed::FromDouble(c.d).GetInternalValue()) << c.d;
	// Single-precision scaling loses what double keeps.
	EXPECT_EQ(16777217, CFixed::FromDouble(16777217.0 / 65536.0).GetInternalValue());
}

TEST(Fixed, ToFloatRoundsTheRawValueTo24Bits)
{
	// 16777217 is 2^24 + 1, a tie between two floats that goes to the even 16777216, which is 256
	// * 65536. A double holds it exactly.
	EXPECT_EQ(256.0f, Raw(16777217).ToFloat());
	EXPECT_DOUBLE_EQ(16777217.0 / 65536.0, Raw(16777217).ToDouble());
	EXPECT_EQ(-1.5f, Raw(-98304).ToFloat());
	EXPECT_EQ(-32768.0, Raw(RAW_MIN).ToDouble());
}

TEST(Fixed, IntegerConversionsRoundAsDocumented)
{
	// Nearest is the floor of x + 0.5, so -1.5 gives -1 and 1.5 gives 2. The int result can hold
	// 32768 although no fixed value can.
	const struct { i32 raw; int floor, ceiling, towardZero, nearest; } cases[] = {
		{ 98304, 1, 2, 1, 2 },	// 1.5
		{ -98304, -2, -1, -1, -1 },	// -1.5: halves go toward plus infinity
		{ 32768, 0, 1, 0, 1 },
		{ -32768, -1, 0, 0, 0 },
		{ 1, 0, 1, 0, 0 },
		{ -1, -1, 0, 0, 0 },
		{ 0, 0, 0, 0, 0 },
		{ 65536, 1, 1, 1, 1 },
		{ -65536, -1, -1, -1, -1 },
		{ RAW_MIN, -32768, -32768, -32768, -32768 },
		// Near the top the rounding sums would wrap in 32 bits.
		{ RAW_MAX, 32767, 32768, 32767, 32768 },
	};
	for (const auto& c : cases)
	{
		const CFixed x = Raw(c.raw);
		EXPECT_EQ(c.floor, x.ToIntFloor()) << c.raw;
		EXPECT_EQ(c.ceiling, x.ToIntCeiling()) << c.raw;
		EXPECT_EQ(c.towardZero, x.ToIntTowardZero()) << c.raw;
		EXPECT_EQ(c.nearest, x.ToIntNearest()) << c.raw;
	}
}

TEST(Fixed, ArithmeticWrapsAndRoundsAsDocumented)
{
	// FromInt wraps outside -32768..32767.
	EXPECT_EQ(-65536, CFixed::FromInt(-1).GetInternalValue());
	EXPECT_EQ(RAW_MIN, CFixed::FromInt(32768).GetInternalValue());

	// Sums, differences and negation wrap in 32 bits.
	EXPECT_EQ(RAW_MIN, (Raw(RAW_MAX) + Raw(1)).GetInternalValue());
	EXPECT_EQ(RAW_MAX, (Raw(RAW_MIN) - Raw(1)).GetInternalValue());
	// Negating RAW_MIN gives 2^31, which wraps back to RAW_MIN, so Abs of it stays negative.
	EXPECT_EQ(RAW_MIN, (-Raw(RAW_MIN)).GetInternalValue());
	EXPECT_EQ(RAW_MIN, Raw(RAW_MIN).Abs().GetInternalValue());
	EXPECT_EQ(98304, Raw(-98304).Abs().GetInternalValue());

	// Mul floors: negative products round toward minus infinity.
	EXPECT_EQ(-1, Raw(-1).Mul(Raw(32768)).GetInternalValue());
	EXPECT_EQ(0, Raw(1).Mul(Raw(32768)).GetInternalValue());
	EXPECT_EQ(-1, Raw(-1).Mul(Raw(1)).GetInternalValue());
	EXPECT_EQ(-147456, CFixed::FromString(std::string("1.5")).Mul(CFixed::FromString(std::string("-1.5"))).GetInternalValue());
	EXPECT_EQ(Raw(-1).Mul(Raw(32768)), Raw(-1) * Raw(32768));
	// The low 32 bits of the shifted product.
	EXPECT_EQ(0, CFixed::FromInt(256).Mul(CFixed::FromInt(256)).GetInternalValue());

	// Division by an int truncates; the fixed quotient too, keeping the low 32 bits.
	EXPECT_EQ(-3, (Raw(-7) / 2).GetInternalValue());
	// The quotient 2^31 is out of range. Plain signed 32-bit division would be undefined here; the
	// expected result is the wrapped one.
	EXPECT_EQ(RAW_MIN, (Raw(RAW_MIN) / -1).GetInternalValue());
	EXPECT_EQ(21845, (CFixed::FromInt(1) / CFixed::FromInt(3)).GetInternalValue());
	// 65536 / 3 = 21845.3 loses its fraction in both signs; flooring, as Mul does, would give
	// -21846.
	EXPECT_EQ(-21845, (CFixed::FromInt(-1) / CFixed::FromInt(3)).GetInternalValue());
	EXPECT_EQ(0, (CFixed::FromInt(30000) / Raw(1)).GetInternalValue());

	EXPECT_EQ(-768, (Raw(-3) * 256).GetInternalValue());

	EXPECT_TRUE(Raw(-1) < Raw(0));
	EXPECT_TRUE(Raw(RAW_MIN) < Raw(RAW_MAX));
	EXPECT_TRUE(CFixed().IsZero());
	EXPECT_FALSE(Raw(1).IsZero());
	EXPECT_EQ(205887, CFixed::Pi().GetInternalValue());
}

TEST(Fixed, SinCosApproxAtTheDocumentedAngles)
{
	const struct { i32 angle; i32 sin, cos; } cases[] = {
		{ 0, 0, 65536 },
		{ 205887, 3, -65536 },	// Pi
		{ -102944, -65536, 0 },	// -pi/2
	};
	for (const auto& c : cases)
	{
		CFixed s = Raw(12345), co = Raw(54321);	// outputs are written, not read
		sincos_approx(Raw(c.angle), s, co);
		EXPECT_EQ(c.sin, s.GetInternalValue()) << c.angle;
		EXPECT_EQ(c.cos, co.GetInternalValue()) << c.angle;
	}

	// Whole turns are reduced by the 41721 scale, not by true 2pi.
	CFixed s, co;
	sincos_approx(CFixed::Pi() * 4, s, co);
	EXPECT_FALSE(s.IsZero() && co == CFixed::FromInt(1));
}

TEST(Fixed, SinCosApproxStaysCloseToTheTrueFunctions)
{
	double worst = 0;
	// The odd step varies the low fraction bits, and the range spans about six turns, so the
	// reduction of whole turns is covered too.
	for (i32 raw = -20 * 65536; raw <= 20 * 65536; raw += 37)
	{
		CFixed s, c;
		sincos_approx(Raw(raw), s, c);
		const double a = raw / 65536.0;
		worst = std::max(worst, std::fabs(s.ToDouble() - std::sin(a)));
		worst = std::max(worst, std::fabs(c.ToDouble() - std::cos(a)));
	}
	EXPECT_LT(worst, 0.0006);
}

TEST(Fixed, Atan2ApproxAtTheDocumentedVectors)
{
	// The order is y, x. 51472 is pi / 4 in raw form and -154415 is -3 pi / 4, as both components
	// are negative there. The zero vector has no angle and yields 0. In the last case the sizes
	// add up to 2^31 + 2^31 = 2^32, which would be 0 in 32 bits.
	const struct { i32 y, x; i32 angle; } cases[] = {
		{ 65536, 0, 102944 },
		{ 0, -65536, 205887 },
		{ -65536, -65536, -154415 },
		{ 0, 65536, 0 },
		{ 0, 0, 0 },
		{ 65536, 65536, 51472 },
		{ -65536, 0, -102944 },
		// |x| + |y| at the limit: must not divide by zero.
		{ RAW_MIN, RAW_MIN, -154415 },
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.angle, atan2_approx(Raw(c.y), Raw(c.x)).GetInternalValue()) << c.y << ", " << c.x;
}

TEST(Fixed, Atan2ApproxStaysWithinItsFirstOrderError)
{
	double worst = 0;
	for (int deg = -1800; deg <= 1800; ++deg)
	{
		// deg counts tenths of a degree, so 1800 is pi.
		const double a = deg * M_PI / 1800.0;
		const CFixed y = CFixed::FromDouble(100.0 * std::sin(a));
		const CFixed x = CFixed::FromDouble(100.0 * std::cos(a));
		// The reference takes the rounded components, so the rounding of x and y does not count as
		// error.
		double err = std::fabs(atan2_approx(y, x).ToDouble() - std::atan2(y.ToDouble(), x.ToDouble()));
		err = std::min(err, 2 * M_PI - err);	// +pi and -pi are the same angle
		worst = std::max(worst, err);
	}
	EXPECT_LT(worst, 0.075);
}

TEST(Sqrt, Isqrt64IsTheFloorOfTheRoot)
{
	// sqrt(2^63) is about 3037000499.97 and sqrt(2^64 - 1) is just under 2^32, so rounding to
	// nearest would give one too many.
	const struct { u64 n; u64 root; } cases[] = {
		{ 0, 0 },
		{ 1, 1 },
		{ 3, 1 },
		{ 4, 2 },
		{ (u64)1 << 33, 92681 },
		{ (u64)1 << 62, (u64)1 << 31 },
		{ (u64)1 << 63, 3037000499u },
		{ ~(u64)0, 4294967295u },
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.root, isqrt64(c.n)) << c.n;

	u64 state = 88172645463325252ull;
	for (int i = 0; i < 100000; ++i)
	{
		state ^= state << 13;
		state ^= state >> 7;
		state ^= state << 17;
		// The varying shift yields numbers of every size, down to 0 or 1 at a shift of 63.
		const u64 n = state >> (i % 64);
		// For the largest roots (r + 1)^2 reaches 2^64, which would wrap to 0 in 64 bits. Just one
		// r satisfies r^2 <= n < (r + 1)^2, the floored root.
		const unsigned __int128 r = isqrt64(n);
		ASSERT_LE(r * r, (unsigned __int128)n) << n;
		ASSERT_GT((r + 1) * (r + 1), (unsigned __int128)n) << n;
	}
}
