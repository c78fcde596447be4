#include "kt/Filesystem.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "kt/CLogger.h"
#include "lib/debug.h"
#include "lib/sysdep/dir_watch.h"

PIVFS g_VFS;

namespace
{

typedef std::pair<FileReloadFunc, void*> ReloadFunc;
std::vector<ReloadFunc> g_ReloadFuncs;

ReloadFunc s_GUIReloadHook(nullptr, nullptr);
ReloadFunc s_HandleReloadHook(nullptr, nullptr);

} // namespace

bool VfsFileExists(const Path& pathname)
{
	// A folder path is no file; the lookup would treat it as a failed check.
	if (!g_VFS || pathname.IsDirectory())
		return false;
	return g_VFS->GetFileInfo(pathname, nullptr) == INFO::OK;
}

//-------------------------------------------------
// CVFSFile
//-------------------------------------------------

CVFSFile::CVFSFile() : m_BufferSize(0)
{
}

CVFSFile::~CVFSFile()
{
}

KTRETURN CVFSFile::Load(const PIVFS& vfs, const Path& filename)
{
	if (m_Buffer)
	{
		DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
		return KTRETURN_CVFSFile_AlreadyLoaded;
	}

	std::shared_ptr<u8> buffer;
	size_t size = 0;
	const Status ret = vfs->LoadFile(filename, buffer, size);
	if (ret < 0)
	{
		LOGERROR(L"CVFSFile: file %ls couldn't be opened (vfs_load: %lld)", filename.string().c_str(), (long long)ret);
		return KTRETURN_CVFSFile_LoadFailed;
	}

	// The VFS hands out no buffer for an empty file; keep one anyway, so that
	// a loaded empty file is told apart from no file at all.
	if (!buffer)
		buffer = std::shared_ptr<u8>(new u8[1], std::default_delete<u8[]>());

	m_Buffer = buffer;
	m_BufferSize = size;
	return KTRETURN_OK;
}

const u8* CVFSFile::GetBuffer() const
{
	if (!m_Buffer)
	{
		debug_warn(L"CVFSFile::GetBuffer() called with no file loaded");
		throw KTERROR_CVFSFile_InvalidBufferAccess();
	}
	return m_Buffer.get();
}

size_t CVFSFile::GetBufferSize() const
{
	return m_BufferSize;
}

CStr CVFSFile::GetAsString() const
{
	const u8* buffer = GetBuffer();
	return CStr(reinterpret_cast<const char*>(buffer), m_BufferSize);
}

//-------------------------------------------------
// Reloading changed files
//-------------------------------------------------

void RegisterFileReloadFunc(FileReloadFunc func, void* obj)
{
	g_ReloadFuncs.push_back(ReloadFunc(func, obj));
}

void UnregisterFileReloadFunc(FileReloadFunc func, void* obj)
{
	g_ReloadFuncs.erase(std::remove(g_ReloadFuncs.begin(), g_ReloadFuncs.end(), ReloadFunc(func, obj)), g_ReloadFuncs.end());
}

void SetGUIReloadHook(FileReloadFunc func, void* obj)
{
	s_GUIReloadHook = ReloadFunc(func, obj);
}

void SetHandleReloadHook(FileReloadFunc func, void* obj)
{
	s_HandleReloadHook = ReloadFunc(func, obj);
}

Status ReloadChangedFiles()
{
	DirWatchNotifications notifications;
	RETURN_STATUS_IF_ERR(dir_watch_Poll(notifications));
	return ReloadNotifiedFiles(notifications);
}

Status ReloadNotifiedFiles(const DirWatchNotifications& notifications)
{
	if (!g_VFS)
		return INFO::OK;

	for (const DirWatchNotification& notification : notifications)
	{
		const Path& realPath = notification.Pathname();
		if (realPath.empty() || realPath.IsDirectory())
			continue;

		// Generated caches and temporary files are not sources of anything.
		const Path extension = realPath.Extension();
		if (extension == L".xmb" || extension == L".tmp")
			continue;

		Path pathname;
		RETURN_STATUS_IF_ERR(g_VFS->GetVirtualPath(realPath, pathname));
		RETURN_STATUS_IF_ERR(g_VFS->Invalidate(pathname));

		if (s_GUIReloadHook.first)
			RETURN_STATUS_IF_ERR(s_GUIReloadHook.first(s_GUIReloadHook.second, pathname));

		// A reload function may register or unregister functions while it
		// runs; walk a copy.
		const std::vector<ReloadFunc> reloadFuncs = g_ReloadFuncs;
		for (const ReloadFunc& reloadFunc : reloadFuncs)
			reloadFunc.first(reloadFunc.second, pathname);

		if (s_HandleReloadHook.first)
			RETURN_STATUS_IF_ERR(s_HandleReloadHook.first(s_HandleReloadHook.second, pathname));
	}

	return INFO::OK;
}
