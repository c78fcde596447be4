#include "lib/file/common/real_directory.h"

#include "lib/debug.h"
#include "lib/file/common/printable_path.h"
#include "lib/file/io/io.h"

RealDirectory::RealDirectory(const ::Path& path, size_t priority, size_t flags)
	: m_path(path), m_priority(priority), m_flags(flags)
{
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
