#ifndef INCLUDED_VFS_TREE
#define INCLUDED_VFS_TREE

// The virtual directory tree: files with the loader that produces their bytes,
// and directories with the real folder whose contents they show.
//
// Both maps of a directory are ordered by Path, which ignores letter case:
// names that differ only in case are one entry, and an entry keeps the
// spelling under which it was first added (a replacing file brings its own).
// Each map has a hash index beside it, through which lookups and additions
// find a name without walking the map.
//
// Not thread-safe: used only under the VFS lock. The populate flag is changed
// by atomic compare-and-swap so that a pending population is consumed exactly
// once.

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>

#include "lib/file/common/file_loader.h"
#include "lib/file/vfs/vfs_name_index.h"
#include "lib/path.h"
#include "lib/status.h"

class RealDirectory;
typedef std::shared_ptr<RealDirectory> PRealDirectory;

class VfsFile
{
public:
	VfsFile(const Path& name, size_t size, time_t mtime, size_t priority, const PIFileLoader& loader);
	VfsFile(Path&& name, size_t size, time_t mtime, size_t priority, const PIFileLoader& loader);

	const Path& Name() const { return m_name; }
	size_t Size() const { return m_size; }
	time_t MTime() const { return m_mtime; }
	size_t Priority() const { return m_priority; }
	const PIFileLoader& Loader() const { return m_loader; }

private:
	// The file name only, without directories.
	Path m_name;
	size_t m_size;
	time_t m_mtime;
	// The priority of the mount the file came from.
	size_t m_priority;
	PIFileLoader m_loader;
};


// A name inside a longer text (a component of a pathname being looked up),
// so that lookups need not copy it into a Path.
struct VfsName
{
	const wchar_t* text;
	size_t length;
};

class VfsDirectory
{
public:
	typedef std::map<Path, VfsFile> VfsFiles;
	typedef std::map<Path, VfsDirectory> VfsSubdirectories;

	VfsDirectory();

	// Copies take the populate flag's current value.
	VfsDirectory(const VfsDirectory& rhs);
	VfsDirectory& operator=(const VfsDirectory& rhs);

	// Adds file unless a file of that name exists that it must not replace:
	// it replaces an existing one (all fields, spelling included) when its
	// priority is higher, or, at equal priority, when it is more than 2 s
	// newer, or within 2 s of the other's time and its loader's precedence is
	// not lower. Returns the file now stored under the name.
	VfsFile* AddFile(const VfsFile& file);
	VfsFile* AddFile(VfsFile&& file);

	// The subdirectory of that name, created empty when missing.
	VfsDirectory* AddSubdirectory(const Path& name);

	// Null when absent.
	VfsFile* GetFile(const Path& name);
	VfsFile* GetFile(const VfsName& name);
	VfsDirectory* GetSubdirectory(const Path& name);
	VfsDirectory* GetSubdirectory(const VfsName& name);

	// Makes room in the name index for this many more files, as a listing
	// knows its count before it adds them.
	void ReserveFiles(size_t count) { m_fileIndex.Reserve(m_fileIndex.Count() + count); }

	const VfsFiles& Files() const { return m_files; }
	const VfsSubdirectories& Subdirectories() const { return m_subdirectories; }

	const PRealDirectory& AssociatedDirectory() const { return m_realDirectory; }

	// Makes realDirectory the source of this directory's contents and marks
	// them as pending. A population still pending at that point is a logic
	// error (reported), since it would be lost; vfs_Attach populates first.
	void SetAssociatedDirectory(const PRealDirectory& realDirectory);

	// A directory that a folder was mounted at keeps the mounted folder as its
	// associated one (where files are written): a same-named subfolder of a
	// folder mounted above it only adds its files.
	void MarkMountPoint() { m_isMountPoint = true; }
	bool IsMountPoint() const { return m_isMountPoint; }

	// True exactly once after each attachment or invalidation: atomically
	// clears the populate flag and says whether it was set.
	bool ShouldPopulate();

	// Erases the file of that name and marks the contents as pending again,
	// so that the next lookup re-reads the associated real folder.
	void Invalidate(const Path& name);

	// Empties the directory: all files, subdirectories and the association.
	void Clear();

	// True when both indexes hold exactly the entries of their maps (this
	// directory's, not its subdirectories').
	bool Validate() const;

private:
	VfsFiles m_files;
	VfsSubdirectories m_subdirectories;
	VfsNameIndex<VfsFiles::value_type> m_fileIndex;
	VfsNameIndex<VfsSubdirectories::value_type> m_subdirectoryIndex;
	PRealDirectory m_realDirectory;
	// 1 while the associated folder's contents still have to be added.
	volatile intptr_t m_shouldPopulate;
	bool m_isMountPoint;
};

#endif
