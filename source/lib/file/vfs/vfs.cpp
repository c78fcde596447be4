#include "lib/file/vfs/vfs.h"

#include <cerrno>
#include <ctime>
#include <mutex>
#include <sys/stat.h>

#include "lib/allocators/shared_ptr.h"
#include "lib/debug.h"
#include "lib/file/common/real_directory.h"
#include "lib/file/common/trace.h"
#include "lib/file/file_cache.h"
#include "lib/file/file_system.h"
#include "lib/file/vfs/vfs_lookup.h"
#include "lib/file/vfs/vfs_populate.h"
#include "lib/file/vfs/vfs_tree.h"
#include "lib/secure_crt.h"

IVFS::~IVFS()
{
}

namespace {

// Shared by every instance: loaders and real folders may be shared between
// instances, and nothing below the VFS is thread-safe. Not recursive, so
// nothing called from inside an operation may call back into the VFS.
std::mutex vfs_mutex;

typedef std::lock_guard<std::mutex> VfsLock;

const size_t traceSize = 4194304;

// Depth-first search for the virtual directory shown by realPath.
bool FindRealPathR(const Path& realPath, const VfsDirectory& directory, const Path& curPath, Path& path)
{
	const PRealDirectory& realDirectory = directory.AssociatedDirectory();
	// Mounted paths may be given with or without their trailing separator.
	if(realDirectory && realDirectory->Path() / Path() == realPath)
	{
		path = curPath;
		return true;
	}

	const VfsDirectory::VfsSubdirectories& subdirectories = directory.Subdirectories();
	for(VfsDirectory::VfsSubdirectories::const_iterator it = subdirectories.begin(); it != subdirectories.end(); ++it)
	{
		const Path subdirectoryPath(curPath.string() + it->first.string() + L"/");
		if(FindRealPathR(realPath, it->second, subdirectoryPath, path))
			return true;
	}
	return false;
}

std::wstring FileDescription(const VfsFile& file)
{
	wchar_t timestamp[25];
	const time_t mtime = file.MTime();
	struct tm t;
	if(!localtime_r(&mtime, &t) || wcsftime(timestamp, ARRAY_SIZE(timestamp), L"%a %b %d %H:%M:%S %Y", &t) == 0)
		timestamp[0] = '\0';

	wchar_t buf[200];
	if(swprintf_s(buf, ARRAY_SIZE(buf), L"(%lc; %6lu; %ls) %ls", (wint_t)file.Loader()->LocationCode(),
		(unsigned long)file.Size(), timestamp, file.Name().string().c_str()) < 0)
		return std::wstring();
	return buf;
}

void DirectoryDescriptionR(std::wstring& descriptions, const VfsDirectory& directory, size_t indentLevel)
{
	const VfsDirectory::VfsSubdirectories& subdirectories = directory.Subdirectories();
	for(VfsDirectory::VfsSubdirectories::const_iterator it = subdirectories.begin(); it != subdirectories.end(); ++it)
	{
		const std::wstring indent(4*indentLevel, ' ');
		descriptions += indent + L"[" + it->first.string() + L"]\n";

		const std::wstring fileIndent(4*(indentLevel+1), ' ');
		const VfsDirectory::VfsFiles& files = it->second.Files();
		for(VfsDirectory::VfsFiles::const_iterator itFile = files.begin(); itFile != files.end(); ++itFile)
			descriptions += fileIndent + FileDescription(itFile->second) + L"\n";

		DirectoryDescriptionR(descriptions, it->second, indentLevel+1);
	}
}


class VFS : public IVFS
{
public:
	explicit VFS(size_t cacheSize)
		: m_cacheSize(cacheSize), m_fileCache(cacheSize), m_trace(CreateTrace(traceSize))
	{
	}

	Status Mount(const Path& mountPoint, const Path& path, size_t flags, size_t priority) override
	{
		VfsLock lock(vfs_mutex);

		if(!DirectoryExists(path))
		{
			if(flags & VFS_MOUNT_REQUIRE_EXISTING)
				return ERR::VFS_DIR_NOT_FOUND;
			RETURN_STATUS_IF_ERR(CreateDirectories(path, S_IRWXU));
		}

		VfsDirectory* directory;
		WARN_RETURN_STATUS_IF_ERR(vfs_Lookup(mountPoint, &m_rootDirectory, directory, nullptr, VFS_LOOKUP_ADD|VFS_LOOKUP_SKIP_POPULATE));

		const PRealDirectory realDirectory(new RealDirectory(path, priority, flags));
		RETURN_STATUS_IF_ERR(vfs_Attach(directory, realDirectory));
		directory->MarkMountPoint();

		// The new folder may provide files that replace ones already cached
		// under the same pathnames.
		ForgetCachedFiles();
		return INFO::OK;
	}

	Status GetFileInfo(const Path& pathname, FileInfo* info) const override
	{
		VfsLock lock(vfs_mutex);

		VfsDirectory* directory;
		VfsFile* file;
		const Status ret = vfs_Lookup(pathname, &m_rootDirectory, directory, &file);
		if(!info)
			return ret;
		WARN_RETURN_STATUS_IF_ERR(ret);
		*info = FileInfo(file->Name(), (off_t)file->Size(), file->MTime());
		return INFO::OK;
	}

	Status GetFilePriority(const Path& pathname, size_t* priority) const override
	{
		VfsLock lock(vfs_mutex);

		VfsDirectory* directory;
		VfsFile* file;
		RETURN_STATUS_IF_ERR(vfs_Lookup(pathname, &m_rootDirectory, directory, &file));
		*priority = file->Priority();
		return INFO::OK;
	}

	Status GetDirectoryEntries(const Path& path, std::vector<FileInfo>* files, std::vector<Path>* subdirectoryNames) const override
	{
		VfsLock lock(vfs_mutex);

		VfsDirectory* directory;
		WARN_RETURN_STATUS_IF_ERR(vfs_Lookup(path, &m_rootDirectory, directory, nullptr));

		if(files)
		{
			files->clear();
			files->reserve(directory->Files().size());
			for(VfsDirectory::VfsFiles::const_iterator it = directory->Files().begin(); it != directory->Files().end(); ++it)
			{
				const VfsFile& file = it->second;
				files->push_back(FileInfo(file.Name(), (off_t)file.Size(), file.MTime()));
			}
		}

		if(subdirectoryNames)
		{
			subdirectoryNames->clear();
			subdirectoryNames->reserve(directory->Subdirectories().size());
			for(VfsDirectory::VfsSubdirectories::const_iterator it = directory->Subdirectories().begin(); it != directory->Subdirectories().end(); ++it)
				subdirectoryNames->push_back(it->first);
		}

		return INFO::OK;
	}

	Status CreateFile(const Path& pathname, const std::shared_ptr<u8>& buffer, size_t size) override
	{
		VfsLock lock(vfs_mutex);

		// The name is written to disk as it stands: "." or ".." would name a
		// folder, an empty name the directory itself.
		const Path name(pathname.string().substr(pathname.string().rfind(L'/') + 1));
		if(!vfs_IsCreatableName(name))
			WARN_RETURN(ERR::INVALID_PARAMETER);

		VfsDirectory* directory;
		WARN_RETURN_STATUS_IF_ERR(vfs_Lookup(pathname, &m_rootDirectory, directory, nullptr, VFS_LOOKUP_ADD|VFS_LOOKUP_CREATE));

		// A name directly in a directory without a real folder (the root, unless
		// something is mounted there) has nowhere to go.
		const PRealDirectory& realDirectory = directory->AssociatedDirectory();
		if(!realDirectory)
			WARN_RETURN(ERR::VFS_DIR_NOT_FOUND);

		// Names are one entry whatever their case, as on the case-insensitive
		// file systems the data is made on: a file this folder already holds
		// under another spelling is overwritten, not joined by a second one.
		Path storedName = name;
		if(const VfsFile* existing = directory->GetFile(name))
		{
			if(existing->Loader() == realDirectory)
				storedName = existing->Name();
		}

		RETURN_STATUS_IF_ERR(realDirectory->Store(storedName, buffer, size));

		m_fileCache.Remove(pathname);

		const VfsFile file(storedName, size, time(nullptr), realDirectory->Priority(), realDirectory);
		directory->AddFile(file);

		m_trace->NotifyStore(pathname, size);
		return INFO::OK;
	}

	Status LoadFile(const Path& pathname, std::shared_ptr<u8>& buffer, size_t& size) override
	{
		VfsLock lock(vfs_mutex);

		if(!m_fileCache.Retrieve(pathname, buffer, size))
		{
			VfsDirectory* directory;
			VfsFile* file;
			RETURN_STATUS_IF_ERR(vfs_Lookup(pathname, &m_rootDirectory, directory, &file));

			buffer.reset();
			size = file->Size();
			if(size != 0)
			{
				std::shared_ptr<u8> cacheBuffer;
				if(size < (m_cacheSize / 2))
					cacheBuffer = m_fileCache.Reserve(size);
				if(cacheBuffer)
				{
					RETURN_STATUS_IF_ERR(file->Loader()->Load(file->Name(), cacheBuffer, size));
					m_fileCache.Add(pathname, cacheBuffer, size, 1);
					buffer = cacheBuffer;
				}
				else
				{
					std::shared_ptr<u8> ownBuffer;
					RETURN_STATUS_IF_ERR(AllocateAligned(ownBuffer, size, 4096));
					RETURN_STATUS_IF_ERR(file->Loader()->Load(file->Name(), ownBuffer, size));
					buffer = ownBuffer;
				}
			}
		}

		m_trace->NotifyLoad(pathname, size);
		return INFO::OK;
	}

	std::wstring TextRepresentation() const override
	{
		VfsLock lock(vfs_mutex);

		std::wstring textRepresentation;
		textRepresentation.reserve(102400);
		DirectoryDescriptionR(textRepresentation, m_rootDirectory, 0);
		return textRepresentation;
	}

	Status GetRealPath(const Path& pathname, Path& realPathname) const override
	{
		VfsLock lock(vfs_mutex);

		VfsDirectory* directory;
		VfsFile* file;
		WARN_RETURN_STATUS_IF_ERR(vfs_Lookup(pathname, &m_rootDirectory, directory, &file));
		realPathname = file->Loader()->Path() / pathname.Filename();
		return INFO::OK;
	}

	Status GetVirtualPath(const Path& realPathname, Path& pathname) const override
	{
		VfsLock lock(vfs_mutex);

		const Path realPath = realPathname.Parent() / Path();
		Path path;
		if(!FindRealPathR(realPath, m_rootDirectory, Path(), path))
			return ERR::PATH_NOT_FOUND;
		pathname = path / realPathname.Filename();
		return INFO::OK;
	}

	Status Invalidate(const Path& pathname) override
	{
		VfsLock lock(vfs_mutex);

		m_fileCache.Remove(pathname);

		VfsDirectory* directory;
		RETURN_STATUS_IF_ERR(vfs_Lookup(pathname, &m_rootDirectory, directory, nullptr));
		const std::wstring& text = pathname.string();
		directory->Invalidate(Path(text.substr(text.rfind(L'/') + 1)));
		return INFO::OK;
	}

	void Clear() override
	{
		VfsLock lock(vfs_mutex);

		m_rootDirectory.Clear();
		// Contents cached from the forgotten mounts must not outlive them.
		ForgetCachedFiles();
	}

private:
	// Buffers that callers still hold stay valid: they keep their budget alive.
	void ForgetCachedFiles()
	{
		m_fileCache = FileCache(m_cacheSize);
	}

	const size_t m_cacheSize;
	mutable FileCache m_fileCache;
	PITrace m_trace;
	// Lookups populate lazily, so even the queries change the tree.
	mutable VfsDirectory m_rootDirectory;
};

}	// namespace


PIVFS CreateVfs(size_t cacheSize)
{
	return PIVFS(new VFS(cacheSize));
}
