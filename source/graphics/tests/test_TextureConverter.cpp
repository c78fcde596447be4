/*
 * Exercises the texture converter through a VFS laid over a temporary folder. Tests write XML
 * rules and small PNGs there, let the converter load and combine the rules into settings, or queue
 * a conversion and poll until its DDS file can be read back from disk. Conversion is a two-step
 * affair: ConvertTexture accepts or refuses a request at once, and a later Poll delivers the
 * result and its file. The header bytes, decoded flags and log text are then compared with what
 * the settings and pixels call for.
 */
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/TextureConverter.h"
#include "graphics/TextureManager.h"
#include "kt/CLogger.h"
#include "kt/tests/support/XMLTestSetup.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestFiles.h"
#include "lib/tests/support/TexTestUtil.h"
#include "maths/MD5.h"

namespace {

class TextureConverterTest : public TexTest
{
protected:
	void SetUp() override
	{
		TexTest::SetUp();
		m_vfs = CreateVfs(1024 * 1024);
		// The temporary folder is the root of the VFS, so a name given to Write is also the VFS
		// path the converter sees, and cache/out.dds can be read back straight from m_dir.
		ASSERT_EQ(INFO::OK, m_vfs->Mount(Path(""), Path(m_dir.Get() + "/")));
	}

	// Missing folders on the way are created first; mkdir -p accepts those that exist. The path
	// stands in single quotes in the shell command, so name must not contain one. A failed
	// assertion leaves this helper but not the test that called it.
	void Write(const std::string& name, const std::string& contents)
	{
		const std::string path = m_dir / name;
		ASSERT_EQ(0, system(("mkdir -p \"$(dirname '" + path + "')\"").c_str()));
		test_WriteFile(path, contents);
	}

	// A 16x16 RGBA PNG whose alpha is all alpha.
	void WriteImage(const std::string& name, u8 alpha)
	{
		std::vector<u8> pixels = test_Pattern(16 * 16 * 4);
		// Pixels are four bytes each with alpha last, so the bytes at 3, 7, 11 and so on are
		// overwritten while the colour pattern stays.
		for(size_t i = 3; i < pixels.size(); i += 4)
			pixels[i] = alpha;
		const std::vector<u8> png = test_Encode(test_Wrap(16, 16, 32, TEX_ALPHA | TEX_TOP_DOWN, pixels), ".png");
		Write(name, std::string(png.begin(), png.end()));
	}

	// Converts and waits for the written file's bytes.
	std::string Convert(CTextureConverter& converter, const std::string& src, const CTextureConverter::Settings& settings)
	{
		// No texture is passed, so the result is recognised by its destination path. Every call
		// writes the same file, which is why each conversion must be polled to its end before the
		// next one starts.
		EXPECT_TRUE(converter.ConvertTexture(CTexturePtr(), Path(src), Path("cache/out.dds"), settings));
		// Polling never blocks; 2000 tries with 5 ms between them allow at least ten seconds
		// before the test reports a missing result.
		for(int i = 0; i < 2000; i++)
		{
			CTexturePtr texture;
			Path dest;
			bool ok = false;
			if(converter.Poll(texture, dest, ok))
			{
				EXPECT_TRUE(ok);
				EXPECT_EQ(L"cache/out.dds", dest.string());
				return test_ReadFile(m_dir / "cache/out.dds");
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
		ADD_FAILURE() << "no result";
		return "";
	}

	// Members are destroyed in reverse order, so the fixture lets go of its VFS before the folder
	// beneath it and the XML parser go.
	ScopedXMLParser m_xml;
	TempDir m_dir;
	PIVFS m_vfs;
};

TEST_F(TextureConverterTest, RulesCombineFieldByFieldAndMatchNamesWithoutCase)
{
	// Both rules match Tile_NORM.PNG. The second sets normal and filter, but its unknown format
	// leaves the dxt5 of the first in place. The width of 0 is a value in its own right and must
	// not be taken for an unset field, which would give the default of 3.
	Write("textures.xml",
		"<Textures>"
		"<File pattern='*.png' format='dxt5' mipmap='false' kaiserwidth='0'/>"
		"<file pattern='*_norm.png' normal='true' filter='kaiser' format='bogus' colour='red'/>"
		"<other/>"
		"</Textures>");
	Write("a/textures.xml", "<textures><file pattern='*' format='rgba' alpha='player'/></textures>");
	Write("bad.xml", "<texture/>");

	CTextureConverter converter(m_vfs, false);
	std::shared_ptr<CTextureConverter::SettingsFile> root = converter.LoadSettings(Path("textures.xml"));
	std::shared_ptr<CTextureConverter::SettingsFile> a = converter.LoadSettings(Path("a/textures.xml"));
	ASSERT_TRUE(root);
	ASSERT_TRUE(a);
	ASSERT_EQ(2u, root->patterns.size()) << "unknown children are ignored, bad values keep the rule";
	// A file that cannot be used gives a null pointer rather than an empty rule set, whether its
	// root element is wrong or it does not exist.
	EXPECT_FALSE(converter.LoadSettings(Path("bad.xml"))) << "wrong root element";
	EXPECT_FALSE(converter.LoadSettings(Path("missing.xml")));

	typedef CTextureConverter C;
	struct Case { const char* name; const wchar_t* file; bool withA; i32 format, mipmap, normal, alpha, filter; float kaiserWidth; };
	const Case cases[] = {
		{ "no rule matches", L"x.tga", false, C::FMT_DXT1, C::MIP_TRUE, C::NORMAL_FALSE, C::ALPHA_NONE, C::FILTER_BOX, 3.0f },
		{ "first rule; 0 is a width", L"x.png", false, C::FMT_DXT5, C::MIP_FALSE, C::NORMAL_FALSE, C::ALPHA_NONE, C::FILTER_BOX, 0.0f },
		{ "second rule adds, keeps the first's format", L"Tile_NORM.PNG", false, C::FMT_DXT5, C::MIP_FALSE, C::NORMAL_TRUE, C::ALPHA_NONE, C::FILTER_KAISER, 0.0f },
		{ "the deeper folder wins", L"Tile_NORM.PNG", true, C::FMT_RGBA, C::MIP_FALSE, C::NORMAL_TRUE, C::ALPHA_PLAYER, C::FILTER_KAISER, 0.0f },
	};
	for(const Case& c : cases)
	{
		// Files go from the outer folder to the inner one, and later files override earlier ones.
		// With a added, format and alpha come from its rule, while mipmap, normal, filter and
		// width still come from root.
		std::vector<const C::SettingsFile*> files = { root.get() };
		if(c.withA)
			files.push_back(a.get());
		const C::Settings s = converter.ComputeSettings(c.file, files);
		EXPECT_EQ(c.format, s.format) << c.name;
		EXPECT_EQ(c.mipmap, s.mipmap) << c.name;
		EXPECT_EQ(c.normal, s.normal) << c.name;
		EXPECT_EQ(c.alpha, s.alpha) << c.name;
		EXPECT_EQ(c.filter, s.filter) << c.name;
		EXPECT_EQ(c.kaiserWidth, s.kaiserWidth) << c.name;
		// No rule sets this field, so the default has to come through in each case.
		EXPECT_EQ(4.0f, s.kaiserAlpha) << c.name;
	}
}

// The settings' part of the cache key: eight little-endian 32-bit fields.
TEST_F(TextureConverterTest, SettingsHashFeedsTheirThirtyTwoBytes)
{
	// Five integers, 1, 1, 2, 1 and 1, are followed by three floats: 3.0 is 0x40400000, 4.0 is
	// 0x40800000 and 1.0 is 0x3F800000, each with its lowest byte first. A change in field order,
	// width or default value changes the digest, and with it the names of cached files.
	const u8 expected[32] = {
		1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
		0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x80, 0x40, 0x00, 0x00, 0x80, 0x3F
	};
	MD5 a, b;
	CTextureConverter::Settings::Defaults().Hash(a);
	b.Update(expected, sizeof(expected));
	u8 da[16], db[16];
	a.Final(da);
	b.Final(db);
	EXPECT_EQ(0, memcmp(da, db, 16));
}

TEST_F(TextureConverterTest, FormatsFollowTheAlphaOfThePixels)
{
	WriteImage("opaque.png", 255);
	WriteImage("alpha.png", 100);
	Write("broken.png", "not an image");
	CTextureConverter converter(m_vfs, false);
	CTextureConverter::Settings s = CTextureConverter::Settings::Defaults();

	s.format = CTextureConverter::FMT_DXT5;
	std::string dds = Convert(converter, "opaque.png", s);
	// A DDS file starts with 4 bytes of magic and a 124-byte header, so anything beyond 128 bytes
	// is pixel data. Byte 80 holds the pixel format flags, whose lowest bit announces alpha, and
	// bytes 84 to 87 hold the compression code.
	ASSERT_GT(dds.size(), 128u);
	EXPECT_EQ("DDS ", dds.substr(0, 4));
	EXPECT_EQ("DXT1", dds.substr(84, 4)) << "an opaque DXT5 is written as DXT1";
	EXPECT_EQ(0, dds[80] & 1);

	s.format = CTextureConverter::FMT_DXT1;
	dds = Convert(converter, "alpha.png", s);
	ASSERT_GT(dds.size(), 128u);
	EXPECT_EQ("DXT1", dds.substr(84, 4));
	EXPECT_EQ(1, dds[80] & 1) << "DXT1 with 1-bit alpha declares its alpha pixels";
	Tex t;
	std::vector<u8> bytes(dds.begin(), dds.end());
	ASSERT_EQ(INFO::OK, test_Decode(bytes, &t));
	// The flags are compared as a whole, so an extra flag fails the test just as a missing one
	// does.
	EXPECT_EQ(size_t(7 | TEX_ALPHA | TEX_MIPMAPS | TEX_TOP_DOWN), t.flags);

	s.format = CTextureConverter::FMT_RGBA;
	dds = Convert(converter, "alpha.png", s);
	bytes.assign(dds.begin(), dds.end());
	ASSERT_EQ(INFO::OK, test_Decode(bytes, &t));
	EXPECT_EQ(32u, t.bpp) << "uncompressed";

	s = CTextureConverter::Settings::Defaults();
	s.mipmap = CTextureConverter::MIP_FALSE;
	dds = Convert(converter, "opaque.png", s);
	bytes.assign(dds.begin(), dds.end());
	ASSERT_EQ(INFO::OK, test_Decode(bytes, &t));
	EXPECT_EQ(0u, t.flags & TEX_MIPMAPS);

	// Both sources are refused by the call itself, so no request is left to poll. With the earlier
	// conversions already collected, the converter must be idle.
	EXPECT_FALSE(converter.ConvertTexture(CTexturePtr(), Path("broken.png"), Path("cache/x.dds"), s));
	EXPECT_FALSE(converter.ConvertTexture(CTexturePtr(), Path("missing.png"), Path("cache/x.dds"), s));
	EXPECT_FALSE(converter.IsBusy());
}

// A mod's image whose header declares far more pixels than its file holds is
// refused before anything is allocated for it, and the log names the file.
TEST_F(TextureConverterTest, AnImageBeyondWhatItsFileHoldsIsRefusedByName)
{
	// A valid 16x16 image is encoded first and then made to declare 16000x16000, which at three
	// bytes a pixel would come to 768,000,000 bytes.
	const std::vector<u8> png = test_DeclaringSize(test_Encode(test_Wrap(16, 16, 24, TEX_TOP_DOWN, test_Pattern(16 * 16 * 3)), ".png"), 16000, 16000);
	Write("huge.png", std::string(png.begin(), png.end()));

	// The logger has to exist before the conversion, since the refusal is logged during the call.
	TestLogger logger;
	CTextureConverter converter(m_vfs, true);
	EXPECT_FALSE(converter.ConvertTexture(CTexturePtr(), Path("huge.png"), Path("cache/huge.dds"), CTextureConverter::Settings::Defaults()));
	EXPECT_NE(std::wstring::npos, logger.GetOutput().find(L"Failed to decode texture \"huge.png\": Texture size is incorrect")) << logger.GetOutput();
}

TEST_F(TextureConverterTest, DestroyingWithQueuedRequestsDropsThem)
{
	WriteImage("opaque.png", 255);
	CTextureConverter* converter = new CTextureConverter(m_vfs, true);
	// Several requests are queued so that some may still be waiting when the converter is deleted.
	// The file of the last one, q4, is the one looked for.
	for(int i = 0; i < 5; i++)
		EXPECT_TRUE(converter->ConvertTexture(CTexturePtr(), Path("opaque.png"), Path("cache/q" + std::to_string(i) + ".dds"), CTextureConverter::Settings::Defaults()));
	delete converter;
	EXPECT_TRUE(test_ReadFile(m_dir / "cache/q4.dds").empty()) << "nothing is written without a Poll";
}

}	// namespace

namespace {

TEST_F(TextureConverterTest, SampleInterfaceSettings)
{
	// The sample art read-only beside the test's folder, which takes the
	// XML cache the settings file leaves.
	ASSERT_EQ(INFO::OK, m_vfs->Mount(Path("art/"), Path(VELMORA_SOURCE_DIR "/binaries/data/mods/public/art/"), VFS_MOUNT_REQUIRE_EXISTING));
	CTextureConverter converter(m_vfs, false);
	std::shared_ptr<CTextureConverter::SettingsFile> ui = converter.LoadSettings(Path("art/textures/ui/textures.xml"));
	ASSERT_TRUE(ui);
	// Rules are matched against the bare file name; the folder matters through the choice of
	// settings files passed in.
	const CTextureConverter::Settings s = converter.ComputeSettings(L"panel.png", { ui.get() });
	EXPECT_EQ(CTextureConverter::MIP_FALSE, s.mipmap);
	EXPECT_EQ(CTextureConverter::FMT_RGBA, s.format);
	FileInfo info;
	// The settings above were computed from a name alone, so this checks that the image itself is
	// there.
	EXPECT_EQ(INFO::OK, m_vfs->GetFileInfo(Path("art/textures/ui/panel.png"), &info));
}

}	// namespace
