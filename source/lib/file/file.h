#ifndef INCLUDED_FILE
#define INCLUDED_FILE

// File: an open file descriptor with the pathname and flags it was opened
// with; the handle through which the block I/O engine (lib/file/io/io.h)
// reads and writes. Closed by its destructor.

#include "lib/path.h"
#include "lib/status.h"

#include <fcntl.h>
#include <memory>

#ifndef O_DIRECT
#define O_DIRECT 0
#endif

// Opens pathname and returns the descriptor, or a negative Status (from errno,
// not reported) on failure. oflag may contain only O_WRONLY and O_DIRECT
// (anything else is an assertion failure); writing creates a missing file
// with mode 0644 and truncates an existing one.
Status FileOpen(const Path& pathname, int oflag);

// Closes fd unless it is negative, and sets it to -1.
void FileClose(int& fd);

class File
{
public:
	File()
		: m_fd(-1), m_oflag(0)
	{
	}

	// Tries to open once; on failure the descriptor stays -1, and every
	// operation on it fails in the block I/O engine's check of the descriptor.
	File(const Path& pathname, int oflag)
		: m_fd(-1), m_oflag(0)
	{
		(void)Open(pathname, oflag);
	}

	~File()
	{
		Close();
	}

	File(const File&) = delete;
	File& operator=(const File&) = delete;

	// As FileOpen; on success records pathname, descriptor and flags (closing
	// any file this object held before).
	Status Open(const Path& pathname, int oflag);

	// Opens name in the folder of the descriptor folder (wopenfolder) for
	// reading, without walking the folder's path; failures as FileOpen. No
	// pathname is recorded (Pathname() is empty).
	Status OpenAt(int folder, const Path& name, int oflag);

	void Close()
	{
		FileClose(m_fd);
	}

	const Path& Pathname() const
	{
		return m_pathname;
	}

	int Descriptor() const
	{
		return m_fd;
	}

	int Flags() const
	{
		return m_oflag;
	}

private:
	Path m_pathname;
	int m_fd;
	int m_oflag;
};

typedef std::shared_ptr<File> PFile;

#endif
