/*
 * Queries that reach the file system only through the IVFS pointer and hold no state of their own.
 * Both listing functions take FileInfos from GetDirectoryEntries, filter the names with
 * match_wildcard and pass a listing error back. The numbering function scans for a starting
 * number, then probes with GetFileInfo; its only memory between calls is the caller's nextNumber.
 */
#include "lib/file/vfs/vfs_util.h"

#include <cwchar>
#include <queue>

#include "lib/debug.h"
#include "lib/secure_crt.h"
#include "lib/wildcard.h"

namespace vfs {

Status GetPathnames(const PIVFS& fs, const Path& path, const wchar_t* filter, std::vector<Path>& pathnames)
{
	std::vector<FileInfo> files;
	RETURN_STATUS_IF_ERR(fs->GetDirectoryEntries(path, &files, nullptr));

	// Cleared only after a successful listing, so a failed one leaves the caller's vector as it
	// was.
	pathnames.clear();
	pathnames.reserve(files.size());
	for(size_t i = 0; i < files.size(); i++)
	{
		if(match_wildcard(files[i].Name().string().c_str(), filter))
			pathnames.push_back(path / files[i].Name());
	}
	return INFO::OK;
}

Status ForEachFile(const PIVFS& fs, const Path& startPath, FileCallback cb, uintptr_t cbData, const wchar_t* pattern, size_t flags)
{
	// A queue, not recursion: every file of one level is visited before any
	// of the next.
	std::queue<Path> pendingDirectories;
	pendingDirectories.push(startPath / Path());
	std::vector<FileInfo> files;
	std::vector<Path> subdirectoryNames;
	while(!pendingDirectories.empty())
	{
		const Path path = pendingDirectories.front();
		pendingDirectories.pop();
		RETURN_STATUS_IF_ERR(fs->GetDirectoryEntries(path, &files, &subdirectoryNames));

		for(size_t i = 0; i < files.size(); i++)
		{
			if(match_wildcard(files[i].Name().string().c_str(), pattern))
				(void)cb(path / files[i].Name(), files[i], cbData);
		}

		if(!(flags & VFS_FOREACH_RECURSIVE))
			break;

		for(size_t i = 0; i < subdirectoryNames.size(); i++)
			pendingDirectories.push(path / subdirectoryNames[i] / Path());
	}
	return INFO::OK;
}

void NextNumberedFilename(const PIVFS& fs, const Path& pathnameFormat, size_t& nextNumber, Path& nextPathname)
{
	// Scanning the directory once gives the starting point; later calls go on
	// from the number the caller kept.
	if(nextNumber == 0)
	{
		const Path nameFormat = pathnameFormat.Filename();
		const Path path = pathnameFormat.Parent() / Path();

		// Stays 0 if the listing fails or no name matches, so probing starts at 1.
		size_t maxNumber = 0;
		std::vector<FileInfo> files;
		(void)fs->GetDirectoryEntries(path, &files, nullptr);
		for(size_t i = 0; i < files.size(); i++)
		{
			int number;
			// swscanf counts conversions, not the text after them: with screenshot%04d.png,
			// screenshot0007.jpg also yields 7.
			if(swscanf(files[i].Name().string().c_str(), nameFormat.string().c_str(), &number) == 1)
				maxNumber = std::max((size_t)(unsigned)number, maxNumber);
		}

		// With 3 and 7 present, probing starts at 8; the gap is not filled.
		nextNumber = maxNumber + 1;
	}

	for(;;)
	{
		wchar_t pathnameBuf[1024];
		swprintf_s(pathnameBuf, ARRAY_SIZE(pathnameBuf), pathnameFormat.string().c_str(), (int)nextNumber);
		nextPathname = Path(pathnameBuf);
		// Advanced before the test: if 8 is free, the caller keeps 9, even if file 8 is never
		// written.
		nextNumber++;
		if(fs->GetFileInfo(nextPathname, nullptr) < 0)
			break;
	}
}

}	// namespace vfs
