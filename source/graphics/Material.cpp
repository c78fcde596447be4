/*
 * Holds the default colours, applies materials to OpenGL and reads material files.
 * CMaterialManager::LoadMaterial fills a new CMaterial from the XML elements, using
 * ParseMaterialColor for the colours, and keeps it by path, so later requests get the same object.
 * Whatever the file leaves out keeps the constructor's defaults. Player colours are looked up at
 * the time of the call through one function shared by all materials.
 */
#include "graphics/Material.h"

#include <algorithm>

#include "kt/Filesystem.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/ogl.h"

const CColor IdentityDiffuse(0.8f, 0.8f, 0.8f, 1.0f);
const CColor IdentityAmbient(0.2f, 0.2f, 0.2f, 1.0f);
const CColor IdentitySpecular(0.0f, 0.0f, 0.0f, 1.0f);
const CColor IdentityEmissive(0.0f, 0.0f, 0.0f, 1.0f);
const CColor BrokenColor(0.3f, 0.3f, 0.3f, 1.0f);

// Must stay below the colours above: objects in one source file are constructed in order, and the
// constructor copies those colours.
const CMaterial NullMaterial;

namespace
{

CMaterial::PlayerColorFunc g_PlayerColorSource = nullptr;

}	// namespace

CMaterial::CMaterial()
	: m_Diffuse(IdentityDiffuse), m_Ambient(IdentityAmbient), m_Specular(IdentitySpecular),
	m_Emissive(IdentityEmissive), m_SpecularPower(0.f), m_Alpha(false), m_PlayerID(-1),
	m_TextureColor(BrokenColor), m_UsePlayerColor(false), m_UseTextureColor(false)
{
}

void CMaterial::SetPlayerColorSource(PlayerColorFunc source)
{
	g_PlayerColorSource = source;
}

CColor CMaterial::GetPlayerColor() const
{
	if (m_PlayerID == -1 || !g_PlayerColorSource)
		return BrokenColor;
	return g_PlayerColorSource(m_PlayerID);
}

CColor CMaterial::GetObjectColor() const
{
	return m_UseTextureColor ? m_TextureColor : GetPlayerColor();
}

void CMaterial::Bind() const
{
	glMaterialf(GL_FRONT, GL_SHININESS, m_SpecularPower);
	// OpenGL reads four floats from each address, so CColor has to keep r, g, b and a next to each
	// other.
	glMaterialfv(GL_FRONT, GL_DIFFUSE, &m_Diffuse.r);
	glMaterialfv(GL_FRONT, GL_AMBIENT, &m_Ambient.r);
	glMaterialfv(GL_FRONT, GL_SPECULAR, &m_Specular.r);
	glMaterialfv(GL_FRONT, GL_EMISSION, &m_Emissive.r);
}

CColor ParseMaterialColor(const CStr8& text)
{
	// The -1 marks a colour component the text did not give. Tokens after the fourth are consumed
	// but ignored.
	float components[4] = { -1.f, -1.f, -1.f, 1.f };
	CStr8 rest = text.Trim(KT_TRIM_BOTH);
	for (int i = 0; !rest.empty(); ++i)
	{
		const size_t space = rest.find(' ');
		const CStr8 token = rest.substr(0, space);
		rest = space == CStr8::npos ? CStr8() : CStr8(rest.substr(space)).Trim(KT_TRIM_LEFT);
		if (i >= 4)
			continue;
		if (token.find('.') != CStr8::npos)
			components[i] = std::clamp(token.ToFloat(), 0.f, 1.f);
		else
		{
			// The "." decides the scale: "1.0" is full intensity, but "1" is 1/255, about 0.004.
			// "128 0.5 300" gives about 0.502, 0.5 and 1, with alpha 1.
			const int v = token.ToInt();
			components[i] = v <= 0 ? 0.f : std::min(v, 255) / 255.f;
		}
	}
	return CColor(components[0], components[1], components[2], components[3]);
}

CMaterialManager::CMaterialManager()
{
}

CMaterialManager::~CMaterialManager()
{
	// The manager owns the materials, so references returned by LoadMaterial end here.
	for (const auto& entry : m_Materials)
		delete entry.second;
}

const CMaterial& CMaterialManager::LoadMaterial(const Path& path)
{
	if (path.empty())
		return NullMaterial;
	const auto it = m_Materials.find(path);
	if (it != m_Materials.end())
		return *it->second;

	CZezodoziz xmb;
	if (xmb.Load(g_VFS, path) != KTRETURN_OK)
		return NullMaterial;

	const int elTexture = xmb.GetElementID("texture");
	const int elVertexProgram = xmb.GetElementID("vertexprogram");
	const int elFragmentProgram = xmb.GetElementID("fragmentprogram");
	const int elColors = xmb.GetElementID("colors");
	const int elAlpha = xmb.GetElementID("alpha");
	const int atDiffuse = xmb.GetAttributeID("diffuse");
	const int atAmbient = xmb.GetAttributeID("ambient");
	const int atSpecular = xmb.GetAttributeID("specular");
	const int atSpecularPower = xmb.GetAttributeID("specularpower");
	const int atUsage = xmb.GetAttributeID("usage");

	CMaterial* material = new CMaterial();
	XMBElementList children = xmb.GetRoot().GetChildNodes();
	for (int i = 0; i < children.Count; ++i)
	{
		XMBElement child = children.Item(i);
		const int name = child.GetNodeName();
		if (name == elTexture)
			material->SetTexture(child.GetText());
		else if (name == elVertexProgram)
			material->SetVertexProgram(child.GetText());
		else if (name == elFragmentProgram)
			material->SetFragmentProgram(child.GetText());
		else if (name == elColors)
		{
			XMBAttributeList attributes = child.GetAttributes();
			// Attributes are applied one by one, and an empty one leaves the default colour or
			// power in place.
			const CStr8 diffuse = attributes.GetNamedItem(atDiffuse);
			const CStr8 ambient = attributes.GetNamedItem(atAmbient);
			const CStr8 specular = attributes.GetNamedItem(atSpecular);
			const CStr8 specularPower = attributes.GetNamedItem(atSpecularPower);
			if (!diffuse.empty())
				material->SetDiffuse(ParseMaterialColor(diffuse));
			if (!ambient.empty())
				material->SetAmbient(ParseMaterialColor(ambient));
			if (!specular.empty())
				material->SetSpecular(ParseMaterialColor(specular));
			if (!specularPower.empty())
				material->SetSpecularPower(std::clamp(specularPower.ToFloat(), 0.f, 1.f));
		}
		else if (name == elAlpha)
		{
			// The two tint words must match exactly, while the alpha words ignore case and outer
			// spaces: " Yes " and "2" turn blending on, "0" does not. For "objectcolor" only the
			// flag is set here; the colour stays BrokenColor until SetTextureColor is called.
			const CStr8 usage = child.GetAttributes().GetNamedItem(atUsage);
			if (usage == "playercolor")
				material->SetUsePlayerColor(true);
			else if (usage == "objectcolor")
				material->SetUseTextureColor(true);
			else
			{
				const CStr8 value = usage.LowerCase().Trim(KT_TRIM_BOTH);
				material->SetUsesAlpha(value == "blend" || value == "true" || value == "yes" || value.ToInt() >= 1);
			}
		}
	}
	m_Materials[path] = material;
	return *material;
}
