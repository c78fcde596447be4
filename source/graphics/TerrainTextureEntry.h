#ifndef INCLUDED_TERRAINTEXTUREENTRY
#define INCLUDED_TERRAINTEXTUREENTRY

/*
CTerrainTextureEntry: one terrain texture that map tiles can use, named by its
tag (the image's file name without extension), with its properties, the
editor groups it is listed in, its base colour for the minimap and, where a
renderer exists, its GL texture.

Images are never decoded here. The renderer's texture manager supplies the
texture objects through an ITerrainTextureLoader installed in the terrain
texture manager; without one (the non-visual replay runner, tests) entries
carry no texture and take their base colour from their properties alone.
*/

#include <memory>
#include <vector>

#include "graphics/TerrainProperties.h"
#include "kt/CStr.h"
#include "lib/path.h"
#include "lib/types.h"

class CTerrainGroup;
class CTexture;
typedef std::shared_ptr<CTexture> CTexturePtr;

// The renderer's side of terrain textures.
class ITerrainTextureLoader
{
public:
	virtual ~ITerrainTextureLoader() {}

	// The managed texture of the image file, with the minification filter
	// GL_LINEAR_MIPMAP_LINEAR, GL_REPEAT on both axes and a maximum
	// anisotropy of 2. It may load later.
	virtual CTexturePtr CreateTexture(const Path& pathname) = 0;

	// False while the texture has not finished loading (asking starts it);
	// then true with the image's average colour, packed ARGB from the top
	// byte down.
	virtual bool TryGetBaseColor(const CTexturePtr& texture, u32& color) = 0;
};

class CTerrainTextureEntry
{
public:
	typedef std::vector<CTerrainGroup*> GroupVector;

	// properties must not be null (a failed check). The entry joins every
	// group of its properties; with a loader it asks it for the texture.
	CTerrainTextureEntry(CTerrainPropertiesPtr properties, const Path& pathname, ITerrainTextureLoader* loader = nullptr);
	// Leaves its groups.
	~CTerrainTextureEntry();

	CTerrainTextureEntry(const CTerrainTextureEntry&) = delete;
	CTerrainTextureEntry& operator=(const CTerrainTextureEntry&) = delete;

	const CStr& GetTag() const { return m_Tag; }
	const CTerrainPropertiesPtr& GetProperties() const { return m_Properties; }
	const CTexturePtr& GetTexture() const { return m_Texture; }
	const GroupVector& GetGroups() const { return m_Groups; }

	// The properties' base colour when their chain has one, else the
	// texture's once it has loaded. Until one of them is available the
	// colour stays invalid and each call tries again.
	void BuildBaseColor();
	// BuildBaseColor first while invalid; 0 until a colour is found.
	u32 GetBaseColor()
	{
		if (!m_BaseColorValid)
			BuildBaseColor();
		return m_BaseColor;
	}

private:
	CStr m_Tag;
	CTerrainPropertiesPtr m_Properties;
	CTexturePtr m_Texture;
	ITerrainTextureLoader* m_Loader;
	u32 m_BaseColor;
	bool m_BaseColorValid;
	GroupVector m_Groups;
};

#endif
