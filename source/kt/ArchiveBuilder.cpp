#include "kt/ArchiveBuilder.h"

#include <memory>

#include "kt/TextureConversion.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/debug.h"
#include "lib/file/archive/archive_zip.h"
#include "lib/file/file_system.h"
#include "lib/file/vfs/vfs_util.h"

namespace
{

bool StartsWith(const Path& path, const wchar_t* prefix)
{
	return path.string().compare(0, wcslen(prefix), prefix) == 0;
}

// Texture paths are matched by their exact spelling: a folder written
// Art/Textures/ is not a texture folder.
bool IsTexture(const ITextureConversion* conversion, const Path& path)
{
	if (!conversion || !StartsWith(path, L"art/textures/"))
		return false;
	if (StartsWith(path, L"art/textures/cursors/") || StartsWith(path, L"art/textures/terrain/alphamaps/"))
		return false;
	return conversion->IsKnownExtension(path);
}

bool IsXML(const Path& path)
{
	return wcscasecmp(path.Extension().string().c_str(), L".xml") == 0;
}

Status CollectFile(const Path& pathname, const FileInfo& /*fileInfo*/, uintptr_t cbData)
{
	reinterpret_cast<std::vector<Path>*>(cbData)->push_back(pathname);
	return INFO::OK;
}

Path ConversionFolder(const Path& tempFolder)
{
	return tempFolder / L"_archivecache" / L"";
}

// Adds a conversion, made into the VFS folder "cache/", to the archive under
// its archive cache path; ok says whether the conversion succeeded. Returns
// what the build is to report, INFO::OK when nothing.
Status AddConversion(const PIVFS& vfs, IArchiveWriter& writer, bool ok, const Path& cachedPath)
{
	ENSURE(ok);
	if (!ok)
		return ERR::FUNCTION_FAILED;

	Path cachedRealPath;
	const Status ret = vfs->GetRealPath(Path(L"cache/") / cachedPath, cachedRealPath);
	ENSURE(ret == INFO::OK);
	if (ret != INFO::OK)
		return ret;
	const Status added = writer.AddFile(cachedRealPath, cachedPath);
	return added < 0 ? added : INFO::OK;
}

}

CArchiveBuilder::CArchiveBuilder(const Path& modFolder, const Path& tempFolder)
	: m_TempFolder(tempFolder)
{
	if (ITextureConversion* conversion = GetTextureConversion())
		conversion->RegisterCodecs();

	m_VFS = CreateVfs(20 * 1024 * 1024);

	// No conversion of an earlier run may end up in this archive.
	if (DirectoryExists(ConversionFolder(m_TempFolder)))
		DeleteDirectory(ConversionFolder(m_TempFolder));

	m_VFS->Mount(L"cache/", ConversionFolder(m_TempFolder), 0, 0);
	m_VFS->Mount(L"", modFolder / L"", VFS_MOUNT_REQUIRE_EXISTING, 0);

	vfs::ForEachFile(m_VFS, L"", &CollectFile, (uintptr_t)&m_Files, nullptr, vfs::VFS_FOREACH_RECURSIVE);
}

CArchiveBuilder::~CArchiveBuilder()
{
	m_VFS.reset();
	if (DirectoryExists(ConversionFolder(m_TempFolder)))
		DeleteDirectory(ConversionFolder(m_TempFolder));

	if (ITextureConversion* conversion = GetTextureConversion())
		conversion->UnregisterCodecs();
}

void CArchiveBuilder::AddBaseMod(const Path& folder)
{
	m_VFS->Mount(L"", folder / L"", VFS_MOUNT_REQUIRE_EXISTING, 0);
}

Status CArchiveBuilder::Build(const Path& archivePath)
{
	Status result = INFO::OK;
	auto fail = [&result](Status err) {
		if (result == INFO::OK)
			result = err;
	};

	// Stored uncompressed: the engine maps entries straight into memory.
	PIArchiveWriter writer;
	try
	{
		writer = CreateArchiveWriter_Zip(archivePath, true);
	}
	catch (Status err)
	{
		return err;
	}
	// A writer whose file could not be created (it reported why) would fail
	// every entry; nothing is worth converting then.
	if (!FileExists(archivePath))
		return ERR::FILE_ACCESS;

	ITextureConversion* conversion = GetTextureConversion();
	std::unique_ptr<ITextureConverter> textureManager;
	if (conversion)
		textureManager = conversion->CreateConverter(m_VFS, true, true);
	else
		debug_printf(L"No texture converter installed: textures are stored unconverted\n");

	CZezodoziz xero;

	for (const Path& path : m_Files)
	{
		Path realPath;
		Status ret = m_VFS->GetRealPath(path, realPath);
		ENSURE(ret == INFO::OK);
		if (ret != INFO::OK)
		{
			fail(ret);
			continue;
		}

		if (textureManager && IsTexture(conversion, path))
		{
			debug_printf(L"Converting texture %ls\n", realPath.string().c_str());
			Path cachedPath;
			const bool ok = textureManager->GenerateCachedTexture(path, cachedPath);
			fail(AddConversion(m_VFS, *writer, ok, cachedPath));
			// The converted texture stands in for its source.
			continue;
		}

		debug_printf(L"Adding %ls\n", realPath.string().c_str());
		ret = writer->AddFile(realPath, path);
		if (ret < 0)
			fail(ret);

		if (IsXML(path))
		{
			debug_printf(L"Converting XML file %ls\n", realPath.string().c_str());
			Path cachedPath;
			const bool ok = xero.GenerateCachedXMB(m_VFS, path, cachedPath);
			fail(AddConversion(m_VFS, *writer, ok, cachedPath));
		}
	}

	// The texture manager goes before the writer, whose destruction completes
	// the archive with its central directory.
	textureManager.reset();
	writer.reset();
	return result;
}
