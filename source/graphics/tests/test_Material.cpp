/*
 * Parses colour strings and material XML files and checks the resulting flags, colours and object
 * colour. Each file is written to the test's mod folder, loaded through g_MaterialManager and read
 * back from the returned reference. A loaded material is kept by path, while a failed load gives
 * NullMaterial and is tried again next time. The source of player colours is static, shared by all
 * materials, so a test that sets it must clear it.
 */
#include "graphics/tests/ModelTestSetup.h"

#include "graphics/Material.h"
#include "kt/tests/support/XMLTestSetup.h"

namespace
{

// The tolerance is finer than one step of 1/255, about 0.0039, so a colour off by a single step is
// noticed.
void ExpectColor(const CColor& expected, const CColor& actual, const std::string& what)
{
	EXPECT_NEAR(expected.r, actual.r, 1e-3f) << what;
	EXPECT_NEAR(expected.g, actual.g, 1e-3f) << what;
	EXPECT_NEAR(expected.b, actual.b, 1e-3f) << what;
	EXPECT_NEAR(expected.a, actual.a, 1e-3f) << what;
}

TEST(MaterialColor, IntegersAndFractionsAreClampedAndMissingPartsKeepTheirDefaults)
{
	struct Case
	{
		const char* text;
		CColor expected;
	};
	// Numbers without a decimal point count from 0 to 255, those with one from 0 to 1. In the
	// fourth case 300 clamps to 1, -4 to 0 and 2.5 to 1, while the fifth number is ignored.
	// Missing red, green or blue stays -1, missing alpha 1.
	const Case cases[] = {
		{ "255 128 0", CColor(1.f, 128 / 255.f, 0.f, 1.f) },
		{ "1.0 0.5 0.0", CColor(1.f, 0.5f, 0.f, 1.f) },
		{ "0.5", CColor(0.5f, -1.f, -1.f, 1.f) },
		{ "  300   -4 2.5 0.25 9 ", CColor(1.f, 0.f, 1.f, 0.25f) },
		{ "", CColor(-1.f, -1.f, -1.f, 1.f) },
	};
	for (const Case& c : cases)
		ExpectColor(c.expected, ParseMaterialColor(c.text), c.text);
}

// The parser is declared first, so it exists before the manager and is destroyed after it.
class MaterialManagerTest : public ModelFilesTest
{
protected:
	ScopedXMLParser m_Parser;
	CMaterialManager m_Manager;
};

TEST_F(MaterialManagerTest, FilesSetColoursAndFlagsAndAreReadOnce)
{
	struct Case
	{
		const char* name;
		const char* body;
		bool alpha, playerColor, textureColor;
		float specularPower;
	};
	// Player and object colour need the exact lower-case keyword, while the alpha value may carry
	// spaces and capitals. Specular power is clamped to 0 to 1, so 32 gives 1 and -2 gives 0.
	const Case cases[] = {
		{ "player colour", "<alpha usage='playercolor'/>", false, true, false, 0.f },
		{ "object colour", "<alpha usage='objectcolor'/>", false, false, true, 0.f },
		{ "mixed case is no keyword", "<alpha usage='PlayerColor'/>", false, false, false, 0.f },
		{ "blend with spaces", "<alpha usage=' Blend '/>", true, false, false, 0.f },
		{ "a number of at least 1", "<alpha usage='2'/>", true, false, false, 0.f },
		{ "no", "<alpha usage='no'/>", false, false, false, 0.f },
		{ "specular power above 1", "<colors specularpower='32'/>", false, false, false, 1.f },
		{ "specular power below 0", "<colors specularpower='-2'/>", false, false, false, 0.f },
	};
	// Each case gets a file name of its own: materials are cached by path, so a reused name would
	// return the first case's material.
	int n = 0;
	for (const Case& c : cases)
	{
		const std::string file = "art/materials/m" + std::to_string(n++) + ".xml";
		WriteRaw(file, std::string("<material>") + c.body + "</material>");
		const CMaterial& material = g_MaterialManager.LoadMaterial(Path(file));
		EXPECT_EQ(c.alpha, material.UsesAlpha()) << c.name;
		EXPECT_EQ(c.playerColor, material.UsesPlayerColor()) << c.name;
		EXPECT_EQ(c.textureColor, material.UsesTextureColor()) << c.name;
		EXPECT_EQ(c.specularPower, material.GetSpecularPower()) << c.name;
	}

	WriteRaw("art/materials/full.xml",
		"<material><texture>a.png</texture><vertexprogram>v</vertexprogram><fragmentprogram>f</fragmentprogram>"
		"<colors diffuse='255 0 0' ambient='' specular='0.5 0.5 0.5 0.5'/><unknown/></material>");
	const CMaterial& full = g_MaterialManager.LoadMaterial(L"art/materials/full.xml");
	EXPECT_EQ("a.png", full.GetTexture());
	EXPECT_EQ("v", full.GetVertexProgram());
	EXPECT_EQ("f", full.GetFragmentProgram());
	// The attribute has three numbers, so alpha takes its default of 1.
	ExpectColor(CColor(1, 0, 0, 1), full.GetDiffuse(), "diffuse");
	ExpectColor(IdentityAmbient, full.GetAmbient(), "an empty attribute changes nothing");
	ExpectColor(CColor(0.5f, 0.5f, 0.5f, 0.5f), full.GetSpecular(), "specular");
	EXPECT_EQ(&full, &g_MaterialManager.LoadMaterial(L"art/materials/full.xml")) << "cached";

	// Compared by address: a failed load returns the shared NullMaterial itself, not a copy.
	EXPECT_EQ(&NullMaterial, &g_MaterialManager.LoadMaterial(L"art/materials/missing.xml"));
	WriteRaw("art/materials/missing.xml", "<material><alpha usage='yes'/></material>");
	EXPECT_TRUE(g_MaterialManager.LoadMaterial(L"art/materials/missing.xml").UsesAlpha()) << "a failure is not remembered";
	EXPECT_EQ(&NullMaterial, &g_MaterialManager.LoadMaterial(Path()));
}

// Puts the id into the red part, so player 3 gives 0.3 and the wrong player would show.
CColor Player(int id)
{
	return CColor(id / 10.f, 0.f, 0.f, 1.f);
}

TEST(Material, TheObjectColourIsTheTextureColourOrThePlayers)
{
	CMaterial material;
	ExpectColor(BrokenColor, material.GetPlayerColor(), "no player");
	ExpectColor(BrokenColor, material.GetObjectColor(), "no player, player colour");
	material.SetTextureColor(CColor(0, 1, 0, 1));
	// The stored texture colour counts once this flag is set; without it the object colour is the
	// player's.
	material.SetUseTextureColor(true);
	ExpectColor(CColor(0, 1, 0, 1), material.GetObjectColor(), "texture colour");

	CMaterial::SetPlayerColorSource(Player);
	material.SetPlayerID(3);
	material.SetUseTextureColor(false);
	ExpectColor(Player(3), material.GetObjectColor(), "the game's colour of player 3");
	// Takes the static source away again, both to test its absence and to keep it out of later
	// tests.
	CMaterial::SetPlayerColorSource(nullptr);
	ExpectColor(BrokenColor, material.GetPlayerColor(), "no game");
}

}	// namespace
