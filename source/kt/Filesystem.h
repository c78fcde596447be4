/*
 * The engine-level face of the virtual file system.
 *
 * g_VFS is the engine's one VFS instance: created, mounted and released by
 * the application shell, empty outside that span. CVFSFile holds one whole
 * file. Reload functions let managers of assets that can change on disk
 * (textures, shaders, GUI pages, scripts) rebuild what depends on a changed
 * file; ReloadChangedFiles, called once per frame by the main loop, drives
 * them from the directory watcher.
 *
 * Main thread only (the VFS serialises its own operations).
 */

#ifndef INCLUDED_KT_FILESYSTEM
#define INCLUDED_KT_FILESYSTEM

#include <vector>
#include <memory>

#include "kt/CStr.h"
#include "kt/Errors.h"
#include "lib/file/vfs/vfs.h"
#include "lib/path.h"
#include "lib/status.h"
#include "lib/types.h"

extern PIVFS g_VFS;

// Whether g_VFS has a file of that path (a directory or a missing file is
// false). Reports nothing.
bool VfsFileExists(const Path& pathname);

// A whole file loaded into memory.
class CVFSFile
{
	NONCOPYABLE(CVFSFile);
public:
	CVFSFile();
	~CVFSFile();

	// KTRETURN_OK; KTRETURN_CVFSFile_AlreadyLoaded (reported as a logic error)
	// when a file is already held, whose contents are kept;
	// KTRETURN_CVFSFile_LoadFailed (logged as an error) when the VFS cannot
	// load it.
	KTRETURN Load(const PIVFS& vfs, const Path& filename);

	// The bytes (read-only: they may be the VFS cache's). With nothing loaded
	// this is a failed check, then throws KTERROR_CVFSFile_InvalidBufferAccess.
	const u8* GetBuffer() const;

	// 0 when nothing is loaded.
	size_t GetBufferSize() const;

	// Exactly the loaded bytes. Throws as GetBuffer does.
	CStr GetAsString() const;

private:
	std::shared_ptr<u8> m_Buffer;	// null while nothing is loaded
	size_t m_BufferSize;
};

// Called with its user data and the VFS path of a changed file. The result
// of a registered function is ignored.
typedef Status (*FileReloadFunc)(void* obj, const Path& path);

// Appends the pair; the same pair may be registered more than once.
void RegisterFileReloadFunc(FileReloadFunc func, void* obj);

// Removes every registration of the pair, keeping the order of the rest.
void UnregisterFileReloadFunc(FileReloadFunc func, void* obj);

// The two dependants that ReloadChangedFiles asks before and after the
// registered functions: the GUI (reloads the pages that loaded the file) and
// the resource handle manager (reloads the handles loaded from it). Unlike the
// registered functions, a negative result from them ends the pass. Each is
// installed by its subsystem while it exists; null removes it.
void SetGUIReloadHook(FileReloadFunc func, void* obj);
void SetHandleReloadHook(FileReloadFunc func, void* obj);

// Asks the directory watcher for the changes since the last call and, for
// each changed file (folders and ".xmb"/".tmp" files are skipped): maps it to
// its VFS path, invalidates it in g_VFS, lets the GUI reload what depends on
// it, calls every registered reload function in registration order, and lets
// the handle manager reload its handles. The first negative Status of the
// watcher, the mapping, the invalidation, the GUI or the handle manager is
// returned at once and the rest of that poll is dropped. INFO::OK otherwise.
Status ReloadChangedFiles();

// The same pass over changes that are already known, in their order; this is
// what ReloadChangedFiles runs on the watcher's notifications.
class DirWatchNotification;
Status ReloadNotifiedFiles(const std::vector<DirWatchNotification>& notifications);

#endif // INCLUDED_KT_FILESYSTEM
