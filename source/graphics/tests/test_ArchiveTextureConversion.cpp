/*
 * Encodes small one-colour PNG files, runs them through a texture converter and looks at what
 * lands in the cache. The fixture mounts two folders of a temporary directory in a virtual file
 * system: sources come from "mod/", results go to "cache/". A test writes its sources, asks the
 * converter for a cached path and then checks the file on disk or through the mounted cache. Codec
 * registration is switched in SetUp and TearDown, so a test that changes it must restore it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/ArchiveTextureConversion.h"
#include "kt/tests/support/XMLTestSetup.h"
#include "lib/file/vfs/vfs.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TestFiles.h"
#include "lib/tests/support/TexTestUtil.h"

namespace {

// As the archive builder uses it: no window, no graphics context, the codecs
// registered by the conversion itself, conversions written under "cache/".
class ArchiveTextureConversionTest : public TempDirTest
{
protected:
	void SetUp() override
	{
		m_Conversion.RegisterCodecs();
		// Both real folders must exist before they are mounted. The single quotes keep a temporary
		// path with spaces in one piece for the shell.
		ASSERT_EQ(0, system(("mkdir -p '" + (m_Temp / "mod/art") + "' '" + (m_Temp / "cache") + "'").c_str()));
		m_VFS = CreateVfs(1024 * 1024);
		ASSERT_EQ(INFO::OK, m_VFS->Mount(L"cache/", Path(m_Temp / "cache/")));
		ASSERT_EQ(INFO::OK, m_VFS->Mount(L"", Path(m_Temp / "mod/")));
	}

	void TearDown() override
	{
		// Undoes SetUp in reverse: the file system goes first, then the codecs.
		m_VFS.reset();
		m_Conversion.UnregisterCodecs();
	}

	// The name is relative to "mod/", which is mounted at the root, so the same string serves as
	// the virtual path. Pixels are 24-bit, rows top down, in the order r, g, b: an 8 by 4 image
	// takes 96 bytes.
	void WriteImage(const std::string& name, size_t w, size_t h, u8 r, u8 g, u8 b)
	{
		std::vector<u8> pixels;
		for(size_t i = 0; i < w * h; i++)
			pixels.insert(pixels.end(), { r, g, b });
		const std::vector<u8> png = test_Encode(test_Wrap(w, h, 24, TEX_TOP_DOWN, pixels), ".png");
		test_WriteFile(m_Temp / ("mod/" + name), std::string(png.begin(), png.end()));
	}

	ScopedXMLParser m_XML;
	CArchiveTextureConversion m_Conversion;
	PIVFS m_VFS;
};

TEST_F(ArchiveTextureConversionTest, ExtensionsAreThoseOfTheRegisteredCodecs)
{
	const struct
	{
		const wchar_t* path;
		bool known;
	} cases[] = {
		{ L"art/a.png", true }, { L"art/a.PNG", true }, { L"art/a.dds", true }, { L"art/a.tga", true },
		{ L"art/a.bmp", true }, { L"art/a.jpg", true }, { L"art/a.xml", false }, { L"art/a.png.txt", false },
		{ L"art/png", false },
	};
	for(const auto& c : cases)
		EXPECT_EQ(c.known, m_Conversion.IsKnownExtension(Path(c.path))) << OsString(Path(c.path));

	// Without codecs even a plain ".png" is unknown. They are registered again because TearDown
	// unregisters them.
	m_Conversion.UnregisterCodecs();
	EXPECT_FALSE(m_Conversion.IsKnownExtension(Path(L"art/a.png")));
	m_Conversion.RegisterCodecs();
}

TEST_F(ArchiveTextureConversionTest, ConvertsToACompressedChainWithoutAGraphicsContext)
{
	WriteImage("art/red.png", 8, 4, 255, 0, 0);
	std::unique_ptr<ITextureConverter> converter = m_Conversion.CreateConverter(m_VFS, true, true);
	Path cached;
	ASSERT_TRUE(converter->GenerateCachedTexture(Path(L"art/red.png"), cached));
	// The result is relative to "cache/" and keeps the source's own extension before the added
	// one.
	EXPECT_EQ(L"art/red.png.cached.dds", cached.string());

	const std::string file = test_ReadFile(m_Temp / "cache/art/red.png.cached.dds");
	Tex t;
	ASSERT_EQ(INFO::OK, test_Decode(std::vector<u8>(file.begin(), file.end()), &t));
	EXPECT_EQ(8u, t.w);
	EXPECT_EQ(4u, t.h);
	EXPECT_EQ(1u, t.flags & TEX_DXT) << "an opaque image is DXT1";
	EXPECT_TRUE(t.flags & TEX_MIPMAPS);
	// Clearing these flags asks for one uncompressed RGB image. With TEX_BGR left set, red could
	// stand at index 2 instead of 0.
	ASSERT_EQ(INFO::OK, tex_transform_to(&t, (t.flags & ~(size_t)(TEX_DXT | TEX_MIPMAPS | TEX_BGR | TEX_ALPHA))));
	const u8* pixel = tex_get_data(&t);
	EXPECT_EQ(255, pixel[0]);
	EXPECT_EQ(0, pixel[1]);
	EXPECT_EQ(0, pixel[2]);
	tex_free(&t);
}

// A source the converter refuses gives no result to wait for: the call must
// return at once, and later conversions must get their own results. Files
// that are no image are bad data, logged but never shown as internal errors.
TEST_F(ArchiveTextureConversionTest, RefusedSourcesFailWithoutStallingLaterConversions)
{
	// Start from an empty list, so that the check after the loop sees just the errors of these
	// conversions.
	test_ClearDisplayedErrors();
	test_WriteFile(m_Temp / "mod/art/broken.png", "not an image");
	test_WriteFile(m_Temp / "mod/art/empty.png", "");
	WriteImage("art/blue.png", 4, 4, 0, 0, 255);
	std::unique_ptr<ITextureConverter> converter = m_Conversion.CreateConverter(m_VFS, true, true);
	for(const wchar_t* refused : { L"art/missing.png", L"art/broken.png", L"art/empty.png" })
	{
		Path cached;
		EXPECT_FALSE(converter->GenerateCachedTexture(Path(refused), cached)) << OsString(Path(refused));
		// The cached path is filled in on failure too, so a caller must go by the return value. No
		// file stands behind the path.
		EXPECT_EQ(std::wstring(refused) + L".cached.dds", cached.string());
		EXPECT_NE(INFO::OK, m_VFS->GetFileInfo(Path(L"cache/") / cached, nullptr));
	}
	EXPECT_TRUE(test_DisplayedErrors().empty());
	// The same converter is used again: a result left over from a refused source would turn up
	// here.
	Path cached;
	EXPECT_TRUE(converter->GenerateCachedTexture(Path(L"art/blue.png"), cached));
	EXPECT_EQ(INFO::OK, m_VFS->GetFileInfo(Path(L"cache/art/blue.png.cached.dds"), nullptr));
}

}	// namespace
