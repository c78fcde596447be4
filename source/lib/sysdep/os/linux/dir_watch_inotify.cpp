// Directory watching through inotify: one non-blocking inotify instance for
// the process, one watch per folder, and the queued events turned into
// notifications when polled.

#include "lib/sysdep/dir_watch.h"

#include "lib/debug.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Creations and deletions, renames in both directions (editors often save
// into a temporary file and rename it over the original), and finished
// writes. A write in progress (IN_MODIFY) is left out: the file would be
// reloaded half-written, and then again for every further write.
const uint32_t watchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB;

struct WatchedFolder
{
	Path path;	// with its trailing separator
	size_t references;
};

struct State
{
	std::mutex mutex;
	int fd = -1;
	// inotify gives one watch descriptor per folder however often it is
	// added, so several DirWatch objects may share one.
	std::map<int, WatchedFolder> folders;
};

// Never destroyed: DirWatch objects may outlive static destruction of this
// file (the VFS holding them can be a global of another translation unit).
State& GetState()
{
	static State* state = new State;
	return *state;
}

Status ErrnoStatus()
{
	const Status status = StatusFromErrno();
	return status < 0 ? status : ERR::FUNCTION_FAILED;
}

// Names that folder listings refuse or skip have no virtual file to reload;
// a '\' would also be taken for a separator when joined.
bool IsNotifiableName(const char* name)
{
	for(const char* p = name; *p; p++)
	{
		const unsigned char c = (unsigned char)*p;
		if(c > 127 || c == '\\')
			return false;
	}
	return true;
}

}	// namespace

struct DirWatch
{
	explicit DirWatch(int wd)
		: m_wd(wd)
	{
	}

	~DirWatch()
	{
		State& state = GetState();
		std::lock_guard<std::mutex> lock(state.mutex);
		std::map<int, WatchedFolder>::iterator it = state.folders.find(m_wd);
		// Absent when the folder itself went away (the kernel ended the watch).
		if(it == state.folders.end())
			return;
		if(--it->second.references == 0)
		{
			(void)inotify_rm_watch(state.fd, m_wd);
			state.folders.erase(it);
		}
	}

	DirWatch(const DirWatch&) = delete;
	DirWatch& operator=(const DirWatch&) = delete;

	int m_wd;
};

Status dir_watch_Add(const Path& path, PDirWatch& dirWatch)
{
	dirWatch.reset();

	State& state = GetState();
	std::lock_guard<std::mutex> lock(state.mutex);

	if(state.fd < 0)
	{
		errno = 0;
		state.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
		if(state.fd < 0)
			return ErrnoStatus();
	}

	const Path folderPath = path.IsDirectory() ? path : path / L"";
	errno = 0;
	const int wd = inotify_add_watch(state.fd, OsString(folderPath).c_str(), watchedEvents | IN_ONLYDIR);
	if(wd < 0)
		return ErrnoStatus();

	WatchedFolder& folder = state.folders[wd];
	if(folder.references == 0)
		folder.path = folderPath;
	folder.references++;

	dirWatch = std::make_shared<DirWatch>(wd);
	return INFO::OK;
}

Status dir_watch_Poll(DirWatchNotifications& notifications)
{
	State& state = GetState();
	std::lock_guard<std::mutex> lock(state.mutex);
	if(state.fd < 0)
		return INFO::OK;

	alignas(struct inotify_event) char buffer[16384];
	for(;;)
	{
		errno = 0;
		const ssize_t length = read(state.fd, buffer, sizeof(buffer));
		if(length < 0)
		{
			if(errno == EAGAIN || errno == EWOULDBLOCK)
				break;
			if(errno == EINTR)
				continue;
			return ErrnoStatus();
		}
		if(length == 0)
			break;

		for(const char* p = buffer; p < buffer + length; )
		{
			const inotify_event* event = (const inotify_event*)p;
			p += sizeof(inotify_event) + event->len;

			if(event->mask & IN_IGNORED)
			{
				state.folders.erase(event->wd);
				continue;
			}
			// Events on the watched folder itself carry no name; an overflow
			// has lost events we cannot recover.
			if(event->len == 0 || (event->mask & IN_Q_OVERFLOW))
				continue;

			std::map<int, WatchedFolder>::const_iterator it = state.folders.find(event->wd);
			if(it == state.folders.end() || !IsNotifiableName(event->name))
				continue;

			Path pathname = it->second.path / Path(event->name);
			if(event->mask & IN_ISDIR)
				pathname = pathname / L"";

			DirWatchNotification::EType type;
			if(event->mask & (IN_CREATE | IN_MOVED_TO))
				type = DirWatchNotification::Created;
			else if(event->mask & (IN_DELETE | IN_MOVED_FROM))
				type = DirWatchNotification::Deleted;
			else
				type = DirWatchNotification::Changed;
			notifications.push_back(DirWatchNotification(pathname, type));
		}
	}

	return INFO::OK;
}
