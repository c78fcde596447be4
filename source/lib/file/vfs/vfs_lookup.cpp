#include "lib/file/vfs/vfs_lookup.h"

#include <cerrno>

#include "lib/debug.h"
#include "lib/file/common/real_directory.h"
#include "lib/file/common/wfilesystem.h"
#include "lib/file/file_system.h"
#include "lib/file/vfs/vfs_populate.h"
#include "lib/file/vfs/vfs_tree.h"

bool vfs_IsCreatableName(const Path& name)
{
	const std::wstring& text = name.string();
	return !text.empty() && text != L"." && text != L"..";
}

// Gives subdirectory (named name, below directory) a real folder of its own.
static Status CreateRealFolder(VfsDirectory* directory, VfsDirectory* subdirectory, const Path& name)
{
	// Without a real folder above, the new one would land relative to the
	// process's working directory.
	const PRealDirectory& parent = directory->AssociatedDirectory();
	if(!parent)
		return ERR::VFS_DIR_NOT_FOUND;

	const Path path = parent->Path() / name / Path();
	errno = 0;
	if(wmkdir(path, S_IRWXU) != 0)
	{
		if(errno == EEXIST)
		{
			ENSURE(DirectoryExists(path));
			// Something else by that name (a file): attaching it as a folder
			// would only make every later listing through it fail.
			if(!DirectoryExists(path))
				return ERR::FUNCTION_FAILED;
		}
		else
		{
			debug_printf(L"wmkdir failed with errno=%d\n", errno);
			const Status err = StatusFromErrno();
			DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
			WARN_RETURN(err);
		}
	}
	return vfs_Attach(subdirectory, PRealDirectory(new RealDirectory(path, 0, 0)));
}

Status vfs_Lookup(const Path& pathname, VfsDirectory* startDirectory, VfsDirectory*& directory, VfsFile** pfile, size_t flags)
{
	ENSURE((flags & ~(VFS_LOOKUP_ADD|VFS_LOOKUP_CREATE|VFS_LOOKUP_SKIP_POPULATE)) == 0);
	const bool addMissingDirectories = (flags & VFS_LOOKUP_ADD) != 0;
	const bool createMissingFolders = (flags & VFS_LOOKUP_CREATE) != 0;
	const bool skipPopulate = (flags & VFS_LOOKUP_SKIP_POPULATE) != 0;

	directory = startDirectory;
	if(pfile)
		*pfile = nullptr;

	if(!skipPopulate)
		RETURN_STATUS_IF_ERR(vfs_Populate(startDirectory));

	if(pathname.empty())
		return pfile ? ERR::VFS_FILE_NOT_FOUND : INFO::OK;
	// Pathnames come from data files too (a sound definition's path): one
	// that names a folder is simply no file, and nothing is added for it.
	if(pfile && pathname.IsDirectory())
		return ERR::VFS_FILE_NOT_FOUND;

	const std::wstring& text = pathname.string();
	size_t pos = 0;
	for(;;)
	{
		const size_t slash = text.find(L'/', pos);
		if(slash == std::wstring::npos)
			break;
		// Only what may be created needs the name as a Path of its own.
		VfsDirectory* subdirectory;
		if(addMissingDirectories || createMissingFolders)
		{
			const Path subdirectoryName(text.substr(pos, slash - pos));
			if(!vfs_IsCreatableName(subdirectoryName))
				return ERR::INVALID_PARAMETER;

			subdirectory = directory->GetSubdirectory(subdirectoryName);
			if(!subdirectory)
			{
				if(!addMissingDirectories)
					return ERR::VFS_DIR_NOT_FOUND;
				subdirectory = directory->AddSubdirectory(subdirectoryName);
			}

			if(createMissingFolders && !subdirectory->AssociatedDirectory())
				RETURN_STATUS_IF_ERR(CreateRealFolder(directory, subdirectory, subdirectoryName));
		}
		else
		{
			subdirectory = directory->GetSubdirectory(VfsName{ text.c_str() + pos, slash - pos });
			if(!subdirectory)
				return ERR::VFS_DIR_NOT_FOUND;
		}

		if(!skipPopulate)
			RETURN_STATUS_IF_ERR(vfs_Populate(subdirectory));

		directory = subdirectory;
		pos = slash + 1;
	}

	if(!pfile)
		return INFO::OK;

	*pfile = directory->GetFile(VfsName{ text.c_str() + pos, text.length() - pos });
	if(!*pfile)
		return ERR::VFS_FILE_NOT_FOUND;
	return INFO::OK;
}
