#include "lib/file/file_system.h"

#include "lib/debug.h"
#include "lib/file/common/printable_path.h"
#include "lib/file/common/wfilesystem.h"
#include "lib/worker_pool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// The status of the current errno, reported. Read before the report can
// change errno; a failure that left errno 0 still counts as one.
static Status ReportErrno()
{
	const Status status = StatusFromErrno();
	const Status ret = status < 0 ? status : ERR::FUNCTION_FAILED;
	DEBUG_WARN_ERR(ret);
	return ret;
}

static Status ErrnoStatus()
{
	const Status status = StatusFromErrno();
	return status < 0 ? status : ERR::FUNCTION_FAILED;
}

bool FileExists(const Path& pathname)
{
	struct stat s;
	return wstat(pathname, &s) == 0;
}

bool DirectoryExists(const Path& path)
{
	WDIR* dir = wopendir(path);
	if(!dir)
		return false;
	(void)wclosedir(dir);
	return true;
}

off_t FileSize(const Path& pathname)
{
	struct stat s;
	const int ret = wstat(pathname, &s);
	ENSURE(ret == 0);
	if(ret != 0)
		return 0;
	return s.st_size;
}

Status GetFileInfo(const Path& pathname, FileInfo* fileInfo)
{
	errno = 0;
	struct stat s;
	memset(&s, 0, sizeof(s));
	if(wstat(pathname, &s) != 0)
		return ReportErrno();

	if(fileInfo)
		*fileInfo = FileInfo(pathname.Filename(), s.st_size, s.st_mtime);
	return INFO::OK;
}

void DirDeleter::operator()(WDIR* osDir) const
{
	const int ret = wclosedir(osDir);
	ENSURE(ret == 0);
}

namespace {

enum NameCheck
{
	NAME_OK,
	// Paths carry one byte per character, so an OS name with bytes above 127
	// (UTF-8 or any other 8-bit encoding) cannot be told apart from Latin-1
	// and is refused by Path::Validate.
	NAME_NON_ASCII,
	// A character Path::Validate refuses.
	NAME_INVALID
};

// Path::Validate of every ASCII character, looked up: a listing checks each
// character of each name it returns.
struct ValidAsciiTable
{
	ValidAsciiTable()
	{
		for(int c = 0; c < 128; c++)
			valid[c] = Path::Validate((wchar_t)c) == INFO::OK;
	}

	bool valid[128];
};

NameCheck CheckName(const wchar_t* name)
{
	static const ValidAsciiTable table;
	NameCheck check = NAME_OK;
	for(; *name; name++)
	{
		const wchar_t c = *name;
		if(c < 0 || c > 127)
			return NAME_NON_ASCII;
		if(!table.valid[c])
			check = NAME_INVALID;
	}
	return check;
}

}	// namespace

static bool IsDotOrDotDot(const std::wstring& name)
{
	return name == L"." || name == L"..";
}

namespace {

// An entry of the folder being listed, examined after the whole folder was
// read (so that a large folder's entries can be examined side by side).
struct ListedEntry
{
	Path name;
	size_t osNameOffset;
	int error;	// errno of a failed stat, 0 after a good one
	mode_t mode;
	off_t size;
	time_t mtime;
};

// Folders of at least this many entries are examined by the worker pool, in
// jobs of entriesPerJob: a stat by name costs about as much as reading a
// small file, and a mod's large folders list hundreds of files at once.
const size_t parallelEntries = 64;
const size_t entriesPerJob = 32;

void Examine(int folder, const char* osName, ListedEntry& entry)
{
	struct stat s;
	errno = 0;
	if(fstatat(folder, osName, &s, 0) != 0)
	{
		entry.error = errno ? errno : EIO;
		return;
	}
	entry.error = 0;
	entry.mode = s.st_mode;
	entry.size = s.st_size;
	entry.mtime = s.st_mtime;
}

}	// namespace

Status GetDirectoryEntries(const Path& path, FileInfos* files, DirectoryNames* subdirectoryNames)
{
	errno = 0;
	WDIR* wdir = wopendir(path);
	if(!wdir)
		return ErrnoStatus();
	std::shared_ptr<WDIR> osDir(wdir, DirDeleter());

	std::vector<ListedEntry> entries;
	// The system's spellings, back to back, each with its terminator.
	std::string osNames;
	for(;;)
	{
		errno = 0;
		const wdirent* osEnt = wreaddir(osDir.get());
		if(!osEnt)
		{
			if(errno)
				return ReportErrno();
			break;
		}

		const NameCheck check = CheckName(osEnt->d_name);
		Path name(osEnt->d_name);

		// One such name must not hide every later file and subfolder.
		if(check == NAME_NON_ASCII)
		{
			debug_printf(L"GetDirectoryEntries: skipping \"%ls\" in \"%ls\": names with bytes above 127 are not supported\n",
				PrintablePath(name).c_str(), PrintablePath(path).c_str());
			continue;
		}

		if(check == NAME_INVALID)
		{
			debug_printf(L"GetDirectoryEntries: skipping \"%ls\" in \"%ls\": the name holds a character paths cannot carry\n",
				PrintablePath(name).c_str(), PrintablePath(path).c_str());
			continue;
		}

		// "." and ".." are never listed: no need to examine them.
		if(IsDotOrDotDot(name.string()) || (!files && !subdirectoryNames))
			continue;

		const char* osName = wentryosname(osDir.get());
		entries.push_back(ListedEntry{ std::move(name), osNames.size(), 0, 0, 0, 0 });
		osNames.append(osName, strlen(osName) + 1);
	}

	const int folder = wdirfolder(osDir.get());
	if(entries.size() >= parallelEntries)
	{
		const size_t jobs = (entries.size() + entriesPerJob - 1) / entriesPerJob;
		WorkerPool::ParallelFor(jobs, [&](size_t job) {
			const size_t end = std::min(entries.size(), (job + 1) * entriesPerJob);
			for(size_t i = job * entriesPerJob; i < end; i++)
				Examine(folder, osNames.data() + entries[i].osNameOffset, entries[i]);
		});
	}
	else
	{
		for(ListedEntry& entry : entries)
			Examine(folder, osNames.data() + entry.osNameOffset, entry);
	}

	if(files)
		files->reserve(files->size() + entries.size());
	for(ListedEntry& entry : entries)
	{
		// A dangling link (or an entry removed meanwhile) is one bad entry,
		// not a failure of the whole folder.
		if(entry.error)
		{
			debug_printf(L"GetDirectoryEntries: skipping \"%ls\" in \"%ls\": it cannot be examined (errno %d)\n",
				PrintablePath(entry.name).c_str(), PrintablePath(path).c_str(), entry.error);
			continue;
		}

		if(S_ISREG(entry.mode))
		{
			if(files)
				files->emplace_back(std::move(entry.name), entry.size, entry.mtime);
		}
		else if(S_ISDIR(entry.mode))
		{
			if(subdirectoryNames)
				subdirectoryNames->push_back(std::move(entry.name));
		}
	}

	return INFO::OK;
}

Status CreateDirectories(const Path& path, mode_t mode)
{
	if(path.empty())
		return INFO::OK;

	struct stat s;
	if(wstat(path, &s) == 0)
	{
		if(!S_ISDIR(s.st_mode))
			WARN_RETURN(ERR::FUNCTION_FAILED);
		return INFO::OK;
	}

	// A trailing separator names the same folder.
	if(path.IsDirectory())
		return CreateDirectories(path.Parent(), mode);

	RETURN_STATUS_IF_ERR(CreateDirectories(path.Parent(), mode));

	errno = 0;
	if(wmkdir(path, mode) != 0)
	{
		// Someone else may have created it meanwhile.
		const int mkdirErrno = errno;
		if(mkdirErrno == EEXIST && wstat(path, &s) == 0 && S_ISDIR(s.st_mode))
			return INFO::OK;
		errno = mkdirErrno;
		return ReportErrno();
	}

	return INFO::OK;
}

// Works on the operating system's names directly: they may hold any byte
// (also '\', which a Path would take for a separator), and every one goes.
static Status DeleteDirectoryR(const std::string& path)
{
	// Listed with lstat: links (to files or folders, dangling or not) are
	// entries like files and are removed themselves, never followed.
	std::vector<std::string> fileNames, subdirectoryNames;
	{
		errno = 0;
		DIR* dir = opendir(path.c_str());
		if(!dir)
			return ErrnoStatus();
		std::shared_ptr<DIR> osDir(dir, closedir);

		for(;;)
		{
			errno = 0;
			const dirent* osEnt = readdir(osDir.get());
			if(!osEnt)
			{
				if(errno)
					return ReportErrno();
				break;
			}
			const std::string name(osEnt->d_name);
			if(name == "." || name == "..")
				continue;

			struct stat s;
			errno = 0;
			if(lstat((path + "/" + name).c_str(), &s) != 0)
				return ReportErrno();
			if(S_ISDIR(s.st_mode))
				subdirectoryNames.push_back(name);
			else
				fileNames.push_back(name);
		}
	}

	for(const std::string& name : fileNames)
	{
		errno = 0;
		if(unlink((path + "/" + name).c_str()) != 0)
			return ReportErrno();
	}

	for(const std::string& name : subdirectoryNames)
		RETURN_STATUS_IF_ERR(DeleteDirectoryR(path + "/" + name));

	errno = 0;
	if(rmdir(path.c_str()) != 0)
		return ReportErrno();

	return INFO::OK;
}

Status DeleteDirectory(const Path& path)
{
	std::string osPath = OsString(path);
	while(osPath.size() > 1 && osPath.back() == '/')
		osPath.pop_back();

	// A link given as the folder is removed itself; what it points to is
	// left alone.
	struct stat s;
	if(lstat(osPath.c_str(), &s) == 0 && S_ISLNK(s.st_mode))
	{
		errno = 0;
		if(unlink(osPath.c_str()) != 0)
			return ReportErrno();
		return INFO::OK;
	}

	return DeleteDirectoryR(osPath);
}
