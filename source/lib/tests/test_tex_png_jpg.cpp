/*
 * Builds small image files in memory and checks what the texture codecs make of them: size, flags,
 * pixels and status. MakePng drives libpng directly, test_Encode goes through the engine's own
 * encoder, and test_Decode or CodecDecode then fills a Tex that the assertions read. PNG cases
 * expect equal bytes, while the JPEG round trips allow a tolerance because the compression loses
 * detail. The last test also takes in BMP and TGA and checks which image sizes are refused.
 */
#include <csetjmp>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include <png.h>

#include <gtest/gtest.h>

#include "lib/allocators/dynarray.h"
#include "lib/tests/support/TexTestUtil.h"

namespace {

// libpng calls this for each piece of output; the io pointer is the vector that png_set_write_fn
// was given, and appending keeps the pieces in file order.
void AppendToVector(png_structp png, png_bytep data, png_size_t length)
{
	std::vector<u8>* out = (std::vector<u8>*)png_get_io_ptr(png);
	out->insert(out->end(), data, data + length);
}

// A PNG written by libpng itself, in layouts the engine's encoder never makes.
std::vector<u8> MakePng(u32 w, u32 h, int bitDepth, int colourType, const std::vector<u8>& pixels, int interlace = PNG_INTERLACE_NONE)
{
	std::vector<u8> out;
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	// Both vectors exist before setjmp, because a longjmp out of libpng must not skip the
	// destructor of an object created after it.
	std::vector<png_bytep> rows(h);
	// libpng reports an error by jumping back here with a nonzero value, so a failed write frees
	// both structs and yields an empty file.
	if(setjmp(png_jmpbuf(png)))
	{
		png_destroy_write_struct(&png, &info);
		ADD_FAILURE() << "libpng could not write the fixture";
		return {};
	}
	png_set_write_fn(png, &out, AppendToVector, nullptr);
	png_set_IHDR(png, info, w, h, bitDepth, colourType, interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_color palette[2] = { { 0, 0, 0 }, { 255, 255, 255 } };
	if(colourType == PNG_COLOR_TYPE_PALETTE)
		png_set_PLTE(png, info, palette, 2);
	// The row length comes from the data, so h must not be 0 and pixels must hold h equal rows: 45
	// bytes for 5x3 RGB give 15 a row. The row pointers refer to pixels itself, without a copy.
	const size_t pitch = pixels.size() / h;
	for(u32 y = 0; y < h; y++)
		rows[y] = (png_bytep)pixels.data() + y * pitch;
	png_set_rows(png, info, rows.data());
	png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
	png_destroy_write_struct(&png, &info);
	return out;
}

// The codec's own result, which tex_decode turns into 0 for warnings.
Status CodecDecode(const std::vector<u8>& file, Tex* t)
{
	const TexCodecVTbl* c;
	EXPECT_EQ(INFO::OK, tex_codec_for_header(file.data(), file.size(), &c));
	std::shared_ptr<u8> buf = test_Buffer(file);
	// The Tex starts out holding the encoded file at offset 0; buf keeps those bytes alive through
	// decode even if the codec replaces t->data.
	t->data = buf;
	t->dataSize = file.size();
	t->ofs = 0;
	return c->decode(buf.get(), file.size(), t);
}

class Png : public TexTest {};

TEST_F(Png, ColourTypes)
{
	// flags leaves out TEX_TOP_DOWN, which the check below adds. Grey with alpha has neither
	// TEX_GREY nor TEX_ALPHA and is told apart by its 16 bpp.
	struct Case { const char* name; int colourType; size_t channels, bpp, flags; };
	const Case cases[] = {
		{ "grey", PNG_COLOR_TYPE_GRAY, 1, 8, TEX_GREY },
		{ "grey with alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 2, 16, 0 },
		{ "RGB", PNG_COLOR_TYPE_RGB, 3, 24, 0 },
		{ "RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 4, 32, TEX_ALPHA },
	};
	for(const Case& c : cases)
	{
		const std::vector<u8> pixels = test_Pattern(5 * 3 * c.channels);
		Tex t;
		ASSERT_EQ(INFO::OK, test_Decode(MakePng(5, 3, 8, c.colourType, pixels), &t)) << c.name;
		EXPECT_EQ(5u, t.w) << c.name;
		EXPECT_EQ(3u, t.h) << c.name;
		EXPECT_EQ(c.bpp, t.bpp) << c.name;
		EXPECT_EQ(c.flags | TEX_TOP_DOWN, t.flags) << c.name;
		EXPECT_EQ(pixels, test_Pixels(t)) << c.name;
	}

	// Interlaced files (common among exported art) give the same pixels.
	const std::vector<u8> pixels = test_Pattern(7 * 5 * 3);
	// At 7x5 each of the seven Adam7 passes holds at least one pixel; the third starts at row 4,
	// so an image of four rows would leave it empty.
	Tex interlaced;
	ASSERT_EQ(INFO::OK, test_Decode(MakePng(7, 5, 8, PNG_COLOR_TYPE_RGB, pixels, PNG_INTERLACE_ADAM7), &interlaced));
	EXPECT_EQ(pixels, test_Pixels(interlaced));

	Tex t;
	EXPECT_EQ(ERR::TEX_INVALID_COLOR_TYPE, test_Decode(MakePng(4, 1, 8, PNG_COLOR_TYPE_PALETTE, { 0, 1, 0, 1 }), &t));
	// 2 pixels * 3 channels * 2 bytes = 12 bytes; the grey row below packs 8 pixels of 4 bits into
	// 4 bytes. Depths above and below 8 give the same error.
	EXPECT_EQ(ERR::TEX_NOT_8BIT_PRECISION, test_Decode(MakePng(2, 1, 16, PNG_COLOR_TYPE_RGB, test_Pattern(12)), &t));
	EXPECT_EQ(ERR::TEX_NOT_8BIT_PRECISION, test_Decode(MakePng(8, 1, 4, PNG_COLOR_TYPE_GRAY, test_Pattern(4)), &t));
}

TEST_F(Png, CutShortFailsAndTrailingBytesOnlyWarn)
{
	const std::vector<u8> pixels = test_Pattern(4 * 4 * 3);
	const std::vector<u8> file = MakePng(4, 4, 8, PNG_COLOR_TYPE_RGB, pixels);

	Tex t;
	testing::internal::CaptureStdout();
	// The final IEND chunk is 12 bytes long, so dropping 20 also cuts into the chunk before it.
	// The status says only that decoding failed; the reason is in the captured output.
	EXPECT_EQ(ERR::FUNCTION_FAILED, test_Decode(std::vector<u8>(file.begin(), file.end() - 20), &t));
	EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("PNG: not enough input"));

	// Common in files from the wild: bytes after the end chunk.
	std::vector<u8> trailing = file;
	trailing.insert(trailing.end(), { 'j', 'u', 'n', 'k' });
	EXPECT_EQ(WARN::TEX_INVALID_DATA, CodecDecode(trailing, &t));
	ASSERT_EQ(INFO::OK, test_Decode(trailing, &t));
	EXPECT_EQ(pixels, test_Pixels(t));
}

TEST_F(Png, EncodingWritesRgbTopRowFirst)
{
	// 1x2 BGR, bottom-up: stored rows (bottom) 1,2,3 then (top) 4,5,6.
	const Tex bgr = test_Wrap(1, 2, 24, TEX_BGR | TEX_BOTTOM_UP, { 1, 2, 3, 4, 5, 6 });
	const std::vector<u8> file = test_Encode(bgr, ".png");
	ASSERT_GT(file.size(), 26u);
	// Offset 25 is 8 bytes of signature, 8 of chunk length and type, 4 each of width and height,
	// and 1 of bit depth.
	EXPECT_EQ(PNG_COLOR_TYPE_RGB, file[25]) << "IHDR colour type";
	Tex back;
	ASSERT_EQ(INFO::OK, test_Decode(file, &back));
	// Flipping puts 4,5,6 first, and swapping blue with red turns the rows into 6,5,4 and 3,2,1.
	EXPECT_EQ((std::vector<u8>{ 6, 5, 4, 3, 2, 1 }), test_Pixels(back)) << "top row first, red first";

	struct Case { const char* name; size_t bpp, flags; int colourType; };
	const Case cases[] = {
		{ "grey", 8, TEX_GREY | TEX_TOP_DOWN, PNG_COLOR_TYPE_GRAY },
		{ "RGBA", 32, TEX_ALPHA | TEX_TOP_DOWN, PNG_COLOR_TYPE_RGB_ALPHA },
	};
	for(const Case& c : cases)
	{
		const Tex t = test_Wrap(7, 3, c.bpp, c.flags, test_Pattern(7 * 3 * c.bpp / 8));
		const std::vector<u8> f = test_Encode(t, ".png");
		ASSERT_GT(f.size(), 26u) << c.name;
		EXPECT_EQ(c.colourType, f[25]) << c.name;
		ASSERT_EQ(INFO::OK, test_Decode(f, &back)) << c.name;
		EXPECT_EQ(c.flags, back.flags) << c.name;
		EXPECT_EQ(test_Pixels(t), test_Pixels(back)) << c.name;
	}
}

// Smooth content, so that the lossy round trip stays close.
std::vector<u8> Gradient(size_t w, size_t h, size_t channels)
{
	// For 16x8 with 3 channels the largest value is 20 + 75 + 28 + 120 = 243. A larger image or a
	// fourth channel could pass 255 and wrap, and the content would no longer be smooth.
	std::vector<u8> v(w * h * channels);
	for(size_t y = 0; y < h; y++)
		for(size_t x = 0; x < w; x++)
			for(size_t c = 0; c < channels; c++)
				v[(y * w + x) * channels + c] = (u8)(20 + 5 * x + 4 * y + 60 * c);
	return v;
}

void ExpectClose(const std::vector<u8>& expected, const std::vector<u8>& actual, const char* name)
{
	ASSERT_EQ(expected.size(), actual.size()) << name;
	int worst = 0;
	for(size_t i = 0; i < expected.size(); i++)
		worst = std::max(worst, std::abs(int(expected[i]) - int(actual[i])));
	EXPECT_LE(worst, 12) << name;
}

class Jpg : public TexTest {};

TEST_F(Jpg, RoundTripsWithinATolerance)
{
	struct Case { const char* name; size_t bpp, flags; };
	const Case cases[] = {
		{ "RGB", 24, TEX_TOP_DOWN },
		{ "grey", 8, TEX_GREY | TEX_TOP_DOWN },
		{ "RGB bottom-up", 24, TEX_BOTTOM_UP },
	};
	for(const Case& c : cases)
	{
		const Tex t = test_Wrap(16, 8, c.bpp, c.flags, Gradient(16, 8, c.bpp / 8));
		Tex back;
		ASSERT_EQ(INFO::OK, test_Decode(test_Encode(t, ".jpg"), &back)) << c.name;
		EXPECT_EQ(16u, back.w) << c.name;
		EXPECT_EQ(8u, back.h) << c.name;
		EXPECT_EQ(c.bpp, back.bpp) << c.name;
		// The decoder returns the top row first whatever the source order was, and only the grey
		// flag carries over.
		EXPECT_EQ((c.flags & TEX_GREY) | TEX_TOP_DOWN, back.flags) << c.name;
		// Brings the source into the decoded row order; otherwise the bottom-up case would compare
		// opposite rows.
		Tex expected = t;
		ASSERT_EQ(INFO::OK, tex_transform_to(&expected, back.flags));
		ExpectClose(test_Pixels(expected), test_Pixels(back), c.name);
	}

	// BGR input is swapped to RGB before compression.
	std::vector<u8> bgr = Gradient(16, 8, 3);
	// An encoder that skipped the swap would exchange channels 0 and 2, which differ by 120 in
	// Gradient, ten times the tolerance.
	for(size_t i = 0; i < bgr.size(); i += 3)
		std::swap(bgr[i], bgr[i + 2]);
	const Tex t = test_Wrap(16, 8, 24, TEX_BGR | TEX_TOP_DOWN, bgr);
	Tex back;
	ASSERT_EQ(INFO::OK, test_Decode(test_Encode(t, ".jpeg"), &back));
	ExpectClose(Gradient(16, 8, 3), test_Pixels(back), "BGR");
}

TEST_F(Jpg, CutShortDecodesWithAWarning)
{
	// Noise, so that the cut falls well inside the compressed rows.
	const Tex t = test_Wrap(64, 64, 24, TEX_TOP_DOWN, test_Pattern(64 * 64 * 3));
	const std::vector<u8> file = test_Encode(t, ".jpg");
	const std::vector<u8> cut(file.begin(), file.begin() + file.size() * 3 / 4);
	Tex back;
	EXPECT_EQ(WARN::TEX_INVALID_DATA, CodecDecode(cut, &back));
	EXPECT_EQ(64u, back.w);
	EXPECT_EQ(64u * 64 * 3, test_Pixels(back).size()) << "missing rows are filled";
	EXPECT_EQ(INFO::OK, test_Decode(cut, &back)) << "the warning is no failure";

	// FF D8 starts a JPEG, but no marker follows, so there is no header to size an image from and
	// the result is an error, not a warning.
	EXPECT_EQ(ERR::FUNCTION_FAILED, test_Decode({ 0xFF, 0xD8, 0x12, 0x34, 0x56 }, &back));
}

class DecodedSize : public TexTest {};

// A 224-byte JPEG declaring 17476 x 19524 pixels once took 2.6 GB: libjpeg
// fills a file that ends early, so the header alone sized the image.
TEST_F(DecodedSize, ImagesBeyondTheLargestTextureOrTheirFilesBytesAreRefused)
{
	const Tex small = test_Wrap(16, 8, 24, TEX_TOP_DOWN, test_Pattern(16 * 8 * 3));
	const std::vector<u8> jpg = test_Encode(small, ".jpg"), png = test_Encode(small, ".png");
	const auto flat = [](size_t w, size_t h, size_t bpp) { return test_Wrap(w, h, bpp, TEX_TOP_DOWN | (bpp == 8 ? TEX_GREY : 0) | (bpp == 32 ? TEX_ALPHA : 0), std::vector<u8>(w * h * bpp / 8, 0x80)); };

	struct Case { const char* name; std::vector<u8> file; Status expected; };
	// Two limits are at work: a side above TEX_MAX_DECODED_DIMENSION, and more pixels than the
	// file's bytes can account for. The 2000 x 2000 JPEG would need 12,000,000 bytes of RGB from a
	// file made for 384.
	const Case cases[] = {
		{ "jpg declaring 17476 x 19524", test_DeclaringSize(jpg, 17476, 19524), ERR::TEX_INVALID_SIZE },
		{ "jpg declaring 2000 x 2000", test_DeclaringSize(jpg, 2000, 2000), ERR::TEX_INVALID_SIZE },
		{ "png declaring 16000 x 16000", test_DeclaringSize(png, 16000, 16000), ERR::TEX_INVALID_SIZE },
		{ "png declaring 4000 x 4000", test_DeclaringSize(png, 4000, 4000), ERR::TEX_INVALID_SIZE },
		{ "png wider than any texture", test_Encode(flat(TEX_MAX_DECODED_DIMENSION + 1, 1, 8), ".png"), ERR::TEX_INVALID_SIZE },
		{ "jpg wider than any texture", test_Encode(flat(TEX_MAX_DECODED_DIMENSION + 8, 8, 8), ".jpg"), ERR::TEX_INVALID_SIZE },
		{ "bmp wider than any texture", test_Encode(flat(TEX_MAX_DECODED_DIMENSION + 1, 1, 24), ".bmp"), ERR::TEX_INVALID_SIZE },
		{ "tga higher than any texture", test_Encode(flat(1, TEX_MAX_DECODED_DIMENSION + 1, 8), ".tga"), ERR::TEX_INVALID_SIZE },
		// Real files of one colour, which compress best, still decode.
		{ "flat jpg of 1024 x 1024", test_Encode(flat(1024, 1024, 8), ".jpg"), INFO::OK },
		{ "flat png of 2048 x 2048", test_Encode(flat(2048, 2048, 32), ".png"), INFO::OK },
		{ "png as wide as the largest texture", test_Encode(flat(TEX_MAX_DECODED_DIMENSION, 1, 8), ".png"), INFO::OK },
	};
	for(const Case& c : cases)
	{
		Tex t;
		EXPECT_EQ(c.expected, test_Decode(c.file, &t)) << c.name << " (" << c.file.size() << " bytes)";
	}
}

}	// namespace
