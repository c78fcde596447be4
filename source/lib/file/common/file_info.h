#ifndef INCLUDED_FILE_INFO
#define INCLUDED_FILE_INFO

// FileInfo: one directory entry, of the virtual file system and of the
// operating system's file system alike: the name (the last component only,
// without folders), the size in bytes and the modification time.

#include "lib/path.h"

#include <utility>

#include <ctime>
#include <sys/types.h>

class FileInfo
{
public:
	FileInfo()
		: m_size(0), m_mtime(0)
	{
	}

	FileInfo(const Path& name, off_t size, time_t mtime)
		: m_name(name), m_size(size), m_mtime(mtime)
	{
	}

	FileInfo(Path&& name, off_t size, time_t mtime)
		: m_name(std::move(name)), m_size(size), m_mtime(mtime)
	{
	}

	const Path& Name() const
	{
		return m_name;
	}

	off_t Size() const
	{
		return m_size;
	}

	time_t MTime() const
	{
		return m_mtime;
	}

private:
	Path m_name;
	off_t m_size;
	time_t m_mtime;
};

#endif
