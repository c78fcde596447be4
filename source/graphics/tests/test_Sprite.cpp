/*
 * Checks a sprite's corners against its size, then draws one under a rotated view and reads pixels
 * to see that it still faces the viewer.
 */
#include <gtest/gtest.h>

#include "graphics/Sprite.h"
#include "lib/ogl.h"
#include "lib/tests/support/GLWindow.h"

namespace {

TEST(Sprite, CornersFollowTheSize)
{
	CSprite sprite;
	EXPECT_EQ(0.5f, sprite.GetCorner(3).X);
	sprite.SetSize(2, 4);
	// Corners lie half the size from the centre, with y changing first: size 2 by 4 puts corner 1
	// at (-1, 2).
	const float expected[4][2] = { { -1, -2 }, { -1, 2 }, { 1, -2 }, { 1, 2 } };
	for(int i = 0; i < 4; i++)
	{
		EXPECT_EQ(expected[i][0], sprite.GetCorner(i).X) << i;
		EXPECT_EQ(expected[i][1], sprite.GetCorner(i).Y) << i;
	}
	sprite.SetHeight(1);
	EXPECT_EQ(0.5f, sprite.GetCorner(1).Y);
	EXPECT_EQ(1.0f, sprite.GetCorner(1).X * -1);
}

class SpriteDrawing : public GLWindowTest {};

// A wide sprite stays wide on screen under a rotated view.
TEST_F(SpriteDrawing, FacesTheViewer)
{
	glRotatef(90, 0, 0, 1);
	CSprite sprite;
	sprite.SetSize(1.0f, 0.5f);
	sprite.SetColour(0, 1, 0, 1);
	sprite.Render();
	glDisable(GL_CULL_FACE);
	glColor4f(1, 1, 1, 1);

	const int centre = GL_TEST_WINDOW_SIZE / 2;
	// In a 64-pixel window the sprite reaches 16 pixels sideways and 8 upwards, so an offset of 12
	// tells width from height.
	EXPECT_EQ(test_RGBA(0, 255, 0), test_ReadPixel(centre + 12, centre)) << "along the sprite's width";
	EXPECT_EQ(0u, test_ReadPixel(centre, centre + 12) & 0xFFFFFF) << "beyond its height";
	GLfloat m[16];
	glGetFloatv(GL_MODELVIEW_MATRIX, m);
	EXPECT_NEAR(1.0f, m[1], 1e-6f) << "the caller's matrix is back";
}

}	// namespace
