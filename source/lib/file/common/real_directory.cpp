/*
 * Reads and writes the files of one folder. The first Load tries to obtain a folder descriptor,
 * counted against a limit shared by all instances, and later loads open relative to it. Without a
 * descriptor, or when that open fails, Load goes by the full path, as Store does every time. The
 * destructor closes the descriptor and gives its place back.
 */
#include "lib/file/common/real_directory.h"

#include "lib/debug.h"
#include "lib/file/common/printable_path.h"
#include "lib/file/common/wfilesystem.h"
#include "lib/file/io/io.h"

#include <atomic>

namespace {

const int folderUnknown = -2;

// Folder descriptors held at once by all real directories: each costs a
// descriptor of the process's limit, so only the first folders loaded from
// get one, and the rest open by path as before.
const int maxFolderDescriptors = 128;
std::atomic<int> g_folderDescriptors(0);

}	// namespace

RealDirectory::RealDirectory(const ::Path& path, size_t priority, size_t flags)
	: m_path(path), m_priority(priority), m_flags(flags), m_folder(folderUnknown)
{
}

RealDirectory::~RealDirectory()
{
	// Both negative states, never tried and none obtained, hold no place in the count.
	if(m_folder >= 0)
	{
		(void)wclose(m_folder);
		g_folderDescriptors--;
	}
}

size_t RealDirectory::Precedence() const
{
	return 1u;
}

wchar_t RealDirectory::LocationCode() const
{
	return 'F';
}

::Path RealDirectory::Path() const
{
	return m_path;
}

Status RealDirectory::Load(const ::Path& name, const std::shared_ptr<u8>& buf, size_t size)
{
	if(m_folder == folderUnknown)
	{
		// Set before the attempt, so a folder that gets no descriptor does not try again at each
		// load.
		m_folder = -1;
		// Counting before comparing keeps two folders from sharing the last place: with 127 held,
		// one caller sees 127 and opens, the next sees 128 and gives its increment back below.
		if(g_folderDescriptors++ < maxFolderDescriptors)
			m_folder = wopenfolder(m_path);
		if(m_folder < 0)
			g_folderDescriptors--;
	}

	File file;
	if(m_folder >= 0 && file.OpenAt(m_folder, name, O_RDONLY) == INFO::OK)
	{
		size_t bytesRead = 0;
		const Status ret = io::Load(file, buf.get(), size, io::Parameters(), io::DefaultCompletedHook, io::DefaultIssueHook, &bytesRead);
		if(ret == ERR::IO_FAILED && bytesRead < size)
			debug_printf(L"RealDirectory: \"%ls\" holds only %llu of the %llu bytes expected\n",
				PrintablePath(m_path / name).c_str(), (unsigned long long)bytesRead, (unsigned long long)size);
		return ret;
	}
	return io::Load(m_path / name, buf.get(), size);
}

Status RealDirectory::Store(const ::Path& name, const std::shared_ptr<u8>& fileContents, size_t size)
{
	return io::Store(m_path / name, fileContents.get(), size);
}

void RealDirectory::Watch()
{
	if(m_watch)
		return;
	const Status ret = dir_watch_Add(m_path, m_watch);
	if(ret < 0)
	{
		wchar_t description[200];
		debug_printf(L"RealDirectory: cannot watch \"%ls\" for changes (%ls)\n",
			PrintablePath(m_path).c_str(), StatusDescription(ret, description, 200));
	}
}

PRealDirectory CreateRealSubdirectory(const PRealDirectory& realDirectory, const ::Path& subdirectoryName)
{
	const ::Path path = realDirectory->Path() / subdirectoryName / L"";
	return PRealDirectory(new RealDirectory(path, realDirectory->Priority(), realDirectory->Flags()));
}
