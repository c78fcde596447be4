/*
 * Exercises file lookup, whole-file loading and the change-notification pass against a temporary
 * folder mounted as the root of g_VFS. The reload tests register callbacks that append to one
 * shared list, run a pass to clear the ground, change real files, then hand the paths to the pass
 * themselves and inspect the list. The callbacks point at locals of the test and the list outlives
 * it, so each reload test must unregister them and empty the list before it ends.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "lib/file/vfs/vfs.h"
#include "lib/sysdep/dir_watch.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TestFiles.h"

namespace
{

// g_VFS over a fresh temporary folder mounted at the root.
class FilesystemTest : public TempDirTest
{
protected:
	void SetUp() override
	{
		test_WriteFile(m_Temp / "a.txt", "hello");
		test_WriteFile(m_Temp / "empty.txt", "");
		ASSERT_EQ(0, mkdir((m_Temp / "dir").c_str(), 0700));
		test_WriteFile(m_Temp / "dir/b.txt", "b");
		g_VFS = CreateVfs(1024 * 1024);
		ASSERT_EQ(INFO::OK, g_VFS->Mount(L"", Path(m_Temp.Get() + "/"), VFS_MOUNT_WATCH_CHANGES));
		test_ClearDisplayedErrors();
	}

	void TearDown() override
	{
		g_VFS.reset();
		test_ClearDisplayedErrors();
	}
};

} // namespace

TEST_F(FilesystemTest, VfsFileExists)
{
	EXPECT_TRUE(VfsFileExists(L"a.txt"));
	EXPECT_TRUE(VfsFileExists(L"A.TXT"));
	EXPECT_TRUE(VfsFileExists(L"dir/b.txt"));
	// A folder is not a file, with or without the trailing slash.
	EXPECT_FALSE(VfsFileExists(L"dir/"));
	EXPECT_FALSE(VfsFileExists(L"dir"));
	EXPECT_FALSE(VfsFileExists(L"missing.txt"));
	EXPECT_FALSE(VfsFileExists(L"nodir/missing.txt"));
	EXPECT_TRUE(test_DisplayedErrors().empty());

	// Without a VFS the answer is a plain false. The saved reference keeps the mounted VFS alive
	// until it is restored.
	PIVFS saved = g_VFS;
	g_VFS.reset();
	EXPECT_FALSE(VfsFileExists(L"a.txt"));
	g_VFS = saved;
}

TEST_F(FilesystemTest, CVFSFileLoad)
{
	CVFSFile file;
	EXPECT_EQ(0u, file.GetBufferSize());
	ASSERT_EQ(KTRETURN_OK, file.Load(g_VFS, L"a.txt"));
	EXPECT_EQ(5u, file.GetBufferSize());
	EXPECT_EQ("hello", file.GetAsString());
	EXPECT_EQ('h', file.GetBuffer()[0]);

	// A second load is a logic error and keeps the first contents.
	EXPECT_EQ(KTRETURN_CVFSFile_AlreadyLoaded, file.Load(g_VFS, L"dir/b.txt"));
	EXPECT_EQ(1u, test_DisplayedErrors().size());
	EXPECT_EQ("hello", file.GetAsString());
}

TEST_F(FilesystemTest, CVFSFileLoadFailureIsLogged)
{
	TestLogger logger;
	CVFSFile file;
	EXPECT_EQ(KTRETURN_CVFSFile_LoadFailed, file.Load(g_VFS, L"missing.txt"));
	// The failure goes to the log with the path and status number. It displays no error, as the
	// count of one after the GetBuffer call below confirms.
	EXPECT_NE(std::wstring::npos, logger.GetOutput().find(L"<p class=\"error\">ERROR: CVFSFile: file missing.txt couldn't be opened (vfs_load: -110101)</p>"))
		<< logger.GetOutput();
	EXPECT_EQ(0u, file.GetBufferSize());

	// Still nothing loaded: the buffer cannot be had, and a later load works.
	EXPECT_THROW(file.GetBuffer(), KTERROR_CVFSFile_InvalidBufferAccess);
	ASSERT_EQ(1u, test_DisplayedErrors().size());
	EXPECT_NE(std::wstring::npos, test_DisplayedErrors()[0].find(L"GetBuffer() called with no file loaded"));
	EXPECT_THROW(file.GetAsString(), KTERROR_CVFSFile_InvalidBufferAccess);
	// Only a successful load uses up the object, so loading may be tried again after a failure.
	EXPECT_EQ(KTRETURN_OK, file.Load(g_VFS, L"a.txt"));
}

// An empty file is a loaded file, not a missing one.
TEST_F(FilesystemTest, CVFSFileLoadsEmptyFile)
{
	CVFSFile file;
	ASSERT_EQ(KTRETURN_OK, file.Load(g_VFS, L"empty.txt"));
	EXPECT_EQ(0u, file.GetBufferSize());
	EXPECT_EQ("", file.GetAsString());
	// Being loaded does not depend on the size: zero bytes still block a second load.
	EXPECT_EQ(KTRETURN_CVFSFile_AlreadyLoaded, file.Load(g_VFS, L"a.txt"));
	EXPECT_TRUE(test_DisplayedErrors().size() == 1);
}

namespace
{

std::vector<std::pair<int, std::wstring>> s_Reloads;

// obj must point to an int that lives as long as the registration; its value tells the tests which
// registration was called.
Status RecordReload(void* obj, const Path& path)
{
	s_Reloads.push_back(std::make_pair(*static_cast<int*>(obj), path.string()));
	return INFO::OK;
}

Status FailingReload(void* obj, const Path& path)
{
	RecordReload(obj, path);
	return ERR::ABORTED;
}

// This platform's watcher reports nothing, so changes are handed to the pass
// as the watcher would report them.
Status Changed(const std::vector<std::string>& realPaths)
{
	DirWatchNotifications notifications;
	for (const std::string& realPath : realPaths)
		notifications.emplace_back(Path(realPath), DirWatchNotification::Changed);
	return ReloadNotifiedFiles(notifications);
}

} // namespace

TEST_F(FilesystemTest, UnregisterRemovesEveryRegistrationOfThePair)
{
	int one = 1, two = 2;
	RegisterFileReloadFunc(RecordReload, &one);
	RegisterFileReloadFunc(RecordReload, &two);
	// The same pair is registered twice on purpose; one unregister call has to remove both.
	RegisterFileReloadFunc(RecordReload, &one);
	UnregisterFileReloadFunc(RecordReload, &one);

	// Populate the watched folder, then change a file in it.
	ASSERT_TRUE(VfsFileExists(L"a.txt"));
	// Runs a pass before the change and discards its results, so the list holds just what the
	// change below causes.
	ReloadChangedFiles();
	s_Reloads.clear();
	test_WriteFile(m_Temp / "a.txt", "changed");
	EXPECT_EQ(INFO::OK, Changed({ m_Temp / "a.txt" }));
	// Unregistered before the assertions: a failing ASSERT returns at once and would leave a
	// pointer to a dead local registered.
	UnregisterFileReloadFunc(RecordReload, &two);

	// The loop below would pass on an empty list. How often a callback runs for one change is left
	// open.
	ASSERT_FALSE(s_Reloads.empty());
	for (const auto& reload : s_Reloads)
	{
		EXPECT_EQ(2, reload.first);
		// The real path went in; the callback gets the path relative to the mount.
		EXPECT_EQ(L"a.txt", reload.second);
	}

	// The VFS sees the new contents.
	CVFSFile file;
	ASSERT_EQ(KTRETURN_OK, file.Load(g_VFS, L"a.txt"));
	EXPECT_EQ("changed", file.GetAsString());
	s_Reloads.clear();
}

TEST_F(FilesystemTest, GeneratedFilesAreSkipped)
{
	int one = 1;
	test_WriteFile(m_Temp / "x.XMB", "old");
	ASSERT_TRUE(VfsFileExists(L"a.txt"));
	ReloadChangedFiles();
	s_Reloads.clear();

	RegisterFileReloadFunc(RecordReload, &one);
	test_WriteFile(m_Temp / "x.XMB", "new");
	test_WriteFile(m_Temp / "y.tmp", "new");
	test_WriteFile(m_Temp / "a.txt", "new");
	// Three changes go in and only a.txt may come out; the XMB and tmp files are passed over
	// without failing the pass.
	EXPECT_EQ(INFO::OK, Changed({ m_Temp / "x.XMB", m_Temp / "y.tmp", m_Temp / "a.txt" }));
	UnregisterFileReloadFunc(RecordReload, &one);

	ASSERT_FALSE(s_Reloads.empty());
	for (const auto& reload : s_Reloads)
		EXPECT_EQ(L"a.txt", reload.second);
	s_Reloads.clear();
}

TEST_F(FilesystemTest, FailingGUIHookEndsThePass)
{
	int gui = 10, registered = 20;
	SetGUIReloadHook(FailingReload, &gui);
	RegisterFileReloadFunc(RecordReload, &registered);
	ASSERT_TRUE(VfsFileExists(L"a.txt"));
	ReloadChangedFiles();
	s_Reloads.clear();

	test_WriteFile(m_Temp / "a.txt", "new");
	EXPECT_EQ(ERR::ABORTED, Changed({ m_Temp / "a.txt" }));
	SetGUIReloadHook(nullptr, nullptr);
	UnregisterFileReloadFunc(RecordReload, &registered);

	// The GUI was asked first and its failure stopped the rest.
	ASSERT_EQ(1u, s_Reloads.size());
	// Had the pass gone on, a second entry with 20 would follow.
	EXPECT_EQ(10, s_Reloads[0].first);
	s_Reloads.clear();
}
