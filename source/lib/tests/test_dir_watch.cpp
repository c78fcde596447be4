#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "lib/file/common/real_directory.h"
#include "lib/sysdep/dir_watch.h"
#include "lib/tests/support/TempDir.h"

// Changes on disk are never reported on this platform, so a watched mount must
// behave exactly like an unwatched one.
TEST(DirWatch, NoWatchIsMadeAndNoChangeIsReported)
{
	TempDir dir;
	PDirWatch watch;
	EXPECT_EQ(INFO::OK, dir_watch_Add(Path(dir.Get() + "/"), watch));
	EXPECT_FALSE(watch);

	std::ofstream(dir / "a.txt") << "changed";
	DirWatchNotifications notifications;
	EXPECT_EQ(INFO::OK, dir_watch_Poll(notifications));
	EXPECT_TRUE(notifications.empty());
}
