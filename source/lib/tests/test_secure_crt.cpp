/*
 * Runs the bounds-checked string functions at the edges of their buffers, in narrow and wide form.
 * A rejected copy or append can show in three places: the returned errno value, the emptied
 * destination and a report caught by the display hook. DisplayedCodes turns the reports into one
 * string and clears them, so tests that expect codes empty the list first and then compare what
 * came since the last check.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "lib/secure_crt.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace {

// The status codes shown since the last call, as text ("-100024"...).
std::wstring DisplayedCodes()
{
	std::wstring codes;
	for (const std::wstring& text : test_DisplayedErrors())
	{
		// The prefix is 17 characters long and a code such as -100024 takes the next 7. A code of
		// another length would be cut or bring the following text with it.
		const size_t pos = text.find(L"return value was ");
		if (pos != std::wstring::npos)
			codes += text.substr(pos + 17, 7) + L" ";
	}
	test_ClearDisplayedErrors();
	return codes;
}

}	// namespace

TEST(SecureCrt, Copy)
{
	// The largest size_t: the count never limits the copy, so only the destination size matters.
	const size_t unlimited = ~size_t(0);
	const struct
	{
		const char* name;
		const char* src;
		size_t dstSize;
		size_t srcCount;
		int expectedRet;
		const char* expected;
		const wchar_t* expectedReport;
	} cases[] = {
		{ "fits exactly with its terminator", "abcd", 5, unlimited, 0, "abcd", L"" },
		{ "terminator does not fit", "abcd", 4, unlimited, ERANGE, "", L"-100024 " },
		{ "source cut by its count", "abcd", 10, 2, 0, "ab", L"" },
		{ "source count equal to the destination size", "abcd", 2, 2, ERANGE, "", L"-100024 " },
		{ "empty source", "", 1, unlimited, 0, "", L"" },
	};
	for (const auto& c : cases)
	{
		test_ClearDisplayedErrors();
		char dst[16];
		// The filler makes a write at dst[dstSize] visible. The largest dstSize is 10, so that
		// index stays inside the 16 characters.
		memset(dst, 'x', sizeof(dst));
		EXPECT_EQ(c.expectedRet, strncpy_s(dst, c.dstSize, c.src, c.srcCount)) << c.name;
		EXPECT_STREQ(c.expected, dst) << c.name;
		EXPECT_EQ('x', dst[c.dstSize]) << c.name << ": wrote past the destination";
		EXPECT_EQ(c.expectedReport, DisplayedCodes()) << c.name;

		wchar_t wdst[16];
		std::wstring wsrc(c.src, c.src + strlen(c.src));
		EXPECT_EQ(c.expectedRet, wcsncpy_s(wdst, c.dstSize, wsrc.c_str(), c.srcCount)) << c.name;
		EXPECT_EQ(std::wstring(c.expected, c.expected + strlen(c.expected)), std::wstring(wdst)) << c.name;
		DisplayedCodes();
	}
}

TEST(SecureCrt, CopyRejectsNullAndZeroSize)
{
	test_ClearDisplayedErrors();
	char dst[4] = "abc";
	EXPECT_EQ(EINVAL, strcpy_s(nullptr, 4, "a"));
	// With size 0 there is no room even for a terminator, so dst keeps "abc"; a null source with a
	// usable size empties it.
	EXPECT_EQ(EINVAL, strcpy_s(dst, 0, "a"));
	EXPECT_STREQ("abc", dst);
	EXPECT_EQ(EINVAL, strcpy_s(dst, 4, nullptr));
	EXPECT_STREQ("", dst);
	EXPECT_EQ(L"-100023 -100024 -100023 ", DisplayedCodes());
}

TEST(SecureCrt, Append)
{
	test_ClearDisplayedErrors();
	char dst[8] = "ab";
	EXPECT_EQ(0, strcat_s(dst, 8, "cde"));
	EXPECT_STREQ("abcde", dst);
	// The count takes "fg" only: 5 + 2 characters and the terminator fill the 8 exactly.
	EXPECT_EQ(0, strncat_s(dst, 8, "fghij", 2));
	EXPECT_STREQ("abcdefg", dst);
	EXPECT_EQ(L"", DisplayedCodes());

	// Does not fit: the whole destination is emptied.
	EXPECT_EQ(ERANGE, strcat_s(dst, 8, "h"));
	EXPECT_STREQ("", dst);
	EXPECT_EQ(L"-100024 ", DisplayedCodes());

	// No terminator within the destination's size.
	char unterminated[4] = { 'a', 'b', 'c', 'd' };
	EXPECT_EQ(EINVAL, strcat_s(unterminated, 4, "x"));
	EXPECT_EQ('\0', unterminated[0]);
	EXPECT_EQ(L"-100600 ", DisplayedCodes());

	wchar_t wdst[6] = L"ab";
	EXPECT_EQ(0, wcscat_s(wdst, 6, L"cd"));
	EXPECT_EQ(L"abcd", std::wstring(wdst));
	// "abcd" plus "ef" plus the terminator needs 7 of 6 characters.
	EXPECT_EQ(ERANGE, wcsncat_s(wdst, 6, L"efg", 2));
	EXPECT_EQ(L"", std::wstring(wdst));
	EXPECT_EQ(L"-100024 ", DisplayedCodes());
}

TEST(SecureCrt, Format)
{
	test_ClearDisplayedErrors();
	char buf[8];
	EXPECT_EQ(5, sprintf_s(buf, 8, "%d-%s", 12, "ab"));
	EXPECT_STREQ("12-ab", buf);
	// Eight characters need nine with the terminator; the seven below just fit.
	EXPECT_EQ(-1, sprintf_s(buf, 8, "%s", "12345678"));
	EXPECT_STREQ("", buf);
	EXPECT_EQ(7, sprintf_s(buf, 8, "%s", "1234567"));

	// Zeroed so that the check can't pass on a value left by an earlier call.
	errno = 0;
	EXPECT_EQ(-1, sprintf_s(buf, 0, "x"));
	EXPECT_EQ(EINVAL, errno);
	errno = 0;
	EXPECT_EQ(-1, sprintf_s(nullptr, 8, "x"));
	EXPECT_EQ(EINVAL, errno);

	wchar_t wbuf[8];
	EXPECT_EQ(4, swprintf_s(wbuf, 8, L"%ls%hs", L"\u00E9a", "bc"));
	EXPECT_EQ(L"\u00E9abc", std::wstring(wbuf));
	EXPECT_EQ(-1, swprintf_s(wbuf, 8, L"%ls", L"12345678"));
	EXPECT_EQ(L"", std::wstring(wbuf));

	// Formatting failures are returned, never displayed.
	EXPECT_EQ(L"", DisplayedCodes());
}

TEST(SecureCrt, CaseInsensitiveCompare)
{
	EXPECT_LT(wcscasecmp(L"ABC", L"abd"), 0);
	EXPECT_EQ(0, wcscasecmp(L"abc", L"ABC"));
	EXPECT_EQ(0, wcscasecmp(L"\u00C9t\u00E9", L"\u00E9T\u00C9"));
}
