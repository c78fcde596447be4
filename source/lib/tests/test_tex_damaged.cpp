/*
 * Feeds damaged texture files to the decoders and fails on a bad memory access or on an image that
 * does not fit its buffer. The test builds valid files with the encoders and DdsFile, then passes
 * shortened and altered copies to DecodeDamaged. A refusal is as good as a decoded image there,
 * since damage may leave a file valid.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/allocators/dynarray.h"
#include "lib/tests/support/TexTestUtil.h"

namespace {

std::vector<u8> DdsFile(const char* fourcc, size_t w, size_t h, bool chain)
{
	std::vector<u8> f(128, 0);
	memcpy(f.data(), "DDS ", 4);
	test_Put32(f, 4, 124);
	test_Put32(f, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000 | (chain ? 0x20000 : 0));
	test_Put32(f, 12, (u32)h);
	test_Put32(f, 16, (u32)w);
	const size_t bpp = strcmp(fourcc, "DXT1") == 0 ? 4 : 8;
	const size_t flags = (bpp == 4 ? 1 : 5) | (chain ? TEX_MIPMAPS : 0);
	// The size field covers the top level alone, while the blocks appended below cover the whole
	// chain.
	test_Put32(f, 20, (u32)tex_util_img_size(w, h, bpp, flags & ~(size_t)TEX_MIPMAPS));
	// Levels go down to 1x1 by the longer side: 16x4 gives 16, 8, 4, 2, 1, which is 5.
	size_t levels = 1;
	for(size_t s = 1; s < std::max(w, h); s *= 2)
		levels++;
	test_Put32(f, 28, chain ? (u32)levels : 0);
	test_Put32(f, 76, 32);
	test_Put32(f, 80, 0x4);
	memcpy(f.data() + 84, fourcc, 4);
	test_Put32(f, 108, 0x1000 | (chain ? 0x400000 : 0));
	const std::vector<u8> blocks = test_Pattern(tex_util_img_size(w, h, bpp, flags), 9);
	f.insert(f.end(), blocks.begin(), blocks.end());
	return f;
}

// Decodes bytes from a buffer that ends at an inaccessible page; whatever
// the result, a decoded image must lie inside its buffer, and it must
// survive the transforms an upload makes.
void DecodeDamaged(const std::vector<u8>& bytes, const std::string& what)
{
	std::shared_ptr<u8> buf = test_GuardedBuffer(bytes);
	Tex t;
	if(tex_decode(buf, bytes.size(), &t) < 0)
		return;
	ASSERT_GT(t.w, 0u) << what;
	ASSERT_LE(t.ofs + tex_img_size(&t), t.dataSize) << what;
	// The same buffer means decoded in place, so dataSize may not exceed the input; a decoder with
	// its own output buffer may hold more.
	if(t.data == buf)
	{
		ASSERT_LE(t.dataSize, bytes.size()) << what;
	}
	(void)tex_get_average_colour(&t);
	Tex plain = t;
	(void)tex_transform_to(&plain, (plain.flags & ~(size_t)(TEX_DXT | TEX_MIPMAPS)) | (plain.flags & TEX_GREY ? 0 : TEX_ALPHA));
}

class TexDamaged : public TexTest {};

// Cut and byte-flipped copies of a valid file of every format.
TEST_F(TexDamaged, NoDecoderReadsPastItsInput)
{
	const Tex rgb = test_Wrap(5, 3, 24, TEX_BOTTOM_UP, test_Pattern(45));
	const Tex rgba = test_Wrap(6, 4, 32, TEX_ALPHA | TEX_TOP_DOWN, test_Pattern(96));
	const Tex grey = test_Wrap(7, 2, 8, TEX_GREY | TEX_TOP_DOWN, test_Pattern(14));
	struct Fixture { std::string name; std::vector<u8> file; };
	const Fixture fixtures[] = {
		{ "bmp", test_Encode(rgb, ".bmp") },
		{ "tga", test_Encode(rgba, ".tga") },
		{ "tga grey", test_Encode(grey, ".tga") },
		{ "png", test_Encode(rgba, ".png") },
		{ "png grey", test_Encode(grey, ".png") },
		{ "jpg", test_Encode(rgb, ".jpg") },
		{ "dds dxt1 chain", DdsFile("DXT1", 8, 8, true) },
		{ "dds dxt5 chain", DdsFile("DXT5", 16, 4, true) },
		{ "dds dxt1", DdsFile("DXT1", 5, 3, false) },
	};

	// A fixed seed makes failures repeatable; the shift below drops the low bits, which repeat
	// soonest in such a generator.
	u32 seed = 12345;
	auto next = [&seed]() {
		seed = seed * 1664525u + 1013904223u;
		return seed >> 8;
	};
	for(const Fixture& f : fixtures)
	{
		ASSERT_GT(f.file.size(), 20u) << f.name;
		// Cuts take every length from 0 to 160, then go in steps of 13; the full length is not
		// among them.
		for(size_t len = 0; len < f.file.size(); len += (len < 160 ? 1 : 13))
			DecodeDamaged(std::vector<u8>(f.file.begin(), f.file.begin() + len), f.name + " cut to " + std::to_string(len));
		for(int i = 0; i < 150; i++)
		{
			// Damage starts from the intact file in each round, so it does not build up.
			std::vector<u8> damaged = f.file;
			const int flips = 1 + (int)(next() % 4);
			for(int k = 0; k < flips; k++)
			{
				// Headers are where damage matters most.
				const size_t pos = (next() % 2) ? next() % std::min<size_t>(damaged.size(), 140) : next() % damaged.size();
				damaged[pos] = (u8)next();
			}
			DecodeDamaged(damaged, f.name + " damaged #" + std::to_string(i));
		}
	}
}

}	// namespace
