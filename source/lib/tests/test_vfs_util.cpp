/*
 * Runs the VFS helpers that list, walk and number files against real files on disk. The fixture
 * mounts a temporary directory at the VFS root before each test; the test then creates files with
 * Touch, calls a helper and compares the virtual pathnames it hands back. Error displays provoked
 * on purpose are cleared so that they do not reach later checks.
 */
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "lib/file/vfs/vfs.h"
#include "lib/file/vfs/vfs_util.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace {

class VfsUtilTest : public TempDirTest
{
protected:
	void SetUp() override
	{
		m_vfs = CreateVfs(1024*1024);
		ASSERT_EQ(INFO::OK, m_vfs->Mount(Path(""), Path(m_Temp.Get() + "/")));
	}

	void Touch(const std::string& relativePathname)
	{
		const std::string pathname = m_Temp / relativePathname;
		// Start after the temporary directory and its slash, then make one parent per slash found:
		// a, then a/b for a/b/x.txt. An mkdir that fails because the directory exists is ignored.
		for(size_t slash = pathname.find('/', m_Temp.Get().size() + 1); slash != std::string::npos; slash = pathname.find('/', slash + 1))
			mkdir(pathname.substr(0, slash).c_str(), 0700);
		std::ofstream(pathname) << relativePathname;
	}

	PIVFS m_vfs;
};

std::vector<std::wstring> Strings(const std::vector<Path>& paths)
{
	std::vector<std::wstring> strings;
	for(const Path& path : paths)
		strings.push_back(path.string());
	return strings;
}

// cbData carries the address of the caller's vector, which must outlive the walk. Names are
// appended, so a test clears the vector between walks.
Status Collect(const Path& pathname, const FileInfo&, uintptr_t cbData)
{
	((std::vector<std::wstring>*)cbData)->push_back(pathname.string());
	return ERR::FUNCTION_FAILED;	// ignored: the walk goes on
}

}	// namespace

TEST_F(VfsUtilTest, GetPathnamesFilters)
{
	Touch("d/a.xml");
	Touch("d/B.xml");
	Touch("d/c.txt");
	std::vector<Path> pathnames;
	ASSERT_EQ(INFO::OK, vfs::GetPathnames(m_vfs, Path("d/"), L"*.xml", pathnames));
	EXPECT_EQ((std::vector<std::wstring>{ L"d/a.xml", L"d/B.xml" }), Strings(pathnames)) << "case-insensitive name order";
	// The list still holds two names here; the count of three shows that the call replaces it
	// instead of appending.
	ASSERT_EQ(INFO::OK, vfs::GetPathnames(m_vfs, Path("d/"), nullptr, pathnames));
	EXPECT_EQ(3u, pathnames.size()) << "a null filter matches everything";
	ASSERT_EQ(INFO::OK, vfs::GetPathnames(m_vfs, Path("d/"), L"?.TXT", pathnames));
	EXPECT_EQ((std::vector<std::wstring>{ L"d/c.txt" }), Strings(pathnames));

	test_ClearDisplayedErrors();
	EXPECT_EQ(ERR::VFS_DIR_NOT_FOUND, vfs::GetPathnames(m_vfs, Path("missing/"), nullptr, pathnames));
	EXPECT_EQ(1u, test_DisplayedErrors().size()) << "the VFS reports the failed listing";
	test_ClearDisplayedErrors();
}

TEST_F(VfsUtilTest, ForEachFileIsBreadthFirst)
{
	Touch("a/b/d/deep.txt");
	Touch("a/b/x.txt");
	Touch("a/c/y.txt");
	Touch("a/c/z.xml");
	Touch("a/top.txt");

	std::vector<std::wstring> visited;
	ASSERT_EQ(INFO::OK, vfs::ForEachFile(m_vfs, Path("a"), Collect, (uintptr_t)&visited, nullptr, vfs::VFS_FOREACH_RECURSIVE));
	EXPECT_EQ((std::vector<std::wstring>{ L"a/top.txt", L"a/b/x.txt", L"a/c/y.txt", L"a/c/z.xml", L"a/b/d/deep.txt" }), visited);

	visited.clear();
	ASSERT_EQ(INFO::OK, vfs::ForEachFile(m_vfs, Path("a/"), Collect, (uintptr_t)&visited, L"*.txt", 0));
	EXPECT_EQ((std::vector<std::wstring>{ L"a/top.txt" }), visited) << "without the flag only the start directory";

	visited.clear();
	// The filter applies to file names alone: a/c does not match *.xml, yet the walk still enters
	// it.
	ASSERT_EQ(INFO::OK, vfs::ForEachFile(m_vfs, Path("a/"), Collect, (uintptr_t)&visited, L"*.xml", vfs::VFS_FOREACH_RECURSIVE));
	EXPECT_EQ((std::vector<std::wstring>{ L"a/c/z.xml" }), visited);

	test_ClearDisplayedErrors();
	EXPECT_EQ(ERR::VFS_DIR_NOT_FOUND, vfs::ForEachFile(m_vfs, Path("nowhere/"), Collect, (uintptr_t)&visited, nullptr, 0));
	test_ClearDisplayedErrors();
}

TEST_F(VfsUtilTest, NextNumberedFilename)
{
	Touch("screenshots/screenshot0001.png");
	Touch("screenshots/screenshot0007.png");
	Touch("screenshots/other.png");
	const Path format(L"screenshots/screenshot%04d.png");

	size_t nextNumber = 0;
	Path next;
	// Starting at 0 scans the directory: the highest number is 7, so 8 is returned and 9 is kept
	// for the next call.
	vfs::NextNumberedFilename(m_vfs, format, nextNumber, next);
	EXPECT_EQ(L"screenshots/screenshot0008.png", next.string());
	EXPECT_EQ(9u, nextNumber);

	// A kept number skips the scan but still skips existing files.
	Touch("screenshots/screenshot0003.png");
	Touch("screenshots/screenshot0004.png");
	Touch("screenshots/screenshot0005.png");
	// The VFS has already listed this directory, so it must be told of the new files; invalidating
	// one name is enough for 0004 and 0005 to be seen too.
	ASSERT_EQ(INFO::OK, m_vfs->Invalidate(Path("screenshots/screenshot0003.png")));
	nextNumber = 3;
	vfs::NextNumberedFilename(m_vfs, format, nextNumber, next);
	EXPECT_EQ(L"screenshots/screenshot0006.png", next.string());
	EXPECT_EQ(7u, nextNumber);
}
