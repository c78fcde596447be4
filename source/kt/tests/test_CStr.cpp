/*
 * Checks the narrow string CStr and the wide CStrW, mostly through tables that pair an input with
 * its expected result. Calls that should raise a debug report run inside Reports, which gathers
 * the displayed texts from a list shared by the whole process and empties it again. The later
 * tests pin down bytes rather than text: UTF-8 and 16-bit conversion, the hash, and the serialised
 * forms, which are first written, then read from hand-made input including broken input, and
 * finally sent both ways.
 */
#include <vector>

#include <gtest/gtest.h>

#include "kt/CStr.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace {

// Taking ints spares the callers a cast for each byte. Values must lie between 0 and 255, since
// the conversion would silently keep only the low 8 bits.
std::vector<u8> Bytes(std::initializer_list<int> list)
{
	return std::vector<u8>(list.begin(), list.end());
}

// Runs f and returns the texts it displayed.
template<typename F>
std::vector<std::wstring> Reports(F f)
{
	// Clearing first keeps earlier reports out of the result, and clearing after the copy is taken
	// keeps these out of later tests.
	test_ClearDisplayedErrors();
	f();
	std::vector<std::wstring> errors = test_DisplayedErrors();
	test_ClearDisplayedErrors();
	return errors;
}

// Looks for part of a report, so the tests don't depend on whatever else the displayed text
// contains.
bool Contains(const std::vector<std::wstring>& errors, const wchar_t* text)
{
	for (const std::wstring& error : errors)
		if (error.find(text) != std::wstring::npos)
			return true;
	return false;
}

TEST(CStr, TrimModes)
{
	const struct
	{
		const char* in;
		KT_TRIM_MODE mode;
		const char* out;
	} cases[] = {
		{ "  ab ", KT_TRIM_LEFT, "ab " },
		{ "ab", KT_TRIM_LEFT, "ab" },
		{ " ab", KT_TRIM_LEFT, "ab" },
		{ "  ab ", KT_TRIM_RIGHT, "  ab" },
		{ "  ab ", KT_TRIM_BOTH, "ab" },
		{ "\t\r\n\v\f a b \n", KT_TRIM_BOTH, "a b" },
		{ "   ", KT_TRIM_LEFT, "" },
		{ "   ", KT_TRIM_RIGHT, "" },
		{ "   ", KT_TRIM_BOTH, "" },
		{ "", KT_TRIM_LEFT, "" },
		{ "", KT_TRIM_RIGHT, "" },
		{ "", KT_TRIM_BOTH, "" },
		{ "x", KT_TRIM_BOTH, "x" },
		// Bytes of UTF-8 sequences are never white space (U+00A0 is C2 A0).
		{ "\xC2\xA0" "a\xC2\xA0", KT_TRIM_BOTH, "\xC2\xA0" "a\xC2\xA0" },
	};
	// The rows have no names, so the index is what identifies a failing one.
	for (size_t i = 0; i < ARRAY_SIZE(cases); ++i)
		EXPECT_EQ(cases[i].out, CStr(cases[i].in).Trim(cases[i].mode)) << "case " << i;

	// Wide strings also drop the locale's other spaces.
	EXPECT_EQ(L"ab", CStrW(L"\u2003 ab\u3000").Trim(KT_TRIM_BOTH));
	// Only the right end is trimmed here, so the leading U+00A0 must stay.
	EXPECT_EQ(L"\u00A0ab", CStrW(L"\u00A0ab ").Trim(KT_TRIM_RIGHT));
}

TEST(CStr, PadModes)
{
	// n is the length to reach, not the number of blanks to add, and a string already that long is
	// returned unchanged. With KT_TRIM_BOTH an odd blank goes to the left: "ab" padded to 5 needs
	// three, two before and one after.
	const struct
	{
		const char* in;
		KT_TRIM_MODE mode;
		size_t n;
		const char* out;
	} cases[] = {
		{ "ab", KT_TRIM_BOTH, 6, "  ab  " },
		{ "ab", KT_TRIM_BOTH, 5, "  ab " },
		{ "ab", KT_TRIM_RIGHT, 1, "ab" },
		{ "ab", KT_TRIM_RIGHT, 2, "ab" },
		{ "ab", KT_TRIM_RIGHT, 4, "ab  " },
		{ "ab", KT_TRIM_LEFT, 4, "  ab" },
		{ "", KT_TRIM_BOTH, 3, "  " " " },
	};
	for (size_t i = 0; i < ARRAY_SIZE(cases); ++i)
		EXPECT_EQ(cases[i].out, CStr(cases[i].in).Pad(cases[i].mode, cases[i].n)) << "case " << i;
	EXPECT_EQ(L" ab ", CStrW(L"ab").Pad(KT_TRIM_BOTH, 4));
}

TEST(CStr, InvalidTrimModeIsADebugWarning)
{
	CStr result;
	// A value outside the enum is cast in on purpose. It costs one report and the text comes back
	// untrimmed.
	std::vector<std::wstring> errors = Reports([&] { result = CStr(" a ").Trim((KT_TRIM_MODE)7); });
	EXPECT_EQ(1u, errors.size());
	EXPECT_TRUE(Contains(errors, L"CStr::Trim: invalid Mode"));
	EXPECT_EQ(" a ", result);

	// Pad is held to the same single report. What it returns is not checked.
	errors = Reports([&] { result = CStr("a").Pad((KT_TRIM_MODE)-1, 3); });
	EXPECT_EQ(1u, errors.size());
	EXPECT_TRUE(Contains(errors, L"CStr::Trim: invalid Mode"));
}

TEST(CStr, ReplaceAndRemove)
{
	// Matches are taken from the left and don't overlap: in "aaa" the first two characters become
	// "b" and the third remains, giving "ba".
	const struct
	{
		const char* in;
		const char* from;
		const char* to;
		const char* out;
	} replaces[] = {
		{ "aa", "a", "aa", "aaaa" },	// inserted text is not searched again
		{ "a-b-c", "-", "", "abc" },
		{ "abcabc", "bc", "X", "aXaX" },
		{ "aaa", "aa", "b", "ba" },
		{ "abc", "x", "y", "abc" },
		{ "abc", "", "y", "abc" },	// an empty pattern replaces nothing
	};
	for (size_t i = 0; i < ARRAY_SIZE(replaces); ++i)
	{
		// Replace changes the string in place, so each row starts from a fresh copy.
		CStr s(replaces[i].in);
		s.Replace(replaces[i].from, replaces[i].to);
		EXPECT_EQ(replaces[i].out, s) << "replace " << i;
	}

	// Unlike Replace, Remove must look again at text that a removal has joined: "aaabbb" becomes
	// "aabb", then "ab", then nothing.
	const struct
	{
		const char* in;
		const char* str;
		const char* out;
	} removes[] = {
		{ "aabb", "ab", "" },	// occurrences joined by a removal go too
		{ "aaabbb", "ab", "" },
		{ "xabyab", "ab", "xy" },
		{ "abcabcc", "abc", "c" },
		{ "aXbXc", "X", "abc" },
		{ "abc", "", "abc" },
		{ "", "a", "" },
	};
	for (size_t i = 0; i < ARRAY_SIZE(removes); ++i)
	{
		CStr s(removes[i].in);
		s.Remove(removes[i].str);
		EXPECT_EQ(removes[i].out, s) << "remove " << i;
	}

	// Both 'a' characters turn into two letters each and the middle one stays, which makes five.
	CStrW w(L"a\u00E9a");
	w.Replace(L"a", L"\u00E9\u00E9");
	EXPECT_EQ(L"\u00E9\u00E9\u00E9\u00E9\u00E9", w);
}

TEST(CStr, UnescapeBackslashes)
{
	// a \ n b \ \ c \  ->  a LF b \ c
	EXPECT_EQ("a\nb\\c", CStr("a\\nb\\\\c\\").UnescapeBackslashes());
	// Only \n has a special meaning. Any other escaped character just loses its backslash, so \t
	// gives the letter t and not a tab.
	EXPECT_EQ("tq\"", CStr("\\t\\q\\\"").UnescapeBackslashes());
	// A backslash with nothing after it is dropped.
	EXPECT_EQ("", CStr("\\").UnescapeBackslashes());
	EXPECT_EQ(L"a\n\u00E9", CStrW(L"a\\n\\\u00E9").UnescapeBackslashes());
}

TEST(CStr, NumberParsing)
{
	// Leading white space is skipped and reading stops at the first character that doesn't fit.
	// Text with no number at its start gives 0, the same as a real zero.
	EXPECT_EQ(42, CStr(" 42x").ToInt());
	EXPECT_EQ(0, CStr("x42").ToInt());
	EXPECT_EQ(12, CStr("12abc").ToInt());
	EXPECT_EQ(-7, CStr("-7").ToInt());
	EXPECT_EQ(0, CStr("").ToInt());
	EXPECT_EQ(0.0f, CStr("").ToFloat());
	EXPECT_EQ(1500.0f, CStr("1.5e3x").ToFloat());
	EXPECT_EQ(1500.0, CStr("1.5e3x").ToDouble());
	EXPECT_EQ(0.0, CStr("abc").ToDouble());
	// The values from here to ToULong are chosen to overflow the next smaller type: 4000000000 is
	// beyond a signed 32-bit int, -9000000000 beyond 32 bits, and 18000000000000000000 beyond a
	// signed 64-bit integer.
	EXPECT_EQ(4000000000u, CStr("4000000000").ToUInt());
	EXPECT_EQ(-9000000000L, CStr("\t-9000000000").ToLong());
	EXPECT_EQ(18000000000000000000ul, CStr("18000000000000000000").ToULong());
	EXPECT_EQ(3, CStrW(L" 3 apples").ToInt());
	EXPECT_EQ(0.25f, CStrW(L"0.25").ToFloat());
}

TEST(CStr, NumberPrinting)
{
	EXPECT_EQ("0", CStr::FromInt(0));
	EXPECT_EQ("-123", CStr::FromInt(-123));
	EXPECT_EQ("4294967295", CStr::FromUInt(4294967295u));
	// INT64_MIN has no positive counterpart, so printing it by negating first would overflow.
	EXPECT_EQ("-9223372036854775808", CStr::FromInt64(INT64_MIN));
	EXPECT_EQ("0.1", CStr::FromDouble(0.1));
	EXPECT_EQ("1e+10", CStr::FromDouble(1e10));
	// Doubles are printed with six significant digits. That is why 100000 stays plain while
	// 1000000, with seven, switches to an exponent.
	EXPECT_EQ("3.14159", CStr::FromDouble(3.14159265));
	EXPECT_EQ("100000", CStr::FromDouble(100000.0));
	EXPECT_EQ("1e+06", CStr::FromDouble(1000000.0));
	EXPECT_EQ(L"-5", CStrW::FromInt(-5));
	EXPECT_EQ(L"2.5", CStrW::FromDouble(2.5));
}

TEST(CStr, Searching)
{
	const CStr s("a/b/c");
	EXPECT_EQ(1, s.Find('/'));
	// The first argument is where the search starts, but the result still counts from the
	// beginning of the string.
	EXPECT_EQ(3, s.Find(2, '/'));
	EXPECT_EQ(-1, s.Find(4, '/'));
	EXPECT_EQ(2, s.Find("b/"));
	EXPECT_EQ(-1, s.Find("x"));
	EXPECT_EQ(3, s.ReverseFind("/"));
	EXPECT_EQ(-1, s.ReverseFind("//"));

	const CStr mixed("Hello World");
	EXPECT_EQ(-1, mixed.Find("world"));
	EXPECT_EQ(6, mixed.FindInsensitive("wORLD"));
	EXPECT_EQ(4, mixed.FindInsensitive('O'));
	EXPECT_EQ(7, mixed.FindInsensitive(5, 'O'));
	EXPECT_EQ(-1, mixed.FindInsensitive("xyz"));
	// In wide strings letters beyond ASCII match regardless of case too. The pattern fits at index
	// 1, since index 0 is followed by another accented letter.
	EXPECT_EQ(1, CStrW(L"\u00C9\u00C9T\u00C9").FindInsensitive(L"\u00E9t"));
}

TEST(CStr, PartsBeforeAndAfter)
{
	const CStr s("a/b/c");
	EXPECT_EQ("c", s.AfterLast("/"));
	EXPECT_EQ("a/b", s.BeforeLast("/"));
	EXPECT_EQ("b/c", s.AfterFirst("/"));
	EXPECT_EQ("a", s.BeforeFirst("/"));
	// When the separator is missing, the whole string is returned from either side.
	EXPECT_EQ("abc", CStr("abc").BeforeFirst("/"));
	EXPECT_EQ("abc", CStr("abc").AfterLast("/"));
	// With a start position.
	EXPECT_EQ("c", s.AfterFirst("/", 2));
	EXPECT_EQ("a/b", s.BeforeFirst("/", 2));
	// For the "last" variants the position is the rightmost place a match may begin. Starting at
	// 2, the slash at index 3 is out of reach and the one at index 1 counts as the last.
	EXPECT_EQ("b/c", s.AfterLast("/", 2));
	EXPECT_EQ("a", s.BeforeLast("/", 2));
	EXPECT_EQ(L"dir/file", CStrW(L"dir/file.txt").BeforeLast(L"."));
}

TEST(CStr, LeftAndRight)
{
	const CStr s("abcdef");
	EXPECT_EQ("abc", s.Left(3));
	EXPECT_EQ("def", s.Right(3));
	EXPECT_EQ("", s.Left(0));
	EXPECT_EQ("abcdef", s.Right(6));

	// 7 is one more than the length, whereas 6 is still allowed. The report quotes the failed
	// condition, and the returned value is not checked.
	std::vector<std::wstring> errors = Reports([&] { s.Left(7); });
	EXPECT_EQ(1u, errors.size());
	EXPECT_TRUE(Contains(errors, L"\"len <= length()\""));
	errors = Reports([&] { s.Right(7); });
	EXPECT_EQ(1u, errors.size());
	EXPECT_TRUE(Contains(errors, L"\"len <= length()\""));
}

TEST(CStr, CaseConversionChangesOnlyAsciiBytes)
{
	EXPECT_EQ("abc xyz 123", CStr("AbC xYz 123").LowerCase());
	EXPECT_EQ("ABC XYZ 123", CStr("AbC xYz 123").UpperCase());
	// The UTF-8 bytes of U+00C9 stay as they are.
	EXPECT_EQ("\xC3\x89t\xC3\x89", CStr("\xC3\x89T\xC3\x89").LowerCase());
	// A wide character is a whole letter, so accented ones do change case here, unlike the
	// separate bytes in the narrow string.
	EXPECT_EQ(L"\u00E9t\u00E9", CStrW(L"\u00C9T\u00C9").LowerCase());
	EXPECT_EQ(L"\u00C9T\u00C9", CStrW(L"\u00E9t\u00E9").UpperCase());
}

TEST(CStr, Repeat)
{
	EXPECT_EQ("ababab", CStr::Repeat("ab", 3));
	EXPECT_EQ("", CStr::Repeat("ab", 0));
	EXPECT_EQ(L"--", CStrW::Repeat(L"-", 2));
}

TEST(CStr, Utf8RoundTrips)
{
	// The characters take one, two, three and three bytes in UTF-8, so each length that a 16-bit
	// value can need occurs.
	const CStrW wide(L"a\u00E9\u20AC\uFFFD");
	const CStr utf8 = wide.ToUTF8();
	EXPECT_EQ("a\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBD", utf8);
	EXPECT_EQ(wide, utf8.FromUTF8());

	// Invalid input becomes U+FFFD without any report.
	std::vector<std::wstring> errors = Reports([] {
		// A sequence cut short gives one replacement character, while the overlong pair C0 80
		// gives one for each byte. In the other direction U+1F600 and U+FFFF are both written as
		// EF BF BD, the encoding of U+FFFD.
		EXPECT_EQ(L"x\uFFFD", CStr("x\xC3").FromUTF8());
		EXPECT_EQ(L"\uFFFD\uFFFD", CStr("\xC0\x80").FromUTF8());
		EXPECT_EQ("\xEF\xBF\xBD", CStrW(std::wstring(1, (wchar_t)0x1F600)).ToUTF8());
		EXPECT_EQ("\xEF\xBF\xBD", CStrW(L"\uFFFF").ToUTF8());
	});
	EXPECT_TRUE(errors.empty());
}

TEST(CStr, Utf16UnitsAreTheLow16Bits)
{
	// 0x1F600 is cut to 0xF600 instead of being split into a surrogate pair, so there are three
	// units. Converting back can't restore the original character.
	const CStrW wide(std::wstring(L"a\u00E9") + (wchar_t)0x1F600);
	const utf16string units = wide.utf16();
	ASSERT_EQ(3u, units.size());
	EXPECT_EQ(u'a', units[0]);
	EXPECT_EQ(0xE9, units[1]);
	EXPECT_EQ(0xF600, units[2]);
	EXPECT_EQ(std::wstring(L"a\u00E9\uF600"), CStrW(units));
}

TEST(CStr, HashIsFnv1aOverTheStorageBytes)
{
	// An empty string leaves the FNV-1a starting value untouched.
	EXPECT_EQ(0x811c9dc5u, CStr("").GetHashCode());
	EXPECT_EQ(0x811c9dc5u, CStrW(L"").GetHashCode());
	EXPECT_EQ(0xe40c292cu, CStr("a").GetHashCode());
	// 'a' as a 32-bit character: the bytes 61 00 00 00.
	u32 h = 0x811c9dc5u;
	// Each byte is XORed in before the multiplication, which wraps at 32 bits. The three zero
	// bytes still multiply, so "a" hashes differently as a wide string.
	for (u8 b : { 0x61, 0, 0, 0 })
		h = (h ^ b) * 16777619u;
	EXPECT_EQ(h, CStrW(L"a").GetHashCode());
}

TEST(CStr, ConvertsToAndFromStandardStrings)
{
	const std::string standard = CStr("abc");
	const CStr back(standard);
	EXPECT_EQ("abc", back);
	const CStr joined = back + "def";
	EXPECT_EQ("abcdef", joined);
	const std::wstring wide = CStrW(L"x");
	EXPECT_EQ(L"x", CStrW(wide));
}

TEST(CStr, SerialisedForms)
{
	const CStr narrow("abc");
	ASSERT_EQ(7u, narrow.GetSerializedLength());
	// The 0xEE fill reveals any byte that Serialize leaves unwritten, because no expected byte has
	// that value. The buffer has one spare byte, dropped before the comparison.
	std::vector<u8> buf(narrow.GetSerializedLength() + 1, 0xEE);
	EXPECT_EQ(buf.data() + 7, narrow.Serialize(buf.data()));
	buf.pop_back();
	EXPECT_EQ(Bytes({ 0, 0, 0, 3, 0x61, 0x62, 0x63 }), buf);

	const CStrW wide(L"ab");
	// The wide form has no count: two bytes for each character, high byte first, then a zero unit,
	// so 2 * 2 + 2 = 6.
	ASSERT_EQ(6u, wide.GetSerializedLength());
	buf.assign(wide.GetSerializedLength() + 1, 0xEE);
	EXPECT_EQ(buf.data() + 6, wide.Serialize(buf.data()));
	buf.pop_back();
	EXPECT_EQ(Bytes({ 0, 0x61, 0, 0x62, 0, 0 }), buf);

	// Characters beyond U+FFFF keep their low 16 bits.
	const CStrW big(std::wstring(1, (wchar_t)0x12345));
	buf.assign(big.GetSerializedLength(), 0);
	big.Serialize(buf.data());
	EXPECT_EQ(Bytes({ 0x23, 0x45, 0, 0 }), buf);

	EXPECT_EQ(4u, CStr().GetSerializedLength());
	EXPECT_EQ(2u, CStrW().GetSerializedLength());
}

TEST(CStr, NarrowDeserialisation)
{
	// "keep" shows that failed reads, which return null, leave the string as it was. Here the
	// input is shorter than the four-byte count itself.
	CStr s("keep");
	std::vector<u8> in = Bytes({ 0, 0, 3 });
	EXPECT_EQ(nullptr, s.Deserialize(in.data(), in.data() + in.size()));
	EXPECT_EQ("keep", s);

	in = Bytes({ 0, 0, 0, 5, 0x61, 0x62 });
	EXPECT_EQ(nullptr, s.Deserialize(in.data(), in.data() + in.size()));
	EXPECT_EQ("keep", s);

	// A count near 2^32 must not wrap around the bounds check.
	in = Bytes({ 0xFF, 0xFF, 0xFF, 0xFF, 0x61 });
	EXPECT_EQ(nullptr, s.Deserialize(in.data(), in.data() + in.size()));
	EXPECT_EQ("keep", s);

	in = Bytes({ 0, 0, 0, 0 });
	EXPECT_EQ(in.data() + 4, s.Deserialize(in.data(), in.data() + in.size()));
	EXPECT_EQ("", s);

	in = Bytes({ 0, 0, 0, 2, 0x61, 0, 0x7A });
	// The count decides where reading ends: the zero is ordinary data and 0x7A is left for whoever
	// reads on from the returned pointer.
	EXPECT_EQ(in.data() + 6, s.Deserialize(in.data(), in.data() + in.size()));
	// The explicit length is needed, since a plain literal would end at the zero.
	EXPECT_EQ(std::string("a\0", 2), s);
}

TEST(CStr, WideDeserialisation)
{
	CStrW s(L"keep");
	std::vector<u8> in = Bytes({ 0, 0x61, 0, 0x62 });
	EXPECT_EQ(nullptr, s.Deserialize(in.data(), in.data() + in.size()));
	EXPECT_EQ(L"keep", s);

	// Only whole units count: a lone zero byte at the end is no terminator.
	in = Bytes({ 0, 0x61, 0 });
	EXPECT_EQ(nullptr, s.Deserialize(in.data(), in.data() + in.size()));
	EXPECT_EQ(L"keep", s);

	in = Bytes({ 0, 0x61, 0, 0, 0xFF, 0xFF });
	// Reading ends at the zero unit, so the returned pointer stands at the two FF bytes, which are
	// not consumed.
	EXPECT_EQ(in.data() + 4, s.Deserialize(in.data(), in.data() + in.size()));
	EXPECT_EQ(L"a", s);

	in = Bytes({ 0xFF, 0xFD, 0x00, 0xE9, 0, 0 });
	EXPECT_EQ(in.data() + 6, s.Deserialize(in.data(), in.data() + in.size()));
	EXPECT_EQ(L"\uFFFD\u00E9", s);

	in = Bytes({ 0, 0 });
	EXPECT_EQ(in.data() + 2, s.Deserialize(in.data(), in.data() + in.size()));
	EXPECT_EQ(L"", s);
}

TEST(CStr, SerialisationRoundTrip)
{
	// An embedded zero and a byte that isn't valid UTF-8 both survive, because the narrow form is
	// counted and copied as raw bytes. The wide text below contains no zero, which would end it
	// early.
	const CStr narrow(std::string("x\0\xFFy", 4));
	std::vector<u8> buf(narrow.GetSerializedLength());
	narrow.Serialize(buf.data());
	CStr narrowBack;
	EXPECT_EQ(buf.data() + buf.size(), narrowBack.Deserialize(buf.data(), buf.data() + buf.size()));
	EXPECT_EQ(narrow, narrowBack);

	const CStrW wide(L"\u00E9t\u00E9 \u20AC");
	buf.assign(wide.GetSerializedLength(), 0);
	wide.Serialize(buf.data());
	CStrW wideBack;
	EXPECT_EQ(buf.data() + buf.size(), wideBack.Deserialize(buf.data(), buf.data() + buf.size()));
	EXPECT_EQ(wide, wideBack);
}

}	// namespace
