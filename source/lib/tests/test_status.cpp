#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "lib/status.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace {

std::wstring Describe(Status status)
{
	wchar_t buf[200];
	return StatusDescription(status, buf, 200);
}

// Two tables that share a code, registered in this file lowest rank last: a
// plain push onto the front would let the debug-rank row win, while the search
// order must follow the modules' ranks (utf8 first, debug last) whatever order
// the static initialisers run in.
const Status sharedTestCode = -199901;
const StatusDefinition highRankTestDefinitions[] = {
	{ sharedTestCode, L"from the utf8-rank table", 0 },
};
const StatusDefinition lowRankTestDefinitions[] = {
	{ sharedTestCode, L"from the debug-rank table", 0 },
};
STATUS_ADD_DEFINITIONS(STATUS_MODULE_UTF8, highRankTestDefinitions);
STATUS_ADD_DEFINITIONS(STATUS_MODULE_DEBUG, lowRankTestDefinitions);

}	// namespace

TEST(Status, Descriptions)
{
	const struct
	{
		Status status;
		const wchar_t* expected;
	} cases[] = {
		{ INFO::OK, L"No error reported here" },
		{ ERR::FUNCTION_FAILED, L"Function failed (no details available)" },
		{ INFO::SKIPPED, L"Skipped (not an error)" },
		{ ERR::INVALID_PARAMETER, L"Invalid parameter" },
		// io and file share -110301; the io row is searched first.
		{ -110301, L"Error during IO" },
		{ ERR::FILE_ACCESS, L"Insufficient access rights to open file" },
		{ ERR::CASE_1, L"Case 1" },
		{ ERR::CASE_29, L"Case 29" },
		{ ERR::PATH_MIXED_SEPARATORS, L"path contains both slash and backslash separators" },
		{ INFO::DUMP_SYMBOL_SUPPRESSED, L"Symbol was suppressed" },
		{ ERR::CONTAINER_CONTENTS_INVALID, L"Container type is known but contents are invalid" },
		{ ERR::STRING_NOT_TERMINATED, L"Invalid string (no 0 terminator found in buffer)" },
		{ ERR::UTF8_OUTSIDE_BMP, L"Code point outside BMP (> 0x10000)" },
		{ ERR::VFS_ALREADY_MOUNTED, L"VFS path already mounted" },
		{ ERR::ARCHIVE_UNKNOWN_METHOD, L"Unknown compression method" },
		{ ERR::CPU_UNKNOWN_VENDOR, L"CPU vendor unknown" },
		{ -5, L"Unknown error (-5, 0xFFFFFFFFFFFFFFFB)" },
		// No rows for case 10 and case 20.
		{ -100110, L"Unknown error (-100110, 0xFFFFFFFFFFFE78F2)" },
		{ -100120, L"Unknown error (-100120, 0xFFFFFFFFFFFE78E8)" },
		{ 12345, L"Unknown error (12345, 0x3039)" },
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.expected, Describe(c.status)) << "status " << c.status;
}

TEST(Status, SearchOrderFollowsModuleRankNotRegistrationOrder)
{
	EXPECT_EQ(L"from the utf8-rank table", Describe(sharedTestCode));
}

TEST(Status, StatusFromErrno)
{
	const struct
	{
		int errnoValue;
		Status expected;
	} cases[] = {
		{ 0, INFO::OK },
		// The first of the eight EINVAL rows.
		{ EINVAL, ERR::INVALID_ALIGNMENT },
		{ ENOENT, -110301 },
		{ EIO, -110301 },
		{ EACCES, ERR::FILE_ACCESS },
		{ EAGAIN, ERR::TRY_AGAIN },
		{ E2BIG, ERR::LIMIT_EXCEEDED },
		{ ENOSYS, ERR::NOT_SUPPORTED },
		{ ENOMEM, ERR::NO_MEMORY },
		{ ERANGE, ERR::FUNCTION_FAILED },
	};
	for (const auto& c : cases)
	{
		errno = c.errnoValue;
		EXPECT_EQ(c.expected, StatusFromErrno()) << "errno " << c.errnoValue;
	}
	errno = 0;
}

TEST(Status, ErrnoFromStatus)
{
	const struct
	{
		Status status;
		int expected;
	} cases[] = {
		{ ERR::DUMP_NO_STACK_FRAMES, EPERM },	// a row without an equivalent
		{ 12345, EPERM },						// no row at all
		{ ERR::FILE_ACCESS, EACCES },
		{ -110301, EIO },						// the io row precedes the file row
		{ ERR::INVALID_PARAMETER, EINVAL },
		{ ERR::NO_MEMORY, ENOMEM },
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.expected, ErrnoFromStatus(c.status)) << "status " << c.status;
}

TEST(Status, DescriptionLongerThanBufferEmptiesItAndReports)
{
	test_ClearDisplayedErrors();
	wchar_t buf[8] = L"junk";
	EXPECT_EQ(buf, StatusDescription(ERR::INVALID_PARAMETER, buf, 8));
	EXPECT_EQ(L"", std::wstring(buf));
	ASSERT_EQ(1u, test_DisplayedErrors().size());
	EXPECT_NE(std::wstring::npos, test_DisplayedErrors()[0].find(L"-100024 (Invalid size)"));
	test_ClearDisplayedErrors();
}
