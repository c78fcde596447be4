/*
 * Checks DDS decoding and the decompression of DXT blocks against files built in memory. A test
 * sets up a DdsHeader, MakeDds lays it out as a 128-byte header followed by the given pixels, and
 * test_Decode turns the bytes into a Tex. Dxt1Block and DecompressBlock narrow this to a single
 * 4x4 block, whose colours and alpha can be worked out by hand. Later tests cover mipmap chains
 * and a transform that fails halfway. Displayed errors are shared state, so tests that look at
 * them clear them before decoding.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "lib/debug.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TexTestUtil.h"

namespace {

// Header values of a DDS file; the defaults describe a valid 4x4 DXT1 file.
struct DdsHeader
{
	u32 size = 124;
	// Flag bits used by the tests: 0x1000 pixel format, 0x8 pitch, 0x80000 linear size, 0x20000
	// mipmap count, 0x800000 depth.
	u32 flags = 0x1 | 0x2 | 0x4 | 0x1000;
	u32 w = 4, h = 4;
	u32 pitchOrLinearSize = 0;
	u32 depth = 0;
	u32 mipmapCount = 0;
	u32 pfSize = 32;
	// 0x4 says FourCC, 0x40 RGB and 0x1 alpha pixels; fourcc is written whatever the flags say.
	u32 pfFlags = 0x4;
	const char* fourcc = "DXT1";
	u32 bitCount = 0;
	// Red, green, blue and alpha, in that order.
	u32 masks[4] = { 0, 0, 0, 0 };
	u32 caps = 0x1000;
};

std::vector<u8> MakeDds(const DdsHeader& hd, const std::vector<u8>& pixels)
{
	std::vector<u8> f(128, 0);
	memcpy(f.data(), "DDS ", 4);
	test_Put32(f, 4, hd.size);
	test_Put32(f, 8, hd.flags);
	test_Put32(f, 12, hd.h);
	test_Put32(f, 16, hd.w);
	test_Put32(f, 20, hd.pitchOrLinearSize);
	test_Put32(f, 24, hd.depth);
	test_Put32(f, 28, hd.mipmapCount);
	test_Put32(f, 76, hd.pfSize);
	test_Put32(f, 80, hd.pfFlags);
	// Exactly four characters are copied, without the terminator, so fourcc must have at least
	// four.
	memcpy(f.data() + 84, hd.fourcc, 4);
	test_Put32(f, 88, hd.bitCount);
	for(int i = 0; i < 4; i++)
		test_Put32(f, 92 + 4 * i, hd.masks[i]);
	test_Put32(f, 108, hd.caps);
	f.insert(f.end(), pixels.begin(), pixels.end());
	return f;
}

// Endpoints are 5-6-5 colours; indices holds 2 bits per pixel, pixel 0 lowest. The byte 0xE4 is 11
// 10 01 00, giving four pixels the indices 0, 1, 2, 3.
std::vector<u8> Dxt1Block(u16 c0, u16 c1, u32 indices)
{
	std::vector<u8> b(8);
	test_Put16(b, 0, c0);
	test_Put16(b, 2, c1);
	test_Put32(b, 4, indices);
	return b;
}

// Decodes one 4x4 block and decompresses it.
std::vector<u8> DecompressBlock(const char* fourcc, bool alphaFlag, const std::vector<u8>& block)
{
	DdsHeader hd;
	hd.fourcc = fourcc;
	if(alphaFlag)
		hd.pfFlags |= 0x1;
	Tex t;
	// EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
	// returns a value.
	EXPECT_EQ(INFO::OK, test_Decode(MakeDds(hd, block), &t));
	EXPECT_EQ(INFO::OK, tex_transform_to(&t, t.flags & ~(size_t)TEX_DXT));
	return test_Pixels(t);
}

class Dds : public TexTest {};

TEST_F(Dds, HeaderChecks)
{
	const std::vector<u8> dxt5Chain(tex_util_img_size(256, 256, 8, 5 | TEX_MIPMAPS));
	struct Case { const char* name; DdsHeader hd; size_t pixelBytes; Status expected; size_t bpp, flags; };
	std::vector<Case> cases;
	// A case starts as a valid 4x4 DXT1 file with its one 8-byte block, and change alters just
	// what the case is about.
	auto add = [&](const char* name, Status expected, size_t bpp, size_t flags, auto change) {
		Case c{ name, DdsHeader(), 8, expected, bpp, flags };
		change(c.hd, c.pixelBytes);
		cases.push_back(c);
	};
	add("DXT1", INFO::OK, 4, 1, [](DdsHeader&, size_t&) {});
	add("DXT1 with alpha pixels", INFO::OK, 4, 7 | TEX_ALPHA, [](DdsHeader& h, size_t&) { h.pfFlags |= 0x1; });
	add("DXT3", INFO::OK, 8, 3 | TEX_ALPHA, [](DdsHeader& h, size_t& n) { h.fourcc = "DXT3"; n = 16; });
	add("DXT5 with full chain", INFO::OK, 8, 5 | TEX_ALPHA | TEX_MIPMAPS, [&](DdsHeader& h, size_t& n) {
		h.fourcc = "DXT5"; h.w = h.h = 256; h.flags |= 0x20000; h.mipmapCount = 9; h.caps |= 0x400000; n = dxt5Chain.size(); });
	// Eight levels stop at 2x2. The pixels for all nine are there, so the count alone causes the
	// refusal.
	add("DXT5 with short chain", ERR::TEX_FORMAT_INVALID, 0, 0, [&](DdsHeader& h, size_t& n) {
		h.fourcc = "DXT5"; h.w = h.h = 256; h.flags |= 0x20000; h.mipmapCount = 8; h.caps |= 0x400000; n = dxt5Chain.size(); });
	add("mipmap count 0 means no chain", INFO::OK, 4, 1, [](DdsHeader& h, size_t&) { h.flags |= 0x20000; });
	// Masks are read as little-endian values: 0xFF for red means red is the first byte, so TEX_BGR
	// is not expected. 4 * 4 * 3 = 48 bytes.
	add("RGB", INFO::OK, 24, 0, [](DdsHeader& h, size_t& n) {
		h.pfFlags = 0x40; h.bitCount = 24; h.masks[0] = 0xFF; h.masks[1] = 0xFF00; h.masks[2] = 0xFF0000; n = 48; });
	add("RGBA", INFO::OK, 32, TEX_ALPHA, [](DdsHeader& h, size_t& n) {
		h.pfFlags = 0x41; h.bitCount = 32; h.masks[0] = 0xFF; h.masks[1] = 0xFF00; h.masks[2] = 0xFF0000; h.masks[3] = 0xFF000000; n = 64; });
	add("BGRA masks", ERR::TEX_FORMAT_INVALID, 0, 0, [](DdsHeader& h, size_t& n) {
		h.pfFlags = 0x41; h.bitCount = 32; h.masks[0] = 0xFF0000; h.masks[1] = 0xFF00; h.masks[2] = 0xFF; h.masks[3] = 0xFF000000; n = 64; });
	add("RGB with 32 bits and no alpha", ERR::TEX_FORMAT_INVALID, 0, 0, [](DdsHeader& h, size_t& n) {
		h.pfFlags = 0x40; h.bitCount = 32; h.masks[0] = 0xFF; h.masks[1] = 0xFF00; h.masks[2] = 0xFF0000; n = 64; });
	add("header size", ERR::CORRUPTED, 0, 0, [](DdsHeader& h, size_t&) { h.size = 120; });
	add("missing pixel format flag", ERR::TEX_INCOMPLETE_HEADER, 0, 0, [](DdsHeader& h, size_t&) { h.flags &= ~0x1000u; });
	add("pixel format size", ERR::TEX_INVALID_SIZE, 0, 0, [](DdsHeader& h, size_t&) { h.pfSize = 24; });
	add("unknown FourCC", ERR::TEX_FORMAT_INVALID, 0, 0, [](DdsHeader& h, size_t&) { h.fourcc = "ATI2"; });
	add("neither RGB nor FourCC", ERR::TEX_FORMAT_INVALID, 0, 0, [](DdsHeader& h, size_t&) { h.pfFlags = 0; });
	add("volume", ERR::NOT_SUPPORTED, 0, 0, [](DdsHeader& h, size_t&) { h.flags |= 0x800000; h.depth = 2; });
	add("pixels cut short", ERR::TEX_INVALID_SIZE, 0, 0, [](DdsHeader&, size_t& n) { n = 7; });
	add("zero width", ERR::TEX_FORMAT_INVALID, 0, 0, [](DdsHeader& h, size_t&) { h.w = 0; });
	add("caps without the texture bit", ERR::TEX_FORMAT_INVALID, 0, 0, [](DdsHeader& h, size_t&) { h.caps = 0; });
	// The mipmap cap and the chain must come together; this case and the next have one without the
	// other.
	add("mipmap cap without a chain", ERR::TEX_FORMAT_INVALID, 0, 0, [](DdsHeader& h, size_t&) { h.caps |= 0x400000; });
	add("chain without the mipmap cap", ERR::TEX_FORMAT_INVALID, 0, 0, [&](DdsHeader& h, size_t& n) {
		h.fourcc = "DXT5"; h.w = h.h = 256; h.flags |= 0x20000; h.mipmapCount = 9; n = dxt5Chain.size(); });

	for(const Case& c : cases)
	{
		Tex t;
		test_ClearDisplayedErrors();
		EXPECT_EQ(c.expected, test_Decode(MakeDds(c.hd, std::vector<u8>(c.pixelBytes)), &t)) << c.name;
		EXPECT_FALSE(test_DisplayedErrorsContain(L"Assertion")) << c.name;
		if(c.expected != INFO::OK)
			continue;
		EXPECT_EQ(c.bpp, t.bpp) << c.name;
		EXPECT_EQ(c.flags | TEX_TOP_DOWN, t.flags) << c.name << ": taken as it is in the global orientation";
		EXPECT_EQ(128u, t.ofs) << c.name;
	}
}

TEST_F(Dds, SizeFieldsOnlyReport)
{
	DdsHeader hd;
	hd.w = hd.h = 64;
	hd.flags |= 0x80000;
	// DXT1 takes half a byte per pixel, so the base is 2048 bytes. A full chain is about 4/3 of
	// that, 2730; a stored 2740 passes and 2830 is reported, though both decode.
	const size_t base = 64 * 64 / 2;
	const std::vector<u8> pixels(base);
	struct Case { const char* name; u32 stored; bool reported; };
	const Case cases[] = {
		{ "base level", (u32)base, false },
		{ "chain size plus 10", (u32)(base * 4 / 3 + 10), false },
		{ "chain size plus 100", (u32)(base * 4 / 3 + 100), true },
	};
	for(const Case& c : cases)
	{
		hd.pitchOrLinearSize = c.stored;
		test_ClearDisplayedErrors();
		Tex t;
		EXPECT_EQ(INFO::OK, test_Decode(MakeDds(hd, pixels), &t)) << c.name;
		EXPECT_EQ(c.reported, test_DisplayedErrorsContain(L"-100014")) << c.name;
	}

	// 5 RGB pixels a row: a pitch of 15 bytes, stored rounded up to 16.
	DdsHeader rgb;
	rgb.w = 5;
	rgb.h = 2;
	rgb.flags |= 0x8;
	rgb.pfFlags = 0x40;
	rgb.bitCount = 24;
	rgb.masks[0] = 0xFF;
	rgb.masks[1] = 0xFF00;
	rgb.masks[2] = 0xFF0000;
	const Case pitches[] = {
		{ "pitch rounded to 4", 16, false },
		{ "pitch not rounded", 15, true },
	};
	for(const Case& c : pitches)
	{
		rgb.pitchOrLinearSize = c.stored;
		test_ClearDisplayedErrors();
		Tex t;
		// The rows themselves stay unpadded, 2 * 15 = 30 bytes, even where the header gives a
		// pitch of 16.
		EXPECT_EQ(INFO::OK, test_Decode(MakeDds(rgb, std::vector<u8>(30)), &t)) << c.name;
		EXPECT_EQ(c.reported, test_DisplayedErrorsContain(L"-100014")) << c.name;
	}
}

TEST_F(Dds, Dxt1Blocks)
{
	// Red and blue endpoints, pixel i using index i % 4.
	const std::vector<u8> fourColour = Dxt1Block(0xF800, 0x001F, 0xE4E4E4E4);
	const std::vector<u8> rgb = DecompressBlock("DXT1", false, fourColour);
	ASSERT_EQ(48u, rgb.size()) << "method 1 decompresses to 24 bits";
	// c0 > c1 selects four colours: colour 2 is (2 * c0 + c1) / 3, so 255 gives 170 red and 85
	// blue, and colour 3 is the reverse mix.
	const u8 expected[4][3] = { { 255, 0, 0 }, { 0, 0, 255 }, { 170, 0, 85 }, { 85, 0, 170 } };
	for(size_t i = 0; i < 16; i++)
		EXPECT_EQ(0, memcmp(&rgb[i * 3], expected[i % 4], 3)) << "pixel " << i;

	// c0 == c1: three colours; colour 2 is c0, colour 3 black.
	const std::vector<u8> threeColour = Dxt1Block(0x07E0, 0x07E0, 0xE4E4E4E4);
	const std::vector<u8> opaque = DecompressBlock("DXT1", false, threeColour);
	EXPECT_EQ((std::vector<u8>{ 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0 }), std::vector<u8>(opaque.begin(), opaque.begin() + 12));

	const std::vector<u8> rgba = DecompressBlock("DXT1", true, threeColour);
	ASSERT_EQ(64u, rgba.size());
	EXPECT_EQ((std::vector<u8>{ 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0 }), std::vector<u8>(rgba.begin(), rgba.begin() + 16))
		<< "with 1-bit alpha colour 3 is transparent black";

	const std::vector<u8> fourWithAlphaFlag = DecompressBlock("DXT1", true, fourColour);
	for(size_t i = 0; i < 16; i++)
		EXPECT_EQ(255, fourWithAlphaFlag[i * 4 + 3]) << "four-colour blocks are opaque";
}

TEST_F(Dds, AlphaBlocks)
{
	const std::vector<u8> colour = Dxt1Block(0xFFFF, 0xFFFF, 0);

	// Pixel i gets alpha i in 4 bits, even pixels in the low half: pixels 2 and 3 make byte 1
	// equal 0x32.
	std::vector<u8> dxt3(8);
	for(size_t i = 0; i < 16; i++)
		dxt3[i / 2] |= (u8)(i << (4 * (i % 2)));
	dxt3.insert(dxt3.end(), colour.begin(), colour.end());
	const std::vector<u8> out3 = DecompressBlock("DXT3", false, dxt3);
	ASSERT_EQ(64u, out3.size());
	// 4 bits widen to 8 by * 17, so 15 becomes 255.
	for(size_t i = 0; i < 16; i++)
		EXPECT_EQ(i * 17, out3[i * 4 + 3]) << "DXT3 pixel " << i;

	struct Case { u8 a0, a1; u8 table[8]; };
	// a0 > a1 gives six steps in sevenths, rounded: (6 * 200 + 100) / 7 = 185.7, so 186. Otherwise
	// there are four steps in fifths, (4 * 50 + 100) / 5 = 60 being the first, then 0 and 255.
	const Case cases[] = {
		{ 200, 100, { 200, 100, 186, 171, 157, 143, 129, 114 } },
		{ 50, 100, { 50, 100, 60, 70, 80, 90, 0, 255 } },
	};
	for(const Case& c : cases)
	{
		// Pixel i uses index i % 8.
		u64 bits = 0;
		// 16 indices of 3 bits fill 48 bits, and some cross a byte: pixel 5 takes bits 15 to 17.
		for(u64 i = 0; i < 16; i++)
			bits |= (i % 8) << (3 * i);
		std::vector<u8> dxt5 = { c.a0, c.a1 };
		for(int i = 0; i < 6; i++)
			dxt5.push_back((u8)(bits >> (8 * i)));
		dxt5.insert(dxt5.end(), colour.begin(), colour.end());
		const std::vector<u8> out5 = DecompressBlock("DXT5", false, dxt5);
		ASSERT_EQ(64u, out5.size());
		for(size_t i = 0; i < 16; i++)
			EXPECT_EQ(c.table[i % 8], out5[i * 4 + 3]) << "a0 " << int(c.a0) << ", pixel " << i;
		// The colour half must be read from behind the 8 alpha bytes; red of pixel 0 shows it.
		EXPECT_EQ(255, out5[0]);
	}
}

// Levels below 4x4 come out at their own size, each where the uncompressed
// layout expects it.
TEST_F(Dds, ChainsDecompressLevelByLevel)
{
	DdsHeader hd;
	hd.w = hd.h = 8;
	hd.flags |= 0x20000;
	hd.mipmapCount = 4;
	hd.caps |= 0x400000;
	const u16 levelColour[4] = { 0xF800, 0x07E0, 0x001F, 0xFFFF };
	std::vector<u8> pixels;
	// Even the 2x2 and 1x1 levels take one whole block, so the chain has 4 + 1 + 1 + 1 blocks.
	for(int level = 0; level < 4; level++)
		for(int b = 0; b < (level == 0 ? 4 : 1); b++)
		{
			const std::vector<u8> block = Dxt1Block(levelColour[level], 0, 0);
			pixels.insert(pixels.end(), block.begin(), block.end());
		}
	Tex t;
	ASSERT_EQ(INFO::OK, test_Decode(MakeDds(hd, pixels), &t));
	EXPECT_EQ(0xFFFFFFFFu, tex_get_average_colour(&t)) << "the 1x1 level is white";

	Tex dropped = t;
	// tex_transform toggles the given flags, whereas tex_transform_to takes the flags wanted in
	// the end.
	ASSERT_EQ(INFO::OK, tex_transform(&dropped, TEX_MIPMAPS));
	EXPECT_EQ(size_t(1 | TEX_TOP_DOWN), dropped.flags);
	EXPECT_EQ(t.data, dropped.data) << "dropping the chain leaves the buffer";

	ASSERT_EQ(INFO::OK, tex_transform_to(&t, TEX_MIPMAPS | TEX_TOP_DOWN));
	EXPECT_EQ(24u, t.bpp);
	const std::vector<u8> out = test_Pixels(t);
	ASSERT_EQ(size_t(8 * 8 * 3 + 4 * 4 * 3 + 2 * 2 * 3 + 3), out.size());
	// Levels follow without gaps at 3 bytes per pixel: 8 * 8 * 3 = 192, then 48 more is 240, then
	// 12 more is 252.
	const size_t levelOfs[4] = { 0, 192, 240, 252 };
	const u8 expected[4][3] = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 255, 255 } };
	for(int level = 0; level < 4; level++)
		EXPECT_EQ(0, memcmp(&out[levelOfs[level]], expected[level], 3)) << "level " << level;
	EXPECT_EQ(0, memcmp(&out[levelOfs[2] + 9], expected[2], 3)) << "last pixel of the 2x2 level";
}

// Decompressing succeeds before the grey toggle fails: the caller keeps the
// compressed image, not half of the request.
TEST_F(Dds, FailedTransformLeavesTheImageAsItWas)
{
	Tex t;
	ASSERT_EQ(INFO::OK, test_Decode(MakeDds(DdsHeader(), Dxt1Block(0xF800, 0, 0)), &t));
	const Tex before = t;
	// The copied Tex points to the same buffer as t, so the pixel values are saved separately.
	const std::vector<u8> pixels = test_Pixels(t);
	EXPECT_EQ(ERR::TEX_FORMAT_INVALID, tex_transform(&t, TEX_DXT | TEX_GREY));
	EXPECT_EQ(before.flags, t.flags);
	EXPECT_EQ(before.bpp, t.bpp);
	EXPECT_EQ(before.data, t.data);
	EXPECT_EQ(before.dataSize, t.dataSize);
	EXPECT_EQ(before.ofs, t.ofs);
	EXPECT_EQ(pixels, test_Pixels(t));
}

}	// namespace
