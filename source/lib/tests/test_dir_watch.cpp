/*
 * Makes real changes in a temporary folder and compares what polling the directory watch returns.
 * A test first adds a watch, then changes files, then polls; Poll turns the notifications into
 * plain pairs of path and type that can be compared as a list. The tests also cover how long a
 * shared watch lasts and which folders are refused.
 */
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lib/sysdep/dir_watch.h"
#include "lib/tests/support/TempDir.h"

namespace
{

typedef std::vector<std::pair<std::string, DirWatchNotification::EType>> Changes;

Changes Poll()
{
	DirWatchNotifications notifications;
	EXPECT_EQ(INFO::OK, dir_watch_Poll(notifications));
	Changes changes;
	for (const DirWatchNotification& notification : notifications)
		changes.emplace_back(OsString(notification.Pathname()), notification.Type());
	return changes;
}

}

TEST(DirWatch, ReportsEachChangeOfTheWatchedFolderOnceAndInOrder)
{
	TempDir dir;
	const std::string folder = dir.Get() + "/";
	std::ofstream(dir / "old.txt") << "old";
	std::ofstream(dir / "gone.txt") << "gone";
	PDirWatch watch;
	ASSERT_EQ(INFO::OK, dir_watch_Add(Path(folder), watch));
	ASSERT_TRUE(watch);
	EXPECT_TRUE(Poll().empty()) << "what was there before is no change";

	// Several writes of one file are one change, reported when it is closed.
	{
		std::ofstream out(dir / "old.txt");
		out << "new" << std::flush;
		out << " and more" << std::flush;
	}
	// The unnamed stream is destroyed at the end of the statement, so the file is already closed
	// when the next change is made.
	std::ofstream(dir / "new.txt") << "new";
	std::remove((dir / "gone.txt").c_str());
	mkdir((dir / "sub").c_str(), 0700);
	std::rename((dir / "new.txt").c_str(), (dir / "moved.txt").c_str());
	std::ofstream(dir / "sub/inside.txt") << "not watched";

	// A path appears once, at the place of its first change but with its last type: new.txt was
	// created second and renamed away later, so it stands second as Deleted. Nothing inside sub is
	// reported, as the watch does not reach into subfolders.
	const Changes expected = {
		{ folder + "old.txt", DirWatchNotification::Changed },
		{ folder + "new.txt", DirWatchNotification::Deleted },
		{ folder + "gone.txt", DirWatchNotification::Deleted },
		{ folder + "sub/", DirWatchNotification::Created },
		{ folder + "moved.txt", DirWatchNotification::Created },
	};
	EXPECT_EQ(expected, Poll());
	EXPECT_TRUE(Poll().empty()) << "a change is handed over once";
}

TEST(DirWatch, AWatchLastsWhileItsLastHolderKeepsIt)
{
	TempDir dir;
	const Path folder(dir.Get() + "/");
	PDirWatch first, second;
	ASSERT_EQ(INFO::OK, dir_watch_Add(folder, first));
	ASSERT_EQ(INFO::OK, dir_watch_Add(folder, second));

	first.reset();
	std::ofstream(dir / "a.txt") << "a";
	EXPECT_EQ(1u, Poll().size()) << "still watched by the second holder";

	second.reset();
	std::ofstream(dir / "b.txt") << "b";
	EXPECT_TRUE(Poll().empty());
}

TEST(DirWatch, AFolderThatCannotBeWatchedIsAnError)
{
	TempDir dir;
	std::ofstream(dir / "file") << "a regular file";
	const std::string cases[] = { dir / "missing/", dir / "file/" };
	for (const std::string& path : cases)
	{
		PDirWatch watch;
		// Errors are negative status values, hence the comparison with 0.
		EXPECT_GT(0, dir_watch_Add(Path(path), watch)) << path;
		EXPECT_FALSE(watch) << path;
	}
}
