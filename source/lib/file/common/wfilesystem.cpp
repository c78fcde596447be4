#include "lib/file/common/wfilesystem.h"

#include "lib/debug.h"
#include "lib/types.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

struct WDIR
{
	DIR* d;
	// The last entry's name as the system spells it.
	const char* osName;
	wchar_t name[1024];
	wdirent ent;
};

int wopen(const Path& pathname, int oflag)
{
	ENSURE(!(oflag & O_CREAT));
	// A creating open without a mode would take whatever lies on the stack.
	return open(OsString(pathname).c_str(), oflag, 0644);
}

int wopen(const Path& pathname, int oflag, mode_t mode)
{
	return open(OsString(pathname).c_str(), oflag, mode);
}

int wopenfolder(const Path& path)
{
	return open(OsString(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

int wopenat(int folder, const Path& name, int oflag)
{
	ENSURE(!(oflag & O_CREAT));
	// Every loose file opens here: a name of a usual length is narrowed on
	// the stack instead of into a string of its own.
	const std::wstring& text = name.string();
	char osName[256];
	if(text.length() >= sizeof(osName))
		return openat(folder, OsString(name).c_str(), oflag);
	for(size_t i = 0; i < text.length(); i++)
	{
		ENSURE(text[i] <= UCHAR_MAX);
		osName[i] = (char)(text[i] & 0xFF);
	}
	osName[text.length()] = '\0';
	return openat(folder, osName, oflag);
}

int wclose(int fd)
{
	return close(fd);
}

WDIR* wopendir(const Path& path)
{
	DIR* d = opendir(OsString(path).c_str());
	if(!d)
		return 0;
	WDIR* wdir = new WDIR;
	wdir->d = d;
	wdir->osName = "";
	wdir->name[0] = L'\0';
	wdir->ent.d_name = wdir->name;
	return wdir;
}

wdirent* wreaddir(WDIR* wdir)
{
	dirent* ent = readdir(wdir->d);
	if(!ent)
		return 0;
	// Byte by byte, as Path widens a narrow text (no UTF-8 decoding).
	size_t i = 0;
	for(; ent->d_name[i] != '\0'; i++)
	{
		if(i == ARRAY_SIZE(wdir->name) - 1)
		{
			i = 0;
			break;
		}
		wdir->name[i] = (wchar_t)(signed char)ent->d_name[i];
	}
	wdir->name[i] = L'\0';
	wdir->osName = ent->d_name;
	return &wdir->ent;
}

int wclosedir(WDIR* wdir)
{
	const int ret = closedir(wdir->d);
	delete wdir;
	return ret;
}

int wdirfolder(WDIR* wdir)
{
	return dirfd(wdir->d);
}

const char* wentryosname(WDIR* wdir)
{
	return wdir->osName;
}

int wmkdir(const Path& path, mode_t mode)
{
	return mkdir(OsString(path).c_str(), mode);
}

int wrmdir(const Path& path)
{
	return rmdir(OsString(path).c_str());
}

int wunlink(const Path& pathname)
{
	return unlink(OsString(pathname).c_str());
}

int wrename(const Path& from, const Path& to)
{
	return rename(OsString(from).c_str(), OsString(to).c_str());
}

int wtruncate(const Path& pathname, off_t length)
{
	return truncate(OsString(pathname).c_str(), length);
}

int wstat(const Path& pathname, struct stat* buf)
{
	return stat(OsString(pathname).c_str(), buf);
}

int wlstat(const Path& pathname, struct stat* buf)
{
	return lstat(OsString(pathname).c_str(), buf);
}

Path wrealpath(const Path& pathname)
{
	char* resolved = realpath(OsString(pathname).c_str(), 0);
	if(!resolved)
		return Path();
	const Path ret(resolved);
	free(resolved);
	return ret;
}
