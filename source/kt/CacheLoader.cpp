#include "kt/CacheLoader.h"

#include <cstdio>
#include <ctime>

#include "kt/CLogger.h"
#include "lib/debug.h"
#include "maths/MD5.h"

CCacheLoader::CCacheLoader(const PIVFS& vfs, const std::wstring& cacheExtension)
	: m_VFS(vfs), m_FileExtension(cacheExtension)
{
}

Status CCacheLoader::TryLoadingCached(const Path& sourcePath, const MD5& initialHash, u32 version, Path& loadPath)
{
	const Path archiveCachePath = ArchiveCachePath(sourcePath);
	if (CanUseArchiveCache(sourcePath, archiveCachePath))
	{
		loadPath = archiveCachePath;
		return INFO::OK;
	}

	FileInfo fileInfo;
	const Status ret = m_VFS->GetFileInfo(sourcePath, &fileInfo);
	if (ret < 0)
	{
		LOGERROR(L"Failed to find file: \"%ls\"", sourcePath.string().c_str());
		return ret;
	}

	loadPath = LooseCachePath(sourcePath, initialHash, version);
	if (m_VFS->GetFileInfo(loadPath, NULL) >= 0)
		return INFO::OK;
	return INFO::SKIPPED;
}

bool CCacheLoader::CanUseArchiveCache(const Path& sourcePath, const Path& archiveCachePath)
{
	size_t archivePriority = 0;
	if (m_VFS->GetFilePriority(archiveCachePath, &archivePriority) < 0)
		return false;

	// Only the archived conversion is there, not its source.
	size_t sourcePriority = 0;
	if (m_VFS->GetFilePriority(sourcePath, &sourcePriority) < 0)
		return true;

	// A higher mount (a mod's own file) overrides the archived one.
	if (archivePriority < sourcePriority)
		return false;

	FileInfo sourceInfo, archiveInfo;
	if (m_VFS->GetFileInfo(sourcePath, &sourceInfo) < 0 || m_VFS->GetFileInfo(archiveCachePath, &archiveInfo) < 0)
		return true;

	// Archive times have 2 s resolution; only a clearly newer source wins.
	if (difftime(sourceInfo.MTime(), archiveInfo.MTime()) > 2.0)
		return false;
	return true;
}

Path CCacheLoader::ArchiveCachePath(const Path& sourcePath) const
{
	// Replacing the extension X by X + suffix is appending the suffix.
	return Path(sourcePath.string() + L".cached" + m_FileExtension);
}

Path CCacheLoader::LooseCachePath(const Path& sourcePath, const MD5& initialHash, u32 version)
{
	FileInfo fileInfo;
	// A mod archive may ship only the cached copy; when that copy is damaged
	// there is nothing to convert it from. (An existence test is silent; a
	// lookup with an information record reports its failure.)
	if (m_VFS->GetFileInfo(sourcePath, nullptr) < 0 || m_VFS->GetFileInfo(sourcePath, &fileInfo) < 0)
	{
		LOGERROR(L"Failed to find file: \"%ls\"", sourcePath.string().c_str());
		return Path();
	}

	const u64 mtime = (u64)(i64)fileInfo.MTime() & ~(u64)1;
	const u64 size = (u64)fileInfo.Size();

	u8 key[20];
	for (int i = 0; i < 8; ++i)
	{
		key[i] = (u8)(mtime >> (8 * i));
		key[8 + i] = (u8)(size >> (8 * i));
	}
	for (int i = 0; i < 4; ++i)
		key[16 + i] = (u8)(version >> (8 * i));

	MD5 hash = initialHash;
	hash.Update(key, sizeof(key));
	u8 digest[16];
	hash.Final(digest);

	wchar_t digestText[17];
	for (int i = 0; i < 8; ++i)
		swprintf(digestText + 2 * i, 3, L"%02x", (unsigned)digest[i]);

	return Path(L"cache/") / Path(sourcePath.string() + L"." + digestText + m_FileExtension);
}
