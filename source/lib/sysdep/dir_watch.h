#ifndef INCLUDED_DIR_WATCH
#define INCLUDED_DIR_WATCH

// Watching real folders for changes, so that assets edited on disk can be
// reloaded while the engine runs.
//
// On this platform no watch is ever made and no change is ever reported: the
// reloading of changed files polls, finds nothing and reloads nothing. Callers
// keep the whole protocol, so a platform with a real watcher only replaces the
// implementation.

#include "lib/path.h"
#include "lib/status.h"

#include <memory>
#include <vector>

struct DirWatch;
typedef std::shared_ptr<DirWatch> PDirWatch;

// Would start watching path (a folder) and store the watch in dirWatch; here
// it returns 0 and leaves dirWatch empty.
Status dir_watch_Add(const Path& path, PDirWatch& dirWatch);

class DirWatchNotification
{
public:
	enum EType
	{
		Created,
		Deleted,
		Changed
	};

	DirWatchNotification(const Path& pathname, EType type)
		: m_pathname(pathname), m_type(type)
	{
	}

	// The real path that changed: the watched folder's path joined with the
	// entry's name, with a trailing separator when the entry is a folder.
	const Path& Pathname() const
	{
		return m_pathname;
	}

	EType Type() const
	{
		return m_type;
	}

private:
	Path m_pathname;
	EType m_type;
};

typedef std::vector<DirWatchNotification> DirWatchNotifications;

// Would append the changes seen since the last poll; here it returns 0 and
// appends nothing.
Status dir_watch_Poll(DirWatchNotifications& notifications);

#endif
