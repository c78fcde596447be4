#ifndef INCLUDED_VFS
#define INCLUDED_VFS

// The virtual file system: the only way the engine reads and writes its data.
//
// Real folders are mounted at virtual paths with a priority; the zip archives
// found inside them are opened and their entries appear as files of the folder
// that holds the archive, in subdirectories taken from the entries' paths.
// Together they form one tree of virtual directories and files:
// - Virtual paths separate components with '/'; a directory path ends in '/'
//   ("" is the root). Names are compared without regard to letter case:
//   "Art/Foo.XML" finds the file added as "art/foo.xml".
// - When several sources provide one file, the higher priority wins even if
//   older; at equal priority a file more than 2 seconds newer wins; within
//   2 seconds an archive entry beats a loose file; otherwise the last added wins.
// - The tree is filled lazily: a folder is listed when a lookup first passes
//   through its virtual directory. Files deleted on disk stay in the tree
//   until Invalidate or Clear.
// - Files are loaded whole. Contents of files smaller than half the cache size
//   are kept in a file cache, and such buffers are read-only memory: callers
//   must never write into a loaded buffer.
// - Paths that create or write (Mount points, CreateFile) must not contain
//   empty, "." or ".." components: they are refused with
//   ERR::INVALID_PARAMETER (reported), so nothing is ever created outside the
//   mounted folders, and real folders are only ever made below mounted ones.
//
// Every operation of every instance runs under one process-wide,
// non-recursive lock, disk reads and writes included; nothing called from
// inside an operation (loaders, the cache, the trace, error displays) may call
// the VFS again. Loaded buffers may be used by any thread after the call.

#include <memory>
#include <string>
#include <vector>

#include "lib/file/common/file_info.h"
#include "lib/path.h"
#include "lib/status.h"
#include "lib/types.h"

// Mount flags (a bit set, stored with the real folder and inherited by every
// real subfolder made from it).
enum VfsMountFlags
{
	// Ask the real folder to watch itself for changes when first listed.
	VFS_MOUNT_WATCH_CHANGES = 1,
	// Accepted and stored; nothing in the engine acts on it.
	VFS_MOUNT_ARCHIVABLE = 2,
	// The real folder must already exist (else ERR::VFS_DIR_NOT_FOUND, not reported).
	VFS_MOUNT_REQUIRE_EXISTING = 4
};

struct IVFS
{
	virtual ~IVFS();

	// Mounts the real folder path at the virtual directory mountPoint ("" for
	// the root, else ending in '/'). A missing folder is created (mode 0700)
	// unless VFS_MOUNT_REQUIRE_EXISTING is given. Several folders may be
	// mounted at one point; all contribute, by the rule above. Nothing is read
	// until a lookup passes through the mount point. Cached contents are
	// dropped, since the new folder may replace files already loaded. The
	// mount point keeps the folder mounted there last as the one CreateFile
	// writes into: a same-named subfolder of a folder mounted at a parent
	// point (a mod's own "config/") only adds its files.
	virtual Status Mount(const Path& mountPoint, const Path& path, size_t flags = 0, size_t priority = 0) = 0;

	// With info null: a silent existence test (0 when the file exists, else
	// the lookup's error). Otherwise name, size and time of the file; a failed
	// lookup is reported and returned.
	virtual Status GetFileInfo(const Path& pathname, FileInfo* info) const = 0;

	// The priority of the mount the file came from. Not reported.
	virtual Status GetFilePriority(const Path& pathname, size_t* priority) const = 0;

	// The files and subdirectory names of the directory path, each in
	// case-insensitive name order; either vector may be null; given vectors
	// are emptied first. A failed lookup is reported and returned.
	virtual Status GetDirectoryEntries(const Path& path, std::vector<FileInfo>* files, std::vector<Path>* subdirectoryNames) const = 0;

	// Writes size bytes to disk as pathname, into the real folder of its
	// virtual directory (missing virtual directories and real folders are
	// created below the nearest real folder), and enters the file into the tree
	// by the clash rule: a mount of higher priority that provides the same
	// pathname keeps being the one that LoadFile returns. A file that folder
	// already holds under another spelling is overwritten under its own
	// spelling (names ignore case). A directory without a
	// real folder to write into gives ERR::VFS_DIR_NOT_FOUND. Lookup failures
	// are reported; a failed store is returned without a report.
	virtual Status CreateFile(const Path& pathname, const std::shared_ptr<u8>& buffer, size_t size) = 0;

	// The whole file: buffer holds size bytes (empty for a file of size 0).
	// The buffer may come from the cache and is then read-only. Nothing is
	// reported; failures are returned. Corrupt data (such as an archive entry
	// whose checksum does not match) fails the load and is never cached.
	virtual Status LoadFile(const Path& pathname, std::shared_ptr<u8>& buffer, size_t& size) = 0;

	// A listing of the tree: every directory below the root as "[name]" with
	// its files indented beneath it; files at the root itself are not listed.
	virtual std::wstring TextRepresentation() const = 0;

	// The real pathname behind a virtual file: the real file for a file of a
	// folder, or the archive's path followed by the file name for an archive
	// entry (which names no real file). A failed lookup is reported.
	virtual Status GetRealPath(const Path& pathname, Path& realPathname) const = 0;

	// The virtual pathname of a real file in one of the mounted folders (only
	// directories already in the tree are searched); ERR::PATH_NOT_FOUND, not
	// reported, when there is none.
	virtual Status GetVirtualPath(const Path& realPathname, Path& pathname) const = 0;

	// Drops pathname from the cache and from the tree; the next lookup through
	// its directory lists the real folder again, which brings the file back if
	// it still exists on disk.
	virtual Status Invalidate(const Path& pathname) = 0;

	// Forgets the whole tree and every mount (they must be made again) and
	// the cached contents.
	virtual void Clear() = 0;
};

typedef std::shared_ptr<IVFS> PIVFS;

// A new file system whose cache has a budget of cacheSize bytes.
PIVFS CreateVfs(size_t cacheSize);

#endif
