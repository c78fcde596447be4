#include "kt/ArchiveBuilder.h"

#include <filesystem>
#include <map>
#include <memory>
#include <queue>
#include <system_error>

#include "kt/CLogger.h"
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

namespace fs = std::filesystem;

// Whether the VFS can carry the name: ASCII characters that paths accept.
bool IsListableName(const Path& name)
{
	for (const wchar_t c : name.string())
		if (c < 0 || c > 127 || Path::Validate(c) != INFO::OK)
			return false;
	return !name.empty();
}

// The mod's files in the order the VFS lists them (breadth first, names in
// Path order, files before subfolders), found on disk directly: archives in
// the mod stay files to be packed, and links are never followed, since each
// leads out of the tree or back into it (a link to "." would pack the mod
// again and again). Returns false when anything could not be listed; each
// such entry is logged.
bool ListModFiles(const Path& modFolder, std::vector<Path>& files)
{
	bool complete = true;
	std::queue<Path> pending;
	pending.push(Path());
	while (!pending.empty())
	{
		const Path folder = pending.front();
		pending.pop();
		const std::string realFolder = OsString(modFolder / folder);
		std::map<Path, int> names; // 0: file, 1: folder
		std::error_code ec;
		fs::directory_iterator it(realFolder, ec);
		for (; !ec && it != fs::directory_iterator(); it.increment(ec))
		{
			const std::string name = it->path().filename().string();
			if (!IsListableName(Path(name)))
			{
				LOGERROR(L"Archive builder: \"%hs\" in \"%hs\" has a name the engine cannot load; it is left out", name.c_str(), realFolder.c_str());
				complete = false;
				continue;
			}
			std::error_code statusError;
			const fs::file_status status = it->symlink_status(statusError);
			if (statusError)
			{
				LOGERROR(L"Archive builder: %hs cannot be examined (%hs); it is left out", it->path().c_str(), statusError.message().c_str());
				complete = false;
				continue;
			}
			if (fs::is_symlink(status))
			{
				LOGWARNING(L"Archive builder: the link %hs is not followed", it->path().c_str());
				continue;
			}
			const bool isFolder = fs::is_directory(status);
			if (!isFolder && !fs::is_regular_file(status))
			{
				LOGWARNING(L"Archive builder: %hs is neither a file nor a folder; it is left out", it->path().c_str());
				continue;
			}
			if (isFolder && name == ".svn")
				continue;
			if (!names.emplace(Path(name), isFolder ? 1 : 0).second)
			{
				LOGERROR(L"Archive builder: %hs differs from another name only in letter case; it is left out", it->path().c_str());
				complete = false;
			}
		}
		if (ec)
		{
			LOGERROR(L"Archive builder: the folder %hs cannot be listed (%hs)", realFolder.c_str(), ec.message().c_str());
			complete = false;
		}
		for (const auto& name : names)
			if (name.second == 0)
				files.push_back(folder / name.first);
		for (const auto& name : names)
			if (name.second == 1)
				pending.push(folder / name.first / Path());
	}
	return complete;
}

fs::path AbsoluteRealPath(const Path& path)
{
	std::error_code ec;
	const fs::path absolute = fs::absolute(OsString(path), ec);
	if (ec)
		return fs::path();
	const fs::path real = fs::weakly_canonical(absolute, ec);
	return ec ? absolute.lexically_normal() : real;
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
	// A file of the mod that does not convert is the mod's error, already
	// logged by the conversion; the build reports it in its result.
	if (!ok)
		return ERR::FUNCTION_FAILED;

	Path cachedRealPath;
	const Status ret = vfs->GetRealPath(Path(L"cache/") / cachedPath, cachedRealPath);
	if (ret != INFO::OK)
		return ret;
	const Status added = writer.AddFile(cachedRealPath, cachedPath);
	return added < 0 ? added : INFO::OK;
}

}

bool CArchiveBuilder::IsInsideFolder(const Path& path, const Path& folder)
{
	const fs::path inner = AbsoluteRealPath(path);
	const fs::path outer = AbsoluteRealPath(folder);
	if (inner.empty() || outer.empty())
		return false;
	auto i = inner.begin();
	for (auto o = outer.begin(); o != outer.end(); ++o)
	{
		// A trailing separator gives an empty last component.
		if (o->empty())
			continue;
		if (i == inner.end() || *i != *o)
			return false;
		++i;
	}
	return true;
}

CArchiveBuilder::CArchiveBuilder(const Path& modFolder, const Path& tempFolder)
	: m_ModFolder(modFolder / Path()), m_TempFolder(tempFolder)
{
	if (ITextureConversion* conversion = GetTextureConversion())
		conversion->RegisterCodecs();

	m_VFS = CreateVfs(20 * 1024 * 1024);

	// No conversion of an earlier run may end up in this archive.
	if (DirectoryExists(ConversionFolder(m_TempFolder)))
		DeleteDirectory(ConversionFolder(m_TempFolder));

	m_VFS->Mount(L"cache/", ConversionFolder(m_TempFolder), 0, 0);
	m_VFS->Mount(L"", modFolder / L"", VFS_MOUNT_REQUIRE_EXISTING, 0);

	m_Complete = ListModFiles(m_ModFolder, m_Files);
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

	// Opening the output truncates it: inside the mod it could be one of the
	// files to pack.
	if (IsInsideFolder(archivePath, m_ModFolder))
	{
		LOGERROR(L"Archive builder: the archive %ls lies inside the mod folder %ls", archivePath.string().c_str(), m_ModFolder.string().c_str());
		return ERR::INVALID_PARAMETER;
	}
	if (!m_Complete)
		fail(ERR::FILE_NOT_FOUND);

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
		const Path realPath = m_ModFolder / path;
		Status ret;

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
