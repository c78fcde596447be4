#ifndef INCLUDED_TERRAINPROPERTIES
#define INCLUDED_TERRAINPROPERTIES

/*
CTerrainProperties: what a "terrains.xml" (for a texture folder and its
subfolders) or a texture's own override file says about terrain textures: the
editor groups they belong to, the movement class the pathfinder turns into
passability, and the base colour the minimap draws them with.

Properties form a chain from a texture's override file up through the folders
to the root of the scan. Groups are inherited (copied at construction) unless a
file names its own; the base colour is found through the chain; the movement
class is not inherited and is "default" unless the file itself names one.

File format (read through the binary XML cache):
  <Terrains>
    <terrain groups="a,b" mmap="R G B [A]" movementclass="name"/>
  </Terrains>
The root must be exactly "Terrains"; the first "terrain" child is read and
ends the reading; other children are warned about and skipped. "mmap" takes
numbers from 0 to 255.

Main thread only.
*/

#include <memory>
#include <vector>

#include "kt/CStr.h"
#include "lib/path.h"
#include "lib/types.h"

class CTerrainGroup;
class CTerrainProperties;
class CZezodoziz;
class XMBElement;

typedef std::shared_ptr<CTerrainProperties> CTerrainPropertiesPtr;

class CTerrainProperties
{
public:
	typedef std::vector<CTerrainGroup*> GroupVector;

	// Movement class "default", no base colour, the parent's groups.
	explicit CTerrainProperties(CTerrainPropertiesPtr parent);

	// The properties of a file, inheriting from parent; null when the file
	// cannot be loaded, its root is not "Terrains" (logged as an error) or it
	// has no "terrain" element.
	static CTerrainPropertiesPtr FromXML(const CTerrainPropertiesPtr& parent, const Path& pathname);
	// The same for a document already read; pathname only names it in
	// messages.
	static CTerrainPropertiesPtr FromXMB(const CTerrainPropertiesPtr& parent, CZezodoziz& xmb, const Path& pathname);

	// Applies the attributes of one "terrain" element. Groups are looked up
	// in (or added to) the terrain texture manager, so it must exist for
	// "groups" to take effect.
	void LoadXml(XMBElement node, CZezodoziz* xmb, const Path& pathname);

	// Whether this set or any ancestor has a base colour.
	bool HasBaseColor() const;
	// The base colour of the nearest set in the chain (this one first) that
	// has one, packed ARGB from the top byte down; else the root's 0.
	u32 GetBaseColor() const;

	const CStr& GetMovementClass() const { return m_MovementClass; }
	const GroupVector& GetGroups() const { return m_Groups; }
	const CTerrainPropertiesPtr& GetParent() const { return m_Parent; }

private:
	CTerrainPropertiesPtr m_Parent;
	u32 m_BaseColor;
	bool m_HasBaseColor;
	CStr m_MovementClass;
	GroupVector m_Groups;
};

#endif
