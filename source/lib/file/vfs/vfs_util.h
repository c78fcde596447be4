#ifndef INCLUDED_VFS_UTIL
#define INCLUDED_VFS_UTIL

// Helpers built only on IVFS: listing the files of one directory that match
// a wildcard, walking a directory tree with a callback, and finding the next
// free name of a numbered series (screenshots).
//
// Wildcards have '*' and '?', ignore letter case, and a null pattern matches
// everything.

#include <cstdint>
#include <vector>

#include "lib/file/vfs/vfs.h"

namespace vfs {

// The pathnames (path joined with the name) of the files of the directory
// path (ending in '/') whose names match filter, in case-insensitive name
// order. Listing errors (which the VFS reports) are returned.
Status GetPathnames(const PIVFS& fs, const Path& path, const wchar_t* filter, std::vector<Path>& pathnames);

// Called with a file's full virtual pathname; its result is ignored.
typedef Status (*FileCallback)(const Path& pathname, const FileInfo& fileInfo, uintptr_t cbData);

// Descend into subdirectories.
enum ForEachFileFlags
{
	VFS_FOREACH_RECURSIVE = 1
};

// Calls cb for every file of startPath whose name matches pattern, and with
// VFS_FOREACH_RECURSIVE for those of all its subdirectories, breadth first:
// all files of a directory (in name order) come before those of its
// subdirectories, and the subdirectories of one level before any deeper one.
// A listing error ends the walk and is returned.
Status ForEachFile(const PIVFS& fs, const Path& startPath, FileCallback cb, uintptr_t cbData, const wchar_t* pattern = nullptr, size_t flags = 0);

// The next pathname of the series pathnameFormat, a virtual pathname whose
// file name holds one printf-style integer conversion (such as
// "screenshots/screenshot%04d.png"), that names no existing file. nextNumber
// is kept by the caller between calls and is 0 before the first, which scans
// the directory for the largest number present; later calls continue from it.
void NextNumberedFilename(const PIVFS& fs, const Path& pathnameFormat, size_t& nextNumber, Path& nextPathname);

}	// namespace vfs

#endif
