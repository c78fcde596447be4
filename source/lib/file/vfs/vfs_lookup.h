#ifndef INCLUDED_VFS_LOOKUP
#define INCLUDED_VFS_LOOKUP

// Finding directories and files in the virtual tree by pathname, populating
// (and, when asked, creating) the directories passed through.
//
// Components are separated by '/' whatever the Path's own separator. Looked up
// as a directory, whatever follows the last '/' is ignored ("a/b" gives a/).
//
// A lookup that adds or creates refuses pathnames with an empty, "." or ".."
// component (ERR::INVALID_PARAMETER), so that no virtual directory, and above
// all no real folder, is made outside the tree; and it creates real folders
// only below a directory that already has one.

#include "lib/path.h"
#include "lib/status.h"

class VfsDirectory;
class VfsFile;

enum VfsLookupFlags
{
	// Create missing virtual directories.
	VFS_LOOKUP_ADD = 1,
	// Give every directory descended into that has no real folder a new one
	// on disk, below its parent's real folder.
	VFS_LOOKUP_CREATE = 2,
	// Do not populate the directories passed through.
	VFS_LOOKUP_SKIP_POPULATE = 4
};

// Looks pathname up from startDirectory. directory receives the last directory
// reached. With pfile null only a directory is wanted; otherwise *pfile
// receives the file (null when it is missing, ERR::VFS_FILE_NOT_FOUND, as for
// a pathname that ends in '/' or '\', which names no file).
// A missing directory gives ERR::VFS_DIR_NOT_FOUND unless VFS_LOOKUP_ADD is
// set; errors of populating pass through.
Status vfs_Lookup(const Path& pathname, VfsDirectory* startDirectory, VfsDirectory*& directory, VfsFile** pfile, size_t flags = 0);

// Whether name may be created as one component: not empty, ".", or "..".
bool vfs_IsCreatableName(const Path& name);

#endif
