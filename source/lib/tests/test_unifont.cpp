#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/ogl.h"
#include "lib/res/graphics/ogl_tex.h"
#include "lib/res/graphics/unifont.h"
#include "lib/res/h_mgr.h"
#include "lib/tests/support/GLResourceTest.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TestFiles.h"
#include "lib/tests/support/TexTestUtil.h"

namespace {

// Glyph sheet of 16x8: the left 8x8 opaque, the right half transparent.
std::string GlyphSheet()
{
	std::vector<u8> pixels(16 * 8, 0);
	for(size_t y = 0; y < 8; y++)
		for(size_t x = 0; x < 8; x++)
			pixels[y * 16 + x] = 255;
	const std::vector<u8> png = test_Encode(test_Wrap(16, 8, 8, TEX_GREY | TEX_TOP_DOWN, pixels), ".png");
	return std::string(png.begin(), png.end());
}

class UniFontTest : public GLResourceTest
{
protected:
	void SetUp() override
	{
		GLResourceTest::SetUp();
		if(IsSkipped())
			return;
		MakeFolder("fonts");
	}

	void WriteFont(const std::string& name, const std::string& fnt, const std::string& sheet = GlyphSheet())
	{
		test_WriteFile(m_dir / ("fonts/" + name + ".fnt"), fnt);
		test_WriteFile(m_dir / ("fonts/" + name + ".png"), sheet);
	}
};

// The same sheet with colour: white where the grey one is opaque.
std::string RgbaGlyphSheet()
{
	std::vector<u8> pixels(16 * 8 * 4, 0);
	for(size_t y = 0; y < 8; y++)
		for(size_t x = 0; x < 8; x++)
			for(size_t c = 0; c < 4; c++)
				pixels[(y * 16 + x) * 4 + c] = 255;
	const std::vector<u8> png = test_Encode(test_Wrap(16, 8, 32, TEX_ALPHA | TEX_TOP_DOWN, pixels), ".png");
	return std::string(png.begin(), png.end());
}

// "H", "e", "l", "o": the opaque 4x6 block, advance 6; "A" and "B" advance 7 and 8.
const char* const testFont =
	"101\n16 8\na\n6 10 9\n"
	"72 0 0 4 6 0 6 6\n"
	"101 0 0 4 6 0 6 6\n"
	"108 0 0 4 6 0 6 6\n"
	"111 0 0 4 6 0 6 6\n"
	"65 0 0 4 6 0 6 7\n"
	"66 0 0 4 6 0 6 8\n";

TEST_F(UniFontTest, GlyphTableVersionsAndMetrics)
{
	WriteFont("test", testFont);
	WriteFont("old", "100 16 8 2 11\n73 0 0 3 12 0 12 4\n65 0 0 3 5 0 5 4\n");
	WriteFont("old-without-i", "100 16 8 1 11\n65 0 0 3 5 0 5 4\n");
	WriteFont("future", "102 16 8 a 0 10 9\n");
	WriteFont("zero-height", "101\n16 8\na\n1 10 0\n65 0 0 4 6 0 6 7\n");
	WriteFont("bad-format", "101\n16 8\nrgb\n1 10 9\n65 0 0 4 6 0 6 7\n");

	Handle f = unifont_load(m_vfs, Path("test"));
	ASSERT_GT(f, 0);
	EXPECT_EQ(10, unifont_linespacing(f));
	EXPECT_EQ(9, unifont_height(f));
	EXPECT_EQ(7, unifont_character_width(f, L'A'));
	int w = -1, h = -1;
	EXPECT_EQ(INFO::OK, unifont_stringsize(f, L"AB", w, h));
	EXPECT_EQ(15, w);
	EXPECT_EQ(9, h);

	Handle old = unifont_load(m_vfs, Path("old"));
	ASSERT_GT(old, 0);
	EXPECT_EQ(12, unifont_height(old)) << "version 100 takes the height of 'I'";

	// A font without a height or with an unknown format word fails to load,
	// without an assertion.
	test_ClearDisplayedErrors();
	for(const char* name : { "old-without-i", "zero-height", "bad-format" })
		EXPECT_EQ(ERR::CORRUPTED, unifont_load(m_vfs, Path(name))) << name;
	EXPECT_FALSE(test_DisplayedErrorsContain(L"Assertion"));

	EXPECT_EQ(ERR::FUNCTION_FAILED, unifont_load(m_vfs, Path("future")));
	EXPECT_LT(unifont_load(m_vfs, Path("missing")), 0);
}

// The format word chooses how the sheet is uploaded; a sheet whose pixels
// are smaller than the format says would have GL read beyond them.
TEST_F(UniFontTest, FormatWordChoosesTheTextureFormat)
{
	const std::string header = "101\n16 8\n";
	const std::string rest = "\n1 10 9\n65 0 0 4 6 0 6 7\n";
	WriteFont("alpha", header + "a" + rest);
	WriteFont("colour", header + "rgba" + rest, RgbaGlyphSheet());
	WriteFont("mismatch", header + "rgba" + rest);

	struct Case { const char* name; GLint intFmt; };
	const Case cases[] = {
		{ "alpha", GL_ALPHA8 },
		{ "colour", GL_RGBA8 },
	};
	for(const Case& c : cases)
	{
		Handle f = unifont_load(m_vfs, Path(c.name));
		ASSERT_GT(f, 0) << c.name;
		ASSERT_EQ(INFO::OK, unifont_bind(f)) << c.name;
		GLint intFmt = 0;
		glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &intFmt);
		EXPECT_EQ(c.intFmt, intFmt) << c.name;
		EXPECT_EQ(INFO::OK, unifont_unload(f)) << c.name;
	}

	test_ClearDisplayedErrors();
	EXPECT_EQ(ERR::TEX_FORMAT_INVALID, unifont_load(m_vfs, Path("mismatch"))) << "a grey sheet is no RGBA texture";
}

// Measured every frame: the missing glyph must be reported once, not each time.
TEST_F(UniFontTest, MissingGlyphIsReportedOncePerFontAndCharacter)
{
	WriteFont("test", testFont);
	Handle f = unifont_load(m_vfs, Path("test"));
	ASSERT_GT(f, 0);
	test_ClearDisplayedErrors();
	for(int frame = 0; frame < 3; frame++)
	{
		int w = -1, h = -1;
		EXPECT_EQ(INFO::OK, unifont_stringsize(f, L"AzB", w, h));
		EXPECT_EQ(7, w) << "measuring stops at the character";
	}
	EXPECT_EQ(1u, test_DisplayedErrors().size());
	EXPECT_EQ(0, unifont_character_width(f, L'z'));
}

TEST_F(UniFontTest, HelloIsDrawnAndCallsContinueTheLine)
{
	WriteFont("test", testFont);
	Handle f = unifont_load(m_vfs, Path("test"));
	ASSERT_GT(f, 0);
	ASSERT_EQ(INFO::OK, unifont_bind(f));

	glMatrixMode(GL_PROJECTION);
	glOrtho(0, GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE, 0, -1, 1);
	glMatrixMode(GL_MODELVIEW);
	glTranslatef(2, 20, 0);
	glEnable(GL_BLEND);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	glColor4f(1, 1, 0, 1);
	EXPECT_EQ(5, glwprintf(L"%ls", L"Hello"));
	EXPECT_EQ(2, glwprintf(L"He"));
	glColor4f(1, 1, 1, 1);

	// Rows are counted from the bottom: y 17 in the window is row 46.
	const int row = GL_TEST_WINDOW_SIZE - 18;
	for(int glyph = 0; glyph < 7; glyph++)
	{
		const int x = 2 + glyph * 6;
		EXPECT_EQ(test_RGBA(255, 255, 0), test_ReadPixel(x + 1, row)) << "glyph " << glyph;
		EXPECT_EQ(test_RGBA(0, 0, 0, 0), test_ReadPixel(x + 5, row) & 0xFFFFFF) << "gap after glyph " << glyph;
	}
	EXPECT_EQ(0u, test_ReadPixel(2 + 7 * 6 + 1, row) & 0xFFFFFF) << "nothing after the text";

	// Log lines may be longer than the formatting buffer.
	const std::wstring longText(2000, L'H');
	testing::internal::CaptureStdout();
	EXPECT_EQ(1023, glwprintf(L"%ls", longText.c_str())) << "the beginning that fits is drawn";
	EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("glwprintf failed (buffer size exceeded?) - return value -1"));

	test_ClearDisplayedErrors();
	EXPECT_EQ(INFO::OK, unifont_unload(f));
	EXPECT_EQ(0, glwprintf(L"x")) << "nothing bound after unloading the bound font";
	EXPECT_TRUE(test_DisplayedErrorsContain(L"BoundGlyphs != NULL"));
}

}	// namespace

namespace {

TEST_F(UniFontTest, SampleModFontsLoad)
{
	PIVFS mod = CreateVfs(1024 * 1024);
	ASSERT_EQ(INFO::OK, mod->Mount(Path(""), Path(VELMORA_SOURCE_DIR "/binaries/data/mods/public/"), VFS_MOUNT_REQUIRE_EXISTING));
	for(const char* name : { "sans-10", "mono-10" })
	{
		Handle f = unifont_load(mod, Path(name));
		ASSERT_GT(f, 0) << name;
		int w = 0, h = 0;
		EXPECT_EQ(INFO::OK, unifont_stringsize(f, L"Hello", w, h)) << name;
		int advances = 0;
		for(wchar_t c : std::wstring(L"Hello"))
			advances += unifont_character_width(f, c);
		EXPECT_EQ(advances, w) << name;
		EXPECT_GT(h, 8) << name;
		// "sans" is the proportional face, "mono" the one of equal advances.
		if(std::string(name) == "sans-10")
			EXPECT_LT(unifont_character_width(f, L'i'), unifont_character_width(f, L'W')) << name;
		else
			EXPECT_EQ(unifont_character_width(f, L'i'), unifont_character_width(f, L'W')) << name;
		EXPECT_EQ(unifont_character_width(f, 0xFFFD), unifont_character_width(f, 0x4E00)) << name << ": the replacement glyph";
		EXPECT_EQ(INFO::OK, unifont_unload(f));
	}
}

// The proportional fonts draw names in the Latin, Greek, Cyrillic and Hebrew
// letters with glyphs of their own; the monospaced ones the same, bar Hebrew,
// which their face lacks. A character of none of these scripts still gets the
// replacement glyph.
TEST_F(UniFontTest, SampleModFontsHaveTheLettersOfTheirFaces)
{
	PIVFS mod = CreateVfs(1024 * 1024);
	ASSERT_EQ(INFO::OK, mod->Mount(Path(""), Path(VELMORA_SOURCE_DIR "/binaries/data/mods/public/"), VFS_MOUNT_REQUIRE_EXISTING));
	const std::wstring latin = L"Zo\u00EB \u00C5sa \u0141\u00F3d\u017A \u0218tefan \u1EA0nh \u00DF";
	const std::wstring greek = L"\u03A9\u03BC\u03AD\u03B3\u03B1 \u1F00";
	const std::wstring cyrillic = L"\u0416\u0443\u043A \u0407\u0491 \u04D8";
	const std::wstring hebrew = L"\u05E9\u05DC\u05D5\u05DD";
	const struct { const char* name; bool hebrew; } fonts[] = {
		{ "sans-10", true }, { "default", true }, { "mono-10", false }, { "mono-stroke-10", false },
	};
	for(const auto& font : fonts)
	{
		Handle f = unifont_load(mod, Path(font.name));
		ASSERT_GT(f, 0) << font.name;
		const UnifontGlyphTable* table = unifont_glyph_table(f);
		ASSERT_TRUE(table);
		const UnifontGlyph* replacement = unifont_search_glyph(table, 0xFFFD);
		ASSERT_TRUE(replacement) << font.name;
		for(const std::wstring& text : { latin, greek, cyrillic, font.hebrew ? hebrew : std::wstring() })
			for(wchar_t c : text)
			{
				const UnifontGlyph* glyph = unifont_search_glyph(table, c);
				EXPECT_TRUE(glyph && glyph != replacement) << font.name << ": U+" << std::hex << (unsigned)c;
			}
		EXPECT_EQ(replacement, unifont_search_glyph(table, 0x4E00)) << font.name;
		EXPECT_EQ(INFO::OK, unifont_unload(f));
	}
}

}	// namespace
