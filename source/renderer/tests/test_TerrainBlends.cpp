/*
 * Checks how a tile's eight neighbours choose a blend map, and how the masks are joined into one
 * strip. The first three tests give neighbour patterns, mostly built by Lacking, to the calculator
 * and compare the map number and flags that come back. The last two call PackAlphaMaps, first with
 * masks whose pixels tell mask, column and row apart, then with mask 3 spoilt in three ways.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "renderer/AlphaMapCalculator.h"
#include "renderer/AlphaMapComposite.h"

namespace {

using CAlphaMapCalculator::BlendShape8;

// Shapes written as which neighbours lack the texture.
BlendShape8 Lacking(std::vector<int> neighbours)
{
	// Each number indexes the array, so it must be 0 to 7; { 0, 4 } gives 1, 0, 0, 0, 1, 0, 0, 0
	// and a repeated number changes nothing.
	BlendShape8 shape = { { 0, 0, 0, 0, 0, 0, 0, 0 } };
	for (int k : neighbours)
		shape[k] = 1;
	return shape;
}

TEST(AlphaMapCalculator, ClassificationTable)
{
	struct SCase
	{
		const char* name;
		std::vector<int> lacking;
		int map;
		unsigned flags;
	};
	// Even numbers are edges and odd ones corners. A lone corner still gives map 0, and edge 0
	// gives 12 with or without corner 1.
	const SCase cases[] = {
		{ "all eight carry it", {}, 0, 0 },
		{ "none carries it", { 0, 1, 2, 3, 4, 5, 6, 7 }, -1, 0 },
		{ "edge 0 lacks it", { 0 }, 12, 0 },
		{ "edge 2 lacks it", { 2 }, 12, BLEND_ROT_90 },
		{ "edge 4 lacks it", { 4 }, 12, BLEND_FLIP_U },
		{ "edge 6 lacks it", { 6 }, 12, BLEND_FLIP_V | BLEND_ROT_270 },
		{ "the four edges lack it", { 0, 2, 4, 6 }, 5, 0 },
		{ "one corner lacks it", { 3 }, 0, 0 },
		{ "two opposite edges", { 0, 4 }, 10, 0 },
		{ "the other two opposite edges", { 2, 6 }, 10, BLEND_ROT_90 },
		{ "two neighbouring edges", { 2, 4 }, 7, 0 },
		{ "three edges", { 0, 2, 4 }, 4, 0 },
		{ "an edge and its corner", { 0, 1 }, 12, 0 },
		{ "seven but the last edge", { 0, 1, 2, 3, 4, 5, 7 }, 2, 0 },
		{ "seven but the last corner", { 0, 1, 2, 3, 4, 5, 6 }, 9, 0 },
	};
	for (const SCase& c : cases)
	{
		// Starts at a junk value, so a row that expects no flags passes only if Calculate wrote
		// the 0 itself.
		unsigned flags = 99;
		EXPECT_EQ(c.map, CAlphaMapCalculator::Calculate(Lacking(c.lacking), flags)) << c.name;
		if (c.map >= 0)
		{
			EXPECT_EQ(c.flags, flags) << c.name;
		}
	}
}

// Every pattern of neighbours finds a template, so "blendbad.png" is only the
// answer of a table that lacks the shape; a failed match leaves the flags.
TEST(AlphaMapCalculator, AFailedMatchChangesNothing)
{
	unsigned flags = BLEND_FLIP_U;
	EXPECT_FALSE(CAlphaMapCalculator::MatchBlendShape(Lacking({ 0, 1 }), Lacking({ 0, 4 }), flags));
	EXPECT_EQ(unsigned(BLEND_FLIP_U), flags);
	for (unsigned pattern = 1; pattern < 255; ++pattern)
	{
		BlendShape8 shape;
		for (int k = 0; k < 8; ++k)
			shape[k] = (pattern >> k) & 1;
		EXPECT_NE(13, CAlphaMapCalculator::Calculate(shape, flags)) << "pattern " << pattern;
	}
}

// Every rotation and mirror image of a template finds the template's map.
TEST(AlphaMapCalculator, EveryTurnOfAShapeFindsItsMap)
{
	// Taking next[i] from shape[rot[i]] moves each mark two places on: { 0, 1, 2, 4 } becomes { 2,
	// 3, 4, 6 }, and edges stay on even places.
	const int rot[8] = { 6, 7, 0, 1, 2, 3, 4, 5 };
	// Swaps 0 with 4, 1 with 3 and 5 with 7, so { 0, 1, 2, 4 } becomes { 0, 2, 3, 4 }.
	const int flip[8] = { 4, 3, 2, 1, 0, 7, 6, 5 };
	BlendShape8 shape = Lacking({ 0, 1, 2, 4 });	// edge and corner
	unsigned flags;
	const int map = CAlphaMapCalculator::Calculate(shape, flags);
	EXPECT_EQ(3, map);
	for (int mirrored = 0; mirrored < 2; ++mirrored)
		for (int turn = 0; turn < 4; ++turn)
		{
			EXPECT_EQ(map, CAlphaMapCalculator::Calculate(shape, flags)) << "mirrored " << mirrored << ", turn " << turn;
			BlendShape8 next;
			for (int i = 0; i < 8; ++i)
				next[i] = shape[rot[i]];
			shape = next;
			// The fourth turn has just brought the shape back to where it began, so the second
			// round starts from its exact mirror image.
			if (turn == 3)
			{
				for (int i = 0; i < 8; ++i)
					next[i] = shape[flip[i]];
				shape = next;
			}
		}
}

TEST(AlphaMapComposite, PacksSixtyFourPixelMasks)
{
	// Each mask's pixels hold its number; rows differ so that the order shows.
	std::vector<std::vector<u8>> pixels(NUM_ALPHA_MAPS, std::vector<u8>(64 * 64));
	SAlphaMapImage masks[NUM_ALPHA_MAPS];
	for (size_t i = 0; i < NUM_ALPHA_MAPS; ++i)
	{
		for (size_t r = 0; r < 64; ++r)
			for (size_t c = 0; c < 64; ++c)
				pixels[i][r * 64 + c] = u8(i * 16 + (c == 0 ? 1 : c == 63 ? 2 : 0) + (r == 5 ? 100 : 0));
		masks[i] = SAlphaMapImage{ pixels[i].data(), 64, 64, 8 };
	}
	SAlphaMapComposite composite;
	std::string error;
	ASSERT_TRUE(PackAlphaMaps(masks, composite, error)) << error;
	EXPECT_EQ(1024u, composite.width);
	EXPECT_EQ(64u, composite.height);
	// A mask takes 68 columns, 64 of its own and 2 of padding on either side, and the coordinates
	// skip the padding. Mask 13 thus begins at 13 * 68 + 2 = 886.
	EXPECT_FLOAT_EQ(2.f / 1024.f, composite.coords[0][0]);
	EXPECT_FLOAT_EQ(66.f / 1024.f, composite.coords[0][1]);
	EXPECT_FLOAT_EQ(886.f / 1024.f, composite.coords[13][0]);
	EXPECT_FLOAT_EQ(950.f / 1024.f, composite.coords[13][1]);
	EXPECT_FLOAT_EQ(0.f, composite.coords[13][2]);
	EXPECT_FLOAT_EQ(1.f, composite.coords[13][3]);

	// Mask 1 starts at column 70: padding of its first column, then its own.
	const u8* row5 = &composite.pixels[5 * 1024];
	EXPECT_EQ(16 + 1 + 100, row5[68]);
	EXPECT_EQ(16 + 1 + 100, row5[69]);
	EXPECT_EQ(16 + 1 + 100, row5[70]);
	EXPECT_EQ(16 + 100, row5[71]);
	EXPECT_EQ(16 + 2 + 100, row5[133]);
	EXPECT_EQ(16 + 2 + 100, row5[135]);
	// This is row 0, so no 100 is added; column 2 * 68 is the first padding column of mask 2.
	EXPECT_EQ(32 + 1, composite.pixels[136]);
}

TEST(AlphaMapComposite, MismatchedMasksFailNamingTheMask)
{
	// Four bytes a pixel, so the same storage can also back the 32-bit mask below.
	std::vector<u8> big(64 * 64 * 4), small(32 * 32);
	SAlphaMapImage masks[NUM_ALPHA_MAPS];
	for (SAlphaMapImage& mask : masks)
		mask = SAlphaMapImage{ big.data(), 64, 64, 8 };
	SAlphaMapComposite composite;
	std::string error;

	masks[3] = SAlphaMapImage{ small.data(), 32, 32, 8 };
	EXPECT_FALSE(PackAlphaMaps(masks, composite, error));
	EXPECT_NE(std::string::npos, error.find("blendedgecorner.png")) << error;

	masks[3] = SAlphaMapImage{ big.data(), 64, 64, 32 };
	EXPECT_FALSE(PackAlphaMaps(masks, composite, error));
	EXPECT_NE(std::string::npos, error.find("blendedgecorner.png")) << error;

	masks[3] = SAlphaMapImage{ big.data(), 64, 32, 8 };
	EXPECT_FALSE(PackAlphaMaps(masks, composite, error));
	EXPECT_NE(std::string::npos, error.find("not square")) << error;
	// A refused pack leaves no pixels in the composite, even after three tries on the same one.
	EXPECT_TRUE(composite.pixels.empty());
}

}
