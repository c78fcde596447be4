#ifndef INCLUDED_FILE_SYSTEM
#define INCLUDED_FILE_SYSTEM

// The engine's layer over the operating system's folders: existence and size
// tests, listing, creating and deleting folders. Failures of the operating
// system come back as the status of their errno (ERR::FILE_NOT_FOUND for
// ENOENT, ERR::FILE_ACCESS for EACCES, ...); which of them are also reported
// through the error display is stated per function. No locks.

#include "lib/file/common/file_info.h"
#include "lib/path.h"
#include "lib/status.h"

#include <sys/types.h>
#include <vector>

struct WDIR;

// Whether stat succeeds on pathname (a file or a folder).
bool FileExists(const Path& pathname);

// Whether path can be opened as a folder.
bool DirectoryExists(const Path& path);

// The size from stat; a failing stat is an assertion failure (and gives 0).
off_t FileSize(const Path& pathname);

// Name (last component of pathname), size and modification time. A failing
// stat is reported and returned.
Status GetFileInfo(const Path& pathname, FileInfo* fileInfo);

typedef std::vector<FileInfo> FileInfos;
typedef std::vector<Path> DirectoryNames;

// Lists the regular files and the subfolders of path (either vector may be
// null; entries are appended in the operating system's order, nothing is
// sorted, hidden names are not skipped; "." and ".." are never listed;
// symbolic links count as what they point to; other kinds are left out).
// - A folder that cannot be opened: its errno's status, not reported.
// - A name with a character that Path::Validate refuses (such as ':' or a
//   control character): that status, not reported; the listing ends there.
// - A name with a byte above 127 (UTF-8 or another 8-bit encoding, which paths
//   do not carry): skipped with a warning on the debug output; the rest of the
//   folder is listed.
// - An entry that cannot be stat'ed (such as a dangling symbolic link): its
//   errno's status, reported.
Status GetDirectoryEntries(const Path& path, FileInfos* files, DirectoryNames* subdirectoryNames);

// Creates path and every missing parent with mode. An empty path or an
// existing folder succeeds; an existing non-folder is reported as
// ERR::FUNCTION_FAILED; a failed mkdir is reported and its errno returned.
Status CreateDirectories(const Path& path, mode_t mode);

// Deletes the folder path with everything in it: files first, then subfolders
// depth first, then the folder. Symbolic links inside are removed themselves;
// what they point to is never touched. Failures are reported and returned.
Status DeleteDirectory(const Path& path);

// Closes a WDIR held in a shared pointer; a failing close is an assertion failure.
struct DirDeleter
{
	void operator()(WDIR* osDir) const;
};

#endif
