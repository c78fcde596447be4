#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "lib/file/common/real_directory.h"
#include "lib/sysdep/dir_watch.h"
#include "lib/tests/support/TempDir.h"

namespace {

void WriteFile(const std::string& pathname, const std::string& contents)
{
	std::ofstream file(pathname, std::ios::binary);
	file << contents;
}

// The notifications of one poll as "type:pathname" lines.
std::vector<std::string> Poll()
{
	DirWatchNotifications notifications;
	EXPECT_EQ(INFO::OK, dir_watch_Poll(notifications));
	std::vector<std::string> lines;
	for(const DirWatchNotification& notification : notifications)
	{
		const char* type = notification.Type() == DirWatchNotification::Created ? "created"
			: notification.Type() == DirWatchNotification::Deleted ? "deleted" : "changed";
		lines.push_back(std::string(type) + ":" + OsString(notification.Pathname()));
	}
	return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
	for(const std::string& l : lines)
	{
		if(l == line)
			return true;
	}
	return false;
}

}	// namespace

TEST(DirWatch, ReportsChangesToTheWatchedFolder)
{
	TempDir temp;
	const std::string folder = temp.Get() + "/";
	Poll();	// whatever other tests left behind

	PDirWatch watch;
	ASSERT_EQ(INFO::OK, dir_watch_Add(Path(temp.Get()), watch));
	ASSERT_TRUE(watch);
	EXPECT_TRUE(Poll().empty()) << "nothing happened yet";

	WriteFile(temp / "a.xml", "<a/>");
	std::vector<std::string> lines = Poll();
	EXPECT_TRUE(Contains(lines, "created:" + folder + "a.xml"));
	EXPECT_TRUE(Contains(lines, "changed:" + folder + "a.xml")) << "a finished write";

	WriteFile(temp / "a.xml.tmp", "<b/>");
	ASSERT_EQ(0, rename((temp / "a.xml.tmp").c_str(), (temp / "a.xml").c_str()));
	lines = Poll();
	EXPECT_TRUE(Contains(lines, "created:" + folder + "a.xml")) << "saved by renaming over it";
	EXPECT_TRUE(Contains(lines, "deleted:" + folder + "a.xml.tmp"));

	ASSERT_EQ(0, mkdir((temp / "sub").c_str(), 0755));
	WriteFile(temp / "sub/inner", "x");
	lines = Poll();
	EXPECT_EQ(std::vector<std::string>({ "created:" + folder + "sub/" }), lines)
		<< "a folder ends with its separator; its contents are not watched";

	ASSERT_EQ(0, unlink((temp / "a.xml").c_str()));
	EXPECT_EQ(std::vector<std::string>({ "deleted:" + folder + "a.xml" }), Poll());

	watch.reset();
	WriteFile(temp / "after", "x");
	EXPECT_TRUE(Poll().empty()) << "a dropped watch reports nothing";
}

TEST(DirWatch, SharedFolderAndFailures)
{
	TempDir temp;
	Poll();
	PDirWatch first, second;
	ASSERT_EQ(INFO::OK, dir_watch_Add(Path(temp.Get() + "/"), first));
	ASSERT_EQ(INFO::OK, dir_watch_Add(Path(temp.Get()), second));
	first.reset();
	WriteFile(temp / "f", "x");
	EXPECT_FALSE(Poll().empty()) << "the other watch of the same folder still reports";
	second.reset();

	PDirWatch missing;
	EXPECT_EQ(ERR::FILE_NOT_FOUND, dir_watch_Add(Path(temp / "missing"), missing));
	EXPECT_FALSE(missing);

	// Best-effort for a real directory: the folder works on unwatched.
	RealDirectory directory(Path(temp / "missing/"), 0, 1);
	directory.Watch();
}
