/*
 * Opens files and reports failures as negative Status values taken from errno; FileOpen returns
 * the descriptor itself through the same type. Both open methods of File acquire the new
 * descriptor before closing the old one, so a failed reopen leaves the object's previous file,
 * pathname and flags in place.
 */
#include "lib/file/file.h"

#include "lib/debug.h"
#include "lib/file/common/wfilesystem.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

Status FileOpen(const Path& pathname, int oflag)
{
	ENSURE((oflag & ~(O_RDONLY|O_WRONLY|O_DIRECT)) == 0);
	oflag &= O_RDONLY|O_WRONLY|O_DIRECT;
	if(oflag & O_WRONLY)
		oflag |= O_CREAT|O_TRUNC;

	errno = 0;
	const int fd = wopen(pathname, oflag, S_IRUSR|S_IWUSR|S_IRGRP|S_IROTH);
	if(fd < 0)
	{
		const Status status = StatusFromErrno();
		// Never let a failure look like descriptor 0.
		return status < 0 ? status : ERR::FUNCTION_FAILED;
	}
	return (Status)fd;
}

void FileClose(int& fd)
{
	if(fd >= 0)
	{
		(void)wclose(fd);
		fd = -1;
	}
}

Status File::Open(const Path& pathname, int oflag)
{
	const Status ret = FileOpen(pathname, oflag);
	if(ret < 0)
		return ret;

	Close();
	m_pathname = pathname;
	m_fd = (int)ret;
	// The caller's flags, without the O_CREAT and O_TRUNC that FileOpen adds to its own copy.
	m_oflag = oflag;
	return INFO::OK;
}

Status File::OpenAt(int folder, const Path& name, int oflag)
{
	ENSURE((oflag & ~(O_RDONLY|O_DIRECT)) == 0);
	oflag &= O_RDONLY|O_DIRECT;
	errno = 0;
	const int fd = wopenat(folder, name, oflag);
	if(fd < 0)
	{
		const Status status = StatusFromErrno();
		return status < 0 ? status : ERR::FUNCTION_FAILED;
	}

	Close();
	m_pathname = Path();
	m_fd = fd;
	m_oflag = oflag;
	return INFO::OK;
}
