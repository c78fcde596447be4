// Sprite references and their draw calls, as data.

#include "gui/tests/support/GUITestSetup.h"

#include "gui/CGUISprite.h"
#include "gui/GUIutil.h"
#include "lib/tests/support/GLWindow.h"

TEST_F(GUITest, DrawCallsFromSprites)
{
	WriteFile("gui/sprites.xml",
		"<sprites>"
		"<sprite name=\"two\"><image backcolor=\"255 0 0\" size=\"0 0 50% 100%\"/>"
		"<image backcolor=\"0 255 0 128\" size=\"10 0 10 100%\" z_level=\"5\"/>"
		"<image backcolor=\"0 0 255\" size=\"50% 0 100% 100%\" border=\"true\" bordercolor=\"1 2 3\"/></sprite>"
		"<sprite name=\"fx\"><effect add_color=\"0 0 0 -128\"/><image backcolor=\"1 1 1\"/>"
		"<image backcolor=\"1 1 1\"><effect multiply_color=\"255 255 255 128\" grayscale=\"false\"/></image></sprite>"
		"</sprites>");
	std::unique_ptr<CGUI> page = LoadPage({ "sprites.xml" });
	std::map<CStr8, CGUISprite>& sprites = page->GetSprites();

	GUIRenderer::DrawCalls calls;
	GUIRenderer::UpdateDrawCallCache(calls, "two", CRect(0, 0, 100, 20), 0, sprites);
	// The zero-width image is left out; the others keep their order.
	ASSERT_EQ(2u, calls.size());
	EXPECT_EQ(CRect(0, 0, 50, 20), calls[0].m_QuadRect);
	EXPECT_FALSE(calls[0].m_Blend);
	EXPECT_EQ(CRect(50, 0, 100, 20), calls[1].m_QuadRect);
	EXPECT_EQ(CColor(1 / 255.f, 2 / 255.f, 3 / 255.f, 1), calls[1].m_BorderColor);

	// A rectangle of no size looks nothing up and builds nothing.
	GUIRenderer::UpdateDrawCallCache(calls, "missing", CRect(5, 5, 5, 5), 0, sprites);
	EXPECT_TRUE(calls.empty());
	EXPECT_EQ(std::wstring::npos, Log().find(L"Trying to use a sprite that doesn't exist"));
	GUIRenderer::UpdateDrawCallCache(calls, "missing", CRect(0, 0, 5, 5), 0, sprites);
	EXPECT_NE(std::wstring::npos, Log().find(L"Trying to use a sprite that doesn't exist (\"missing\")."));

	// Effects: the sprite's goes to each image without its own; an add
	// colour with negative alpha blends; a multiply colour wins over grey.
	GUIRenderer::UpdateDrawCallCache(calls, "fx", CRect(0, 0, 5, 5), 0, sprites);
	ASSERT_EQ(2u, calls.size());
	EXPECT_TRUE(calls[0].m_Blend);
	EXPECT_NE(nullptr, calls[0].m_Effect);
	EXPECT_TRUE(calls[1].m_Blend);

	// Names made on the fly: opaque and blended colours, a bad colour.
	for (const auto& c : { std::make_pair("colour:255 0 0", false), std::make_pair("colour:255 0 0 128", true) })
	{
		GUIRenderer::UpdateDrawCallCache(calls, c.first, CRect(0, 0, 5, 5), 0, sprites);
		ASSERT_EQ(1u, calls.size()) << c.first;
		EXPECT_EQ(c.second, calls[0].m_Blend) << c.first;
		EXPECT_TRUE(sprites.count(c.first)) << c.first;
	}
	GUIRenderer::UpdateDrawCallCache(calls, "colour:red-ish", CRect(0, 0, 5, 5), 0, sprites);
	EXPECT_TRUE(calls.empty());
	EXPECT_NE(std::wstring::npos, Log().find(L"GUI: Error parsing sprite 'colour' (\"red-ish\")"));
}

// A reference rebuilds its calls exactly when its rectangle, its cell or its
// name changes.
TEST_F(GUITest, SpriteReferenceRebuildsOnChangeOnly)
{
	REQUIRE_GL_WINDOW();
	std::map<CStr8, CGUISprite> sprites;
	CGUISpriteInstance sprite("colour:0 0 0");
	const CRect rect(0, 0, 4, 4);
	sprite.Draw(rect, 0, sprites);
	sprite.Draw(rect, 0, sprites);
	EXPECT_EQ(1, sprite.GetRebuildCount());
	sprite.Draw(rect, 1, sprites);
	EXPECT_EQ(2, sprite.GetRebuildCount());
	sprite = CStr8("colour:0 0 0");
	sprite.Draw(rect, 1, sprites);
	EXPECT_EQ(3, sprite.GetRebuildCount());

	// A copy builds its own calls and leaves the original's alone.
	CGUISpriteInstance copy(sprite);
	copy.Draw(CRect(0, 0, 2, 2), 1, sprites);
	EXPECT_EQ(1, copy.GetRebuildCount());
	sprite.Draw(rect, 1, sprites);
	EXPECT_EQ(3, sprite.GetRebuildCount());
}

// Texture coordinates: a cell of a sheet, an explicit placement, a block
// smaller than the image (the texture repeats), and a texture not loaded yet.
TEST(GUITexCoords, CellsPlacementAndRepeats)
{
	SGUIImage image;
	image.m_TextureSize = CClientArea(CRect(0, 0, 0, 0), CRect(0, 0, 100, 100));
	GUIRenderer::SDrawCall call(&image);
	call.m_ImageRect = CRect(10, 10, 42, 42);

	image.m_CellSize = CSize(32, 32);
	call.m_CellIndex = 5;
	EXPECT_EQ(CRect(0.25f, 0.25f, 0.5f, 0.5f), call.ComputeTexCoords(128, 128));

	image.m_TexturePlacementInFile = CRect(0, 64, 64, 128);
	EXPECT_EQ(CRect(0, 0.5f, 0.5f, 1), call.ComputeTexCoords(128, 128));

	image.m_TexturePlacementInFile = CRect();
	image.m_CellSize = CSize();
	image.m_TextureSize = CClientArea(CRect(0, 0, 0, 0), CRect(0, 0, 50, 50));
	EXPECT_EQ(CRect(0, 0, 2, 2), call.ComputeTexCoords(64, 64));

	EXPECT_EQ(CRect(0, 0, 1, 1), call.ComputeTexCoords(0, 64));
}
