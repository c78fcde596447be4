/*
 * Feeds small hand-made grids to the static bitmap generators of the visibility and territory
 * textures and compares single output texels with exact byte values. The visibility tests go
 * through one helper that sizes and fills the output buffer. The territory test builds its owner
 * grid and four-byte texels itself and reads mostly their alpha. The expected numbers depend on
 * integer truncation, so a change of kernel, rounding or falloff shows up here.
 */
#include <vector>

#include <gtest/gtest.h>

#include "graphics/LOSTexture.h"
#include "graphics/TerritoryTexture.h"

namespace {

// The blurred bitmap of a w x h map whose vertex values are given.
std::vector<u8> Blurred(const std::vector<u8>& values, size_t w, size_t h)
{
	// Prefilled with 99 so that a texel the generator leaves unwritten cannot pass for an expected
	// 0.
	std::vector<u8> data(CLOSTexture::GetBitmapSize(w, h), 99);
	CLOSTexture::GenerateBitmap(values.data(), data.data(), w, h);
	return data;
}

TEST(LOSTexture, BlurOfOneVisibleVertex)
{
	const size_t n = 15;
	std::vector<u8> values(n * n, 0);
	values[7 * n + 7] = 255;
	const std::vector<u8> data = Blurred(values, n, n);
	// Rows are six texels longer than the map is wide, but vertex (x, y) still lands on texel (x,
	// y).
	const size_t pitch = n + 6;
	EXPECT_EQ(24, data[7 * pitch + 7]) << "centre after both passes (79 after the first)";
	// The kernel's tails: 79 * 15 / 64 and 79 / 64 along the column, and the
	// row through the centre likewise.
	EXPECT_EQ((79 * 15) >> 6, data[6 * pitch + 7]);
	EXPECT_EQ(79 >> 6, data[4 * pitch + 7]);
	EXPECT_EQ(0, data[3 * pitch + 7]);
	EXPECT_EQ(data[7 * pitch + 6], data[6 * pitch + 7]) << "the blur is the same along rows and columns";
}

TEST(LOSTexture, FullyVisibleMapFadesAtItsEdges)
{
	const size_t n = 20;
	const std::vector<u8> data = Blurred(std::vector<u8>(n * n, 255), n, n);
	const size_t pitch = n + 6;
	const size_t mid = 10;
	// Weights falling outside the map add nothing: the edge keeps 42 of 64, and 255 * 42 / 64
	// truncates to 167; the next columns keep 57, 63 and all 64.
	const u8 expected[4] = { 167, 227, 251, 255 };
	for (size_t k = 0; k < 4; ++k)
	{
		EXPECT_EQ(expected[k], data[mid * pitch + k]) << "column " << k << " from the left edge";
		EXPECT_EQ(expected[k], data[mid * pitch + n - 1 - k]) << "column " << k << " from the right edge";
		EXPECT_EQ(expected[k], data[k * pitch + mid]) << "row " << k << " from the top edge";
	}
	EXPECT_EQ(255, data[mid * pitch + mid]);
	EXPECT_EQ(CLOSTexture::GetBitmapSize(129, 129), 135u * 135u);
}

// Alpha of texel (i, j) of a bitmap w wide.
u8 Alpha(const std::vector<u8>& bitmap, ssize_t w, ssize_t i, ssize_t j)
{
	return bitmap[(j * w + i) * 4 + 3];
}

TEST(TerritoryTexture, BoundariesGlowAndLeaveAGap)
{
	const ssize_t w = 16;
	const std::vector<CColor> colours = { CColor(0, 0, 0, 1), CColor(1, 0, 0, 1), CColor(0, 0, 1, 1) };

	struct SCase
	{
		const char* name;
		int left, right;	// owners of the columns below 8 and from 8 on
		std::vector<u8> leftAlphas;	// columns 7, 6, ... 0
		std::vector<u8> rightAlphas;	// columns 8, 9, ... 15
	};
	const SCase cases[] = {
		{ "players 1 and 2", 1, 2, { 0, 160, 128, 96, 64, 32, 0, 0 }, { 0, 160, 128, 96, 64, 32, 0, 0 } },
		{ "player 1 and neutral ground", 1, 0, { 0, 160, 128, 96, 64, 32, 0, 0 }, { 0, 0, 0, 0, 0, 0, 0, 0 } },
		{ "one owner everywhere", 1, 1, { 0, 0, 0, 0, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0, 0, 0, 0 } },
		{ "an owner without a colour", 20, 1, { 0, 160, 128, 96, 64, 32, 0, 0 }, { 0, 160, 128, 96, 64, 32, 0, 0 } },
	};
	for (const SCase& c : cases)
	{
		std::vector<u8> owners(w * w);
		// Row 3 also carries the high bit; row 5, read below, must come out as if the owner there
		// were unchanged.
		for (ssize_t j = 0; j < w; ++j)
			for (ssize_t i = 0; i < w; ++i)
				owners[j * w + i] = u8(i < 8 ? c.left : c.right) | (j == 3 ? 0x80 : 0);
		std::vector<u8> bitmap(w * w * 4);
		CTerritoryTexture::GenerateBitmap(owners.data(), bitmap.data(), w, w, colours);
		for (ssize_t k = 0; k < 8; ++k)
		{
			// k counts away from the border on both sides, so k = 0 is the gap at columns 7 and 8.
			EXPECT_EQ(c.leftAlphas[k], Alpha(bitmap, w, 7 - k, 5)) << c.name << ", column " << 7 - k;
			EXPECT_EQ(c.rightAlphas[k], Alpha(bitmap, w, 8 + k, 5)) << c.name << ", column " << 8 + k;
		}
	}

	// Colours as blue, green, red bytes; an unknown owner is magenta.
	std::vector<u8> owners(w * w, 1);
	// Owner 20 lies past the three colours given.
	owners[0] = 20;
	std::vector<u8> bitmap(w * w * 4);
	CTerritoryTexture::GenerateBitmap(owners.data(), bitmap.data(), w, w, colours);
	EXPECT_EQ((std::vector<u8>{ 255, 0, 255 }), std::vector<u8>(bitmap.begin(), bitmap.begin() + 3));
	EXPECT_EQ((std::vector<u8>{ 0, 0, 255 }), std::vector<u8>(bitmap.begin() + 8, bitmap.begin() + 11));
}

}
