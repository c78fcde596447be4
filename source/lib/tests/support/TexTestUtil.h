#ifndef INCLUDED_TEXTESTUTIL
#define INCLUDED_TEXTESTUTIL

// Images and file bytes for the image tests.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include "lib/allocators/dynarray.h"
#include "lib/allocators/shared_ptr.h"
#include "lib/tex/tex.h"
#include "lib/tex/tex_codec.h"
#include "lib/types.h"

// Registers the codecs for one test and empties the list afterwards.
class TexTest : public testing::Test
{
protected:
	void SetUp() override { tex_codec_register_all(); }
	void TearDown() override { tex_codec_unregister_all(); }
};

inline std::shared_ptr<u8> test_Buffer(const std::vector<u8>& bytes)
{
	std::shared_ptr<u8> buf = Allocate(bytes.empty() ? 1 : bytes.size());
	if(!bytes.empty())
		memcpy(buf.get(), bytes.data(), bytes.size());
	return buf;
}

// A Tex around a copy of pixels.
inline Tex test_Wrap(size_t w, size_t h, size_t bpp, size_t flags, const std::vector<u8>& pixels)
{
	Tex t;
	EXPECT_EQ(INFO::OK, tex_wrap(w, h, bpp, flags, test_Buffer(pixels), 0, &t));
	return t;
}

// The pixel bytes of t (the base level, or the chain with TEX_MIPMAPS).
inline std::vector<u8> test_Pixels(const Tex& t)
{
	const u8* p = tex_get_data(&t);
	return p ? std::vector<u8>(p, p + tex_img_size(&t)) : std::vector<u8>();
}

// Deterministic pixels with every channel value distinct from its neighbours.
inline std::vector<u8> test_Pattern(size_t bytes, u32 seed = 1)
{
	std::vector<u8> v(bytes);
	for(size_t i = 0; i < bytes; i++)
	{
		seed = seed * 1103515245u + 12345u;
		v[i] = (u8)(seed >> 16);
	}
	return v;
}

inline Status test_Decode(const std::vector<u8>& file, Tex* t)
{
	return tex_decode(test_Buffer(file), file.size(), t);
}

// The file bytes of t encoded for the extension.
inline std::vector<u8> test_Encode(const Tex& t, const char* ext)
{
	DynArray da;
	EXPECT_EQ(INFO::OK, tex_encode(&t, Path(ext), &da)) << ext;
	std::vector<u8> file(da.base, da.base + da.pos);
	(void)da_free(&da);
	return file;
}

inline void test_Put16(std::vector<u8>& v, size_t ofs, u32 x)
{
	v[ofs] = (u8)x;
	v[ofs + 1] = (u8)(x >> 8);
}

inline void test_Put32(std::vector<u8>& v, size_t ofs, u32 x)
{
	test_Put16(v, ofs, x);
	test_Put16(v, ofs + 2, x >> 16);
}

// A copy of bytes that ends right before an inaccessible page, so a decoder
// reading past the end faults at once.
inline std::shared_ptr<u8> test_GuardedBuffer(const std::vector<u8>& bytes)
{
	const size_t page = (size_t)sysconf(_SC_PAGESIZE);
	const size_t dataPages = (bytes.size() + page - 1) / page;
	const size_t total = (dataPages + 1) * page;
	void* mem = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if(mem == MAP_FAILED)
		return test_Buffer(bytes);
	u8* base = (u8*)mem;
	mprotect(base + dataPages * page, page, PROT_NONE);
	u8* data = base + dataPages * page - bytes.size();
	if(!bytes.empty())
		memcpy(data, bytes.data(), bytes.size());
	return std::shared_ptr<u8>(data, [base, total](u8*) { munmap(base, total); });
}

// A PNG or JPEG file with the size its header declares changed (and a PNG
// header's checksum made right again), its pixel data left as it was.
inline std::vector<u8> test_DeclaringSize(std::vector<u8> f, u32 w, u32 h)
{
	const auto put16 = [&f](size_t at, u32 v) {
		f[at] = (u8)(v >> 8);
		f[at + 1] = (u8)v;
	};
	const auto put32 = [&](size_t at, u32 v) {
		put16(at, v >> 16);
		put16(at + 2, v & 0xFFFF);
	};
	if(f.size() > 33 && memcmp(f.data() + 12, "IHDR", 4) == 0)
	{
		put32(16, w);
		put32(20, h);
		put32(29, (u32)crc32(crc32(0, nullptr, 0), f.data() + 12, 17));
		return f;
	}
	for(size_t i = 2; i + 9 < f.size(); i++)
	{
		if(f[i] == 0xFF && (f[i + 1] == 0xC0 || f[i + 1] == 0xC2))
		{
			put16(i + 5, h);
			put16(i + 7, w);
			return f;
		}
	}
	ADD_FAILURE() << "no size field";
	return f;
}

#endif
