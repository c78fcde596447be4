/*
 * Turns a terrain XML document into a property set linked to its parent, and answers base colour
 * queries by walking that link upwards. FromXML loads the document and passes it to FromXMB, which
 * checks the root and hands the first terrain element to LoadXml for its attributes. Group
 * pointers come from the terrain texture manager and are held here without being owned.
 */
#include "graphics/TerrainProperties.h"

#include <cmath>

#include "graphics/TerrainTextureManager.h"
#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/Overlay.h"
#include "kt/Parser.h"
#include "kt/XML/Zezodoziz.h"

namespace
{

// One channel of a parsed 0..1 colour as a byte. "mmap" numbers outside
// 0..255 pass the colour parser; clamping keeps them from wrapping into an
// unrelated colour.
u32 ColorByte(float c)
{
	// Truncates: 0.5 gives 127.5 and so the byte 127.
	const float v = std::trunc(255.f * c);
	// The negated test also sends a NaN to 0, since it fails the comparison, instead of letting it
	// reach the cast.
	if (!(v > 0.f))
		return 0;
	if (v >= 255.f)
		return 255;
	return (u32)v;
}

}	// namespace

CTerrainProperties::CTerrainProperties(CTerrainPropertiesPtr parent)
	: m_Parent(parent), m_BaseColor(0), m_HasBaseColor(false), m_MovementClass("default")
{
	// Copied once: later changes to the parent's groups do not reach this set, whereas base
	// colours are looked up through the parent at each call.
	if (m_Parent)
		m_Groups = m_Parent->m_Groups;
}

CTerrainPropertiesPtr CTerrainProperties::FromXML(const CTerrainPropertiesPtr& parent, const Path& pathname)
{
	CZezodoziz xmb;
	if (xmb.Load(g_VFS, pathname) != KTRETURN_OK)
		return CTerrainPropertiesPtr();
	return FromXMB(parent, xmb, pathname);
}

CTerrainPropertiesPtr CTerrainProperties::FromXMB(const CTerrainPropertiesPtr& parent, CZezodoziz& xmb, const Path& pathname)
{
	XMBElement root = xmb.GetRoot();
	const std::string rootName = xmb.GetElementString(root.GetNodeName());
	if (rootName != "Terrains")
	{
		LOGERROR(L"TerrainProperties: Loading %ls: Root node is not terrains (found \"%hs\")",
			pathname.string().c_str(), rootName.c_str());
		return CTerrainPropertiesPtr();
	}

	const int elTerrain = xmb.GetElementID("terrain");
	XMBElementList children = root.GetChildNodes();
	// Returns at the first terrain element, so only children before it can draw the warning.
	for (int i = 0; i < children.Count; ++i)
	{
		XMBElement child = children.Item(i);
		if (child.GetNodeName() == elTerrain)
		{
			CTerrainPropertiesPtr properties = std::make_shared<CTerrainProperties>(parent);
			properties->LoadXml(child, &xmb, pathname);
			return properties;
		}
		LOGWARNING(L"TerrainProperties: Loading %ls: Unexpected node %hs\n",
			pathname.string().c_str(), xmb.GetElementString(child.GetNodeName()).c_str());
	}
	return CTerrainPropertiesPtr();
}

void CTerrainProperties::LoadXml(XMBElement node, CZezodoziz* xmb, const Path&)
{
	const int attrGroups = xmb->GetAttributeID("groups");
	const int attrMmap = xmb->GetAttributeID("mmap");
	const int attrMovementClass = xmb->GetAttributeID("movementclass");

	XMBAttributeList attributes = node.GetAttributes();
	for (int i = 0; i < attributes.Count; ++i)
	{
		const XMBAttributeItem attr = attributes.Item(i);
		if (attr.Name == attrGroups)
		{
			CParser parser;
			parser.InputTaskType("GroupList", "<_$value_,>_$value_");
			CParserLine line;
			// Leaving before the clear keeps the inherited groups when the list does not parse or
			// no manager exists.
			if (!line.ParseString(parser, attr.Value) || !CTerrainTextureManager::IsInitialised())
				continue;
			m_Groups.clear();
			for (size_t arg = 0; arg < line.GetArgCount(); ++arg)
			{
				std::string name;
				line.GetArgString(arg, name);
				m_Groups.push_back(CTerrainTextureManager::GetSingleton().FindGroup(name));
			}
		}
		else if (attr.Name == attrMmap)
		{
			CColor colour;
			if (!colour.ParseString(attr.Value, 255.f))
				continue;
			// In memory blue, green, red, alpha: ARGB read as one word.
			m_BaseColor = (ColorByte(colour.a) << 24) | (ColorByte(colour.r) << 16) |
				(ColorByte(colour.g) << 8) | ColorByte(colour.b);
			// The flag, not the value, marks a colour as present, so one that packs to 0 still
			// hides an ancestor's colour.
			m_HasBaseColor = true;
		}
		else if (attr.Name == attrMovementClass)
		{
			m_MovementClass = attr.Value;
		}
	}
}

bool CTerrainProperties::HasBaseColor() const
{
	for (const CTerrainProperties* p = this; p; p = p->m_Parent.get())
		if (p->m_HasBaseColor)
			return true;
	return false;
}

u32 CTerrainProperties::GetBaseColor() const
{
	const CTerrainProperties* p = this;
	// Stops at the set without a parent, whose colour is returned without a check of its flag: the
	// constructor made it 0.
	for (; p->m_Parent; p = p->m_Parent.get())
		if (p->m_HasBaseColor)
			return p->m_BaseColor;
	return p->m_BaseColor;
}
