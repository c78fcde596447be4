#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/TerrainProperties.h"
#include "graphics/TerrainTextureEntry.h"
#include "graphics/TerrainTextureManager.h"
#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/tests/support/XMLTestSetup.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TestFiles.h"
#include "lib/tex/tex.h"
#include "lib/tex/tex_codec.h"
#include "lib/utf8.h"

namespace
{

const std::string SampleMod = std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public";
const char TYPES[] = "art/textures/terrain/types/";

// A VFS over one mod folder, with the XML cache in a folder of the test's own
// so that nothing is written into the mod.
class TerrainTexturesTest : public TempDirTest
{
protected:
	void SetUp() override
	{
		std::filesystem::create_directories(m_Temp / "cache");
		std::filesystem::create_directories(m_Temp / "mod");
		g_VFS = CreateVfs(1024 * 1024);
		tex_codec_register_all();
	}
	void TearDown() override
	{
		tex_codec_unregister_all();
		g_VFS.reset();
	}

	void Mount(const std::string& mod)
	{
		ASSERT_EQ(INFO::OK, g_VFS->Mount(L"cache/", Path(m_Temp / "cache") / L"", 0, 0));
		ASSERT_EQ(INFO::OK, g_VFS->Mount(L"", Path(mod) / L"", 0, 0));
	}

	// Creates a file of the test's own mod, with its folders.
	void Write(const std::string& name, const std::string& contents)
	{
		const std::filesystem::path path(m_Temp / ("mod/" + name));
		std::filesystem::create_directories(path.parent_path());
		test_WriteFile(path.string(), contents);
	}

	static std::string Terrain(const std::string& attributes)
	{
		return "<Terrains><terrain " + attributes + "/></Terrains>";
	}

	static std::vector<std::string> Tags(const CTerrainTextureManager& manager)
	{
		std::vector<std::string> tags;
		for (const CTerrainTextureEntry* entry : manager.GetTextures())
			tags.push_back(entry->GetTag());
		return tags;
	}

	static std::vector<std::string> Names(const CTerrainTextureEntry::GroupVector& groups)
	{
		std::vector<std::string> names;
		for (const CTerrainGroup* group : groups)
			names.push_back(group->GetName());
		return names;
	}

	ScopedXMLParser m_Parser;
	TestLogger m_Logger;
};

// Reports whether the log holds text, with the log on failure.
testing::AssertionResult Logged(TestLogger& logger, const std::wstring& text)
{
	const std::wstring output = logger.GetOutput();
	if (output.find(text) != std::wstring::npos)
		return testing::AssertionSuccess();
	return testing::AssertionFailure() << "not in the log:\n" << utf8_from_wstring(output);
}

// Stands in for the renderer's texture manager: textures are mere tokens
// whose loading finishes when the test says so.
class FakeLoader : public ITerrainTextureLoader
{
public:
	CTexturePtr CreateTexture(const Path& pathname) override
	{
		created.push_back(utf8_from_wstring(pathname.string()));
		// Any non-null pointer serves as the texture; it is never dereferenced.
		return CTexturePtr(reinterpret_cast<CTexture*>(this), [](CTexture*) {});
	}
	bool TryGetBaseColor(const CTexturePtr&, u32& color) override
	{
		++asked;
		if (!loaded)
			return false;
		color = 0xFF102030;
		return true;
	}

	std::vector<std::string> created;
	bool loaded = false;
	int asked = 0;
};

}	// namespace

TEST_F(TerrainTexturesTest, SampleModScan)
{
	Mount(SampleMod);
	CTerrainTextureManager manager;
	EXPECT_EQ(0, manager.LoadTerrainTextures());

	// Subfolders register before their parent folder's own textures.
	const std::vector<std::string> expected = { "grass.1", "grass", "meadow", "deep", "shallow", "dirt", "whiteness" };
	ASSERT_EQ(expected, Tags(manager));

	struct Case
	{
		const char* tag;
		const char* movementClass;
		u32 baseColor;
		std::vector<std::string> groups;
	};
	const Case cases[] = {
		// Groups replaced, movement class back to default, the minimap's
		// colour of its own folder.
		{ "grass.1", "default", 0xFF3C8C32, { "grass", "ground" } },
		{ "grass", "default", 0xFF3C8C32, { "grass", "ground" } },
		{ "meadow", "default", 0xFF3C8C32, { "grass", "ground" } },
		// Groups inherited, colour and class of its own folder.
		{ "deep", "water", 0xFF0000FF, { "ground" } },
		// An override file beside the texture inherits from its folder.
		{ "shallow", "shallow", 0xFF0000FF, { "ground" } },
		{ "dirt", "land", 0xFF806040, { "ground" } },
	};
	for (const Case& c : cases)
	{
		CTerrainTextureEntry* entry = manager.FindTexture(c.tag);
		ASSERT_TRUE(entry) << c.tag;
		EXPECT_EQ(c.movementClass, entry->GetProperties()->GetMovementClass()) << c.tag;
		EXPECT_EQ(c.baseColor, entry->GetBaseColor()) << c.tag;
		EXPECT_EQ(c.groups, Names(entry->GetGroups())) << c.tag;
		EXPECT_EQ(nullptr, entry->GetTexture()) << "no renderer, no texture";
	}
	EXPECT_TRUE(Logged(m_Logger, L"CTerrainTextureManager: Successfully loaded override xml art/textures/terrain/types/water/shallow.xml for texture art/textures/terrain/types/water/shallow.png"));

	// Groups were numbered as first named; their lists keep the order added.
	ASSERT_EQ(2u, manager.GetGroups().size());
	const CTerrainGroup* ground = manager.GetGroups().at("ground");
	const CTerrainGroup* grass = manager.GetGroups().at("grass");
	EXPECT_EQ(1u, ground->GetIndex());
	EXPECT_EQ(2u, grass->GetIndex());
	EXPECT_EQ(7u, ground->GetTerrains().size());
	EXPECT_EQ(manager.FindTexture("meadow"), grass->GetTerrains()[2]);

	// File names find their entries; the tag is cut at its last dot only.
	// A dotted tag as a map stores it finds its own entry, not "grass".
	EXPECT_EQ("grass", manager.FindTexture("grass.png")->GetTag());
	EXPECT_EQ(manager.GetTextures()[0], manager.FindTexture("grass.1.png"));
	EXPECT_EQ(manager.GetTextures()[0], manager.FindTexture("grass.1"));
	EXPECT_EQ(manager.FindTexture("dirt"), manager.FindTexture("dirt.dds"));
	EXPECT_EQ(nullptr, manager.FindTexture("Dirt"));
	EXPECT_TRUE(Logged(m_Logger, L"CTerrainTextureManager: Couldn't find terrain Dirt"));

	// An entry deleted leaves its groups.
	manager.DeleteTexture(manager.FindTexture("meadow"));
	EXPECT_EQ(2u, grass->GetTerrains().size());
	EXPECT_EQ(6u, ground->GetTerrains().size());

	manager.UnloadTerrainTextures();
	EXPECT_TRUE(manager.GetTextures().empty());
	EXPECT_EQ(1u, manager.FindGroup("new")->GetIndex()) << "indexes start again after an unload";
	EXPECT_EQ(2u, manager.FindGroup("newer")->GetIndex());
	EXPECT_EQ(1u, manager.FindGroup("new")->GetIndex());
}

TEST_F(TerrainTexturesTest, CachedCopiesAndBrokenFolderFiles)
{
	const std::string types = TYPES;
	Write(types + "terrains.xml", Terrain("movementclass='root' groups='top'"));
	// A converted copy stands for its source; alone it still gives the entry.
	Write(types + "a/a.png", "png");
	Write(types + "a/a.png.cached.dds", "dds");
	Write(types + "a/b.tga.cached.dds", "dds");
	Write(types + "a/notes.txt", "not an image");
	// Lower-case root: the folder falls back to its parent's properties.
	Write(types + "a/terrains.xml", "<terrains><terrain movementclass='lost'/></terrains>");
	// Only the first "terrain" is read; the stray element is warned about.
	Write(types + "c/terrains.xml",
		"<Terrains><other/><terrain movementclass='second' groups='x,y' mmap='1 2 3 4'/><terrain movementclass='third'/></Terrains>");
	Write(types + "c/c.jpg", "jpg");
	// Groups that do not parse keep the inherited ones; a broken override
	// file leaves the folder's properties.
	Write(types + "d/terrains.xml", Terrain("groups='-' mmap='red'"));
	Write(types + "d/d.bmp", "bmp");
	Write(types + "d/d.xml", "<Terrains><terrain");
	Mount(m_Temp / "mod");

	CTerrainTextureManager manager;
	manager.LoadTerrainTextures();
	const std::vector<std::string> expected = { "a", "b", "c", "d" };
	ASSERT_EQ(expected, Tags(manager));

	EXPECT_TRUE(Logged(m_Logger, L"TerrainProperties: Loading art/textures/terrain/types/a/terrains.xml: Root node is not terrains (found"));
	EXPECT_TRUE(Logged(m_Logger, L"CTerrainTextureManager::RecurseDirectory(art/textures/terrain/types/a/): no terrains.xml (or errors while loading) - using parent properties"));
	EXPECT_EQ("root", manager.FindTexture("a")->GetProperties()->GetMovementClass());
	EXPECT_EQ(manager.FindTexture("a")->GetProperties(), manager.FindTexture("b")->GetProperties());

	const std::wstring log = m_Logger.GetOutput();
	EXPECT_TRUE(Logged(m_Logger, L"TerrainProperties: Loading art/textures/terrain/types/c/terrains.xml: Unexpected node other"));
	EXPECT_EQ(log.find(L"Unexpected node"), log.rfind(L"Unexpected node")) << "one warning only";
	const CTerrainPropertiesPtr& c = manager.FindTexture("c")->GetProperties();
	EXPECT_EQ("second", c->GetMovementClass());
	EXPECT_EQ(std::vector<std::string>({ "x", "y" }), Names(c->GetGroups()));
	EXPECT_EQ(0x04010203u, c->GetBaseColor());

	const CTerrainPropertiesPtr& d = manager.FindTexture("d")->GetProperties();
	EXPECT_EQ(std::vector<std::string>({ "top" }), Names(d->GetGroups()));
	EXPECT_FALSE(d->HasBaseColor());
	EXPECT_EQ(0u, manager.FindTexture("d")->GetBaseColor());
	EXPECT_EQ("default", d->GetMovementClass());
}

TEST_F(TerrainTexturesTest, ColoursFromPropertiesOrTheLoadedTexture)
{
	const std::string types = TYPES;
	Write(types + "plain.png", "png");
	Write(types + "red/terrains.xml", Terrain("mmap='255 0 0'"));
	Write(types + "red/sub/terrains.xml", Terrain("movementclass='m'"));
	Write(types + "red/sub/red.png", "png");
	Mount(m_Temp / "mod");

	FakeLoader loader;
	CTerrainTextureManager manager;
	manager.SetTextureLoader(&loader);
	manager.LoadTerrainTextures();
	EXPECT_EQ(std::vector<std::string>({ "art/textures/terrain/types/red/sub/red.png", "art/textures/terrain/types/plain.png" }),
		loader.created);

	// A colour found through the parent chain wins without asking the texture.
	CTerrainTextureEntry* red = manager.FindTexture("red");
	EXPECT_TRUE(red->GetProperties()->HasBaseColor());
	EXPECT_EQ(0xFFFF0000u, red->GetBaseColor());
	EXPECT_EQ(0, loader.asked);

	// Otherwise the texture's, once it has loaded; until then each read asks.
	CTerrainTextureEntry* plain = manager.FindTexture("plain");
	ASSERT_NE(nullptr, plain->GetTexture());
	EXPECT_EQ(0u, plain->GetBaseColor());
	EXPECT_EQ(0u, plain->GetBaseColor());
	EXPECT_EQ(2, loader.asked);
	loader.loaded = true;
	EXPECT_EQ(0xFF102030u, plain->GetBaseColor());
	EXPECT_EQ(0xFF102030u, plain->GetBaseColor());
	EXPECT_EQ(3, loader.asked);
}

TEST_F(TerrainTexturesTest, MissingFolderGivesNoEntries)
{
	Mount(m_Temp / "mod");
	CTerrainTextureManager manager;
	EXPECT_EQ(0, manager.LoadTerrainTextures());
	EXPECT_TRUE(manager.GetTextures().empty());
	EXPECT_TRUE(Logged(m_Logger, L"RecurseDirectory(art/textures/terrain/types/): no terrains.xml"));
}

namespace
{

// The kinds of ground of the sample maps can be told apart in the game view:
// each texture has a grain of its own (no image of one colour), and no two
// have the same colour on the whole.
TEST(SampleTerrainTextures, EachKindOfGroundLooksItsOwn)
{
	tex_codec_register_all();
	struct SLook
	{
		std::string name;
		double mean[3];
		double spread;
	};
	std::vector<SLook> looks;
	for (const char* name : { "grass/grass.png", "grass/meadow.png", "grass/grass.1.png", "dirt.png", "water/shallow.png", "water/deep.png" })
	{
		const std::string bytes = test_ReadFile(SampleMod + "/" + TYPES + name);
		ASSERT_FALSE(bytes.empty()) << name;
		std::shared_ptr<u8> data(new u8[bytes.size()], std::default_delete<u8[]>());
		memcpy(data.get(), bytes.data(), bytes.size());
		Tex t;
		ASSERT_EQ(INFO::OK, tex_decode(data, bytes.size(), &t)) << name;
		ASSERT_EQ(INFO::OK, tex_transform_to(&t, t.flags & ~(size_t)(TEX_ALPHA | TEX_BGR | TEX_GREY))) << name;
		ASSERT_EQ(24u, t.bpp) << name;
		const u8* pixels = tex_get_data(&t);
		const size_t n = t.w * t.h;
		SLook look{ name, { 0, 0, 0 }, 0 };
		for (size_t i = 0; i < n; ++i)
			for (int c = 0; c < 3; ++c)
				look.mean[c] += pixels[i * 3 + c] / (double)n;
		for (size_t i = 0; i < n; ++i)
		{
			const double brightness = pixels[i * 3] + pixels[i * 3 + 1] + pixels[i * 3 + 2];
			const double mean = look.mean[0] + look.mean[1] + look.mean[2];
			look.spread += (brightness - mean) * (brightness - mean) / (double)n;
		}
		look.spread = std::sqrt(look.spread);
		EXPECT_LE(16u, t.w) << name;
		tex_free(&t);
		EXPECT_LT(0.03 * (look.mean[0] + look.mean[1] + look.mean[2]), look.spread) << name << ": a grain, not one colour";
		looks.push_back(look);
	}
	for (size_t i = 0; i < looks.size(); ++i)
		for (size_t j = i + 1; j < looks.size(); ++j)
		{
			double distance = 0;
			for (int c = 0; c < 3; ++c)
				distance += std::fabs(looks[i].mean[c] - looks[j].mean[c]);
			EXPECT_LT(30.0, distance) << looks[i].name << " and " << looks[j].name;
		}
	tex_codec_unregister_all();
}

}	// namespace
