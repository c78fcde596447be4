#ifndef INCLUDED_TERRAINTEXTUREMANAGER
#define INCLUDED_TERRAINTEXTUREMANAGER

/*
CTerrainTextureManager: the catalogue of terrain textures. Every image below
"art/textures/terrain/types/" becomes one CTerrainTextureEntry, found by its
tag; entries are also listed in named CTerrainGroups (the editor's palettes).

The scan walks the folder tree depth first: each folder's "terrains.xml"
inherits from its parent folder's properties (a missing or broken file makes
the folder use its parent's), a folder's subfolders register their textures
before the folder's own, and a texture's override file ("<name>.xml" beside
it) inherits from its folder. A converted copy "<image>.cached.dds" stands
for its source image, so an archive that carries only converted copies still
yields one entry per texture.

Map tiles hold raw pointers to entries: unload only when no terrain refers to
them. Group indexes count from 1 and start again after an unload.

Main thread only.
*/

#include <map>
#include <vector>

#include "graphics/TerrainProperties.h"
#include "graphics/TerrainTextureEntry.h"
#include "kt/CStr.h"
#include "kt/Singleton.h"
#include "lib/path.h"

// A named list of entries; does not own them.
class CTerrainGroup
{
public:
	CTerrainGroup(const CStr& name, size_t index) : m_Name(name), m_Index(index) {}

	// Appends.
	void AddTerrain(CTerrainTextureEntry* entry) { m_Terrains.push_back(entry); }
	// Removes the first occurrence, if any.
	void RemoveTerrain(CTerrainTextureEntry* entry);

	const CStr& GetName() const { return m_Name; }
	size_t GetIndex() const { return m_Index; }
	// In the order they were added.
	const std::vector<CTerrainTextureEntry*>& GetTerrains() const { return m_Terrains; }

private:
	CStr m_Name;
	size_t m_Index;
	std::vector<CTerrainTextureEntry*> m_Terrains;
};

class CTerrainTextureManager : public Singleton<CTerrainTextureManager>
{
public:
	typedef std::vector<CTerrainTextureEntry*> TextureList;
	typedef std::map<CStr, CTerrainGroup*> GroupMap;

	CTerrainTextureManager();
	// Unloads everything.
	~CTerrainTextureManager();

	// The renderer's texture loader for entries added from now on (null: no
	// textures). The caller keeps it alive while it is installed.
	void SetTextureLoader(ITerrainTextureLoader* loader) { m_Loader = loader; }

	// Scans "art/textures/terrain/types/" of g_VFS. Images are the files
	// whose extension a registered texture codec claims, so the codecs must
	// be registered first (tex_codec_register_all). Returns 0 (finished), as
	// a progressive load task.
	int LoadTerrainTextures();

	// Reads folder's "terrains.xml" (folder ends with '/'), scans its
	// subfolders, then loads the folder's own textures.
	void RecurseDirectory(const CTerrainPropertiesPtr& parentProperties, const Path& folder);
	// Registers every image directly in folder, with its override file's
	// properties when it has a readable one.
	void LoadTextures(const CTerrainPropertiesPtr& properties, const Path& folder);

	CTerrainPropertiesPtr GetPropertiesFromFile(const CTerrainPropertiesPtr& parent, const Path& pathname);

	// Creates an entry and appends it to the list.
	CTerrainTextureEntry* AddTexture(const CTerrainPropertiesPtr& properties, const Path& pathname);
	// Removes the entry from the list, if it is there, and deletes it.
	void DeleteTexture(CTerrainTextureEntry* entry);

	// The first entry whose tag equals the argument, else the first whose
	// tag equals the argument cut before its last '.' (so "grass.png" finds
	// "grass", and both "grass.1" and "grass.1.png" find "grass.1").
	// Case-sensitive. Null with a logged warning when none matches.
	CTerrainTextureEntry* FindTexture(const CStr& tag) const;

	// The group of that name, created with the next index when it is new.
	CTerrainGroup* FindGroup(const CStr& name);

	// In registration order.
	const TextureList& GetTextures() const { return m_TextureEntries; }
	const GroupMap& GetGroups() const { return m_TerrainGroups; }

	// Deletes every entry and group; the next new group has index 1.
	void UnloadTerrainTextures();

private:
	TextureList m_TextureEntries;
	GroupMap m_TerrainGroups;
	size_t m_LastGroupIndex;
	ITerrainTextureLoader* m_Loader;
};

#endif
