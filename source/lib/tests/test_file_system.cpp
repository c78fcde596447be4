/*
 * Exercises the file system layer against real files, folders and links below a temporary folder.
 * The tests build a small tree with MakeFolder, call the function in question, then check the
 * result by its status, by plain POSIX calls and by the errors that the display hook recorded.
 * They go from listing, through creating and deleting folders and querying files, to
 * RealDirectory, which loads and stores whole files. Whether a failure is also displayed, not just
 * returned, is part of what is tested, so recorded errors are cleared before such checks.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "lib/file/common/real_directory.h"
#include "lib/file/common/wfilesystem.h"
#include "lib/file/file.h"
#include "lib/file/file_system.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TestFiles.h"
#include "lib/worker_pool.h"

namespace {

// Uses lstat, which does not follow links, so a dangling link still counts as existing and a link
// can be told apart from its target.
bool Exists(const std::string& pathname)
{
	struct stat s;
	return lstat(pathname.c_str(), &s) == 0;
}

// Sorted because the system returns directory entries in no fixed order; tests that care about
// order must compare the entries directly.
std::vector<std::wstring> Names(const FileInfos& files)
{
	std::vector<std::wstring> names;
	for(const FileInfo& file : files)
		names.push_back(file.Name().string());
	std::sort(names.begin(), names.end());
	return names;
}

std::vector<std::wstring> Names(const DirectoryNames& directories)
{
	std::vector<std::wstring> names;
	for(const Path& directory : directories)
		names.push_back(directory.string());
	std::sort(names.begin(), names.end());
	return names;
}

class FileSystemTest : public TempDirTest
{
protected:
	void SetUp() override
	{
		// Lets a test claim that no error was displayed without seeing those of the test before
		// it.
		test_ClearDisplayedErrors();
	}

	// A folder below the temporary one, with the given files (name, contents)
	// and subfolders.
	std::string MakeFolder(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
		const std::vector<std::string>& subfolders = {})
	{
		const std::string path = m_Temp / name;
		mkdir(path.c_str(), 0755);
		for(const auto& file : files)
			test_WriteFile(path + "/" + file.first, file.second);
		// mkdir makes one level only, so a parent must be listed before its child, as in "sub",
		// "sub/nested".
		for(const std::string& subfolder : subfolders)
			mkdir((path + "/" + subfolder).c_str(), 0755);
		return path;
	}
};

}	// namespace

//-----------------------------------------------------------------------------
// listing

TEST_F(FileSystemTest, ListingTable)
{
	const std::string tree = MakeFolder("tree", { {"a.txt", "abc"}, {".DS_Store", "x"} }, { "sub", "sub/nested" });
	// Listing "sub" must show only "nested": this file lies one level deeper and would appear if
	// the listing were recursive.
	test_WriteFile(tree + "/sub/nested/inner.txt", "deep");

	struct Case
	{
		const char* name;
		std::string folder;
		Status expected;
		bool reported;
		std::vector<std::wstring> files;
		std::vector<std::wstring> subfolders;
	};
	// The folders are made while this table is being initialised, so all of them exist before the
	// first case runs.
	const Case cases[] =
	{
		{ "files and a nested folder; hidden names kept, . and .. never",
			tree, INFO::OK, false, { L".DS_Store", L"a.txt" }, { L"sub" } },
		{ "the nested folder",
			tree + "/sub", INFO::OK, false, {}, { L"nested" } },
		// One name that paths cannot carry must not hide the folder's other
		// files and subfolders.
		{ "a name with ':' is illegal: skipped, the rest listed",
			MakeFolder("colon", { {"a:b", ""}, {"b", ""} }, { "s" }), INFO::OK, false, { L"b" }, { L"s" } },
		{ "a name with a backslash: skipped",
			MakeFolder("backslash", { {"a\\b", ""}, {"c", ""} }), INFO::OK, false, { L"c" }, {} },
		{ "a name with a control character is unsafe: skipped",
			MakeFolder("control", { {"tab\tname", ""}, {"z", ""} }), INFO::OK, false, { L"z" }, {} },
		{ "a UTF-8 name is skipped and the rest listed",
			MakeFolder("utf8", { {"caf\xC3\xA9.txt", "x"}, {"b.txt", "12"}, {"z.txt", ""} }, { "s1", "s2" }),
			INFO::OK, false, { L"b.txt", L"z.txt" }, { L"s1", L"s2" } },
		{ "a Latin-1 name is skipped too",
			MakeFolder("latin1", { {"\xE9t\xE9", "x"}, {"ok", ""} }), INFO::OK, false, { L"ok" }, {} },
		{ "a missing folder",
			m_Temp / "missing", ERR::FILE_NOT_FOUND, false, {}, {} },
	};

	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		test_ClearDisplayedErrors();
		FileInfos files;
		DirectoryNames subfolders;
		EXPECT_EQ(c.expected, GetDirectoryEntries(Path(c.folder), &files, &subfolders));
		EXPECT_EQ(c.reported, !test_DisplayedErrors().empty());
		// After a failure the vectors are not compared, only the status and whether an error was
		// displayed.
		if(c.expected == INFO::OK)
		{
			EXPECT_EQ(c.files, Names(files));
			EXPECT_EQ(c.subfolders, Names(subfolders));
		}
	}

	FileInfos files;
	ASSERT_EQ(INFO::OK, GetDirectoryEntries(Path(tree), &files, 0)) << "either vector may be null";
	for(const FileInfo& file : files)
	{
		if(file.Name() == Path("a.txt"))
		{
			EXPECT_EQ(3, file.Size());
			EXPECT_GT(file.MTime(), 0);
		}
	}
	EXPECT_EQ(INFO::OK, GetDirectoryEntries(Path(tree), 0, 0));
}

// A UTF-8 name, which the listing skips, hides none of the files and
// subfolders after it.
TEST_F(FileSystemTest, ListingGoesOnPastManyUtf8Names)
{
	std::vector<std::pair<std::string, std::string>> files;
	for(int i = 0; i < 20; i++)
	{
		files.push_back({ "plain" + std::to_string(i), "" });
		// The literal is split because a hex escape takes every hex digit that follows: "b" and
		// "e" would otherwise be read as part of \xBC.
		files.push_back({ "\xC3\xBC" "ber" + std::to_string(i), "" });
	}
	const std::string folder = MakeFolder("many", files, { "subA", "subB" });

	// The warnings about skipped names go to standard output, so it is captured around this one
	// call and released before the checks print anything.
	testing::internal::CaptureStdout();
	FileInfos listed;
	DirectoryNames subfolders;
	const Status ret = GetDirectoryEntries(Path(folder), &listed, &subfolders);
	const std::string output = testing::internal::GetCapturedStdout();
	EXPECT_EQ(INFO::OK, ret);
	EXPECT_EQ(20u, listed.size());
	EXPECT_EQ(2u, subfolders.size());
	EXPECT_NE(std::string::npos, output.find("skipping")) << "each skipped name is warned about";
	EXPECT_NE(std::string::npos, output.find("\\xC3\\xBC")) << "the warning shows the bytes";
}

TEST_F(FileSystemTest, DanglingLinkIsSkippedWithAReport)
{
	const std::string folder = MakeFolder("links", { {"real.txt", "r"} });
	ASSERT_EQ(0, symlink((m_Temp / "nowhere").c_str(), (folder + "/dangling").c_str()));
	// A relative target is resolved from the folder that holds the link, so this one points to the
	// real.txt beside it.
	ASSERT_EQ(0, symlink("real.txt", (folder + "/alias.txt").c_str()));

	testing::internal::CaptureStdout();
	FileInfos files;
	const Status ret = GetDirectoryEntries(Path(folder), &files, 0);
	const std::string output = testing::internal::GetCapturedStdout();
	EXPECT_EQ(INFO::OK, ret);
	EXPECT_NE(std::string::npos, output.find("skipping \"dangling\"")) << output;
	EXPECT_EQ(std::vector<std::wstring>({ L"alias.txt", L"real.txt" }), Names(files)) << "a link counts as what it points to";
}

// A large folder's entries are examined on the worker pool: the listing
// must be what one thread makes of it, entry for entry and in the same order.
TEST_F(FileSystemTest, LargeFolderListsAsOneThreadDoes)
{
	std::vector<std::pair<std::string, std::string>> files;
	// 7 and 500 have no common factor, so the 300 sizes all differ and an entry paired with
	// another file's size is noticed. For example, file3.txt has 21 bytes and file100.txt has 700
	// % 500 = 200.
	for(int i = 0; i < 300; i++)
		files.push_back({ "file" + std::to_string(i) + ".txt", std::string((size_t)(i * 7) % 500, 'x') });
	const std::string folder = MakeFolder("large", files, { "subA", "subB", "subC" });
	ASSERT_EQ(0, symlink((m_Temp / "nowhere").c_str(), (folder + "/dangling1").c_str()));
	ASSERT_EQ(0, symlink((m_Temp / "nowhere").c_str(), (folder + "/dangling2").c_str()));
	ASSERT_EQ(0, symlink("file3.txt", (folder + "/alias.txt").c_str()));

	// Everything a listing produces, including its printed warnings, so that two runs can be
	// compared as a whole.
	struct Listing
	{
		Status ret;
		FileInfos files;
		DirectoryNames subfolders;
		std::string output;
	};
	auto list = [&](size_t threads) {
		WorkerPool::SetThreads(threads);
		Listing listing;
		testing::internal::CaptureStdout();
		listing.ret = GetDirectoryEntries(Path(folder), &listing.files, &listing.subfolders);
		listing.output = testing::internal::GetCapturedStdout();
		// The thread count is shared by the whole process; it is set back to 0 so that the forced
		// value does not reach later tests.
		WorkerPool::SetThreads(0);
		return listing;
	};
	const Listing parallel = list(4);
	const Listing single = list(1);

	EXPECT_EQ(INFO::OK, parallel.ret);
	// 300 files and alias.txt; the two dangling links are left out and the subfolders go to their
	// own vector.
	ASSERT_EQ(301u, parallel.files.size());
	ASSERT_EQ(single.files.size(), parallel.files.size());
	// Compared index by index without sorting, since the order of the entries must not depend on
	// the number of threads.
	for(size_t i = 0; i < parallel.files.size(); i++)
	{
		EXPECT_EQ(single.files[i].Name(), parallel.files[i].Name()) << i;
		EXPECT_EQ(single.files[i].Size(), parallel.files[i].Size()) << i;
		EXPECT_EQ(single.files[i].MTime(), parallel.files[i].MTime()) << i;
	}
	for(const FileInfo& file : parallel.files)
	{
		const std::string name = OsString(file.Name());
		if(name == "alias.txt")
			EXPECT_EQ(21, file.Size()) << "a link counts as what it points to";
		else
			EXPECT_EQ((off_t)((std::stoi(name.substr(4)) * 7) % 500), file.Size()) << name;
	}
	EXPECT_EQ(std::vector<std::wstring>({ L"subA", L"subB", L"subC" }), Names(parallel.subfolders));
	// The warnings must come out in the same order as well, even if several threads examined the
	// entries.
	EXPECT_EQ(single.output, parallel.output);
	EXPECT_NE(std::string::npos, parallel.output.find("skipping \"dangling1\"")) << parallel.output;
	EXPECT_NE(std::string::npos, parallel.output.find("skipping \"dangling2\"")) << parallel.output;

	// Here the files vector is the null one; subfolders must be found without it.
	DirectoryNames subfoldersOnly;
	EXPECT_EQ(INFO::OK, GetDirectoryEntries(Path(folder), 0, &subfoldersOnly));
	EXPECT_EQ(std::vector<std::wstring>({ L"subA", L"subB", L"subC" }), Names(subfoldersOnly));
}

//-----------------------------------------------------------------------------
// creating and deleting folders

TEST_F(FileSystemTest, CreateDirectories)
{
	// An empty path asks for nothing and succeeds.
	EXPECT_EQ(INFO::OK, CreateDirectories(Path(), 0755));

	const std::string a = m_Temp / "a";
	// Neither a nor b exists yet, so the missing parents have to be made on the way, from the top
	// down. Mode 0700 has no group or other bits that a usual umask would strip, which allows the
	// exact comparison below.
	EXPECT_EQ(INFO::OK, CreateDirectories(Path(a + "/b/c/"), 0700));
	struct stat s;
	for(const std::string& folder : { a, a + "/b", a + "/b/c" })
	{
		ASSERT_EQ(0, stat(folder.c_str(), &s)) << folder;
		EXPECT_TRUE(S_ISDIR(s.st_mode));
		EXPECT_EQ(0700u, s.st_mode & 0777);
	}
	EXPECT_EQ(INFO::OK, CreateDirectories(Path(a + "/b"), 0700)) << "an existing folder is fine";

	test_WriteFile(m_Temp / "file", "x");
	test_ClearDisplayedErrors();
	EXPECT_EQ(ERR::FUNCTION_FAILED, CreateDirectories(Path(m_Temp / "file"), 0700));
	EXPECT_TRUE(test_DisplayedErrorsContain(L"return value was -1 ")) << "a non-folder in the way is reported";

	test_ClearDisplayedErrors();
	// Here a parent is a regular file, so the failure arises on the way down and not at the last
	// component.
	EXPECT_LT(CreateDirectories(Path(m_Temp / "file/below"), 0700), 0) << "nothing can be made below a file";
	EXPECT_FALSE(test_DisplayedErrors().empty());
}

TEST_F(FileSystemTest, DeleteDirectoryRemovesLinksNotTheirTargets)
{
	// This tree is reached only through links from the doomed folder. If deletion followed a link,
	// its files would disappear.
	const std::string outside = MakeFolder("outside", { {"precious.txt", "keep me"} }, { "deep" });
	test_WriteFile(outside + "/deep/also.txt", "keep");

	const std::string doomed = MakeFolder("doomed", { {"f1", "1"}, {"f2", "2"} }, { "s", "s/t" });
	test_WriteFile(doomed + "/s/t/leaf", "leaf");
	// The listing skips this name and the UTF-8 one below. Deletion has to remove them all the
	// same, because a folder can only be removed once it is empty.
	test_WriteFile(doomed + "/back\\slash", "odd name");
	test_WriteFile(doomed + "/caf\xC3\xA9", "utf-8 name");
	// The three links cover a folder, a file and a target that does not exist. The one to a file
	// sits in a subfolder, so the rule is also checked below the top level.
	ASSERT_EQ(0, symlink(outside.c_str(), (doomed + "/link-to-folder").c_str()));
	ASSERT_EQ(0, symlink((outside + "/precious.txt").c_str(), (doomed + "/s/link-to-file").c_str()));
	ASSERT_EQ(0, symlink((m_Temp / "nowhere").c_str(), (doomed + "/dangling").c_str()));

	EXPECT_EQ(INFO::OK, DeleteDirectory(Path(doomed + "/")));
	EXPECT_FALSE(Exists(doomed));
	EXPECT_EQ("keep me", test_ReadFile(outside + "/precious.txt")) << "what links point to is never touched";
	EXPECT_EQ("keep", test_ReadFile(outside + "/deep/also.txt"));
	EXPECT_TRUE(test_DisplayedErrors().empty());

	// A link given as the folder itself goes, its target stays.
	ASSERT_EQ(0, symlink(outside.c_str(), (m_Temp / "alias").c_str()));
	// The trailing slash matters: POSIX path lookup then follows the link to its target, so the
	// slash must not decide what is removed.
	EXPECT_EQ(INFO::OK, DeleteDirectory(Path(m_Temp / "alias/")));
	EXPECT_FALSE(Exists(m_Temp / "alias"));
	EXPECT_EQ("keep me", test_ReadFile(outside + "/precious.txt"));

	// Unlike creating a folder that exists, deleting one that is missing is an error.
	EXPECT_EQ(ERR::FILE_NOT_FOUND, DeleteDirectory(Path(m_Temp / "missing")));
}

//-----------------------------------------------------------------------------
// stat and friends

TEST_F(FileSystemTest, ExistenceSizeAndInfo)
{
	const std::string file = m_Temp / "five";
	test_WriteFile(file, "12345");

	EXPECT_TRUE(FileExists(Path(file)));
	// A folder counts as existing here too; DirectoryExists is the one that tells them apart.
	EXPECT_TRUE(FileExists(Path(m_Temp.Get())));
	EXPECT_FALSE(FileExists(Path(m_Temp / "missing")));
	EXPECT_TRUE(DirectoryExists(Path(m_Temp.Get())));
	EXPECT_FALSE(DirectoryExists(Path(file)));
	EXPECT_EQ(5, FileSize(Path(file)));

	FileInfo info;
	ASSERT_EQ(INFO::OK, GetFileInfo(Path(file), &info));
	EXPECT_EQ(Path("five"), info.Name()) << "the last component only";
	EXPECT_EQ(5, info.Size());

	// The questions about missing paths above are ordinary use and display nothing. GetFileInfo on
	// a missing file, in contrast, both returns the error and displays it.
	EXPECT_TRUE(test_DisplayedErrors().empty());
	EXPECT_EQ(ERR::FILE_NOT_FOUND, GetFileInfo(Path(m_Temp / "missing"), &info));
	EXPECT_TRUE(test_DisplayedErrorsContain(L"-110301"));

	// A path that cannot be resolved comes back empty, so callers have to test for that.
	EXPECT_TRUE(wrealpath(Path(m_Temp / "missing")).empty());
	const Path real = wrealpath(Path(m_Temp.Get() + "/./five"));
	// The temporary folder may itself be reached through a link, so only the leading slash and the
	// last component are predictable.
	EXPECT_EQ(L'/', real.string()[0]);
	EXPECT_EQ(Path("five"), real.Filename());
}

TEST_F(FileSystemTest, FileOpenForWritingCreatesAndTruncates)
{
	// The umask belongs to the process and limits the mode of new files. It is fixed here so that
	// the expected 0644 does not depend on the environment, and put back afterwards.
	const mode_t oldMask = umask(022);
	const std::string pathname = m_Temp / "out";

	// The return value is either a descriptor or a negative status, which is why it is cast and
	// then compared with 0.
	int fd = (int)FileOpen(Path(pathname), O_WRONLY);
	ASSERT_GE(fd, 0);
	struct stat s;
	ASSERT_EQ(0, fstat(fd, &s));
	EXPECT_EQ(0644u, s.st_mode & 0777);
	ASSERT_EQ(3, write(fd, "abc", 3));
	FileClose(fd);
	// FileClose resets the caller's variable, so the second call gets -1 and must leave it alone
	// instead of closing a descriptor that was reused meanwhile.
	EXPECT_EQ(-1, fd);
	FileClose(fd);

	// Opened with the same flags and closed without writing: the three bytes from before must be
	// gone.
	fd = (int)FileOpen(Path(pathname), O_WRONLY);
	ASSERT_GE(fd, 0);
	FileClose(fd);
	EXPECT_EQ("", test_ReadFile(pathname)) << "an existing file is truncated";
	umask(oldMask);

	EXPECT_EQ(ERR::FILE_NOT_FOUND, FileOpen(Path(m_Temp / "missing"), 0));
	EXPECT_TRUE(test_DisplayedErrors().empty()) << "FileOpen never reports";

	// A constructor returns no status, so the descriptor is the only sign that the open failed.
	File file(Path(m_Temp / "missing"), 0);
	EXPECT_EQ(-1, file.Descriptor()) << "a failed open leaves -1";
	ASSERT_EQ(INFO::OK, file.Open(Path(pathname), 0));
	EXPECT_GE(file.Descriptor(), 0);
	EXPECT_EQ(Path(pathname), file.Pathname());
	const int kept = file.Descriptor();
	// The new file has to be opened before the old descriptor is given up; otherwise a failed Open
	// would leave the object with nothing.
	EXPECT_LT(file.Open(Path(m_Temp / "missing"), 0), 0);
	EXPECT_EQ(kept, file.Descriptor()) << "a failed reopen keeps the open file";
}

//-----------------------------------------------------------------------------
// RealDirectory

TEST_F(FileSystemTest, RealDirectoryStoresAndLoads)
{
	PRealDirectory directory(new RealDirectory(Path(m_Temp.Get() + "/"), 3, 4));
	EXPECT_EQ(1u, directory->Precedence());
	EXPECT_EQ(L'F', directory->LocationCode());
	EXPECT_EQ(Path(m_Temp.Get() + "/"), directory->Path());
	EXPECT_EQ(3u, directory->Priority());
	EXPECT_EQ(4u, directory->Flags());

	// 5000 is no multiple of 512 or 4096, so a store that rounded up to whole blocks would show in
	// the file size.
	const size_t size = 5000;
	// Memory from an array new needs the array form of delete, which shared_ptr is told through
	// this deleter.
	std::shared_ptr<u8> contents(new u8[size], std::default_delete<u8[]>());
	// The step of 7 makes neighbouring bytes differ, so data shifted by one byte would not compare
	// equal. At i = 37 the value is 262, stored as 6.
	for(size_t i = 0; i < size; i++)
		contents.get()[i] = (u8)(i * 7 + 3);
	ASSERT_EQ(INFO::OK, directory->Store(Path("data.bin"), contents, size));
	struct stat s;
	ASSERT_EQ(0, stat((m_Temp / "data.bin").c_str(), &s));
	EXPECT_EQ((off_t)size, s.st_size) << "exactly the bytes stored";

	std::shared_ptr<u8> loaded(new u8[size], std::default_delete<u8[]>());
	ASSERT_EQ(INFO::OK, directory->Load(Path("data.bin"), loaded, size));
	EXPECT_EQ(0, memcmp(contents.get(), loaded.get(), size)) << "read back byte for byte";

	// Storing again truncates to the new contents.
	ASSERT_EQ(INFO::OK, directory->Store(Path("data.bin"), contents, 10));
	// Without truncation the size would still be 5000, with old bytes after the first 10.
	ASSERT_EQ(0, stat((m_Temp / "data.bin").c_str(), &s));
	EXPECT_EQ(10, s.st_size);

	test_ClearDisplayedErrors();
	EXPECT_EQ(ERR::FILE_NOT_FOUND, directory->Load(Path("missing.bin"), loaded, 10));
	EXPECT_TRUE(test_DisplayedErrors().empty()) << "a failed open is not reported";

	// The subdirectory takes over priority and flags from its parent, and its path gets the
	// trailing slash that the bare name lacks.
	PRealDirectory sub = CreateRealSubdirectory(directory, Path("sub"));
	EXPECT_EQ(Path(m_Temp.Get() + "/sub/"), sub->Path());
	EXPECT_EQ(3u, sub->Priority());
	EXPECT_EQ(4u, sub->Flags());
}

// A file that became shorter since it was listed is refused: read as a short
// read, it would leave the rest of the (possibly cached) buffer stale.
TEST_F(FileSystemTest, RealDirectoryRefusesAFileThatShrank)
{
	test_WriteFile(m_Temp / "shrunk", "123456");
	RealDirectory directory(Path(m_Temp.Get() + "/"), 0, 0);
	std::shared_ptr<u8> buffer(new u8[10], std::default_delete<u8[]>());
	memset(buffer.get(), 0xEE, 10);
	// The file has 6 bytes: asking for 10 or even 7 is refused, while 6 fits exactly and 4 reads a
	// prefix.
	EXPECT_EQ(ERR::IO_FAILED, directory.Load(Path("shrunk"), buffer, 10));
	EXPECT_EQ(ERR::IO_FAILED, directory.Load(Path("shrunk"), buffer, 7));
	EXPECT_EQ(INFO::OK, directory.Load(Path("shrunk"), buffer, 6));
	EXPECT_EQ(INFO::OK, directory.Load(Path("shrunk"), buffer, 4)) << "a file that grew gives its first bytes";
}

TEST_F(FileSystemTest, StoreBelowAFileFailsWithAReport)
{
	test_WriteFile(m_Temp / "file", "x");
	// The base path names a regular file, so "file/x" can never be opened. Store displays this
	// failure, while Load in the test above only returns it.
	RealDirectory directory(Path(m_Temp / "file/"), 0, 0);
	std::shared_ptr<u8> contents(new u8[4], std::default_delete<u8[]>());
	EXPECT_LT(directory.Store(Path("x"), contents, 4), 0);
	EXPECT_FALSE(test_DisplayedErrors().empty()) << "a failed open for writing is reported";
}
