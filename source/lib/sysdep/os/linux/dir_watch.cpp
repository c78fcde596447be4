#include "lib/sysdep/dir_watch.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "lib/debug.h"

namespace
{

// What a folder's changes are reported as. Writes count when the file is
// closed (a half-written file is never reloaded); IN_MODIFY is left out for
// that reason.
const uint32_t WATCH_MASK = IN_CREATE | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

struct WatchedFolder
{
	Path path;
	size_t holders;
};

// One inotify instance for the process; the system gives one watch
// descriptor per folder, however often it is added, so the holders are
// counted here.
std::mutex s_Mutex;
int s_Fd = -1;
std::map<int, WatchedFolder> s_Folders;

// Under s_Mutex.
Status OpenInotify()
{
	if (s_Fd >= 0)
		return INFO::OK;
	errno = 0;
	s_Fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
	if (s_Fd < 0)
		return StatusFromErrno();
	return INFO::OK;
}

}

struct DirWatch
{
	explicit DirWatch(int wd) : m_wd(wd) {}

	~DirWatch()
	{
		std::lock_guard<std::mutex> lock(s_Mutex);
		std::map<int, WatchedFolder>::iterator it = s_Folders.find(m_wd);
		if (it == s_Folders.end())
			return;	// the system ended the watch (the folder went)
		if (--it->second.holders == 0)
		{
			(void)inotify_rm_watch(s_Fd, m_wd);
			s_Folders.erase(it);
		}
	}

	DirWatch(const DirWatch&) = delete;
	DirWatch& operator=(const DirWatch&) = delete;

	const int m_wd;
};

Status dir_watch_Add(const Path& path, PDirWatch& dirWatch)
{
	dirWatch.reset();

	std::lock_guard<std::mutex> lock(s_Mutex);
	RETURN_STATUS_IF_ERR(OpenInotify());

	errno = 0;
	const int wd = inotify_add_watch(s_Fd, OsString(path).c_str(), WATCH_MASK);
	if (wd < 0)
		return StatusFromErrno();

	WatchedFolder& folder = s_Folders[wd];
	if (folder.holders == 0)
	{
		folder.path = path.IsDirectory() ? path : path / L"";
		folder.holders = 0;
	}
	++folder.holders;
	dirWatch.reset(new DirWatch(wd));
	return INFO::OK;
}

namespace
{

// Under s_Mutex.
void AddNotification(const inotify_event& event, DirWatchNotifications& notifications, size_t firstOfPoll)
{
	if (event.mask & IN_Q_OVERFLOW)
	{
		debug_printf(L"dir_watch: the system dropped changes of the watched folders; they will not be reloaded\n");
		return;
	}
	if (event.mask & IN_IGNORED)
	{
		// The folder was deleted or unmounted: the watch is gone already.
		s_Folders.erase(event.wd);
		return;
	}

	const std::map<int, WatchedFolder>::const_iterator it = s_Folders.find(event.wd);
	if (it == s_Folders.end() || event.len == 0)
		return;

	const char* const name = event.name;
	Path pathname = it->second.path / Path(std::string(name, strnlen(name, event.len)));
	if (event.mask & IN_ISDIR)
		pathname = pathname / L"";

	DirWatchNotification::EType type;
	if (event.mask & (IN_CREATE | IN_MOVED_TO))
		type = DirWatchNotification::Created;
	else if (event.mask & (IN_DELETE | IN_MOVED_FROM))
		type = DirWatchNotification::Deleted;
	else
		type = DirWatchNotification::Changed;

	for (size_t i = firstOfPoll; i < notifications.size(); ++i)
	{
		if (notifications[i].Pathname() == pathname)
		{
			notifications[i] = DirWatchNotification(pathname, type);
			return;
		}
	}
	notifications.emplace_back(pathname, type);
}

}

Status dir_watch_Poll(DirWatchNotifications& notifications)
{
	std::lock_guard<std::mutex> lock(s_Mutex);
	if (s_Fd < 0)
		return INFO::OK;

	const size_t firstOfPoll = notifications.size();
	alignas(inotify_event) char buffer[16 * 1024];
	for (;;)
	{
		errno = 0;
		const ssize_t bytes = read(s_Fd, buffer, sizeof(buffer));
		if (bytes < 0)
		{
			if (errno == EAGAIN || errno == EWOULDBLOCK)
				return INFO::OK;
			if (errno == EINTR)
				continue;
			return StatusFromErrno();
		}
		if (bytes == 0)
			return INFO::OK;

		for (ssize_t offset = 0; offset + (ssize_t)sizeof(inotify_event) <= bytes; )
		{
			const inotify_event& event = *reinterpret_cast<const inotify_event*>(buffer + offset);
			AddNotification(event, notifications, firstOfPoll);
			offset += sizeof(inotify_event) + event.len;
		}
	}
}
