#include "lib/file/vfs/vfs_tree.h"

#include "lib/debug.h"
#include "lib/sysdep/cpu.h"

VfsFile::VfsFile(const Path& name, size_t size, time_t mtime, size_t priority, const PIFileLoader& loader)
	: m_name(name), m_size(size), m_mtime(mtime), m_priority(priority), m_loader(loader)
{
}


VfsDirectory::VfsDirectory()
	: m_shouldPopulate(0), m_isMountPoint(false)
{
}

VfsDirectory::VfsDirectory(const VfsDirectory& rhs)
	: m_files(rhs.m_files), m_subdirectories(rhs.m_subdirectories), m_realDirectory(rhs.m_realDirectory),
	m_shouldPopulate(rhs.m_shouldPopulate), m_isMountPoint(rhs.m_isMountPoint)
{
}

VfsDirectory& VfsDirectory::operator=(const VfsDirectory& rhs)
{
	if(this != &rhs)
	{
		m_files = rhs.m_files;
		m_subdirectories = rhs.m_subdirectories;
		m_realDirectory = rhs.m_realDirectory;
		m_shouldPopulate = rhs.m_shouldPopulate;
		m_isMountPoint = rhs.m_isMountPoint;
	}
	return *this;
}

// A higher priority wins whatever the times and whichever was added first
// (mods override the files they replace even when those are newer). Archive
// time stamps have a resolution of 2 seconds, so at equal priority times
// within that tolerance count as equal and the loader's precedence decides.
static bool ShouldReplaceWith(const VfsFile& previousFile, const VfsFile& newFile)
{
	if(newFile.Priority() < previousFile.Priority())
		return false;
	if(newFile.Priority() > previousFile.Priority())
		return true;

	const double howMuchNewer = difftime(newFile.MTime(), previousFile.MTime());
	const double threshold = 2.0;
	if(howMuchNewer > threshold)
		return true;
	if(howMuchNewer < -threshold)
		return false;
	return newFile.Loader()->Precedence() >= previousFile.Loader()->Precedence();
}

VfsFile* VfsDirectory::AddFile(const VfsFile& file)
{
	return AddFile(VfsFile(file));
}

VfsFile* VfsDirectory::AddFile(VfsFile&& file)
{
	// One search, and the file is moved to where it is stored.
	const VfsFiles::iterator it = m_files.lower_bound(file.Name());
	if(it == m_files.end() || file.Name() < it->first)
	{
		Path name = file.Name();
		return &m_files.emplace_hint(it, std::move(name), std::move(file))->second;
	}
	VfsFile& stored = it->second;
	if(ShouldReplaceWith(stored, file))
		stored = std::move(file);
	return &stored;
}

VfsDirectory* VfsDirectory::AddSubdirectory(const Path& name)
{
	std::pair<VfsSubdirectories::iterator, bool> ret = m_subdirectories.insert(std::make_pair(name, VfsDirectory()));
	return &ret.first->second;
}

VfsFile* VfsDirectory::GetFile(const Path& name)
{
	VfsFiles::iterator it = m_files.find(name);
	if(it == m_files.end())
		return nullptr;
	return &it->second;
}

VfsFile* VfsDirectory::GetFile(const VfsName& name)
{
	VfsFiles::iterator it = m_files.find(name);
	if(it == m_files.end())
		return nullptr;
	return &it->second;
}

VfsDirectory* VfsDirectory::GetSubdirectory(const VfsName& name)
{
	VfsSubdirectories::iterator it = m_subdirectories.find(name);
	if(it == m_subdirectories.end())
		return nullptr;
	return &it->second;
}

VfsDirectory* VfsDirectory::GetSubdirectory(const Path& name)
{
	VfsSubdirectories::iterator it = m_subdirectories.find(name);
	if(it == m_subdirectories.end())
		return nullptr;
	return &it->second;
}

void VfsDirectory::SetAssociatedDirectory(const PRealDirectory& realDirectory)
{
	if(!cpu_CAS(&m_shouldPopulate, 0, 1))
		DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
	m_realDirectory = realDirectory;
}

bool VfsDirectory::ShouldPopulate()
{
	return cpu_CAS(&m_shouldPopulate, 1, 0);
}

void VfsDirectory::Invalidate(const Path& name)
{
	m_files.erase(name);
	m_shouldPopulate = 1;
}

void VfsDirectory::Clear()
{
	m_files.clear();
	m_subdirectories.clear();
	m_realDirectory.reset();
	m_shouldPopulate = 0;
	m_isMountPoint = false;
}
