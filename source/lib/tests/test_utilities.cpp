/*
 * Checks small helpers for base-32 text, bit arithmetic, splitting and joining integers, byte
 * order, random numbers and wildcard matching against literals that can be worked out by hand.
 * Where bad input must be reported, the call runs inside CountReports, which empties the shared
 * record of displayed errors, runs the code and returns the number of messages it left. Values are
 * checked inside the lambda and the count outside it, so one line covers both the fallback result
 * and the report.
 */
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "lib/base32.h"
#include "lib/bits.h"
#include "lib/byte_order.h"
#include "lib/lib.h"
#include "lib/rand.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/wildcard.h"

namespace {

// Runs f and returns how many errors it displayed; each must contain text.
template<typename F>
size_t CountReports(F f, const wchar_t* text)
{
	// Messages left by earlier code would otherwise be counted as f's.
	test_ClearDisplayedErrors();
	f();
	const std::vector<std::wstring> errors = test_DisplayedErrors();
	test_ClearDisplayedErrors();
	for (const std::wstring& error : errors)
		EXPECT_NE(std::wstring::npos, error.find(text)) << std::string(error.begin(), error.end());
	return errors.size();
}

std::string Base32(const std::string& bytes)
{
	// The bit count is divided by 5 and rounded up, plus one for the terminator: 2 bytes are 16
	// bits, (16 + 4) / 5 = 4 characters, so 5 are reserved. The '#' filling lets the check of the
	// last character prove that base32 wrote the terminator there.
	std::string out((bytes.size() * 8 + 4) / 5 + 1, '#');
	base32(bytes.size(), (const unsigned char*)bytes.data(), (unsigned char*)&out[0]);
	EXPECT_EQ('\0', out.back());
	out.pop_back();
	return out;
}

TEST(Base32, EncodesMostSignificantBitsFirstWithoutPadding)
{
	EXPECT_EQ("", Base32(""));
	// 0xFF splits into 11111 and 111; the second group is filled up with zero bits to 11100,
	// giving the digits for 31 and 28.
	EXPECT_EQ("74", Base32("\xFF"));
	// The RFC 4648 test vectors, without their '=' padding.
	EXPECT_EQ("MY", Base32("f"));
	EXPECT_EQ("MZXQ", Base32("fo"));
	EXPECT_EQ("MZXW6", Base32("foo"));
	EXPECT_EQ("MZXW6YQ", Base32("foob"));
	EXPECT_EQ("MZXW6YTB", Base32("fooba"));
	EXPECT_EQ("MZXW6YTBOI", Base32("foobar"));
}

TEST(Bits, FloorLog2IsTheUnbiasedExponent)
{
	EXPECT_EQ(0, floor_log2(1.0f));
	EXPECT_EQ(0, floor_log2(1.99f));
	EXPECT_EQ(1, floor_log2(2.0f));
	EXPECT_EQ(10, floor_log2(1500.0f));
	EXPECT_EQ(-1, floor_log2(0.5f));
	EXPECT_EQ(3, floor_log2(-8.0f));
	// Zero and denormals have an exponent field of 0, and 0 - 127 gives -127 rather than a true
	// logarithm.
	EXPECT_EQ(-127, floor_log2(0.0f));
	EXPECT_EQ(-127, floor_log2(1e-40f));	// denormal
}

TEST(Bits, PowersOfTwoAndRounding)
{
	EXPECT_EQ(0x80u, Bit<u32>(7));
	EXPECT_EQ(u64(1) << 63, Bit<u64>(63));
	EXPECT_FALSE(is_pow2(0u));
	EXPECT_TRUE(is_pow2(1u));
	EXPECT_TRUE(is_pow2(4096u));
	EXPECT_FALSE(is_pow2(4095u));
	EXPECT_EQ(4096u, round_up(1u, 4096u));
	EXPECT_EQ(4096u, round_up(4096u, 4096u));
	EXPECT_EQ(0u, round_up(0u, 16u));
	EXPECT_EQ(4096u, round_down(8191u, 4096u));
	// 12 is not a power of two, so the call must report the failed condition, quoted in the
	// message.
	EXPECT_EQ(1u, CountReports([] { round_up(5u, 12u); }, L"\"is_pow2(multiple)\""));
}

TEST(Lib, SplitsAndJoinsIntegers)
{
	EXPECT_EQ(0x01234567u, u64_hi(0x0123456789ABCDEFull));
	EXPECT_EQ(0x89ABCDEFu, u64_lo(0x0123456789ABCDEFull));
	EXPECT_EQ(0x0123u, u32_hi(0x01234567u));
	EXPECT_EQ(0x4567u, u32_lo(0x01234567u));
	EXPECT_EQ(0x0123456789ABCDEFull, u64_from_u32(0x01234567u, 0x89ABCDEFu));
	EXPECT_EQ(0x01234567u, u32_from_u16(0x0123, 0x4567));
}

TEST(Lib, FixedPointFromDoubleInRangeAndOut)
{
	size_t reports = CountReports([] {
		EXPECT_EQ(255, u8_from_double(1.0));
		EXPECT_EQ(0, u8_from_double(0.0));
		EXPECT_EQ(127, u8_from_double(0.5));	// truncated, not rounded
		EXPECT_EQ(65535, u16_from_double(1.0));
		// 0.5 * 65535 is 32767.5, and the fraction is dropped.
		EXPECT_EQ(32767, u16_from_double(0.5));
	}, L"");
	EXPECT_EQ(0u, reports);

	const wchar_t* logicError = L"-100010";
	// Input outside 0..1 gives the largest value whichever side it misses: -0.1 yields 255 as
	// well, not 0.
	EXPECT_EQ(1u, CountReports([] { EXPECT_EQ(255, u8_from_double(1.5)); }, logicError));
	EXPECT_EQ(1u, CountReports([] { EXPECT_EQ(255, u8_from_double(-0.1)); }, logicError));
	EXPECT_EQ(1u, CountReports([] { EXPECT_EQ(255, u8_from_double(NAN)); }, logicError));
	EXPECT_EQ(1u, CountReports([] { EXPECT_EQ(65535, u16_from_double(2.0)); }, logicError));
	EXPECT_EQ(1u, CountReports([] { EXPECT_EQ(65535, u16_from_double(NAN)); }, logicError));
}

TEST(ByteOrder, SwapsReadsAndWritesUnaligned)
{
	EXPECT_EQ(0x3412u, swap16(0x1234));
	EXPECT_EQ(0x78563412u, swap32(0x12345678u));
	EXPECT_EQ(0xEFCDAB8967452301ull, swap64(0x0123456789ABCDEFull));

	u8 buf[17] = {};
	u8* p = buf + 1;	// deliberately misaligned
	write_be64(p, 0x0123456789ABCDEFull);
	const u8 be[8] = { 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF };
	EXPECT_EQ(0, memcmp(p, be, 8));
	EXPECT_EQ(0x0123456789ABCDEFull, read_be64(p));
	EXPECT_EQ(0xEFCDAB8967452301ull, read_le64(p));
	EXPECT_EQ(0x01234567u, read_be32(p));
	EXPECT_EQ(0x0123u, read_be16(p));
	EXPECT_EQ(0x67452301u, read_le32(p));
	EXPECT_EQ(0x2301u, read_le16(p));

	write_le32(p, 0x12345678u);
	EXPECT_EQ(0x78, p[0]);
	EXPECT_EQ(0x12, p[3]);
	write_le16(p, 0xBEEF);
	EXPECT_EQ(0xEF, p[0]);
	write_be16(p, 0xBEEF);
	EXPECT_EQ(0xBE, p[0]);
	write_be32(p, 0x12345678u);
	EXPECT_EQ(0x12, p[0]);
	write_le64(p, 0x0123456789ABCDEFull);
	EXPECT_EQ(0xEF, p[0]);
	EXPECT_EQ(0x01, p[7]);
}

TEST(ByteOrder, ZeroAndSignExtendingLoads)
{
	const u8 x80[1] = { 0x80 };
	EXPECT_EQ(-128, movsx_be64(x80, 1));
	EXPECT_EQ(128u, movzx_be64(x80, 1));
	EXPECT_EQ(-128, movsx_le64(x80, 1));

	const u8 bytes[9] = { 0x01, 0x02, 0x83, 0x04, 0x05, 0x06, 0x07, 0x88, 0x99 };
	EXPECT_EQ(0x830201u, movzx_le64(bytes, 3));
	EXPECT_EQ(0x010283u, movzx_be64(bytes, 3));
	// The last of the three bytes, 0x83, is the top one here and has its high bit set, so the
	// upper five bytes become ones. Read big-endian, the top byte is 0x01 and the result stays
	// positive.
	EXPECT_EQ((i64)0xFFFFFFFFFF830201ull, movsx_le64(bytes, 3));
	EXPECT_EQ(0x010283, movsx_be64(bytes, 3));
	// At most 8 bytes are read, and 8 bytes are not sign-extended further.
	EXPECT_EQ(0x8807060504830201ull, movzx_le64(bytes, 9));
	EXPECT_EQ((i64)0x8807060504830201ull, movsx_le64(bytes, 8));
	EXPECT_EQ(0u, movzx_be64(bytes, 0));
}

TEST(Rand, StaysInRangeAndReachesEveryValue)
{
	for (int i = 0; i < 100; ++i)
		ASSERT_EQ(5u, rand(5, 6));

	std::set<size_t> seen;
	// With 2000 draws over 10 values, an even spread misses one with negligible probability, so
	// the exact count below is a stable check.
	for (int i = 0; i < 2000; ++i)
	{
		const size_t x = rand(10, 20);
		ASSERT_GE(x, 10u);
		ASSERT_LT(x, 20u);
		seen.insert(x);
	}
	EXPECT_EQ(10u, seen.size());

	const size_t x = rand(0, (size_t)RAND_MAX);
	EXPECT_LT(x, (size_t)RAND_MAX);
}

TEST(Rand, InvalidRangesAreReportedAndGiveZero)
{
	const wchar_t* invalidParameter = L"-100026";
	EXPECT_EQ(1u, CountReports([] { EXPECT_EQ(0u, rand(5, 5)); }, invalidParameter));
	EXPECT_EQ(1u, CountReports([] { EXPECT_EQ(0u, rand(6, 5)); }, invalidParameter));
	// The cast comes before the addition because RAND_MAX + 1 can overflow an int.
	EXPECT_EQ(1u, CountReports([] { EXPECT_EQ(0u, rand(0, (size_t)RAND_MAX + 1)); }, invalidParameter));
}

TEST(Wildcard, MatchesWholeTextsIgnoringCase)
{
	// Some rows need the matcher to go back: for *b? on abcbd, the first b leaves text over after
	// the ?, so the * must stretch to the second b.
	const struct
	{
		const wchar_t* text;
		const wchar_t* pattern;
		bool matches;
	} cases[] = {
		{ L"Data.Zip", L"*.zip", true },
		{ L"abc", L"a?c", true },
		{ L"abc", L"ab", false },
		{ L"ab", L"abc", false },
		{ L"abc", L"*", true },
		{ L"", L"*", true },
		{ L"", L"?", false },
		{ L"", L"", true },
		{ L"abc", L"", false },
		{ L"aXbXc", L"a*b*c", true },
		{ L"abcbd", L"*b?", true },
		{ L"mississippi", L"m*iss*ppi", true },
		{ L"mississippi", L"m*iss*ppx", false },
		{ L"a.tar.gz", L"*.gz", true },
		{ L"a.gz.tar", L"*.gz", false },
		{ L"\u00C9T\u00C9", L"\u00E9t\u00E9", true },
		{ L"abc", L"**a**c", true },
	};
	for (size_t i = 0; i < ARRAY_SIZE(cases); ++i)
		EXPECT_EQ(cases[i].matches, match_wildcard(cases[i].text, cases[i].pattern)) << "case " << i;
	EXPECT_TRUE(match_wildcard(L"anything", nullptr));
}

}	// namespace
