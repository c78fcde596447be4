/*
 * Checks texture images from validation through mipmaps and pixel transforms to encoding, decoding
 * and writing files. Small images with hand-written pixels are wrapped in a Tex, changed by one
 * call and compared byte by byte. Flags describe the layout of the pixels, so the tests compare
 * flags and pixels together: a refused transform must leave both as they were. The file tests look
 * up codecs by extension or signature and end with a PNG round trip through the VFS.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/allocators/dynarray.h"
#include "lib/debug.h"
#include "lib/file/vfs/vfs.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TestFiles.h"
#include "lib/tests/support/TexTestUtil.h"

namespace {

TEST(Tex, ValidationFailsAtTheFirstBrokenRule)
{
	struct Case { const char* name; size_t w, h, bpp, flags, dataSize; Status expected; };
	// A 2x2 image of 24 bpp takes 2 * 2 * 3 = 12 bytes, so 12 passes and 11 fails. The bpp and DXT
	// rows state 64 bytes to get past the size rule and reach their own.
	const Case cases[] = {
		{ "valid RGB", 2, 2, 24, TEX_TOP_DOWN, 12, INFO::OK },
		{ "undefined flag", 2, 2, 24, 0x200, 12, ERR::CASE_1 },
		{ "buffer too small", 2, 2, 24, 0, 11, ERR::CASE_2 },
		{ "bpp not a multiple of 4", 2, 2, 10, 0, 64, ERR::CASE_3 },
		{ "bpp above 32", 2, 2, 36, 0, 64, ERR::CASE_3 },
		{ "DXT method 2", 4, 4, 4, 2, 64, ERR::CASE_4 },
		{ "both orientations", 2, 2, 24, TEX_ORIENTATION, 12, ERR::CASE_5 },
	};
	for(const Case& c : cases)
	{
		Tex t;
		// The buffer has 64 bytes in each case; only the stated dataSize varies, and it must not
		// exceed that.
		t.data = Allocate(64);
		t.w = c.w;
		t.h = c.h;
		t.bpp = c.bpp;
		t.flags = c.flags;
		t.dataSize = c.dataSize;
		EXPECT_EQ(c.expected, tex_validate(&t)) << c.name;
	}
}

struct Level
{
	size_t level, w, h, size;
	bool operator==(const Level& o) const { return level == o.level && w == o.w && h == o.h && size == o.size; }
};

// cbData is the vector given to the walk. The pixel pointer is ignored, which is why the walks
// below can pass null data.
void RecordLevel(size_t level, size_t w, size_t h, const u8*, size_t size, void* cbData)
{
	((std::vector<Level>*)cbData)->push_back(Level{ level, w, h, size });
}

TEST(Tex, MipmapWalk)
{
	std::vector<Level> levels;
	// At 4 bits per pixel level 0 takes 256 * 256 / 2 = 32768 bytes. The padding of 4 rounds each
	// side up to a whole DXT block, so the 2x2 and 1x1 levels count as 4x4, 8 bytes.
	tex_util_foreach_mipmap(256, 256, 4, nullptr, 0, 4, RecordLevel, &levels);
	ASSERT_EQ(9u, levels.size()) << "256x256 DXT1 has 9 levels";
	EXPECT_EQ((Level{ 0, 256, 256, 32768 }), levels[0]);
	for(size_t i = 6; i < 9; i++)
		EXPECT_EQ(8u, levels[i].size) << "levels below 4x4 still take a whole block";
	EXPECT_EQ(32768u + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8, tex_util_img_size(256, 256, 4, 1 | TEX_MIPMAPS));

	levels.clear();
	// Skipping two levels goes from 8x2 over 4x1 to 2x1, as a side never drops below 1. Numbering
	// restarts at 0 with the first reported level: 2 * 1 * 4 = 8 bytes.
	tex_util_foreach_mipmap(8, 2, 32, nullptr, 2, 1, RecordLevel, &levels);
	EXPECT_EQ((std::vector<Level>{ { 0, 2, 1, 8 }, { 1, 1, 1, 4 } }), levels) << "skipped levels are not reported";

	levels.clear();
	tex_util_foreach_mipmap(8, 2, 32, nullptr, TEX_BASE_LEVEL_ONLY, 1, RecordLevel, &levels);
	EXPECT_EQ((std::vector<Level>{ { 0, 8, 2, 64 } }), levels);
}

class TexTransform : public TexTest {};

TEST_F(TexTransform, ChannelOrderAlphaAndRows)
{
	// 1x2 RGB: top row (1,2,3), bottom row (4,5,6).
	const std::vector<u8> rgb = { 1, 2, 3, 4, 5, 6 };
	struct Case { const char* name; size_t newFlags; size_t bpp; std::vector<u8> pixels; };
	const Case cases[] = {
		{ "to BGRA, same rows", TEX_BGR | TEX_ALPHA | TEX_TOP_DOWN, 32, { 3, 2, 1, 255, 6, 5, 4, 255 } },
		{ "to BGRA without the orientation: rows reversed", TEX_BGR | TEX_ALPHA, 32, { 6, 5, 4, 255, 3, 2, 1, 255 } },
		{ "alpha only", TEX_ALPHA | TEX_TOP_DOWN, 32, { 1, 2, 3, 255, 4, 5, 6, 255 } },
		{ "BGR only", TEX_BGR | TEX_TOP_DOWN, 24, { 3, 2, 1, 6, 5, 4 } },
		{ "flip only", TEX_BOTTOM_UP, 24, { 4, 5, 6, 1, 2, 3 } },
	};
	for(const Case& c : cases)
	{
		Tex t = test_Wrap(1, 2, 24, TEX_TOP_DOWN, rgb);
		// This second reference keeps the source buffer alive after the transform gives t a new
		// one, so it can still be compared.
		const std::shared_ptr<u8> original = t.data;
		ASSERT_EQ(INFO::OK, tex_transform_to(&t, c.newFlags)) << c.name;
		EXPECT_EQ(c.newFlags, t.flags) << c.name;
		EXPECT_EQ(c.bpp, t.bpp) << c.name;
		EXPECT_EQ(c.pixels, test_Pixels(t)) << c.name;
		EXPECT_EQ(rgb, std::vector<u8>(original.get(), original.get() + 6)) << c.name << ": the source buffer is never written";
	}

	Tex bgra = test_Wrap(1, 1, 32, TEX_ALPHA, { 1, 2, 3, 4 });
	// tex_transform takes the flags to toggle, whereas tex_transform_to above takes the flags to
	// end up with.
	ASSERT_EQ(INFO::OK, tex_transform(&bgra, TEX_BGR));
	EXPECT_EQ((std::vector<u8>{ 3, 2, 1, 4 }), test_Pixels(bgra)) << "32-bit swap keeps alpha";
}

// A transform nothing can perform must fail: encoders would otherwise write
// the untouched pixels behind a header that states another layout.
TEST_F(TexTransform, ImpossibleRequestsFailAndChangeNothing)
{
	struct Case { const char* name; size_t bpp, flags, transforms; };
	// The last argument toggles flags, so TEX_ALPHA on an image that has alpha asks for its
	// removal.
	const Case cases[] = {
		{ "remove alpha", 32, TEX_ALPHA, TEX_ALPHA },
		{ "swap grey", 8, TEX_GREY, TEX_BGR },
		{ "toggle grey", 24, 0, TEX_GREY },
		{ "compress", 24, 0, 1 },
	};
	for(const Case& c : cases)
	{
		Tex t = test_Wrap(2, 2, c.bpp, c.flags, test_Pattern(2 * 2 * c.bpp / 8));
		const std::vector<u8> before = test_Pixels(t);
		EXPECT_EQ(ERR::TEX_FORMAT_INVALID, tex_transform(&t, c.transforms)) << c.name;
		EXPECT_EQ(c.flags, t.flags) << c.name;
		EXPECT_EQ(before, test_Pixels(t)) << c.name;
	}
}

TEST_F(TexTransform, MipmapChains)
{
	Tex notPow2 = test_Wrap(6, 4, 24, 0, test_Pattern(6 * 4 * 3));
	// The width 6 is not a power of two, so no chain can be built and the flag must stay clear.
	EXPECT_EQ(ERR::TEX_INVALID_SIZE, tex_transform(&notPow2, TEX_MIPMAPS));
	EXPECT_EQ(0u, notPow2.flags);

	// Along a row: the rounded mean of two.
	Tex row = test_Wrap(4, 1, 8, TEX_GREY, { 0, 1, 10, 20 });
	ASSERT_EQ(INFO::OK, tex_transform(&row, TEX_MIPMAPS));
	// Each level is made from the one before: (0 + 1 + 1) / 2 = 1 and (10 + 20 + 1) / 2 = 15, then
	// (1 + 15 + 1) / 2 = 8.
	EXPECT_EQ((std::vector<u8>{ 0, 1, 10, 20, 1, 15, 8 }), test_Pixels(row));

	// 2x2 boxes: (a + b + c + d + 2) / 4 per channel.
	Tex square = test_Wrap(2, 2, 24, 0, { 1, 0, 255, 2, 0, 255, 2, 1, 255, 2, 0, 254 });
	ASSERT_EQ(INFO::OK, tex_transform(&square, TEX_MIPMAPS));
	EXPECT_EQ(TEX_MIPMAPS, square.flags);
	const std::vector<u8> chain = test_Pixels(square);
	ASSERT_EQ(15u, chain.size());
	// After the 12 bytes of the base level comes one pixel: red (7 + 2) / 4 = 2, green (1 + 2) / 4
	// = 0, blue (1019 + 2) / 4 = 255.
	EXPECT_EQ((std::vector<u8>{ 2, 0, 255 }), std::vector<u8>(chain.begin() + 12, chain.end()));
	// The colour equals the 1x1 level just checked, with alpha 255 because the image has none.
	// Without a chain the result is 0, as shown below.
	EXPECT_EQ(0xFF0200FFu, tex_get_average_colour(&square)) << "blue | green << 8 | red << 16 | alpha << 24";

	Tex noChain = test_Wrap(2, 2, 24, 0, test_Pattern(12));
	EXPECT_EQ(0u, tex_get_average_colour(&noChain));
}

class TexFiles : public TexTest {};

TEST_F(TexFiles, RegistryOrderAndExtensions)
{
	std::vector<std::wstring> names;
	// Null asks for the first codec, and null comes back after the last.
	for(const TexCodecVTbl* c = tex_codec_next(nullptr); c; c = tex_codec_next(c))
		names.push_back(c->name);
	EXPECT_EQ((std::vector<std::wstring>{ L"tga", L"png", L"jpg", L"dds", L"bmp" }), names);

	// Registering again (a second subsystem at start-up) keeps the list.
	tex_codec_register_all();
	names.clear();
	// The limit of 10 ends the loop if a second registration ever linked the list into a ring.
	for(const TexCodecVTbl* c = tex_codec_next(nullptr); c && names.size() < 10; c = tex_codec_next(c))
		names.push_back(c->name);
	EXPECT_EQ((std::vector<std::wstring>{ L"tga", L"png", L"jpg", L"dds", L"bmp" }), names);

	for(const char* known : { "a.PNG", "b.jpeg", "c.jpg", "d.dds", "e.Tga", "f.bmp" })
		EXPECT_TRUE(tex_is_known_extension(Path(known))) << known;
	EXPECT_FALSE(tex_is_known_extension(Path("g.gif")));
	EXPECT_EQ(128u, tex_hdr_size(Path("x.dds")));
	EXPECT_EQ(54u, tex_hdr_size(Path("x.bmp")));
	EXPECT_EQ(18u, tex_hdr_size(Path("x.tga")));
	// Errors come back through the size_t result, so a caller must compare with the cast code
	// before using it as a size.
	EXPECT_EQ((size_t)ERR::TEX_NO_CODEC, tex_hdr_size(Path("x.gif")));
}

TEST_F(TexFiles, DecodeRefusesShortAndUnknownFiles)
{
	Tex t;
	EXPECT_EQ(ERR::TEX_INCOMPLETE_HEADER, tex_decode(test_Buffer({ 'B', 'M', 0 }), 3, &t));
	// Although shorter than the DDS data below, this gives NO_CODEC: the signature is matched
	// before the codec judges the header length.
	EXPECT_EQ(ERR::TEX_NO_CODEC, tex_decode(test_Buffer({ 'G', 'I', 'F', '8', '9', 'a' }), 6, &t));
	EXPECT_EQ(ERR::TEX_INCOMPLETE_HEADER, tex_decode(test_Buffer({ 'D', 'D', 'S', ' ', 0, 0, 0, 0 }), 8, &t)) << "below the minimal header";
}

TEST_F(TexFiles, EncodeTakesOnlyPlainImagesAndLeavesTheSourceAlone)
{
	DynArray da;
	Tex dxt = test_Wrap(4, 4, 4, 1, test_Pattern(8));
	EXPECT_EQ(ERR::TEX_FORMAT_INVALID, tex_encode(&dxt, Path(".png"), &da));

	Tex rgb = test_Wrap(2, 1, 24, TEX_TOP_DOWN, { 1, 2, 3, 4, 5, 6 });
	ASSERT_EQ(INFO::OK, tex_encode(&rgb, Path(".dds"), &da));
	// The call succeeds without output, so a caller has to look at pos to know whether anything
	// was encoded.
	EXPECT_EQ(0u, da.pos) << "no DDS encoder: an empty array";
	(void)da_free(&da);
	EXPECT_EQ(ERR::TEX_NO_CODEC, tex_encode(&rgb, Path(".gif"), &da));

	ASSERT_EQ(INFO::OK, tex_encode(&rgb, Path(".tga"), &da));
	(void)da_free(&da);
	EXPECT_EQ(TEX_TOP_DOWN, rgb.flags) << "the caller's image is not transformed";
	EXPECT_EQ((std::vector<u8>{ 1, 2, 3, 4, 5, 6 }), test_Pixels(rgb));
}

TEST_F(TexFiles, WriteGoesThroughTheVfs)
{
	TempDir dir;
	PIVFS vfs = CreateVfs(1024 * 1024);
	ASSERT_EQ(INFO::OK, vfs->Mount(Path(""), Path(dir.Get() + "/")));
	Tex rgb = test_Wrap(3, 1, 24, TEX_TOP_DOWN, { 1, 2, 3, 4, 5, 6, 7, 8, 9 });
	// The screenshots directory doesn't exist in the fresh temporary directory; the write has to
	// create it. Reading by the real path below proves that the data reached the disk.
	ASSERT_EQ(INFO::OK, tex_write(&rgb, vfs, Path("screenshots/shot.png")));
	const std::string bytes = test_ReadFile(dir / "screenshots/shot.png");
	// A PNG signature alone takes 8 bytes.
	ASSERT_GT(bytes.size(), 8u);
	std::vector<u8> file(bytes.begin(), bytes.end());
	Tex back;
	ASSERT_EQ(INFO::OK, tex_decode(test_Buffer(file), file.size(), &back));
	// PNG is lossless, so the decoded pixels must match exactly.
	EXPECT_EQ(test_Pixels(rgb), test_Pixels(back));

	// tex_encode reports success with an empty array for DDS; tex_write has to turn that into an
	// error instead of leaving an empty file.
	EXPECT_EQ(ERR::NOT_SUPPORTED, tex_write(&rgb, vfs, Path("shot.dds"))) << "no file without an encoder";
	EXPECT_TRUE(test_ReadFile(dir / "shot.dds").empty());
}

}	// namespace
