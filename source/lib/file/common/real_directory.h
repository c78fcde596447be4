#ifndef INCLUDED_REAL_DIRECTORY
#define INCLUDED_REAL_DIRECTORY

// RealDirectory: a real folder as the virtual file system sees it: the loader
// of the files in it, the place new files are stored, and the priority and
// mount flags with which it was mounted (inherited by its subfolders).

#include "lib/file/common/file_loader.h"
#include "lib/sysdep/dir_watch.h"

#include <memory>

class RealDirectory : public IFileLoader
{
public:
	// path names the folder, normally with its trailing separator.
	RealDirectory(const ::Path& path, size_t priority, size_t flags);
	~RealDirectory();

	RealDirectory(const RealDirectory&) = delete;
	RealDirectory& operator=(const RealDirectory&) = delete;

	size_t Priority() const
	{
		return m_priority;
	}

	// The mount flags of the virtual file system.
	size_t Flags() const
	{
		return m_flags;
	}

	virtual size_t Precedence() const;	// 1
	virtual wchar_t LocationCode() const;	// 'F'
	virtual ::Path Path() const;

	// Reads size bytes of path/name into buf. A failed open is returned
	// without a report. A file that holds fewer than size bytes (it became
	// shorter since it was listed) fails with ERR::IO_FAILED, so a partly
	// filled buffer is never taken for the file. Files open through a
	// descriptor of the folder, kept from the first load (for a bounded number
	// of folders), so their path is not walked again for each; a folder
	// deleted and made again on disk meanwhile is found again by its path.
	// Loads run under the VFS lock.
	virtual Status Load(const ::Path& name, const std::shared_ptr<u8>& buf, size_t size);

	// Writes size bytes to path/name, creating or truncating it; the file then
	// holds exactly those bytes. A failed open is reported.
	Status Store(const ::Path& name, const std::shared_ptr<u8>& fileContents, size_t size);

	// Starts watching the folder for changes (once; later calls do nothing).
	// Watching is best-effort: a watch the system refuses is noted on the
	// debug output and the folder works on unwatched.
	void Watch();

private:
	::Path m_path;
	size_t m_priority;
	size_t m_flags;
	PDirWatch m_watch;
	// Of the folder, for its loads: unknown before the first, then -1 where
	// none could be had.
	int m_folder;
};

typedef std::shared_ptr<RealDirectory> PRealDirectory;

// The subfolder subdirectoryName of realDirectory (path with a trailing
// separator), with the parent's priority and flags.
PRealDirectory CreateRealSubdirectory(const PRealDirectory& realDirectory, const ::Path& subdirectoryName);

#endif
