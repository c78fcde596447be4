#ifndef INCLUDED_DIR_WATCH
#define INCLUDED_DIR_WATCH

// Watching real folders for changes, so that assets edited on disk are
// reloaded while the engine runs.
//
// A watch covers one folder, not its subfolders: the VFS watches each real
// folder of a watched mount as it first lists it. The watch lasts while its
// last holder keeps it; watching a folder twice shares one watch.
//
// dir_watch_Poll hands over what happened since the last poll in the watched
// folders, in order, without waiting: a file created or moved in, one written
// and closed, one deleted or moved out. A file named more than once in one
// poll is reported once, at its first place, with its latest kind; a write is
// reported once it is closed, so a reader sees the whole new file. When the
// system drops changes (its queue overflowed) the poll says so on the debug
// output; the files affected are not known and not reported.
//
// Any thread may add watches (the VFS does so under its lock); polling is for
// one thread at a time.

#include "lib/path.h"
#include "lib/status.h"

#include <memory>
#include <vector>

struct DirWatch;
typedef std::shared_ptr<DirWatch> PDirWatch;

// Starts watching path (a folder, ending in its separator) and stores the
// watch in dirWatch. A folder that cannot be watched (missing, or the
// system's limit of watches reached) gives the errno's Status and leaves
// dirWatch empty.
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

// Appends the changes seen since the last poll (see above). 0, or the errno's
// Status when the system's change queue cannot be read.
Status dir_watch_Poll(DirWatchNotifications& notifications);

#endif
