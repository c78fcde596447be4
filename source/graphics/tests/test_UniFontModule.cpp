/*
 * Checks that the engine's CFont works through the bitmap-font module. The fixture mounts the
 * public mod's data and installs the module, then the test compares CFont's metrics with the
 * unifont calls, draws a word in a GL window and counts the lit pixels.
 */
#include <gtest/gtest.h>

#include "graphics/UniFontModule.h"
#include "kt/Filesystem.h"
#include "kt/Font.h"
#include "lib/ogl.h"
#include "lib/res/graphics/unifont.h"
#include "lib/tests/support/GLResourceTest.h"

namespace {

class UniFontModuleTest : public GLResourceTest
{
protected:
	void SetUp() override
	{
		GLResourceTest::SetUp();
		// A skip in the base SetUp only returns from that function, so it has to be tested here
		// too.
		if(IsSkipped())
			return;
		g_VFS = CreateVfs(1024 * 1024);
		ASSERT_EQ(INFO::OK, g_VFS->Mount(Path(""), Path(VELMORA_SOURCE_DIR "/binaries/data/mods/public/"), VFS_MOUNT_REQUIRE_EXISTING));
		SetFontModule(&m_module);
	}

	void ReleaseResources() override
	{
		// The module is a member of this fixture, so the font code must let go of it before it is
		// destroyed.
		SetFontModule(nullptr);
		g_VFS.reset();
	}

	CUniFontModule m_module;
};

// The engine's fonts load, measure and draw through the bitmap fonts.
TEST_F(UniFontModuleTest, EngineFontsAreBitmapFonts)
{
	CFont font(L"mono-10");
	ASSERT_GT(font.GetHandle(), 0);
	EXPECT_EQ(unifont_height(font.GetHandle()), font.GetHeight());
	EXPECT_EQ(unifont_linespacing(font.GetHandle()), font.GetLineSpacing());
	int w = 0, h = 0;
	EXPECT_EQ(INFO::OK, font.CalculateStringSize(L"Hello", w, h));
	// Holds only for a font whose characters share one width.
	EXPECT_EQ(5 * font.GetCharacterWidth(L'H'), w);
	EXPECT_EQ(font.GetHeight(), h);

	ASSERT_EQ(INFO::OK, font.Bind());
	// Text is drawn as the overlays draw it, with y upwards: the baseline
	// one font height below the window's top edge.
	glMatrixMode(GL_PROJECTION);
	glOrtho(0, GL_TEST_WINDOW_SIZE, 0, GL_TEST_WINDOW_SIZE, -1, 1);
	glMatrixMode(GL_MODELVIEW);
	glTranslatef(1, (float)(GL_TEST_WINDOW_SIZE - font.GetHeight()), 0);
	glEnable(GL_BLEND);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	glColor4f(1, 1, 1, 1);
	glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
	EXPECT_EQ(5, glwprintf(L"Hello"));
	size_t lit = 0;
	// Only the top rows, one font height deep, are read; w + 1 columns, as the text starts at x =
	// 1.
	for(int y = GL_TEST_WINDOW_SIZE - font.GetHeight(); y < GL_TEST_WINDOW_SIZE; y++)
		for(int x = 0; x < w + 1; x++)
			lit += (test_ReadPixel(x, y) & 0xFFFFFF) != 0;
	EXPECT_GT(lit, 10u) << "the glyphs are drawn";

	CFont missing(L"no-such-font");
	EXPECT_GT(missing.GetHandle(), 0) << "falls back to the default font";
}

}	// namespace
