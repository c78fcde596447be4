/*
 * Checks colour parsing and the arithmetic, conversions and comparisons of rectangles, positions
 * and sizes, using plain values and no shared state.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "kt/CStr.h"
#include "kt/Overlay.h"

TEST(Overlay, ColorParseString)
{
	struct Case
	{
		const char* text;
		bool ok;
		float r, g, b, a;
	};
	// Components are divided by 255 and not clamped, so 510 gives 2 and -255 gives -1. Three or
	// four plain decimal numbers pass; commas, exponents, a plus sign or a fifth number fail.
	const Case cases[] = {
		{ "255 128 0", true, 1.f, 128.f / 255.f, 0.f, 1.f },
		{ "0 0 0 127.5", true, 0.f, 0.f, 0.f, 0.5f },
		{ " 10  20 30 ", true, 10.f / 255.f, 20.f / 255.f, 30.f / 255.f, 1.f },
		{ "0\t0\t0", true, 0.f, 0.f, 0.f, 1.f },
		{ "-255 0 0", true, -1.f, 0.f, 0.f, 1.f },
		{ "510 0 0 -255", true, 2.f, 0.f, 0.f, -1.f },
		{ "255,0,0", false, 0, 0, 0, 0 },
		{ "255 0", false, 0, 0, 0, 0 },
		{ "1 2 3 4 5", false, 0, 0, 0, 0 },
		{ "1e2 0 0", false, 0, 0, 0, 0 },
		{ "+1 0 0", false, 0, 0, 0, 0 },
		{ "red", false, 0, 0, 0, 0 },
		{ "", false, 0, 0, 0, 0 },
	};
	for (const Case& c : cases)
	{
		// No case gives these values, so a failed parse that wrote even one component would show.
		const CColor before(0.1f, 0.2f, 0.3f, 0.4f);
		CColor color = before;
		EXPECT_EQ(c.ok, color.ParseString(CStr(c.text), 255.f)) << c.text;
		if (c.ok)
		{
			EXPECT_FLOAT_EQ(c.r, color.r) << c.text;
			EXPECT_FLOAT_EQ(c.g, color.g) << c.text;
			EXPECT_FLOAT_EQ(c.b, color.b) << c.text;
			EXPECT_FLOAT_EQ(c.a, color.a) << c.text;
		}
		else
			EXPECT_EQ(before, color) << c.text;
	}

	CColor color;
	// The second argument is the alpha used when the text has only three numbers, on the same
	// scale: 51 / 255 = 0.2.
	ASSERT_TRUE(color.ParseString(CStr("0 0 0"), 51.f));
	EXPECT_FLOAT_EQ(0.2f, color.a);
}

TEST(Overlay, Rect)
{
	const CRect rect(10, 20, 110, 70);
	EXPECT_EQ(100.f, rect.GetWidth());
	EXPECT_EQ(50.f, rect.GetHeight());
	EXPECT_EQ(CSize(100, 50), rect.GetSize());
	EXPECT_EQ(CPos(60, 45), rect.CenterPoint());
	EXPECT_EQ(CPos(110, 20), rect.TopRight());
	EXPECT_EQ(CPos(10, 70), rect.BottomLeft());

	// All four edges belong to the rectangle, the right and bottom ones included.
	EXPECT_TRUE(rect.PointInside(CPos(10, 20)));
	EXPECT_TRUE(rect.PointInside(CPos(110, 70)));
	EXPECT_FALSE(rect.PointInside(CPos(110.5f, 70)));
	EXPECT_FALSE(rect.PointInside(CPos(50, 19.9f)));

	EXPECT_EQ(CRect(15, 25, 115, 75), rect + CSize(5, 5));
	EXPECT_EQ(CRect(5, 15, 105, 65), rect - CPos(5, 5));
	EXPECT_EQ(CRect(11, 22, 113, 74), rect + CRect(1, 2, 3, 4));
	// Scaling multiplies the corners, so the rectangle moves as well: left is 10 * 2 = 20 and
	// bottom 70 * 0.5 = 35.
	EXPECT_EQ(CRect(20, 10, 220, 35), rect.Scale(2, 0.5f));
	EXPECT_EQ(CRect(-10, -20, -110, -70), -rect);

	CRect moved = rect;
	moved += CPos(1, 1);
	moved -= CSize(1, 1);
	EXPECT_EQ(rect, moved);

	// A size is added to the position (1 + 3 = 4, 2 + 4 = 6), while a second position is taken as
	// the opposite corner.
	EXPECT_EQ(CRect(1, 2, 4, 6), CRect(CPos(1, 2), CSize(3, 4)));
	EXPECT_EQ(CRect(1, 2, 3, 4), CRect(CPos(1, 2), CPos(3, 4)));
	EXPECT_EQ(CRect(0, 0, 3, 4), CRect(CSize(3, 4)));
	EXPECT_EQ(CRect(1, 2, 1, 2), CRect(CPos(1, 2)));
	EXPECT_EQ(CRect(), CRect(0, 0, 0, 0));

	// NaN differs from itself, so a comparison by address or by bytes would wrongly find these
	// equal.
	const CRect withNaN(NAN, 0, 0, 0);
	EXPECT_NE(withNaN, withNaN);
}

TEST(Overlay, PosAndSize)
{
	EXPECT_EQ(CPos(4, 6), CPos(1, 2) + CPos(3, 4));
	EXPECT_EQ(CPos(-2, -2), CPos(1, 2) - CSize(3, 4));
	EXPECT_EQ(CPos(3, 4), CPos(CSize(3, 4)));
	EXPECT_EQ(CPos(-1, -2), -CPos(1, 2));

	EXPECT_EQ(CSize(100, 50), CSize(CRect(10, 20, 110, 70)));
	EXPECT_EQ(CSize(2, 4), CSize(1, 2) * 2.f);
	EXPECT_EQ(CSize(0.5f, 1), CSize(1, 2) / 2.f);
	EXPECT_EQ(CSize(4, 6), CSize(1, 2) + CSize(3, 4));
	EXPECT_EQ(CSize(1, 2), CSize(CPos(1, 2)));
	EXPECT_NE(CSize(1, 2), CSize(2, 1));
}
