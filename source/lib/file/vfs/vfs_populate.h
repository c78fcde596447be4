#ifndef INCLUDED_VFS_POPULATE
#define INCLUDED_VFS_POPULATE

// Filling virtual directories from their real folders, lazily.
//
// Populating a directory lists its associated real folder once: its files
// (and the entries of the zip archives among them, which appear in virtual
// subdirectories taken from their paths; the archives themselves are not
// listed) are added by the clash rule, and its subfolders (except ".svn")
// become subdirectories with real folders of their own, populated when a
// lookup first passes through them. A subdirectory that is a mount point
// keeps its mounted folder: a subfolder found for it only adds its files.
//
// A failure while listing (the folder's, or an archive that cannot be read)
// ends the population there and is returned; the directory counts as
// populated all the same and is not listed again until invalidated.

#include "lib/status.h"

#include <memory>

class VfsDirectory;
class RealDirectory;

// Adds the associated real folder's contents if they are pending.
Status vfs_Populate(VfsDirectory* directory);

// Populates directory (so that a pending folder is not lost), then makes
// realDirectory its associated folder, pending population.
Status vfs_Attach(VfsDirectory* directory, const std::shared_ptr<RealDirectory>& realDirectory);

// Populates directory, then adds realDirectory's contents at once without
// making it the associated folder: for a folder found inside another one at
// a directory that has a mounted folder of its own.
Status vfs_Contribute(VfsDirectory* directory, const std::shared_ptr<RealDirectory>& realDirectory);

#endif
