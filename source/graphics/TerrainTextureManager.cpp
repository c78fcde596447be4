/*
 * Builds and owns the list of terrain entries and the map of groups. LoadTerrainTextures starts
 * the recursion with empty root properties; RecurseDirectory settles the properties of each
 * folder, and LoadTextures turns the folder's images into entries through AddTexture. Groups
 * appear on the way, when a property file names one and FindGroup has to create it. Codecs and any
 * texture loader must be in place before the scan, since entries take the loader at creation.
 */
#include "graphics/TerrainTextureManager.h"

#include <algorithm>
#include <cwchar>

#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "lib/file/vfs/vfs_util.h"
#include "lib/tex/tex.h"

namespace
{

const wchar_t CACHED_SUFFIX[] = L".cached.dds";

}	// namespace

void CTerrainGroup::RemoveTerrain(CTerrainTextureEntry* entry)
{
	std::vector<CTerrainTextureEntry*>::iterator it = std::find(m_Terrains.begin(), m_Terrains.end(), entry);
	if (it != m_Terrains.end())
		m_Terrains.erase(it);
}

CTerrainTextureManager::CTerrainTextureManager() : m_LastGroupIndex(0), m_Loader(nullptr)
{
}

CTerrainTextureManager::~CTerrainTextureManager()
{
	UnloadTerrainTextures();
}

// Entries go first because their destructors call RemoveTerrain on their groups, which must still
// exist then.
void CTerrainTextureManager::UnloadTerrainTextures()
{
	for (CTerrainTextureEntry* entry : m_TextureEntries)
		delete entry;
	m_TextureEntries.clear();

	for (const GroupMap::value_type& group : m_TerrainGroups)
		delete group.second;
	m_TerrainGroups.clear();

	m_LastGroupIndex = 0;
}

CTerrainTextureEntry* CTerrainTextureManager::FindTexture(const CStr& tag) const
{
	// A tag is asked for as it is first: maps store tags, and a tag with a dot
	// of its own (from "grass.1.png") cut at that dot would name another
	// texture or none, so the map would come back with the wrong ground.
	for (CTerrainTextureEntry* entry : m_TextureEntries)
		if (entry->GetTag() == tag)
			return entry;

	// Second try, for names that carry an extension: "grass.png" is cut at index 5 to "grass".
	// Without a dot the name stays whole.
	const size_t dot = tag.rfind('.');
	const CStr name = dot == CStr::npos ? tag : CStr(tag.substr(0, dot));
	for (CTerrainTextureEntry* entry : m_TextureEntries)
		if (entry->GetTag() == name)
			return entry;

	LOGWARNING(L"CTerrainTextureManager: Couldn't find terrain %hs", name.c_str());
	return nullptr;
}

CTerrainPropertiesPtr CTerrainTextureManager::GetPropertiesFromFile(const CTerrainPropertiesPtr& parent, const Path& pathname)
{
	return CTerrainProperties::FromXML(parent, pathname);
}

CTerrainTextureEntry* CTerrainTextureManager::AddTexture(const CTerrainPropertiesPtr& properties, const Path& pathname)
{
	CTerrainTextureEntry* entry = new CTerrainTextureEntry(properties, pathname, m_Loader);
	m_TextureEntries.push_back(entry);
	return entry;
}

void CTerrainTextureManager::DeleteTexture(CTerrainTextureEntry* entry)
{
	// Taken out of the list before the delete, so that the list does not keep a dangling pointer.
	TextureList::iterator it = std::find(m_TextureEntries.begin(), m_TextureEntries.end(), entry);
	if (it != m_TextureEntries.end())
		m_TextureEntries.erase(it);
	delete entry;
}

void CTerrainTextureManager::LoadTextures(const CTerrainPropertiesPtr& properties, const Path& folder)
{
	std::vector<Path> pathnames;
	if (vfs::GetPathnames(g_VFS, folder, nullptr, pathnames) < 0)
		return;

	// The suffix has 11 characters. The comparison below is strict, so a file named just like the
	// suffix is not cut down to an empty name.
	const size_t suffixLength = wcslen(CACHED_SUFFIX);
	for (Path& pathname : pathnames)
	{
		const std::wstring name = pathname.Filename().string();
		if (name.size() > suffixLength && name.compare(name.size() - suffixLength, suffixLength, CACHED_SUFFIX) == 0)
			pathname = folder / Path(name.substr(0, name.size() - suffixLength));
	}
	// unique only drops neighbours that are equal, hence the sort. With "grass.png" and
	// "grass.png.cached.dds" both names are now "grass.png" and one remains. The sort also fixes
	// the order of registration within a folder.
	std::sort(pathnames.begin(), pathnames.end());
	pathnames.erase(std::unique(pathnames.begin(), pathnames.end()), pathnames.end());

	for (const Path& pathname : pathnames)
	{
		if (!tex_is_known_extension(pathname))
			continue;

		// The folder's properties stay in use when there is no override file or it yields null.
		CTerrainPropertiesPtr textureProperties = properties;
		const Path overridePath = pathname.ChangeExtension(Path(L".xml"));
		if (VfsFileExists(overridePath))
		{
			CTerrainPropertiesPtr overrideProperties = GetPropertiesFromFile(properties, overridePath);
			if (overrideProperties)
			{
				LOGMESSAGE(L"CTerrainTextureManager: Successfully loaded override xml %ls for texture %ls",
					overridePath.string().c_str(), pathname.string().c_str());
				textureProperties = overrideProperties;
			}
		}
		AddTexture(textureProperties, pathname);
	}
}

void CTerrainTextureManager::RecurseDirectory(const CTerrainPropertiesPtr& parentProperties, const Path& folder)
{
	CTerrainPropertiesPtr properties;
	const Path folderFile = folder / Path(L"terrains.xml");
	if (VfsFileExists(folderFile))
		properties = GetPropertiesFromFile(parentProperties, folderFile);
	if (!properties)
	{
		LOGMESSAGE(L"CTerrainTextureManager::RecurseDirectory(%ls): no terrains.xml (or errors while loading) - using parent properties",
			folder.string().c_str());
		properties = parentProperties;
	}

	std::vector<Path> subfolders;
	// The empty last component keeps the trailing slash that folder paths need here.
	if (g_VFS->GetDirectoryEntries(folder, nullptr, &subfolders) >= 0)
		for (const Path& subfolder : subfolders)
			RecurseDirectory(properties, folder / subfolder / Path(L""));

	// Running after the subfolders decides duplicates: FindTexture returns the first match, so a
	// tag that also occurs in a subfolder finds the subfolder's entry.
	LoadTextures(properties, folder);
}

int CTerrainTextureManager::LoadTerrainTextures()
{
	// The end of each property chain: no groups, no base colour and movement class "default".
	CTerrainPropertiesPtr root = std::make_shared<CTerrainProperties>(CTerrainPropertiesPtr());
	RecurseDirectory(root, Path(L"art/textures/terrain/types/"));
	return 0;
}

CTerrainGroup* CTerrainTextureManager::FindGroup(const CStr& name)
{
	GroupMap::const_iterator it = m_TerrainGroups.find(name);
	if (it != m_TerrainGroups.end())
		return it->second;
	// Incremented before use, so the first group gets index 1.
	CTerrainGroup* group = new CTerrainGroup(name, ++m_LastGroupIndex);
	m_TerrainGroups[name] = group;
	return group;
}
