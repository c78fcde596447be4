#include "lib/file/vfs/vfs_populate.h"

#include "lib/debug.h"
#include "lib/file/archive/archive_zip.h"
#include "lib/file/common/printable_path.h"
#include "lib/file/common/real_directory.h"
#include "lib/file/file_system.h"
#include "lib/file/vfs/vfs.h"
#include "lib/file/vfs/vfs_lookup.h"
#include "lib/file/vfs/vfs_tree.h"

namespace {

// The name's extension is ".zip" in any case: it ends so (the extension runs
// from the last dot, and ".zip" holds no other).
bool IsArchiveName(const Path& name)
{
	const std::wstring& text = name.string();
	static const wchar_t zip[] = L".zip";
	const size_t n = ARRAY_SIZE(zip) - 1;
	return text.length() >= n && Path::Compare(text.c_str() + text.length() - n, n, zip, n) == 0;
}

class PopulateHelper
{
public:
	PopulateHelper(VfsDirectory* directory, const PRealDirectory& realDirectory)
		: m_directory(directory), m_realDirectory(realDirectory)
	{
	}

	PopulateHelper(const PopulateHelper&) = delete;
	PopulateHelper& operator=(const PopulateHelper&) = delete;

	Status AddEntries() const
	{
		FileInfos files;
		files.reserve(500);
		DirectoryNames subdirectoryNames;
		subdirectoryNames.reserve(50);
		RETURN_STATUS_IF_ERR(GetDirectoryEntries(m_realDirectory->Path(), &files, &subdirectoryNames));

		RETURN_STATUS_IF_ERR(AddFiles(files));
		AddSubdirectories(subdirectoryNames);
		return INFO::OK;
	}

private:
	// The listing is not used after this, so the name moves into the tree.
	void AddFile(FileInfo& fileInfo) const
	{
		m_directory->AddFile(VfsFile(fileInfo.TakeName(), (size_t)fileInfo.Size(), fileInfo.MTime(), m_realDirectory->Priority(), m_realDirectory));
	}

	static void AddArchiveFile(const Path& pathname, const FileInfo& fileInfo, PIArchiveFile archiveFile, uintptr_t cbData)
	{
		PopulateHelper* self = (PopulateHelper*)cbData;

		// Directories the archive implies are made without listing anything;
		// they have no real folder of their own.
		VfsDirectory* directory;
		const Status ret = vfs_Lookup(pathname, self->m_directory, directory, nullptr, VFS_LOOKUP_ADD|VFS_LOOKUP_SKIP_POPULATE);
		if(ret < 0)
		{
			DEBUG_WARN_ERR(ret);
			return;
		}

		directory->AddFile(VfsFile(fileInfo.Name(), (size_t)fileInfo.Size(), fileInfo.MTime(), self->m_realDirectory->Priority(), archiveFile));
	}

	Status AddFiles(FileInfos& files) const
	{
		m_directory->ReserveFiles(files.size());
		for(size_t i = 0; i < files.size(); i++)
		{
			if(IsArchiveName(files[i].Name()))
			{
				const Path pathname = m_realDirectory->Path() / files[i].Name();
				// A refused archive is skipped: the folder's other files, its
				// subfolders and the mods mounted after it stay visible.
				PIArchiveReader archiveReader = CreateArchiveReader_Zip(pathname);
				const Status ret = archiveReader->ReadEntries(AddArchiveFile, (uintptr_t)this);
				if(ret < 0)
				{
					wchar_t description[200];
					debug_printf(L"VFS: skipping the archive \"%ls\" (%ls)\n", PrintablePath(pathname).c_str(),
						StatusDescription(ret, description, ARRAY_SIZE(description)));
				}
			}
			else
				AddFile(files[i]);
		}
		return INFO::OK;
	}

	void AddSubdirectories(const DirectoryNames& subdirectoryNames) const
	{
		const Path svn(L".svn");
		for(size_t i = 0; i < subdirectoryNames.size(); i++)
		{
			if(subdirectoryNames[i] == svn)
				continue;

			VfsDirectory* subdirectory = m_directory->AddSubdirectory(subdirectoryNames[i]);
			const PRealDirectory realDirectory = CreateRealSubdirectory(m_realDirectory, subdirectoryNames[i]);
			// A mod's own "config/" must never receive the writes meant for
			// the configuration folder mounted there.
			if(subdirectory->IsMountPoint())
				(void)vfs_Contribute(subdirectory, realDirectory);
			else
				(void)vfs_Attach(subdirectory, realDirectory);
		}
	}

	VfsDirectory* const m_directory;
	PRealDirectory m_realDirectory;
};

}	// namespace


Status vfs_Populate(VfsDirectory* directory)
{
	if(!directory->ShouldPopulate())
		return INFO::OK;

	// Directories made only by archive entries have no folder behind them;
	// one of them may still be marked by Invalidate.
	const PRealDirectory realDirectory = directory->AssociatedDirectory();
	if(!realDirectory)
		return INFO::OK;

	if(realDirectory->Flags() & VFS_MOUNT_WATCH_CHANGES)
		realDirectory->Watch();

	PopulateHelper helper(directory, realDirectory);
	return helper.AddEntries();
}

Status vfs_Contribute(VfsDirectory* directory, const PRealDirectory& realDirectory)
{
	RETURN_STATUS_IF_ERR(vfs_Populate(directory));
	if(realDirectory->Flags() & VFS_MOUNT_WATCH_CHANGES)
		realDirectory->Watch();
	PopulateHelper helper(directory, realDirectory);
	return helper.AddEntries();
}

Status vfs_Attach(VfsDirectory* directory, const PRealDirectory& realDirectory)
{
	RETURN_STATUS_IF_ERR(vfs_Populate(directory));
	directory->SetAssociatedDirectory(realDirectory);
	return INFO::OK;
}
