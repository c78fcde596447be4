#ifndef INCLUDED_MATERIAL
#define INCLUDED_MATERIAL

/*
CMaterial: how a model's surface is shaded: fixed-function colours, texture
and program names, alpha blending, and the tint by player colour or by a fixed
object colour. Models hold their own copy, so a player or colour set on one
model never reaches another.

CMaterialManager (singleton): material files read once and kept until it is
destroyed. A file that cannot be read is not remembered, so a later request
tries again.
*/

#include <map>

#include "kt/CStr.h"
#include "kt/Overlay.h"
#include "kt/Singleton.h"
#include "lib/path.h"

extern const CColor IdentityDiffuse;
extern const CColor IdentityAmbient;
extern const CColor IdentitySpecular;
extern const CColor IdentityEmissive;
// The colour of a material without player (and of an unknown player).
extern const CColor BrokenColor;

class CMaterial
{
public:
	CMaterial();

	// The source of player colours: the running game sets it while it runs
	// (the scene model stands below the game session and cannot ask it).
	// Without one every player shows BrokenColor.
	typedef CColor (*PlayerColorFunc)(int player);
	static void SetPlayerColorSource(PlayerColorFunc source);

	void SetDiffuse(const CColor& colour) { m_Diffuse = colour; }
	void SetAmbient(const CColor& colour) { m_Ambient = colour; }
	void SetSpecular(const CColor& colour) { m_Specular = colour; }
	void SetEmissive(const CColor& colour) { m_Emissive = colour; }
	void SetSpecularPower(float power) { m_SpecularPower = power; }
	void SetTexture(const CStr8& texture) { m_Texture = texture; }
	void SetVertexProgram(const CStr8& program) { m_VertexProgram = program; }
	void SetFragmentProgram(const CStr8& program) { m_FragmentProgram = program; }
	void SetUsesAlpha(bool uses) { m_Alpha = uses; }
	void SetPlayerID(int id) { m_PlayerID = id; }
	void SetUsePlayerColor(bool uses) { m_UsePlayerColor = uses; }
	void SetUseTextureColor(bool uses) { m_UseTextureColor = uses; }
	void SetTextureColor(const CColor& colour) { m_TextureColor = colour; }

	const CColor& GetDiffuse() const { return m_Diffuse; }
	const CColor& GetAmbient() const { return m_Ambient; }
	const CColor& GetSpecular() const { return m_Specular; }
	const CColor& GetEmissive() const { return m_Emissive; }
	float GetSpecularPower() const { return m_SpecularPower; }
	const CStr8& GetTexture() const { return m_Texture; }
	const CStr8& GetVertexProgram() const { return m_VertexProgram; }
	const CStr8& GetFragmentProgram() const { return m_FragmentProgram; }
	bool UsesAlpha() const { return m_Alpha; }
	int GetPlayerID() const { return m_PlayerID; }
	bool UsesPlayerColor() const { return m_UsePlayerColor; }
	bool UsesTextureColor() const { return m_UseTextureColor; }
	const CColor& GetTextureColor() const { return m_TextureColor; }

	// The player's colour in the running game, or BrokenColor without player.
	CColor GetPlayerColor() const;
	// The texture colour when the material uses it, else the player colour.
	CColor GetObjectColor() const;

	// Applies the colours to front faces (fixed function). Needs a GL context.
	void Bind() const;
	void Unbind() const {}

private:
	CColor m_Diffuse;
	CColor m_Ambient;
	CColor m_Specular;
	CColor m_Emissive;
	float m_SpecularPower;
	CStr8 m_Texture;
	CStr8 m_VertexProgram;
	CStr8 m_FragmentProgram;
	bool m_Alpha;
	int m_PlayerID;
	CColor m_TextureColor;
	bool m_UsePlayerColor;
	bool m_UseTextureColor;
};

// The absence of a material.
extern const CMaterial NullMaterial;

// The colour text of material files: up to four numbers (red, green, blue,
// alpha); one with a "." is a fraction clamped to 0..1, any other an integer
// of 0..255. Missing colour components are -1, a missing alpha is 1.
CColor ParseMaterialColor(const CStr8& text);

#define g_MaterialManager CMaterialManager::GetSingleton()

class CMaterialManager : public Singleton<CMaterialManager>
{
	NONCOPYABLE(CMaterialManager);
public:
	CMaterialManager();
	~CMaterialManager();

	// The material of the file (NullMaterial for an empty path or a file that
	// cannot be read).
	const CMaterial& LoadMaterial(const Path& path);

private:
	std::map<Path, CMaterial*> m_Materials;
};

#endif
