#ifndef INCLUDED_WFILESYSTEM
#define INCLUDED_WFILESYSTEM

// The operating system's file functions with wide-character paths. Each
// converts its paths with OsString (one byte per character, not UTF-8) and
// calls the function of the same name without the w; results and errno are
// the operating system's. None of them reports anything.

#include "lib/path.h"

#include <sys/stat.h>
#include <sys/types.h>

struct wdirent
{
	// Points into the owning WDIR's name buffer; valid until the next wreaddir.
	wchar_t* d_name;
};

// An open directory stream.
struct WDIR;

// oflag must not contain O_CREAT (use the three-argument form).
int wopen(const Path& pathname, int oflag);
int wopen(const Path& pathname, int oflag, mode_t mode);
int wclose(int fd);
// A descriptor of the folder itself (not for reading), through which its
// files open without walking its path again; -1 with errno on failure.
int wopenfolder(const Path& path);
// wopen of name relative to the folder of such a descriptor.
int wopenat(int folder, const Path& name, int oflag);

// Null (errno set) when the folder cannot be opened.
WDIR* wopendir(const Path& path);
// The next entry, its name widened byte by byte as Path does from a narrow
// text; null at the end (errno unchanged) or on an error (errno set).
wdirent* wreaddir(WDIR* wdir);
// Closes the stream and frees it; returns the operating system's result.
int wclosedir(WDIR* wdir);
// The listed folder's descriptor, and the last entry's name as the system
// spells it (valid until the next wreaddir), for examining entries later or
// on other threads.
int wdirfolder(WDIR* wdir);
const char* wentryosname(WDIR* wdir);

int wmkdir(const Path& path, mode_t mode);
int wrmdir(const Path& path);
int wunlink(const Path& pathname);
int wrename(const Path& from, const Path& to);
int wtruncate(const Path& pathname, off_t length);
int wstat(const Path& pathname, struct stat* buf);
// As wstat, but a symbolic link is described itself rather than what it points to.
int wlstat(const Path& pathname, struct stat* buf);

// The canonical absolute path, or an empty Path when it cannot be resolved
// (for example a missing file).
Path wrealpath(const Path& pathname);

#endif
