#ifndef INCLUDED_DIR_WATCH
#define INCLUDED_DIR_WATCH

// Watching real folders for changes, so that assets edited on disk can be
// reloaded while the engine runs.
//
// A watch covers the files directly inside one folder (not its subfolders,
// which are watched on their own) and lasts as long as its DirWatch is held.
// dir_watch_Poll returns every change since the previous poll, in the order
// they happened. Both functions may be called from any thread.

#include "lib/path.h"
#include "lib/status.h"

#include <memory>
#include <vector>

struct DirWatch;
typedef std::shared_ptr<DirWatch> PDirWatch;

// Starts watching path (a folder, with or without its trailing separator) and
// stores the watch in dirWatch. A failure (such as the system's limit on
// watches) is returned, not reported, and leaves dirWatch empty.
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

// Appends the changes seen since the last poll; returns at once when there are
// none.
Status dir_watch_Poll(DirWatchNotifications& notifications);

#endif
