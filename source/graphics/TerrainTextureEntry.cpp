/*
 * Ties a terrain texture to its editor groups for as long as the entry lives, and finds its
 * minimap colour on demand, from the properties first and the loaded texture second.
 */
#include "graphics/TerrainTextureEntry.h"

#include "graphics/TerrainTextureManager.h"
#include "lib/debug.h"
#include "lib/utf8.h"

CTerrainTextureEntry::CTerrainTextureEntry(CTerrainPropertiesPtr properties, const Path& pathname, ITerrainTextureLoader* loader)
	: m_Properties(properties), m_Loader(loader), m_BaseColor(0), m_BaseColorValid(false)
{
	ENSURE(m_Properties);
	if (!m_Properties)
		m_Properties = std::make_shared<CTerrainProperties>(CTerrainPropertiesPtr());

	if (m_Loader)
		m_Texture = m_Loader->CreateTexture(pathname);

	// The destructor walks this copy, so the entry leaves exactly the groups it joined, even if
	// the properties are changed in between.
	m_Groups = m_Properties->GetGroups();
	for (CTerrainGroup* group : m_Groups)
		group->AddTerrain(this);

	m_Tag = utf8_from_wstring(pathname.Basename().string());
}

CTerrainTextureEntry::~CTerrainTextureEntry()
{
	for (CTerrainGroup* group : m_Groups)
		group->RemoveTerrain(this);
}

void CTerrainTextureEntry::BuildBaseColor()
{
	if (m_Properties->HasBaseColor())
	{
		m_BaseColor = m_Properties->GetBaseColor();
		m_BaseColorValid = true;
		return;
	}
	u32 color;
	if (m_Texture && m_Loader && m_Loader->TryGetBaseColor(m_Texture, color))
	{
		m_BaseColor = color;
		m_BaseColorValid = true;
	}
}
