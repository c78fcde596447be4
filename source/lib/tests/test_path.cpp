/*
 * Tests the Path class and the helpers around it: separator detection, joining, splitting,
 * comparison, hashing, validation and conversion to narrow strings. Mixed separators do not fail a
 * call but display an error, so the tests clear the collected errors first and look at them
 * afterwards. Equality, order and both hashes all ignore case and have to agree with each other,
 * since paths serve as keys in ordered and unordered containers. The last test opens real files in
 * a temporary directory.
 */
#include <cerrno>
#include <cwchar>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/path.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace {

// Clears the errors after looking, so each call answers only for the paths built since the
// previous clearing.
bool DisplayedMixedSeparators()
{
	const bool found = test_DisplayedErrorsContain(L"-100303 (path contains both slash and backslash separators)");
	test_ClearDisplayedErrors();
	return found;
}

}	// namespace

TEST(Path, SeparatorDetection)
{
	const struct
	{
		const wchar_t* text;
		wchar_t separator;
		bool mixed;
	} cases[] = {
		{ L"", L'/', false },
		{ L"file", L'/', false },
		{ L"a/b", L'/', false },
		{ L"a\\b", L'\\', false },
		{ L"a/b\\c", L'\\', true },
	};
	for (const auto& c : cases)
	{
		test_ClearDisplayedErrors();
		// Construction alone detects the separator and reports a mixture. For "a/b\c" the
		// backslash wins and the error is displayed.
		const Path path(c.text);
		EXPECT_EQ(c.separator, path.Separator()) << path.string();
		EXPECT_EQ(c.mixed, DisplayedMixedSeparators()) << path.string();
	}
}

TEST(Path, Join)
{
	const struct
	{
		const wchar_t* lhs;
		const wchar_t* rhs;
		const wchar_t* expected;
		wchar_t separator;
	} cases[] = {
		{ L"", L"x", L"x", L'/' },
		{ L"", L"x\\y", L"x\\y", L'\\' },
		{ L"a/", L"b", L"a/b", L'/' },
		{ L"a", L"b", L"a/b", L'/' },
		{ L"a", L"", L"a/", L'/' },
		{ L"a\\b", L"c", L"a\\b\\c", L'\\' },
		{ L"a/b", L"c/d/", L"a/b/c/d/", L'/' },
	};
	test_ClearDisplayedErrors();
	for (const auto& c : cases)
	{
		// The left side supplies the separator, added only if it does not already end in one: "a/"
		// and "b" give "a/b". An empty left side adds nothing and takes over the right side's
		// separator, while an empty right side still adds one, so "a" becomes the directory "a/".
		const Path joined = Path(c.lhs) / Path(c.rhs);
		EXPECT_EQ(c.expected, joined.string()) << c.lhs << " / " << c.rhs;
		EXPECT_EQ(c.separator, joined.Separator()) << c.lhs << " / " << c.rhs;
	}
	EXPECT_FALSE(DisplayedMixedSeparators());

	// The right side is not converted to the left's separator. The path is still built, and the
	// mixture is only reported.
	const Path mixed = Path(L"a/b") / Path(L"c\\d");
	EXPECT_EQ(L"a/b/c\\d", mixed.string());
	EXPECT_TRUE(DisplayedMixedSeparators());
}

TEST(Path, Splitting)
{
	const struct
	{
		const wchar_t* path;
		const wchar_t* filename;
		const wchar_t* basename;
		const wchar_t* extension;
		const wchar_t* parent;
		bool isDirectory;
	} cases[] = {
		{ L"a/b.tar.gz", L"b.tar.gz", L"b.tar", L".gz", L"a", false },
		{ L"file", L"file", L"file", L"", L"", false },
		{ L"dir/", L"", L"", L"", L"dir", true },
		{ L"", L"", L"", L"", L"", true },
		{ L"a\\b\\c.txt", L"c.txt", L"c", L".txt", L"a\\b", false },
		{ L"a.d/file", L"file", L"file", L"", L"a.d", false },
		{ L".hidden", L".hidden", L"", L".hidden", L"", false },
	};
	for (const auto& c : cases)
	{
		test_ClearDisplayedErrors();
		// Only the last dot of the last component starts the extension: "b.tar.gz" splits into
		// "b.tar" and ".gz", and the dot in "a.d/file" does not count. For ".hidden" the whole
		// name is the extension and the basename is empty. The empty path counts as a directory.
		const Path path(c.path);
		EXPECT_EQ(c.filename, path.Filename().string()) << c.path;
		EXPECT_EQ(c.basename, path.Basename().string()) << c.path;
		EXPECT_EQ(c.extension, path.Extension().string()) << c.path;
		EXPECT_EQ(c.parent, path.Parent().string()) << c.path;
		EXPECT_EQ(c.isDirectory, path.IsDirectory()) << c.path;
	}
	// A '\' inside a '/' path (made by a join, which keeps the left separator)
	// is an ordinary character.
	const Path joined = Path(L"x") / Path(L"y\\z");
	EXPECT_EQ(L"y\\z", joined.Filename().string());
	EXPECT_EQ(L"x", joined.Parent().string());
	test_ClearDisplayedErrors();

	EXPECT_EQ(L"file.xml", Path(L"file").ChangeExtension(Path(L".xml")).string());
	EXPECT_EQ(L"dir/file.xml", Path(L"dir/file.txt").ChangeExtension(Path(L".xml")).string());
	// Replaces just the last extension, so ".tar" survives.
	EXPECT_EQ(L"a/b.tar.zip", Path(L"a/b.tar.gz").ChangeExtension(Path(L".zip")).string());
}

TEST(Path, ComparisonIgnoresCaseAndHashAgrees)
{
	const Path upper(L"a/B.TXT");
	const Path lower(L"A/b.txt");
	EXPECT_TRUE(upper == lower);
	EXPECT_FALSE(upper != lower);
	// Neither being less than the other is what makes std::map treat the two as one key.
	EXPECT_FALSE(upper < lower);
	EXPECT_FALSE(lower < upper);
	EXPECT_TRUE(Path(L"a/b") < Path(L"A/C"));
	EXPECT_FALSE(Path(L"a/b") == Path(L"a/b/"));

	// Equal keys must meet in every container, ordered or not.
	EXPECT_EQ(upper.Hash(), lower.Hash());
	EXPECT_EQ(std::hash<Path>()(Path(L"Art/\u00C9T\u00C9.dds")), std::hash<Path>()(Path(L"art/\u00E9t\u00E9.DDS")));
	std::unordered_map<Path, int> unordered;
	unordered[upper] = 1;
	// Finds the entry of the other spelling and overwrites its value, so the size stays 1 and the
	// value becomes 2.
	unordered[lower] = 2;
	EXPECT_EQ(1u, unordered.size());
	EXPECT_EQ(2, unordered[Path(L"a/b.txt")]);
	std::map<Path, int> ordered;
	ordered[upper] = 1;
	ordered[lower] = 2;
	EXPECT_EQ(1u, ordered.size());

	EXPECT_NE(Path(L"a/b").Hash(), Path(L"a/c").Hash());
}

// The file code's faster hash must agree with equality exactly as Hash does:
// across the ASCII letters' edges, beyond ASCII, bytes widened as negative
// characters, and odd lengths (the last character taken alone).
TEST(Path, FastHashAgreesWithEquality)
{
	struct Case
	{
		const wchar_t* name;
		std::wstring a;
		std::wstring b;
	};
	const Case equal[] = {
		{ L"empty", L"", L"" },
		{ L"one letter", L"A", L"a" },
		{ L"odd length", L"Art/Foo.XML", L"art/foo.xml" },
		{ L"even length", L"ART/a.png!", L"art/A.PNG!" },
		{ L"letters at the edges", L"AZaz@[`{", L"azAZ@[`{" },
		{ L"beyond ASCII", L"Art/\u00C9T\u00C9.dds", L"art/\u00E9t\u00E9.DDS" },
		{ L"negative characters", std::wstring(L"x") + wchar_t(-23) + L"Y", std::wstring(L"X") + wchar_t(-23) + L"y" },
	};
	for(const Case& c : equal)
	{
		// Makes sure the pair really is equal; otherwise matching hashes would show nothing.
		ASSERT_TRUE(Path(c.a) == Path(c.b)) << c.name;
		EXPECT_EQ(Path::FastHash(c.a.data(), c.a.length()), Path::FastHash(c.b.data(), c.b.length())) << c.name;
	}

	// Characters next to the letters that fold, and one character more, must
	// not collide.
	const Case different[] = {
		{ L"@ is not `", L"a@", L"a`" },
		{ L"[ is not {", L"a[", L"a{" },
		{ L"a prefix", L"art/a", L"art/a/" },
		{ L"the last character alone", L"abc", L"abd" },
		{ L"a trailing terminator", std::wstring(L"ab"), std::wstring(L"ab") + wchar_t(0) },
	};
	// '@' (0x40) and '`' (0x60) differ only in bit 0x20, just as 'A' and 'a' do, so folding case
	// by setting that bit for every character would merge them. The length is passed explicitly,
	// so a trailing null character counts as well.
	for(const Case& c : different)
		EXPECT_NE(Path::FastHash(c.a.data(), c.a.length()), Path::FastHash(c.b.data(), c.b.length())) << c.name;
}

// The order of every VFS folder: exactly that of wcscasecmp, also around the
// characters between the two cases of ASCII letters and beyond ASCII.
TEST(Path, OrderIsThatOfWcscasecmp)
{
	// '_' (0x5F) lies between 'Z' (0x5A) and 'a' (0x61). It sorts before letters folded to lower
	// case but after letters folded to upper case, so these names reveal a fold in the wrong
	// direction.
	const wchar_t* const names[] = { L"", L"a", L"A", L"_", L"Z", L"[", L"z", L"{", L"@", L"ab", L"aB_", L"a_b",
		L"\u00C9t\u00E9", L"\u00E9T\u00C9", L"\u00E9", L"e", L"\u0130", L"i", L"\u03A3", L"\u03C3", L"x\u00FF", L"X\u0178" };
	// Every name meets every other in both orders and also itself, 22 times 22 pairs, so an
	// asymmetric comparison would show.
	for (const wchar_t* a : names)
		for (const wchar_t* b : names)
		{
			const int expected = wcscasecmp(a, b);
			EXPECT_EQ(expected < 0, Path(a) < Path(b)) << Path(a).string() << L" " << Path(b).string();
			EXPECT_EQ(expected == 0, Path(a) == Path(b)) << Path(a).string() << L" " << Path(b).string();
			if (expected == 0)
			{
				EXPECT_EQ(Path(a).Hash(), Path(b).Hash());
			}
		}
}

TEST(Path, AssignmentDetectsTheSeparatorAgain)
{
	Path path(L"a\\b");
	// The separator has to follow the new text; if the old one were kept, it would still be a
	// backslash.
	path = Path(L"c/d");
	EXPECT_EQ(L'/', path.Separator());
}

TEST(Path, Validate)
{
	const struct
	{
		wchar_t c;
		Status expected;
	} cases[] = {
		{ L':', ERR::PATH_CHARACTER_ILLEGAL },
		{ L'/', ERR::PATH_CHARACTER_ILLEGAL },
		{ L'\\', ERR::PATH_CHARACTER_ILLEGAL },
		{ L'|', ERR::PATH_CHARACTER_ILLEGAL },
		{ L'"', ERR::PATH_CHARACTER_ILLEGAL },
		{ 0x7F, INFO::OK },
		{ L'a', INFO::OK },
		{ L' ', INFO::OK },
		{ 0xFE, INFO::OK },
		{ 0xFF, ERR::PATH_CHARACTER_UNSAFE },
		{ 0x1F, ERR::PATH_CHARACTER_UNSAFE },
		{ (wchar_t)(signed char)0xE9, ERR::PATH_CHARACTER_UNSAFE },
	};
	// The cases sit on the edges: 0x1F is refused and the space after it accepted, 0xFE is
	// accepted and 0xFF refused. The byte 0xE9 widened through signed char becomes -23 and is
	// refused too.
	for (const auto& c : cases)
		EXPECT_EQ(c.expected, Path::Validate(c.c)) << "character " << (int)c.c;
}

TEST(Path, NameOnlyAndSubpath)
{
	const wchar_t* mixed = L"dir\\sub/file.txt";
	// The result points into the string passed in and is no copy, so it lives only as long as that
	// string. Both kinds of separator count: the name starts after the '/' at index 7, not after
	// the '\' at index 3.
	EXPECT_EQ(mixed + 8, path_name_only(mixed));
	EXPECT_EQ(std::wstring(L"x.txt"), path_name_only(L"a/b\\x.txt"));
	const wchar_t* plain = L"file";
	EXPECT_EQ(plain, path_name_only(plain));

	const struct
	{
		const wchar_t* s1;
		const wchar_t* s2;
		bool expected;
	} cases[] = {
		{ L"a/b", L"a/b/c", true },
		{ L"a/b/c", L"a/b", true },
		{ L"a/b/", L"a/b/c", true },
		{ L"a/b", L"a/bc", false },
		{ L"a/b", L"a/b", true },
		{ L"a\\b", L"a\\b\\c", true },
		{ L"a/x", L"a/b/c", false },
		{ L"", L"a", false },
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.expected, path_is_subpath(c.s1, c.s2)) << c.s1 << " vs " << c.s2;
}

TEST(Path, NarrowTextIsOneBytePerCharacter)
{
	const Path path("caf\xE9");
	ASSERT_EQ(4u, path.string().length());
	// Each byte is widened as a signed char, so 0xE9 becomes -23. OsString narrows it to the same
	// byte again, and the name survives the round trip.
	EXPECT_LT(path.string()[3], 0);
	EXPECT_EQ(std::string("caf\xE9"), OsString(path));
	EXPECT_EQ(Path(std::string("caf\xE9")), path);

	test_ClearDisplayedErrors();
	const std::wstring wide(L"a\u0101b");
	// U+0101 does not fit in a byte: its low byte 0x01 is kept and an assertion is displayed. The
	// literal is split because "\x01b" would be read as a single escape.
	EXPECT_EQ(std::string("a\x01" "b"), OsString(Path(wide)));
	ASSERT_EQ(1u, test_DisplayedErrors().size());
	EXPECT_NE(std::wstring::npos, test_DisplayedErrors()[0].find(L"Assertion failed: \"wstring[i] <= UCHAR_MAX\""));
	test_ClearDisplayedErrors();
}

using PathFile = TempDirTest;

TEST_F(PathFile, OpenedOneBytePerCharacter)
{
	const Path file = Path(m_Temp.Get()) / Path(L"file.txt");
	FILE* f = sys_OpenFile(file, "w");
	ASSERT_TRUE(f);
	fputs("x", f);
	fclose(f);
	// Looks the file up by its plain narrow name, independently of Path, to confirm what name was
	// created on disk.
	EXPECT_EQ(0, access((m_Temp / "file.txt").c_str(), F_OK));

	// Cleared first, so the ENOENT seen below must come from this open.
	errno = 0;
	EXPECT_EQ(nullptr, sys_OpenFile(Path(m_Temp.Get()) / Path(L"missing/file.txt"), "r"));
	EXPECT_EQ(ENOENT, errno);
}
