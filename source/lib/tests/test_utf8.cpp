/*
 * Checks the conversion between UTF-8 and wide strings, which accepts characters of the Basic
 * Multilingual Plane only. Tables give input, output and status for each direction, a round trip
 * covers the accepted characters, and the last test looks at errors when no status pointer is
 * passed. Bad input does not stop a conversion: U+FFFD takes its place and the first error is
 * kept.
 */
#include <string>

#include <gtest/gtest.h>

#include "lib/tests/support/TestDisplayHook.h"
#include "lib/utf8.h"

TEST(Utf8, Decode)
{
	// A malformed sequence is given up one byte at a time, so E0 80 AF becomes three U+FFFD, while
	// a well-formed character that is not accepted, such as F0 9F 98 80, becomes one. Literals are
	// split before an "a" because it would be read as another hex digit.
	const struct
	{
		const char* name;
		std::string bytes;
		std::wstring expected;
		Status expectedError;
	} cases[] = {
		{ "ascii", "abc", L"abc", INFO::OK },
		{ "two-byte e acute", "\xC3\xA9", L"\u00E9", INFO::OK },
		{ "three-byte U+0800", "\xE0\xA0\x80", L"\u0800", INFO::OK },
		{ "last BMP character before the noncharacters", "\xEF\xBF\xBD", L"\uFFFD", INFO::OK },
		{ "lone lead byte at the end", "\xC3", L"\uFFFD", ERR::UTF8_INVALID_SEQUENCE },
		{ "lead byte cut short in the middle", "\xC3" "a", L"\uFFFD" L"a", ERR::UTF8_INVALID_SEQUENCE },
		{ "overlong NUL", "\xC0\x80", L"\uFFFD\uFFFD", ERR::UTF8_INVALID_SEQUENCE },
		{ "overlong three-byte form", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD", ERR::UTF8_INVALID_SEQUENCE },
		{ "encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD", ERR::UTF8_INVALID_SEQUENCE },
		{ "stray continuation byte", "\x80" "a", L"\uFFFD" L"a", ERR::UTF8_INVALID_SEQUENCE },
		{ "outside the BMP", "\xF0\x9F\x98\x80", L"\uFFFD", ERR::UTF8_OUTSIDE_BMP },
		{ "above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD", ERR::UTF8_INVALID_SEQUENCE },
		{ "noncharacter U+FDD0", "\xEF\xB7\x90", L"\uFFFD", ERR::UTF8_NONCHARACTER },
		// Only the first error is kept.
		{ "two different errors", "\xF0\x9F\x98\x80\xC3", L"\uFFFD\uFFFD", ERR::UTF8_OUTSIDE_BMP },
	};
	for (const auto& c : cases)
	{
		// No case expects this value, so a converter that left err untouched on success would
		// fail.
		Status err = 12345;
		EXPECT_EQ(c.expected, wstring_from_utf8(c.bytes, &err)) << c.name;
		EXPECT_EQ(c.expectedError, err) << c.name;
	}
}

TEST(Utf8, Encode)
{
	const struct
	{
		const char* name;
		std::wstring wide;
		std::string expected;
		Status expectedError;
	} cases[] = {
		{ "ascii", L"abc", "abc", INFO::OK },
		{ "U+00E9", L"\u00E9", "\xC3\xA9", INFO::OK },
		{ "U+07FF", L"\u07FF", "\xDF\xBF", INFO::OK },
		{ "U+0800", L"\u0800", "\xE0\xA0\x80", INFO::OK },
		{ "noncharacter U+FFFF", std::wstring(1, (wchar_t)0xFFFF), "\xEF\xBF\xBD", ERR::UTF8_NONCHARACTER },
		{ "surrogate", std::wstring(1, (wchar_t)0xD800), "\xEF\xBF\xBD", ERR::UTF8_SURROGATE },
		{ "outside the BMP", std::wstring(1, (wchar_t)0x1F600), "\xEF\xBF\xBD", ERR::UTF8_OUTSIDE_BMP },
		{ "empty", L"", "", INFO::OK },
	};
	for (const auto& c : cases)
	{
		Status err = 12345;
		EXPECT_EQ(c.expected, utf8_from_wstring(c.wide, &err)) << c.name;
		EXPECT_EQ(c.expectedError, err) << c.name;
	}
}

TEST(Utf8, RoundTripOfTheWholeBmp)
{
	std::wstring all;
	// Needs a wchar_t wider than 16 bits; a 16-bit one could not reach 0x10000 and the loop would
	// not end.
	for (wchar_t c = 1; c < 0x10000; c++)
	{
		// Surrogates and noncharacters are replaced rather than converted, so they could not
		// survive the round trip.
		if ((c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFDD0 && c <= 0xFDEF) || c >= 0xFFFE)
			continue;
		all.push_back(c);
	}
	Status err;
	const std::string utf8 = utf8_from_wstring(all, &err);
	EXPECT_EQ(INFO::OK, err);
	EXPECT_EQ(all, wstring_from_utf8(utf8, &err));
	EXPECT_EQ(INFO::OK, err);
}

TEST(Utf8, WithoutOutPointerEveryErrorIsDisplayed)
{
	test_ClearDisplayedErrors();
	// C0 and 80 are each rejected by themselves, which gives two replacements and two reports.
	EXPECT_EQ(L"\uFFFD\uFFFD", wstring_from_utf8("\xC0\x80"));
	ASSERT_EQ(2u, test_DisplayedErrors().size());
	EXPECT_NE(std::wstring::npos, test_DisplayedErrors()[0].find(L"-100703 (Invalid UTF-8 sequence)"));
	test_ClearDisplayedErrors();
}
