/*
 * Draws cursors into a GL window and reads pixels back to check placement, caching and missing
 * files. The fixture maps one unit to one pixel, and WriteCursor stores an image with a single red
 * marker pixel plus a hotspot text, which cursor_draw then finds through m_vfs. Window y counts
 * upwards, whereas image rows count downwards.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <SDL/SDL.h>

#include <gtest/gtest.h>

#include "lib/ogl.h"
#include "lib/res/graphics/cursor.h"
#include "lib/res/h_mgr.h"
#include "lib/tests/support/GLResourceTest.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestFiles.h"
#include "lib/tests/support/TexTestUtil.h"

namespace {

class CursorTest : public GLResourceTest
{
protected:
	void SetUp() override
	{
		GLResourceTest::SetUp();
		// A skip in the base SetUp returns only from that function, so without this check the GL
		// calls below would still run.
		if(IsSkipped())
			return;
		MakeFolder("art/textures/cursors");
		glMatrixMode(GL_PROJECTION);
		glOrtho(0, GL_TEST_WINDOW_SIZE, 0, GL_TEST_WINDOW_SIZE, -1, 1);
		glMatrixMode(GL_MODELVIEW);
	}

	// A null name brings the system's cursor back, so a hidden one does not carry over into the
	// next test.
	void ReleaseResources() override
	{
		(void)cursor_draw(m_vfs, nullptr, 0, 0);
	}

	std::string File(const std::string& name) const
	{
		return m_dir / ("art/textures/cursors/" + name);
	}

	// 32x32 green with the pixel (1, 1) from the top-left red.
	void WriteCursor(const std::string& name, const std::string& hotspot)
	{
		std::vector<u8> pixels;
		for(int i = 0; i < 32 * 32; i++)
			pixels.insert(pixels.end(), { 0, 255, 0, 255 });
		// Row 1, column 1 at 4 bytes per pixel gives offset 132. Blue is already 0 and alpha 255.
		const size_t red = (1 * 32 + 1) * 4;
		pixels[red] = 255;
		pixels[red + 1] = 0;
		const std::vector<u8> png = test_Encode(test_Wrap(32, 32, 32, TEX_ALPHA | TEX_TOP_DOWN, pixels), ".png");
		test_WriteFile(File(name + ".png"), std::string(png.begin(), png.end()));
		test_WriteFile(File(name + ".txt"), hotspot);
	}
};

TEST_F(CursorTest, HotspotLiesOnTheMousePosition)
{
	WriteCursor("arrow", "1 1\n");
	// With the mouse at (20, 40) and hotspot (1, 1), the image covers x 19 to 50 and y 9 to 40.
	ASSERT_EQ(INFO::OK, cursor_draw(m_vfs, L"arrow", 20, 40));
	EXPECT_EQ(test_RGBA(255, 0, 0), test_ReadPixel(20, 39)) << "the hotspot pixel covers the mouse position's pixel";
	EXPECT_EQ(test_RGBA(0, 255, 0), test_ReadPixel(19, 40)) << "the top-left pixel";
	EXPECT_EQ(test_RGBA(0, 255, 0), test_ReadPixel(19 + 31, 40 - 31)) << "the bottom-right pixel";
	EXPECT_EQ(0u, test_ReadPixel(19 + 32, 40) & 0xFFFFFF);
	EXPECT_EQ(SDL_DISABLE, SDL_ShowCursor(SDL_QUERY)) << "the system's cursor is hidden";

	ASSERT_EQ(INFO::OK, cursor_draw(m_vfs, nullptr, 0, 0));
	EXPECT_EQ(SDL_ENABLE, SDL_ShowCursor(SDL_QUERY)) << "a null name shows it again";
}

TEST_F(CursorTest, FilesAreReadOnceAndMissingPartsDegrade)
{
	// Without numbers the hotspot is (0, 0), so the top row lies at y = 50 - 1 = 49 and the red
	// pixel at 48.
	WriteCursor("plain", "no numbers");
	test_WriteFile(File("imageless.txt"), "3 3");
	ASSERT_EQ(INFO::OK, cursor_draw(m_vfs, L"plain", 10, 50));
	EXPECT_EQ(test_RGBA(0, 255, 0), test_ReadPixel(10, 49)) << "hotspot (0, 0): the top-left pixel at the position";
	EXPECT_EQ(test_RGBA(255, 0, 0), test_ReadPixel(11, 48));

	// Cached by name: later frames need neither file.
	std::remove(File("plain.png").c_str());
	std::remove(File("plain.txt").c_str());
	ASSERT_EQ(INFO::OK, m_vfs->Invalidate(Path("art/textures/cursors/plain.png")));
	// Pixels left from the first draw would pass the check below even if nothing were drawn now.
	glClear(GL_COLOR_BUFFER_BIT);
	ASSERT_EQ(INFO::OK, cursor_draw(m_vfs, L"plain", 10, 50));
	EXPECT_EQ(test_RGBA(255, 0, 0), test_ReadPixel(11, 48));

	EXPECT_LT(cursor_draw(m_vfs, L"missing", 0, 0), 0) << "without a hotspot file the cursor fails";

	glClear(GL_COLOR_BUFFER_BIT);
	EXPECT_EQ(INFO::OK, cursor_draw(m_vfs, L"imageless", 10, 50)) << "without an image nothing is drawn";
	EXPECT_EQ(0u, test_ReadPixel(10, 49) & 0xFFFFFF);
}

}	// namespace
