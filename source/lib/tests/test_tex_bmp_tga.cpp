/*
 * Builds small BMP and TGA files byte by byte and checks what the texture decoder and encoder make
 * of them. MakeBmp and MakeTga write the values they are given without checking them, so they
 * serve for valid files, for refused ones and for the expected output of the encoder. Round trips
 * encode an image, decode the result and bring the source to the decoded flags before comparing
 * pixels. Displayed errors are shared state, so they are cleared before the decode whose errors
 * are looked at.
 */
#include <vector>

#include <gtest/gtest.h>

#include "lib/allocators/dynarray.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TexTestUtil.h"

namespace {

// A BMP of the given header values; rows as given (already padded or not).
std::vector<u8> MakeBmp(i32 w, i32 h, u32 bpp, u32 compression, const std::vector<u8>& rows)
{
	// 54 bytes are the 14-byte file header plus the 40-byte info header; the fields not set below
	// stay zero.
	std::vector<u8> f(54);
	f[0] = 'B';
	f[1] = 'M';
	test_Put32(f, 2, (u32)(54 + rows.size()));
	test_Put32(f, 10, 54);
	test_Put32(f, 14, 40);
	// The casts keep the two's complement bits, so a height of -2 is stored as 0xFFFFFFFE and
	// marks a top-down file.
	test_Put32(f, 18, (u32)w);
	test_Put32(f, 22, (u32)h);
	test_Put16(f, 26, 1);
	test_Put16(f, 28, bpp);
	test_Put32(f, 30, compression);
	test_Put32(f, 34, (u32)rows.size());
	f.insert(f.end(), rows.begin(), rows.end());
	return f;
}

std::vector<u8> MakeTga(u8 idLength, u8 type, u16 w, u16 h, u8 bpp, u8 desc, const std::vector<u8>& pixels)
{
	// The identification field follows the 18-byte header, so pixels start at 18 + idLength; its
	// bytes are left zero.
	std::vector<u8> f(18 + idLength, 0);
	f[0] = idLength;
	f[2] = type;
	test_Put16(f, 12, w);
	test_Put16(f, 14, h);
	f[16] = bpp;
	f[17] = desc;
	f.insert(f.end(), pixels.begin(), pixels.end());
	return f;
}

class Bmp : public TexTest {};

TEST_F(Bmp, BottomUpAndTopDownRows)
{
	// 4x2, 24 bits: rows of 12 bytes need no padding.
	const std::vector<u8> bottomRow = test_Pattern(12, 1), topRow = test_Pattern(12, 2);
	std::vector<u8> stored = bottomRow;
	stored.insert(stored.end(), topRow.begin(), topRow.end());
	std::vector<u8> topFirst = topRow;
	topFirst.insert(topFirst.end(), bottomRow.begin(), bottomRow.end());

	Tex t;
	ASSERT_EQ(INFO::OK, test_Decode(MakeBmp(4, 2, 24, 0, stored), &t));
	EXPECT_EQ(4u, t.w);
	EXPECT_EQ(2u, t.h);
	EXPECT_EQ(24u, t.bpp);
	EXPECT_EQ(size_t(TEX_BGR | TEX_TOP_DOWN), t.flags);
	EXPECT_EQ(topFirst, test_Pixels(t)) << "bottom-up rows brought to top-down";

	const std::vector<u8> file = MakeBmp(4, -2, 32, 0, test_Pattern(32));
	// The test holds the buffer itself so that it can tell by pointer whether the decoder made a
	// copy.
	const std::shared_ptr<u8> buf = test_Buffer(file);
	ASSERT_EQ(INFO::OK, tex_decode(buf, file.size(), &t));
	EXPECT_EQ(size_t(TEX_BGR | TEX_ALPHA | TEX_TOP_DOWN), t.flags);
	EXPECT_EQ(buf, t.data) << "a top-down file is decoded in place";
	EXPECT_EQ(54u, t.ofs);
}

// Rows of 3 pixels (9 bytes) are stored padded to 12 bytes.
TEST_F(Bmp, PaddedRowsAreReadAndWritten)
{
	const std::vector<u8> row0 = test_Pattern(9, 3), row1 = test_Pattern(9, 4);
	std::vector<u8> padded = row0;
	padded.insert(padded.end(), { 0, 0, 0 });
	padded.insert(padded.end(), row1.begin(), row1.end());
	padded.insert(padded.end(), { 0, 0, 0 });
	std::vector<u8> expected = row0;
	expected.insert(expected.end(), row1.begin(), row1.end());

	Tex t;
	ASSERT_EQ(INFO::OK, test_Decode(MakeBmp(3, -2, 24, 0, padded), &t));
	EXPECT_EQ(expected, test_Pixels(t));

	const std::vector<u8> written = test_Encode(t, ".bmp");
	ASSERT_EQ(54u + 24u, written.size());
	EXPECT_EQ(MakeBmp(3, -2, 24, 0, padded), written) << "header with height -h for top-down, padded rows";

	// The last 4 bytes are 3 of padding and 1 of pixel data, so a real pixel byte is missing, not
	// just padding.
	std::vector<u8> cut(written.begin(), written.end() - 4);
	EXPECT_EQ(ERR::TEX_INVALID_SIZE, test_Decode(cut, &t)) << "rows beyond the file";
}

TEST_F(Bmp, RefusedFiles)
{
	Tex t;
	EXPECT_EQ(ERR::TEX_UNSUPPORTED_COMPRESSION, test_Decode(MakeBmp(4, 2, 24, 1, test_Pattern(24)), &t));
	EXPECT_EQ(ERR::TEX_FORMAT_INVALID, test_Decode(MakeBmp(0, 2, 24, 0, {}), &t));
	// Only the height may carry a sign; a negative width is refused, not taken as a mirrored
	// image.
	EXPECT_EQ(ERR::TEX_FORMAT_INVALID, test_Decode(MakeBmp(-4, 2, 24, 0, test_Pattern(24)), &t));
	EXPECT_EQ(ERR::TEX_INVALID_SIZE, test_Decode(MakeBmp(4, 2, 24, 0, test_Pattern(23)), &t));
	// Pixels that would start inside the header.
	for(u32 offset : { 0u, 14u, 53u })
	{
		std::vector<u8> inside = MakeBmp(4, 2, 24, 0, test_Pattern(24));
		// 53 is the largest offset still inside the 54-byte header.
		test_Put32(inside, 10, offset);
		test_ClearDisplayedErrors();
		EXPECT_EQ(ERR::TEX_FORMAT_INVALID, test_Decode(inside, &t)) << offset;
		EXPECT_FALSE(test_DisplayedErrorsContain(L"Assertion")) << offset;
	}

	DynArray da;
	Tex grey = test_Wrap(2, 2, 8, TEX_GREY, test_Pattern(4));
	EXPECT_EQ(ERR::TEX_FORMAT_INVALID, tex_encode(&grey, Path(".bmp"), &da)) << "no palette is written";
}

TEST_F(Bmp, RoundTrips)
{
	struct Case { const char* name; size_t w, h, bpp, flags; };
	const Case cases[] = {
		{ "RGB odd width", 5, 3, 24, TEX_TOP_DOWN },
		{ "BGR bottom-up", 3, 2, 24, TEX_BGR | TEX_BOTTOM_UP },
		{ "RGBA", 3, 3, 32, TEX_ALPHA | TEX_TOP_DOWN },
	};
	for(const Case& c : cases)
	{
		const Tex t = test_Wrap(c.w, c.h, c.bpp, c.flags, test_Pattern(c.w * c.h * c.bpp / 8));
		Tex back;
		ASSERT_EQ(INFO::OK, test_Decode(test_Encode(t, ".bmp"), &back)) << c.name;
		// The file may come back with another channel or row order than the source had, so equal
		// pixels can only be expected after this conversion.
		Tex expected = t;
		ASSERT_EQ(INFO::OK, tex_transform_to(&expected, back.flags)) << c.name;
		EXPECT_EQ(test_Pixels(expected), test_Pixels(back)) << c.name;
	}
}

class Tga : public TexTest {};

TEST_F(Tga, HeaderFields)
{
	struct Case { const char* name; u8 idLength, type, bpp, desc; Status expected; size_t flags, ofs; };
	// In desc, 0x20 is top-down, 0x10 right to left, and the low four bits give the alpha depth:
	// 0x28 is top-down with 8 alpha bits. An identification field of 5 bytes moves the pixels to
	// 18 + 5 = 23.
	const Case cases[] = {
		{ "identification field", 5, 2, 24, 0x20, INFO::OK, TEX_BGR | TEX_TOP_DOWN, 23 },
		{ "right to left", 0, 2, 24, 0x10, ERR::TEX_INVALID_LAYOUT, 0, 0 },
		{ "top-down with alpha", 0, 2, 32, 0x28, INFO::OK, TEX_BGR | TEX_ALPHA | TEX_TOP_DOWN, 18 },
		{ "grey", 0, 3, 8, 0x20, INFO::OK, TEX_GREY | TEX_TOP_DOWN, 18 },
	};
	for(const Case& c : cases)
	{
		Tex t;
		EXPECT_EQ(c.expected, test_Decode(MakeTga(c.idLength, c.type, 2, 2, c.bpp, c.desc, test_Pattern(2 * 2 * c.bpp / 8)), &t)) << c.name;
		if(c.expected != INFO::OK)
			continue;
		EXPECT_EQ(c.flags, t.flags) << c.name;
		EXPECT_EQ(c.ofs, t.ofs) << c.name;
		EXPECT_EQ(c.bpp, t.bpp) << c.name;
	}
}

TEST_F(Tga, EncodingSwapsToBgrAndRecordsTheOrientation)
{
	// Descriptor 0 means bottom-up without alpha bits; within a pixel 1, 2, 3 becomes 3, 2, 1.
	const Tex rgb = test_Wrap(2, 1, 24, TEX_BOTTOM_UP, { 1, 2, 3, 4, 5, 6 });
	EXPECT_EQ(MakeTga(0, 2, 2, 1, 24, 0, { 3, 2, 1, 6, 5, 4 }), test_Encode(rgb, ".tga"));

	// Alpha stays the fourth byte; only red and blue change places.
	const Tex rgba = test_Wrap(1, 1, 32, TEX_ALPHA | TEX_TOP_DOWN, { 1, 2, 3, 4 });
	EXPECT_EQ(MakeTga(0, 2, 1, 1, 32, 0x28, { 3, 2, 1, 4 }), test_Encode(rgba, ".tga"));

	const Tex grey = test_Wrap(3, 1, 8, TEX_GREY | TEX_TOP_DOWN, { 7, 8, 9 });
	EXPECT_EQ(MakeTga(0, 3, 3, 1, 8, 0x20, { 7, 8, 9 }), test_Encode(grey, ".tga"));

	for(const Tex* t : { &rgb, &rgba, &grey })
	{
		Tex back;
		ASSERT_EQ(INFO::OK, test_Decode(test_Encode(*t, ".tga"), &back));
		Tex expected = *t;
		ASSERT_EQ(INFO::OK, tex_transform_to(&expected, back.flags));
		EXPECT_EQ(test_Pixels(expected), test_Pixels(back));
	}
}

}	// namespace
