/*
 * Exercises the virtual file system through its public interface against real files and zip
 * archives made in a temporary folder. A test typically writes its files, creates its own
 * instance, mounts folders and then compares loads, listings, path translations or status codes
 * with what is on disk. Files are written before the look-up that lists their folder, because a
 * listing and cached contents stay in use until Invalidate, Clear or a later mount replaces them.
 * Displayed errors go to a record shared by the tests, so those that provoke failures clear it
 * around the calls they check.
 */
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include "lib/allocators/shared_ptr.h"
#include "lib/file/archive/archive_zip.h"
#include "lib/file/vfs/vfs.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TestFiles.h"

namespace {

const time_t baseTime = 1700000000;	// even: survives the 2-second resolution of archives

// Fixture whose helpers build the input below m_Temp and shorten loading and storing. Instances
// are made by the tests themselves, so mounts and cached contents do not carry over from one test
// to the next.
class VfsTest : public TempDirTest
{
protected:
	// Writes a real file below the test folder, creating its folders.
	std::string Write(const std::string& relativePathname, const std::string& contents, time_t mtime = baseTime)
	{
		// The search for '/' starts just past the test folder, so only folders below it are made:
		// d/sub/x.txt makes d, then d/sub. The result of mkdir is ignored since the folder often
		// exists already.
		const std::string pathname = m_Temp / relativePathname;
		for(size_t slash = pathname.find('/', m_Temp.Get().size() + 1); slash != std::string::npos; slash = pathname.find('/', slash + 1))
			mkdir(pathname.substr(0, slash).c_str(), 0700);
		// The temporary stream is closed at the end of this statement. The time has to be set
		// after that, as writing the data would replace it with the current time.
		std::ofstream(pathname, std::ios::binary | std::ios::trunc) << contents;
		struct utimbuf times = { mtime, mtime };
		utime(pathname.c_str(), &times);
		return pathname;
	}

	struct ZipEntry
	{
		std::string name;
		std::string contents;
		// Reaches the archive only by way of the source file, whose modification time is set to
		// it; AddFile is given no time.
		time_t mtime;
	};

	// Writes a zip archive below the test folder with our writer.
	void WriteZip(const std::string& relativePathname, const std::vector<ZipEntry>& entries)
	{
		// Called for its side effect: it makes the folders leading to the archive, which the
		// writer is about to create.
		Write(relativePathname, "");
		// There is no explicit finishing call. The archive has to be complete once the writer is
		// released on return, because callers mount it or read its bytes straight afterwards.
		PIArchiveWriter writer = CreateArchiveWriter_Zip(Path(m_Temp / relativePathname), false);
		for(size_t i = 0; i < entries.size(); i++)
		{
			// The running number gives every source file its own name, so a second archive in the
			// same test does not overwrite the first one's sources. They lie in zipsource/,
			// outside the folders the tests mount.
			const std::string source = Write("zipsource/" + std::to_string(m_numZipSources++), entries[i].contents, entries[i].mtime);
			// A failed ASSERT leaves only this helper; the calling test carries on and will fail
			// at its own checks.
			ASSERT_EQ(INFO::OK, writer->AddFile(Path(source), Path(entries[i].name)));
		}
	}

	// Gives the path on disk without a trailing separator; callers that mean a folder append "/"
	// themselves.
	std::string Real(const std::string& relativePath) const
	{
		return m_Temp / relativePath;
	}

	// Returns the status for tests that expect a particular error. On failure contents keeps its
	// earlier value.
	static Status Load(const PIVFS& vfs, const char* pathname, std::string& contents)
	{
		std::shared_ptr<u8> buf;
		size_t size = 0;
		const Status ret = vfs->LoadFile(Path(pathname), buf, size);
		// Errors are negative, so any status from zero up counts as success.
		if(ret >= 0)
			contents.assign((const char*)buf.get(), size);
		return ret;
	}

	// Turns a failure into text, so that one EXPECT_EQ on the contents also shows the error code
	// when the load failed.
	static std::string Load(const PIVFS& vfs, const char* pathname)
	{
		std::string contents;
		const Status ret = Load(vfs, pathname, contents);
		if(ret < 0)
			return "(error " + std::to_string(ret) + ")";
		return contents;
	}

	// Makes a buffer in the form CreateFile takes. The size is not stored with it, so callers pass
	// the length themselves, as in Store("new") with 3.
	static std::shared_ptr<u8> Store(const std::string& contents)
	{
		std::shared_ptr<u8> buf;
		// The extra byte keeps the request above zero for empty contents. EXPECT is used because
		// ASSERT cannot appear in a function that returns a value.
		EXPECT_EQ(INFO::OK, AllocateAligned(buf, contents.size() + 1, 16));
		memcpy(buf.get(), contents.data(), contents.size());
		return buf;
	}

	size_t m_numZipSources = 0;
};

}	// namespace

// Three sources of art/foo.xml mounted at the root in order; the clash rule
// decides which one LoadFile returns, whatever the spelling asked for.
TEST_F(VfsTest, ClashRulePicksTheFile)
{
	struct Source
	{
		bool archive;
		size_t priority;
		// Despite the name, a larger number means a newer file.
		int age;	// seconds after baseTime
	};
	// The rows pin down the order of the rules: priority first, then a time difference above 2 s,
	// then archive before loose file, then the later mount. A loose file 4 s newer beats an
	// archive, one 2 s newer loses to it, and of two loose files 1 s apart the last added wins.
	const struct
	{
		const char* name;
		std::vector<Source> sources;
		// Index into sources, which is also the order of mounting.
		size_t winner;
	} cases[] = {
		{ "higher priority wins although older", { { false, 1, 0 }, { false, 0, 100 } }, 0 },
		{ "higher priority added first", { { false, 0, 100 }, { false, 1, 0 } }, 1 },
		{ "archive of higher priority", { { true, 1, 0 }, { false, 0, 100 } }, 0 },
		{ "more than 2 s newer wins", { { false, 0, 4 }, { false, 0, 0 } }, 0 },
		{ "more than 2 s newer wins, added last", { { false, 0, 0 }, { false, 0, 4 } }, 1 },
		{ "newer loose file beats archive", { { true, 0, 0 }, { false, 0, 4 } }, 1 },
		{ "archive wins within 2 s", { { true, 0, 0 }, { false, 0, 2 } }, 0 },
		{ "archive wins within 2 s, added last", { { false, 0, 2 }, { true, 0, 0 } }, 1 },
		{ "last added between equals", { { false, 0, 0 }, { false, 0, 1 } }, 1 },
		{ "last added between equals, reversed", { { false, 0, 1 }, { false, 0, 0 } }, 1 },
		{ "two folders and an archive", { { false, 0, 0 }, { false, 1, 0 }, { true, 0, 0 } }, 1 },
		{ "two folders and an archive of the top priority", { { false, 0, 0 }, { false, 1, 0 }, { true, 1, 0 } }, 2 },
	};
	// The cases share one temporary folder, so each gets its own subfolder, and a fresh instance
	// below keeps earlier mounts out.
	int caseNumber = 0;
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		PIVFS vfs = CreateVfs(1024*1024);
		for(size_t i = 0; i < c.sources.size(); i++)
		{
			const std::string folder = "case" + std::to_string(caseNumber) + "/source" + std::to_string(i);
			// The contents name the source, so the loaded text tells which one was picked.
			const std::string contents = "source " + std::to_string(i);
			const time_t mtime = baseTime + c.sources[i].age;
			if(c.sources[i].archive)
				WriteZip(folder + "/data.zip", { { "art/foo.xml", contents, mtime } });
			else
				Write(folder + "/art/foo.xml", contents, mtime);
			ASSERT_EQ(INFO::OK, vfs->Mount(Path(""), Path(Real(folder) + "/"), 0, c.sources[i].priority));
		}
		// Asked for in another spelling than the one on disk, since the choice must not depend on
		// case.
		EXPECT_EQ("source " + std::to_string(c.winner), Load(vfs, "Art/Foo.XML"));
		caseNumber++;
	}
}

TEST_F(VfsTest, ArchiveEntriesAppearUnderTheirFolders)
{
	Write("mod/readme.txt", "loose");
	WriteZip("mod/data.zip", { { "art/textures/a.png", "png bytes", baseTime }, { "b.xml", "<b/>", baseTime },
		{ "art/c.txt", "c", baseTime } });
	PIVFS vfs = CreateVfs(1024*1024);
	ASSERT_EQ(INFO::OK, vfs->Mount(Path("mods/public/"), Path(Real("mod") + "/")));

	std::vector<FileInfo> files;
	std::vector<Path> subdirectories;
	ASSERT_EQ(INFO::OK, vfs->GetDirectoryEntries(Path("mods/public/"), &files, &subdirectories));
	ASSERT_EQ(2u, files.size()) << "the archive itself is not listed";
	// The checks by index rely on the listing being in name order, with archived and loose files
	// mixed.
	EXPECT_EQ(L"b.xml", files[0].Name().string());
	EXPECT_EQ(L"readme.txt", files[1].Name().string());
	ASSERT_EQ(1u, subdirectories.size());
	// Only direct children are listed, so textures, which lies below art, does not appear.
	EXPECT_EQ(L"art", subdirectories[0].string());

	EXPECT_EQ("png bytes", Load(vfs, "mods/public/art/textures/a.png"));
	EXPECT_EQ("c", Load(vfs, "MODS/Public/Art/C.TXT"));

	Path realPath;
	ASSERT_EQ(INFO::OK, vfs->GetRealPath(Path("mods/public/art/textures/a.png"), realPath));
	// The folders inside the archive are left out: art/textures/a.png is given as data.zip/a.png.
	EXPECT_EQ(Path(Real("mod/data.zip") + "/a.png").string(), realPath.string()) << "the archive's path and the name";
	ASSERT_EQ(INFO::OK, vfs->GetRealPath(Path("mods/public/readme.txt"), realPath));
	EXPECT_EQ(Real("mod/readme.txt"), std::string(realPath.string().begin(), realPath.string().end()));
}

TEST_F(VfsTest, LoadsAreCachedBelowHalfTheCacheSize)
{
	Write("d/small.bin", std::string(4095, 's'));
	Write("d/half.bin", std::string(4096, 'h'));
	Write("d/empty.bin", "");
	// Half of 8192 is 4096, and a file has to be smaller than that to be cached: 4095 bytes are,
	// 4096 are not.
	PIVFS vfs = CreateVfs(8192);
	ASSERT_EQ(INFO::OK, vfs->Mount(Path(""), Path(Real("d") + "/")));

	const struct
	{
		const char* name;
		size_t size;
		bool cached;
	} cases[] = {
		{ "small.bin", 4095, true },
		{ "half.bin", 4096, false },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::shared_ptr<u8> first, second;
		size_t size = 0;
		ASSERT_EQ(INFO::OK, vfs->LoadFile(Path(c.name), first, size));
		EXPECT_EQ(c.size, size);
		ASSERT_EQ(INFO::OK, vfs->LoadFile(Path(c.name), second, size));
		// Both buffers are still held here, so equal addresses can only mean the same memory, not
		// a freed block that was handed out again.
		EXPECT_EQ(c.cached, first.get() == second.get()) << "the second load is served from the cache";
		// A cached file loads even after it went from the disk.
		unlink(Real(std::string("d/") + c.name).c_str());
		std::shared_ptr<u8> third;
		EXPECT_EQ(c.cached, vfs->LoadFile(Path(c.name), third, size) == INFO::OK);
	}

	// Starts out non-null, with a size of 99, to show that loading an empty file resets both. The
	// deleter must be the array form to match new[].
	std::shared_ptr<u8> buf(new u8[1], std::default_delete<u8[]>());
	size_t size = 99;
	ASSERT_EQ(INFO::OK, vfs->LoadFile(Path("empty.bin"), buf, size));
	EXPECT_EQ(0u, size);
	EXPECT_FALSE(buf) << "an empty file is an empty buffer";
}

TEST_F(VfsTest, SpellingsShareOneCacheEntry)
{
	Write("d/Config/A.txt", "old");
	PIVFS vfs = CreateVfs(1024*1024);
	ASSERT_EQ(INFO::OK, vfs->Mount(Path(""), Path(Real("d") + "/")));
	EXPECT_EQ("old", Load(vfs, "Config/A.txt"));
	// The file is in the cache as Config/A.txt by now. A cache keyed by the spelling asked for
	// would keep "old" under the first name.
	ASSERT_EQ(INFO::OK, vfs->CreateFile(Path("config/a.TXT"), Store("new"), 3));
	EXPECT_EQ("new", Load(vfs, "Config/A.txt")) << "the write under another spelling replaced the cached bytes";
	EXPECT_EQ("new", test_ReadFile(Real("d/Config/A.txt"))) << "the file under its first spelling was overwritten";
	EXPECT_NE(0, access(Real("d/Config/a.TXT").c_str(), F_OK)) << "no second file beside it";
}

TEST_F(VfsTest, CorruptArchiveEntriesAreNeverCached)
{
	WriteZip("d/data.zip", { { "x.txt", std::string(1000, 'x'), baseTime } });
	std::string bytes = test_ReadFile(Real("d/data.zip"));
	// Finds the last central directory header by its signature; with a single entry it is that
	// entry's header.
	const size_t cdfh = bytes.rfind(std::string("PK\x01\x02", 4));
	ASSERT_NE(std::string::npos, cdfh);
	// Flipping one bit of the stored checksum leaves the headers readable and the data intact.
	// Mounting therefore succeeds and the mismatch shows only when the entry is loaded.
	bytes[cdfh + 16] ^= 1;	// the CRC-32
	std::ofstream(Real("d/data.zip"), std::ios::binary | std::ios::trunc) << bytes;

	PIVFS vfs = CreateVfs(1024*1024);
	ASSERT_EQ(INFO::OK, vfs->Mount(Path(""), Path(Real("d") + "/")));
	std::string contents;
	test_ClearDisplayedErrors();
	EXPECT_EQ(ERR::CORRUPTED, Load(vfs, "x.txt", contents));
	// Had the first load put its bytes into the cache before checking them, this one would
	// succeed.
	EXPECT_EQ(ERR::CORRUPTED, Load(vfs, "x.txt", contents)) << "not served from the cache";
	test_ClearDisplayedErrors();
}

TEST_F(VfsTest, CreateFileShadowedByAHigherPriorityMount)
{
	Write("high/x.txt", "high");
	Write("low/x.txt", "low");
	PIVFS vfs = CreateVfs(1024*1024);
	// The folder attached last is the one written to.
	ASSERT_EQ(INFO::OK, vfs->Mount(Path("config/"), Path(Real("high") + "/"), 0, 1));
	ASSERT_EQ(INFO::OK, vfs->Mount(Path("config/"), Path(Real("low") + "/"), 0, 0));
	EXPECT_EQ("high", Load(vfs, "config/x.txt"));

	ASSERT_EQ(INFO::OK, vfs->CreateFile(Path("config/x.txt"), Store("written"), 7));
	// Priority decides what is read, the order of mounting what is written: low was mounted last
	// and takes the file although high wins every load of x.txt.
	EXPECT_EQ("written", test_ReadFile(Real("low/x.txt")));
	EXPECT_EQ("high", Load(vfs, "config/x.txt")) << "the higher priority still wins";

	size_t priority = 99;
	ASSERT_EQ(INFO::OK, vfs->GetFilePriority(Path("config/x.txt"), &priority));
	// The priority is that of the file which wins the look-up, not that of the folder just written
	// to.
	EXPECT_EQ(1u, priority);

	// Missing directories get real folders below the mounted one.
	ASSERT_EQ(INFO::OK, vfs->CreateFile(Path("config/a/b/new.txt"), Store("deep"), 4));
	EXPECT_EQ("deep", test_ReadFile(Real("low/a/b/new.txt")));
	EXPECT_EQ("deep", Load(vfs, "config/a/b/new.txt"));
	Path pathname;
	// The new real folder must be tied to its virtual directory, so that the path on disk can be
	// translated back.
	ASSERT_EQ(INFO::OK, vfs->GetVirtualPath(Path(Real("low/a/b/new.txt")), pathname));
	EXPECT_EQ(L"config/a/b/new.txt", pathname.string());
}

// A folder mounted at a directory keeps it: the same-named subfolder of a
// folder mounted at the root (a mod's own "config/") adds its files but never
// takes the writes, however late the root is listed.
TEST_F(VfsTest, AMountPointKeepsItsFolderForWrites)
{
	Write("mod/config/a.cfg", "mod");
	Write("mod/config/only.cfg", "mod only");
	Write("config/a.cfg", "real");
	PIVFS vfs = CreateVfs(1024*1024);
	ASSERT_EQ(INFO::OK, vfs->Mount(Path("config/"), Path(Real("config") + "/"), 0, 1));
	// This later mount brings in mod/config. By the rule that the last folder takes the writes it
	// would receive user.cfg, so the directory has to remember that a folder was mounted on it
	// directly.
	ASSERT_EQ(INFO::OK, vfs->Mount(Path(""), Path(Real("mod") + "/"), 0, 0));

	EXPECT_EQ("real", Load(vfs, "config/a.cfg"));
	EXPECT_EQ("mod only", Load(vfs, "config/only.cfg"));
	ASSERT_EQ(INFO::OK, vfs->CreateFile(Path("config/user.cfg"), Store("written"), 7));
	EXPECT_EQ("written", test_ReadFile(Real("config/user.cfg")));
	EXPECT_EQ("", test_ReadFile(Real("mod/config/user.cfg")));
}

// Scripts can reach CreateFile; nothing may land outside the mounted folders.
TEST_F(VfsTest, CreateFileRefusesPathsLeavingTheTree)
{
	Write("inside/keep.txt", "keep");
	PIVFS vfs = CreateVfs(1024*1024);
	ASSERT_EQ(INFO::OK, vfs->Mount(Path("config/"), Path(Real("inside") + "/")));

	// With config/ standing for inside/, the path config/../escaped.txt would land in the test
	// folder and config/../../escaped.txt above it; both places are checked after the loop. The
	// other rows have empty or dot components, no file name, a leading slash or no real folder to
	// go in.
	const char* pathnames[] = {
		"config/../../escaped.txt",
		"config/../escaped.txt",
		"config/sub/../../escaped.txt",
		"config//escaped.txt",
		"config/./escaped.txt",
		"/config/escaped.txt",
		"config/..",
		"config/.",
		"config/",
		// No real folder above: it would be made in the working directory.
		"vfs_test_escaped_dir/escaped.txt",
		"escaped.txt",
	};
	for(const char* pathname : pathnames)
	{
		SCOPED_TRACE(pathname);
		test_ClearDisplayedErrors();
		// Any error will do, since the kinds of bad path need not share one code.
		EXPECT_LT(vfs->CreateFile(Path(pathname), Store("bad"), 3), 0);
		EXPECT_FALSE(test_DisplayedErrors().empty()) << "the refusal is reported";
	}
	test_ClearDisplayedErrors();
	EXPECT_NE(0, access(Real("escaped.txt").c_str(), F_OK));
	EXPECT_NE(0, access((m_Temp.Get() + "/../escaped.txt").c_str(), F_OK));
	EXPECT_NE(0, access("vfs_test_escaped_dir", F_OK)) << "nothing made relative to the working directory";
	EXPECT_NE(0, access("escaped.txt", F_OK));
	EXPECT_EQ("keep", test_ReadFile(Real("inside/keep.txt")));

	// The checks apply to the virtual path of a mount as well, not only to file names.
	EXPECT_LT(vfs->Mount(Path("a/../../"), Path(Real("other") + "/")), 0) << "mount points are checked too";
	test_ClearDisplayedErrors();
}

TEST_F(VfsTest, MountCreatesMissingFoldersUnlessRequired)
{
	PIVFS vfs = CreateVfs(1024*1024);
	test_ClearDisplayedErrors();
	// With this flag a missing folder is an expected outcome, told by the status alone; nothing is
	// displayed and nothing is created.
	EXPECT_EQ(ERR::VFS_DIR_NOT_FOUND, vfs->Mount(Path(""), Path(Real("missing") + "/"), VFS_MOUNT_REQUIRE_EXISTING));
	EXPECT_TRUE(test_DisplayedErrors().empty()) << "not reported";
	EXPECT_NE(0, access(Real("missing").c_str(), F_OK));

	ASSERT_EQ(INFO::OK, vfs->Mount(Path("new/"), Path(Real("created/deep") + "/")));
	struct stat s;
	// Both levels, created and deep, were missing. The mask below strips the file type bits and
	// leaves the permissions, which admit only the owner.
	ASSERT_EQ(0, stat(Real("created/deep").c_str(), &s));
	EXPECT_TRUE(S_ISDIR(s.st_mode));
	EXPECT_EQ(0700u, s.st_mode & 0777);
}

TEST_F(VfsTest, LookupEdgeCases)
{
	Write("d/a/file.txt", "f");
	PIVFS vfs = CreateVfs(1024*1024);
	ASSERT_EQ(INFO::OK, vfs->Mount(Path(""), Path(Real("d") + "/")));
	test_ClearDisplayedErrors();

	EXPECT_EQ(ERR::VFS_FILE_NOT_FOUND, vfs->GetFileInfo(Path(""), nullptr));
	EXPECT_EQ(ERR::VFS_FILE_NOT_FOUND, vfs->GetFileInfo(Path("a/missing.txt"), nullptr));
	// A missing directory has its own code, so callers can tell it from a missing file in an
	// existing directory.
	EXPECT_EQ(ERR::VFS_DIR_NOT_FOUND, vfs->GetFileInfo(Path("missing/file.txt"), nullptr));
	EXPECT_EQ(INFO::OK, vfs->GetFileInfo(Path("A/FILE.TXT"), nullptr));
	// A pathname of a folder, from a data file, names no file.
	for(const char* folder : { "a/", "a\\", "missing/", "a/b/" })
	{
		std::shared_ptr<u8> buffer;
		size_t size = 0;
		// The missing file name is what counts: missing/ gives the file code although its
		// directory does not exist either, unlike missing/file.txt above.
		EXPECT_EQ(ERR::VFS_FILE_NOT_FOUND, vfs->GetFileInfo(Path(folder), nullptr)) << folder;
		EXPECT_EQ(ERR::VFS_FILE_NOT_FOUND, vfs->LoadFile(Path(folder), buffer, size)) << folder;
	}
	EXPECT_TRUE(test_DisplayedErrors().empty()) << "existence tests are silent";

	FileInfo info;
	ASSERT_EQ(INFO::OK, vfs->GetFileInfo(Path("a/file.txt"), &info));
	EXPECT_EQ(L"file.txt", info.Name().string());
	EXPECT_EQ(1, info.Size());
	EXPECT_EQ(baseTime, info.MTime());
	// Passing a record says that the caller needs the file, so the same failure that is silent
	// with a null pointer is displayed here.
	EXPECT_EQ(ERR::VFS_FILE_NOT_FOUND, vfs->GetFileInfo(Path("a/missing.txt"), &info));
	EXPECT_EQ(1u, test_DisplayedErrors().size()) << "with an info record the failure is reported";
	test_ClearDisplayedErrors();

	// Looked up as a directory, what follows the last '/' is ignored.
	std::vector<FileInfo> files;
	// The part up to the last '/' names the directory, so this lists a/. A caller that forgets the
	// trailing slash gets the parent's entries.
	ASSERT_EQ(INFO::OK, vfs->GetDirectoryEntries(Path("a/file.txt"), &files, nullptr));
	ASSERT_EQ(1u, files.size());
	std::vector<Path> subdirectories;
	// Either output may be null when only the other is wanted.
	ASSERT_EQ(INFO::OK, vfs->GetDirectoryEntries(Path(""), nullptr, &subdirectories));
	ASSERT_EQ(1u, subdirectories.size());
	EXPECT_EQ(L"a", subdirectories[0].string());
}

TEST_F(VfsTest, SvnFoldersAreNeverEntered)
{
	// The upper-case spelling shows that the name is compared without regard to case.
	Write("d/.SVN/entries", "x");
	Write("d/sub/.svn/entries", "x");
	Write("d/sub/file", "x");
	PIVFS vfs = CreateVfs(1024*1024);
	ASSERT_EQ(INFO::OK, vfs->Mount(Path(""), Path(Real("d") + "/")));
	std::vector<Path> subdirectories;
	ASSERT_EQ(INFO::OK, vfs->GetDirectoryEntries(Path(""), nullptr, &subdirectories));
	ASSERT_EQ(1u, subdirectories.size());
	EXPECT_EQ(L"sub", subdirectories[0].string());
	// The vector still holds "sub" from the call before, so the check below also shows that the
	// listing replaces old contents instead of adding to them.
	ASSERT_EQ(INFO::OK, vfs->GetDirectoryEntries(Path("sub/"), nullptr, &subdirectories));
	EXPECT_TRUE(subdirectories.empty());
}

// One bad entry of a folder (a file named .zip that is none, a name paths
// cannot carry, a dangling link, an archive entry with a backslash) is
// skipped: the folder's other files, its subfolders and a second folder at
// the same mount point stay visible, and listing ends.
TEST_F(VfsTest, BadEntriesAreSkippedAndTheRestStays)
{
	Write("d/bad.zip", "this is not an archive at all");
	Write("d/a:b", "illegal name");
	Write("d/sub/inner.txt", "inner");
	Write("d/z.txt", "last");
	ASSERT_EQ(0, symlink(Real("nowhere").c_str(), Real("d/dangling").c_str()));
	WriteZip("d/mixed.zip", { { "dir/two.txt", "two", baseTime }, { "dir/ok.txt", "ok", baseTime } });
	std::string zip = test_ReadFile(Real("d/mixed.zip"));
	// A zip holds an entry's name twice, in the local header and in the central directory, hence
	// the loop. The replacement is 11 characters long like the original, so no offset or length
	// stored in the archive changes.
	for(size_t at = zip.find("dir/two.txt"); at != std::string::npos; at = zip.find("dir/two.txt", at + 1))
		zip.replace(at, 11, "d/r\\two.txt");
	test_WriteFile(Real("d/mixed.zip"), zip);
	Write("e/other.txt", "other");

	PIVFS vfs = CreateVfs(1024*1024);
	ASSERT_EQ(INFO::OK, vfs->Mount(Path(""), Path(Real("d") + "/")));
	ASSERT_EQ(INFO::OK, vfs->Mount(Path(""), Path(Real("e") + "/")));
	EXPECT_EQ("inner", Load(vfs, "sub/inner.txt"));
	EXPECT_EQ("last", Load(vfs, "z.txt"));
	EXPECT_EQ("other", Load(vfs, "other.txt"));
	EXPECT_EQ("ok", Load(vfs, "dir/ok.txt"));
	EXPECT_EQ(ERR::VFS_FILE_NOT_FOUND, vfs->GetFileInfo(Path("bad.zip"), nullptr));

	std::vector<Path> subdirectories;
	ASSERT_EQ(INFO::OK, vfs->GetDirectoryEntries(Path(""), nullptr, &subdirectories));
	std::vector<std::wstring> names;
	for(const Path& name : subdirectories)
		names.push_back(name.string());
	// There is no "d" here: the entry d/r\two.txt is skipped before a directory is made for the
	// first part of its name.
	EXPECT_EQ(std::vector<std::wstring>({ L"dir", L"sub" }), names);
	std::vector<FileInfo> files;
	ASSERT_EQ(INFO::OK, vfs->GetDirectoryEntries(Path("dir/"), &files, &subdirectories));
	ASSERT_EQ(1u, files.size());
	EXPECT_EQ(L"ok.txt", files[0].Name().string());
	EXPECT_TRUE(subdirectories.empty());
	// Drops whatever the skipped entries reported, so that a later test does not count it.
	test_ClearDisplayedErrors();
}

TEST_F(VfsTest, InvalidateRereadsTheFolder)
{
	Write("d/sub/x.txt", "one");
	WriteZip("d/data.zip", { { "only/in/archive.txt", "a", baseTime } });
	PIVFS vfs = CreateVfs(1024*1024);
	ASSERT_EQ(INFO::OK, vfs->Mount(Path(""), Path(Real("d") + "/")));
	EXPECT_EQ("one", Load(vfs, "sub/x.txt"));

	// The new text has another length and time, so a stale listing could not pass for the new one.
	Write("d/sub/x.txt", "two!", baseTime + 10);
	EXPECT_EQ("one", Load(vfs, "sub/x.txt")) << "served from the cache until invalidated";
	// Must drop both the cached bytes and the directory's listing: the bytes alone would leave the
	// old size of 3 for a file that now has 4.
	ASSERT_EQ(INFO::OK, vfs->Invalidate(Path("sub/x.txt")));
	EXPECT_EQ("two!", Load(vfs, "sub/x.txt")) << "the folder was listed again";

	unlink(Real("d/sub/x.txt").c_str());
	ASSERT_EQ(INFO::OK, vfs->Invalidate(Path("sub/x.txt")));
	EXPECT_EQ(ERR::VFS_FILE_NOT_FOUND, vfs->GetFileInfo(Path("sub/x.txt"), nullptr));

	// A directory made only by archive entries has no folder to list again.
	EXPECT_EQ("a", Load(vfs, "only/in/archive.txt"));
	ASSERT_EQ(INFO::OK, vfs->Invalidate(Path("only/in/archive.txt")));
	// The directory itself stays, now empty, so the code is the one for a missing file and not for
	// a missing directory.
	EXPECT_EQ(ERR::VFS_FILE_NOT_FOUND, vfs->GetFileInfo(Path("only/in/archive.txt"), nullptr));
	EXPECT_EQ(ERR::VFS_DIR_NOT_FOUND, vfs->Invalidate(Path("missing/x")));
}

// A folder keeps a descriptor for opening its files; when the folder is
// deleted and made again on disk, its files are found by their path.
TEST_F(VfsTest, AFolderMadeAgainIsReadByItsPath)
{
	Write("m/d/x.txt", "old");
	PIVFS vfs = CreateVfs(1024*1024);
	ASSERT_EQ(INFO::OK, vfs->Mount(Path(""), Path(Real("m") + "/")));
	EXPECT_EQ("old", Load(vfs, "d/x.txt"));

	// The folder has to be empty before rmdir can remove it. Write then makes a new folder of the
	// same name, while a descriptor opened earlier still refers to the deleted one.
	unlink(Real("m/d/x.txt").c_str());
	rmdir(Real("m/d").c_str());
	Write("m/d/x.txt", "new", baseTime + 10);
	// Without this the cached "old" would be returned and the new folder would not be looked at.
	ASSERT_EQ(INFO::OK, vfs->Invalidate(Path("d/x.txt")));
	EXPECT_EQ("new", Load(vfs, "d/x.txt"));
}

TEST_F(VfsTest, SeveralFoldersAtOneMountPoint)
{
	Write("one/a.txt", "a");
	// Both real folders have a subfolder of this name; they merge into one virtual directory, and
	// neither hides the other's files.
	Write("one/shared/x.txt", "x");
	Write("two/b.txt", "b");
	Write("two/shared/y.txt", "y");
	PIVFS vfs = CreateVfs(1024*1024);
	ASSERT_EQ(INFO::OK, vfs->Mount(Path("m/"), Path(Real("one") + "/")));
	ASSERT_EQ(INFO::OK, vfs->Mount(Path("m/"), Path(Real("two") + "/")));
	EXPECT_EQ("a", Load(vfs, "m/a.txt"));
	EXPECT_EQ("b", Load(vfs, "m/b.txt"));
	EXPECT_EQ("x", Load(vfs, "m/shared/x.txt"));
	EXPECT_EQ("y", Load(vfs, "m/shared/y.txt"));
}

TEST_F(VfsTest, RealAndVirtualPaths)
{
	Write("d/art/a.png", "a");
	PIVFS vfs = CreateVfs(1024*1024);
	ASSERT_EQ(INFO::OK, vfs->Mount(Path("mods/"), Path(Real("d"))));	// no trailing separator
	ASSERT_EQ(INFO::OK, vfs->GetFileInfo(Path("mods/art/a.png"), nullptr));

	Path pathname;
	ASSERT_EQ(INFO::OK, vfs->GetVirtualPath(Path(Real("d/art/a.png")), pathname));
	EXPECT_EQ(L"mods/art/a.png", pathname.string());
	// No such file was written at d/a.png: the translation works on the folder part and does not
	// ask whether the file exists.
	ASSERT_EQ(INFO::OK, vfs->GetVirtualPath(Path(Real("D/a.png")), pathname)) << "real paths compare without regard to case";
	EXPECT_EQ(L"mods/a.png", pathname.string());
	EXPECT_EQ(ERR::PATH_NOT_FOUND, vfs->GetVirtualPath(Path(Real("elsewhere/a.png")), pathname));

	test_ClearDisplayedErrors();
	Path realPath;
	EXPECT_EQ(ERR::VFS_FILE_NOT_FOUND, vfs->GetRealPath(Path("mods/art/missing.png"), realPath));
	EXPECT_EQ(1u, test_DisplayedErrors().size());
	test_ClearDisplayedErrors();
}

TEST_F(VfsTest, TextRepresentation)
{
	Write("d/root.txt", "r");
	PIVFS vfs = CreateVfs(1024*1024);
	ASSERT_EQ(INFO::OK, vfs->Mount(Path(""), Path(Real("d") + "/")));
	ASSERT_EQ(INFO::OK, vfs->GetFileInfo(Path("root.txt"), nullptr));
	EXPECT_EQ(L"", vfs->TextRepresentation()) << "files at the root are not listed";

	Write("d/sub/deeper/x.bin", std::string(123, 'x'));
	Write("d/sub/y.txt", "y");
	// The root was listed before sub existed, so it has to be listed again for the look-ups below
	// to find it.
	ASSERT_EQ(INFO::OK, vfs->Invalidate(Path("root.txt")));
	// The look-ups make the instance enter both folders before the text is taken.
	ASSERT_EQ(INFO::OK, vfs->GetFileInfo(Path("sub/deeper/x.bin"), nullptr));
	ASSERT_EQ(INFO::OK, vfs->GetFileInfo(Path("sub/y.txt"), nullptr));

	// The format gives 24 characters with three-letter names, plus the terminator. Local time is
	// used, so the expected text follows the time zone of the machine.
	wchar_t timestamp[25];
	struct tm t;
	localtime_r(&baseTime, &t);
	wcsftime(timestamp, 25, L"%a %b %d %H:%M:%S %Y", &t);
	// A directory's files come before its subdirectories, each level is indented by four more
	// spaces, and sizes are right-aligned so that 1 and 123 end in the same column.
	const std::wstring expected = std::wstring(L"[sub]\n")
		+ L"    (F;      1; " + timestamp + L") y.txt\n"
		+ L"    [deeper]\n"
		+ L"        (F;    123; " + timestamp + L") x.bin\n";
	EXPECT_EQ(expected, vfs->TextRepresentation());
}

TEST_F(VfsTest, ClearForgetsMountsAndCachedContents)
{
	Write("d/x.txt", "x");
	PIVFS vfs = CreateVfs(1024*1024);
	ASSERT_EQ(INFO::OK, vfs->Mount(Path(""), Path(Real("d") + "/")));
	EXPECT_EQ("x", Load(vfs, "x.txt"));
	vfs->Clear();
	std::string contents;
	// The file was loaded a moment ago, so this fails only if the cached contents went along with
	// the mounts.
	EXPECT_LT(Load(vfs, "x.txt", contents), 0) << "nothing is mounted any more";
	ASSERT_EQ(INFO::OK, vfs->Mount(Path(""), Path(Real("d") + "/")));
	EXPECT_EQ("x", Load(vfs, "x.txt"));
}

TEST_F(VfsTest, LaterMountReplacesCachedFile)
{
	Write("low/x.txt", "low");
	Write("high/x.txt", "high");
	PIVFS vfs = CreateVfs(1024*1024);
	ASSERT_EQ(INFO::OK, vfs->Mount(Path(""), Path(Real("low") + "/"), 0, 0));
	EXPECT_EQ("low", Load(vfs, "x.txt"));
	// The contents are already cached from low. Adding a source that wins the name has to make
	// that entry unusable, or the next load would still give "low".
	ASSERT_EQ(INFO::OK, vfs->Mount(Path(""), Path(Real("high") + "/"), 0, 1));
	EXPECT_EQ("high", Load(vfs, "x.txt"));
}

TEST_F(VfsTest, LoadedBuffersOutliveTheVfs)
{
	Write("d/x.txt", "still here");
	std::shared_ptr<u8> buf;
	size_t size;
	{
		PIVFS vfs = CreateVfs(1024*1024);
		ASSERT_EQ(INFO::OK, vfs->Mount(Path(""), Path(Real("d") + "/")));
		ASSERT_EQ(INFO::OK, vfs->LoadFile(Path("x.txt"), buf, size));
	}
	// The instance and its cache are gone here; the shared pointer alone keeps the memory valid.
	EXPECT_EQ("still here", std::string((const char*)buf.get(), size));
}

using VfsDeathTest = VfsTest;

// GoogleTest runs suites whose names end in DeathTest before the others, hence the alias. That
// keeps the fork ahead of the test that starts threads.
TEST_F(VfsDeathTest, WritingIntoALoadedBufferFaults)
{
	// Forked where it stands, so the child dies inside this test's own folder,
	// which the parent then removes (a re-run child would leave its own behind).
	GTEST_FLAG_SET(death_test_style, "fast");
	Write("d/x.txt", "read only");
	PIVFS vfs = CreateVfs(1024*1024);
	ASSERT_EQ(INFO::OK, vfs->Mount(Path(""), Path(Real("d") + "/")));
	std::shared_ptr<u8> buf;
	size_t size;
	ASSERT_EQ(INFO::OK, vfs->LoadFile(Path("x.txt"), buf, size));
	// The cache hands the same memory to several callers, so a write through one of them must end
	// the process rather than change what the others read.
	EXPECT_DEATH(buf.get()[0] = 'R', "");
}

// Operations of several threads on two instances are serialised by the one
// lock; buffers are released on whichever thread lets them go.
TEST_F(VfsTest, ConcurrentOperations)
{
	// Sizes run from 100 to 7600 bytes, below half of the 16384-byte cache, so the files can be
	// cached. Together they take 61600 bytes, which cannot fit at once.
	for(int i = 0; i < 16; i++)
		Write("d/f" + std::to_string(i) + ".txt", std::string(100 + 500 * i, char('a' + i)));
	PIVFS vfs1 = CreateVfs(16384);	// small: evictions happen all the time
	PIVFS vfs2 = CreateVfs(16384);
	ASSERT_EQ(INFO::OK, vfs1->Mount(Path(""), Path(Real("d") + "/")));
	ASSERT_EQ(INFO::OK, vfs2->Mount(Path(""), Path(Real("d") + "/")));

	std::vector<std::thread> threads;
	// The threads only count failures; the single check is made after they have been joined.
	std::atomic<int> failures(0);
	for(int t = 0; t < 4; t++)
	{
		// t is captured by value because the loop goes on changing it while the threads run.
		threads.emplace_back([&, t]()
		{
			// Two threads share each instance, so there is contention within one instance as well
			// as between the two.
			const PIVFS& vfs = (t % 2) ? vfs1 : vfs2;
			// Keeps the latest five buffers alive while the cache evicts their files, and releases
			// the oldest on this thread.
			std::vector<std::shared_ptr<u8>> held;
			for(int round = 0; round < 300; round++)
			{
				// 7 and 16 have no common factor, so 16 rounds in a row visit every file: thread 0
				// starts with 0, 7, 14, 5.
				const int i = (round * 7 + t) % 16;
				std::shared_ptr<u8> buf;
				size_t size = 0;
				const std::string name = "f" + std::to_string(i) + ".txt";
				// File i consists of one repeated letter, so the length and the two end bytes
				// reveal a buffer that was mixed up, cut short or reused.
				if(vfs->LoadFile(Path(name), buf, size) != INFO::OK || size != size_t(100 + 500 * i)
					|| buf.get()[0] != 'a' + i || buf.get()[size - 1] != 'a' + i)
					failures++;
				held.push_back(buf);
				if(held.size() > 5)
					held.erase(held.begin());
				if(round % 50 == 0)
				{
					// The name contains the thread number, so no two threads write the same file.
					const std::string own = "own" + std::to_string(t) + ".txt";
					if(vfs->CreateFile(Path(own), Store(own), own.size()) != INFO::OK)
						failures++;
					(void)vfs->Invalidate(Path(name));
				}
			}
		});
	}
	// Joining comes before the count is read and before the instances and the counter, which the
	// threads use by reference, go out of scope.
	for(std::thread& thread : threads)
		thread.join();
	EXPECT_EQ(0, failures.load());
}

// A file where a folder is to be made is reported and nothing is attached:
// the directory keeps working once the file is gone.
TEST_F(VfsTest, CreateFileBelowARegularFileFails)
{
	Write("d/blocker", "x");
	PIVFS vfs = CreateVfs(1024*1024);
	ASSERT_EQ(INFO::OK, vfs->Mount(Path(""), Path(Real("d") + "/")));
	test_ClearDisplayedErrors();
	EXPECT_LT(vfs->CreateFile(Path("blocker/x.txt"), Store("x"), 1), 0);
	EXPECT_FALSE(test_DisplayedErrors().empty());
	test_ClearDisplayedErrors();

	unlink(Real("d/blocker").c_str());
	// There is no Invalidate in between: the failed attempt must not leave a directory tied to a
	// folder that was never made, or this call would fail too.
	ASSERT_EQ(INFO::OK, vfs->CreateFile(Path("blocker/x.txt"), Store("x"), 1));
	EXPECT_EQ("x", test_ReadFile(Real("d/blocker/x.txt")));
	EXPECT_TRUE(test_DisplayedErrors().empty());
}
