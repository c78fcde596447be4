#include "lib/file/vfs/vfs_tree.h"

#include "lib/debug.h"
#include "lib/sysdep/cpu.h"

VfsFile::VfsFile(const Path& name, size_t size, time_t mtime, size_t priority, const PIFileLoader& loader)
	: m_name(name), m_size(size), m_mtime(mtime), m_priority(priority), m_loader(loader)
{
}

VfsFile::VfsFile(Path&& name, size_t size, time_t mtime, size_t priority, const PIFileLoader& loader)
	: m_name(std::move(name)), m_size(size), m_mtime(mtime), m_priority(priority), m_loader(loader)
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
	m_fileIndex.Rebuild(m_files);
	m_subdirectoryIndex.Rebuild(m_subdirectories);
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
		m_fileIndex.Rebuild(m_files);
		m_subdirectoryIndex.Rebuild(m_subdirectories);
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
	const std::wstring& text = file.Name().string();
	const size_t hash = Path::FastHash(text.c_str(), text.length());
	if(VfsFiles::value_type* existing = m_fileIndex.Find(text.c_str(), text.length(), hash))
	{
		VfsFile& stored = existing->second;
		if(ShouldReplaceWith(stored, file))
			stored = std::move(file);
		return &stored;
	}
	// The file is moved to where it is stored; only the key is a copy.
	Path name = file.Name();
	VfsFiles::iterator it = m_files.emplace(std::move(name), std::move(file)).first;
	m_fileIndex.Insert(&*it, hash);
	return &it->second;
}

VfsDirectory* VfsDirectory::AddSubdirectory(const Path& name)
{
	const std::wstring& text = name.string();
	const size_t hash = Path::FastHash(text.c_str(), text.length());
	if(VfsSubdirectories::value_type* existing = m_subdirectoryIndex.Find(text.c_str(), text.length(), hash))
		return &existing->second;
	VfsSubdirectories::iterator it = m_subdirectories.emplace(name, VfsDirectory()).first;
	m_subdirectoryIndex.Insert(&*it, hash);
	return &it->second;
}

VfsFile* VfsDirectory::GetFile(const Path& name)
{
	return GetFile(VfsName{ name.string().c_str(), name.string().length() });
}

VfsFile* VfsDirectory::GetFile(const VfsName& name)
{
	VfsFiles::value_type* entry = m_fileIndex.Find(name.text, name.length);
	return entry ? &entry->second : nullptr;
}

VfsDirectory* VfsDirectory::GetSubdirectory(const VfsName& name)
{
	// Most folders hold a few subfolders: comparing those costs less than
	// hashing the name (each component of every pathname is looked up here).
	const size_t fewSubdirectories = 4;
	if(m_subdirectories.size() <= fewSubdirectories)
	{
		for(VfsSubdirectories::value_type& entry : m_subdirectories)
		{
			const std::wstring& text = entry.first.string();
			if(text.length() == name.length && Path::Compare(text.c_str(), text.length(), name.text, name.length) == 0)
				return &entry.second;
		}
		return nullptr;
	}
	VfsSubdirectories::value_type* entry = m_subdirectoryIndex.Find(name.text, name.length);
	return entry ? &entry->second : nullptr;
}

VfsDirectory* VfsDirectory::GetSubdirectory(const Path& name)
{
	return GetSubdirectory(VfsName{ name.string().c_str(), name.string().length() });
}

void VfsDirectory::SetAssociatedDirectory(const PRealDirectory& realDirectory)
{
	if(!cpu_CAS(&m_shouldPopulate, 0, 1))
		DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
	m_realDirectory = realDirectory;
}

bool VfsDirectory::ShouldPopulate()
{
	// Every lookup asks this of each directory it passes, nearly always of
	// one already populated: a plain read spares those the locked exchange.
	return m_shouldPopulate != 0 && cpu_CAS(&m_shouldPopulate, 1, 0);
}

void VfsDirectory::Invalidate(const Path& name)
{
	const VfsFiles::iterator it = m_files.find(name);
	if(it != m_files.end())
	{
		m_fileIndex.Erase(&*it);
		m_files.erase(it);
	}
	m_shouldPopulate = 1;
}

void VfsDirectory::Clear()
{
	m_fileIndex.Clear();
	m_subdirectoryIndex.Clear();
	m_files.clear();
	m_subdirectories.clear();
	m_realDirectory.reset();
	m_shouldPopulate = 0;
	m_isMountPoint = false;
}

bool VfsDirectory::Validate() const
{
	return m_fileIndex.Validate(m_files) && m_subdirectoryIndex.Validate(m_subdirectories);
}
