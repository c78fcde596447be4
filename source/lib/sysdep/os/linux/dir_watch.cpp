#include "lib/sysdep/dir_watch.h"

// No folder watching on this platform: see the header.

struct DirWatch
{
};

Status dir_watch_Add(const Path& /*path*/, PDirWatch& dirWatch)
{
	dirWatch.reset();
	return INFO::OK;
}

Status dir_watch_Poll(DirWatchNotifications& /*notifications*/)
{
	return INFO::OK;
}
