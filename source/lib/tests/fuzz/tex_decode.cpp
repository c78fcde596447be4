// Every image decoder on arbitrary bytes: the codec is picked from the first
// bytes as for a file, and a decoded image is then transformed as an upload
// would transform it (S3TC decompression, alpha, row order, the average
// colour of its chain).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lib/allocators/dynarray.h"
#include "lib/allocators/shared_ptr.h"
#include "lib/bits.h"
#include "lib/byte_order.h"
#include "lib/tests/fuzz/FuzzSupport.h"
#include "lib/tex/tex.h"
#include "lib/tex/tex_codec.h"

namespace {

std::shared_ptr<u8> Buffer(const std::string& bytes)
{
	std::shared_ptr<u8> buf = Allocate(bytes.empty() ? 1 : bytes.size());
	memcpy(buf.get(), bytes.data(), bytes.size());
	return buf;
}

Tex Decode(const std::string& file)
{
	Tex t;
	if(tex_decode(Buffer(file), file.size(), &t) != INFO::OK)
		abort();
	return t;
}

std::string Encode(const Tex& t, const wchar_t* extension)
{
	DynArray da;
	if(tex_encode(&t, Path(extension), &da) != INFO::OK)
		abort();
	std::string file(da.base, da.base + da.pos);
	(void)da_free(&da);
	return file;
}

// A copy of t in another layout.
Tex Transformed(const Tex& t, size_t flags)
{
	Tex copy = t;
	if(tex_transform_to(&copy, flags) != INFO::OK)
		abort();
	return copy;
}

// The colour of an RGBA image (the transforms never drop alpha).
Tex WithoutAlpha(const Tex& rgba)
{
	std::string rgb;
	const u8* p = tex_get_data(&rgba);
	for(size_t i = 0; i < rgba.w * rgba.h; i++)
		rgb.append((const char*)p + 4 * i, 3);
	Tex t;
	if(tex_wrap(rgba.w, rgba.h, 24, rgba.flags & ~(size_t)TEX_ALPHA, Buffer(rgb), 0, &t) != INFO::OK)
		abort();
	return t;
}

// S3TC blocks of one RGBA level, made by the plainest encoder that gives
// each block its own endpoints (the darkest and brightest pixel) and every
// pixel its nearest palette entry. Levels below 4x4 repeat their edge.
class BlockWriter
{
public:
	BlockWriter(size_t method) : m_Method(method) {}

	void Level(const u8* rgba, size_t w, size_t h, std::string& out) const
	{
		for(size_t by = 0; by < h; by += 4)
			for(size_t bx = 0; bx < w; bx += 4)
			{
				u8 px[16][4];
				for(size_t i = 0; i < 16; i++)
					memcpy(px[i], rgba + (std::min(by + i / 4, h - 1) * w + std::min(bx + i % 4, w - 1)) * 4, 4);
				if(m_Method == 3)
					ExplicitAlpha(px, out);
				else if(m_Method == 5)
					InterpolatedAlpha(px, out);
				Colour(px, out);
			}
	}

private:
	static void Put(std::string& out, u64 value, size_t bytes)
	{
		for(size_t i = 0; i < bytes; i++)
			out += (char)(u8)(value >> (8 * i));
	}

	static u16 To565(const u8* p)
	{
		return (u16)(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
	}

	static void From565(u16 c, int* rgb)
	{
		rgb[0] = ((c >> 11) & 31) * 255 / 31;
		rgb[1] = ((c >> 5) & 63) * 255 / 63;
		rgb[2] = (c & 31) * 255 / 31;
	}

	static void ExplicitAlpha(const u8 px[16][4], std::string& out)
	{
		u64 bits = 0;
		for(size_t i = 0; i < 16; i++)
			bits |= (u64)(px[i][3] >> 4) << (4 * i);
		Put(out, bits, 8);
	}

	static void InterpolatedAlpha(const u8 px[16][4], std::string& out)
	{
		int a0 = 0, a1 = 255;
		for(size_t i = 0; i < 16; i++)
		{
			a0 = std::max(a0, (int)px[i][3]);
			a1 = std::min(a1, (int)px[i][3]);
		}
		// a0 > a1 selects the eight-value palette; equal ends leave one value.
		int palette[8] = { a0, a1 };
		for(int k = 1; k < 7; k++)
			palette[k + 1] = ((7 - k) * a0 + k * a1) / 7;
		u64 bits = 0;
		for(size_t i = 0; i < 16; i++)
			bits |= (u64)Nearest(palette, 8, px[i][3]) << (3 * i);
		Put(out, (u64)a0 | ((u64)a1 << 8) | (bits << 16), 8);
	}

	static int Nearest(const int* palette, int n, int value)
	{
		int best = 0;
		for(int k = 1; k < n; k++)
			if(std::abs(palette[k] - value) < std::abs(palette[best] - value))
				best = k;
		return best;
	}

	void Colour(const u8 px[16][4], std::string& out) const
	{
		size_t dark = 0, bright = 0;
		for(size_t i = 1; i < 16; i++)
		{
			const int sum = px[i][0] + px[i][1] + px[i][2];
			if(sum < px[dark][0] + px[dark][1] + px[dark][2])
				dark = i;
			if(sum > px[bright][0] + px[bright][1] + px[bright][2])
				bright = i;
		}
		u16 c0 = To565(px[bright]), c1 = To565(px[dark]);
		// c0 > c1 selects four colours, c0 <= c1 three and a transparent one
		// (used by DXT1 with 1-bit alpha only).
		const bool punchThrough = m_Method == 7;
		if(punchThrough ? c0 > c1 : c0 < c1)
			std::swap(c0, c1);
		int palette[4][3];
		From565(c0, palette[0]);
		From565(c1, palette[1]);
		for(int c = 0; c < 3; c++)
		{
			if(punchThrough)
				palette[2][c] = palette[3][c] = (palette[0][c] + palette[1][c]) / 2;
			else
			{
				palette[2][c] = (2 * palette[0][c] + palette[1][c]) / 3;
				palette[3][c] = (palette[0][c] + 2 * palette[1][c]) / 3;
			}
		}
		u32 indices = 0;
		for(size_t i = 0; i < 16; i++)
		{
			int best = 0, bestDistance = 1 << 30;
			for(int k = 0; k < (punchThrough ? 3 : 4); k++)
			{
				int distance = 0;
				for(int c = 0; c < 3; c++)
					distance += (palette[k][c] - px[i][c]) * (palette[k][c] - px[i][c]);
				if(distance < bestDistance)
				{
					best = k;
					bestDistance = distance;
				}
			}
			if(punchThrough && px[i][3] < 128)
				best = 3;
			indices |= (u32)best << (2 * i);
		}
		Put(out, c0 | ((u32)c1 << 16), 4);
		Put(out, indices, 4);
	}

	size_t m_Method;
};

// A DDS file of an RGBA image with its full chain: S3TC of the method, or
// plain pixels with 0 (alpha kept or dropped).
std::string Dds(const Tex& rgba, size_t method, bool alpha)
{
	const Tex chain = Transformed(rgba, rgba.flags | TEX_MIPMAPS);
	size_t levels = 0;
	for(size_t side = std::max(rgba.w, rgba.h); side >= 1; side /= 2)
		levels++;
	const size_t bpp = method == 0 ? (alpha ? 32 : 24) : (method == 1 || method == 7 ? 4 : 8);

	std::string pixels;
	const u8* level = tex_get_data(&chain);
	size_t w = rgba.w, h = rgba.h;
	for(size_t i = 0; i < levels; i++)
	{
		if(method)
			BlockWriter(method).Level(level, w, h, pixels);
		else
			for(size_t p = 0; p < w * h; p++)
				pixels.append((const char*)level + 4 * p, alpha ? 4 : 3);
		level += w * h * 4;
		w = std::max(w / 2, (size_t)1);
		h = std::max(h / 2, (size_t)1);
	}

	u8 hdr[128] = {};
	memcpy(hdr, "DDS ", 4);
	write_le32(hdr + 4, 124);
	const size_t pitch = method ? 0 : rgba.w * bpp / 8;
	const size_t baseSize = method ? round_up(rgba.w, (size_t)4) * round_up(rgba.h, (size_t)4) * bpp / 8 : 0;
	write_le32(hdr + 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | (method ? 0x80000 : 0x8));
	write_le32(hdr + 12, (u32)rgba.h);
	write_le32(hdr + 16, (u32)rgba.w);
	write_le32(hdr + 20, (u32)(method ? baseSize : round_up(pitch, (size_t)4)));
	write_le32(hdr + 28, (u32)levels);
	write_le32(hdr + 76, 32);
	write_le32(hdr + 80, (method ? 0x4 : 0x40) | ((method == 7 || (!method && alpha)) ? 0x1 : 0));
	if(method)
		memcpy(hdr + 84, method == 3 ? "DXT3" : method == 5 ? "DXT5" : "DXT1", 4);
	else
	{
		write_le32(hdr + 88, (u32)bpp);
		write_le32(hdr + 92, 0x000000FF);
		write_le32(hdr + 96, 0x0000FF00);
		write_le32(hdr + 100, 0x00FF0000);
		write_le32(hdr + 104, alpha ? 0xFF000000 : 0);
	}
	write_le32(hdr + 108, 0x1000 | 0x400000 | 0x8);
	return std::string((const char*)hdr, sizeof(hdr)) + pixels;
}

// Only a seed that decodes reaches past the header checks.
void Seed(const std::string& name, const std::string& file)
{
	(void)Decode(file);
	fuzz_WriteSeed(name, file);
}

// The sample mod's smallest image of each kind (grey, RGB and RGBA PNG, the
// plain DDS), then its smallest RGBA and grey textures written by our own
// encoders in every other layout the decoders read.
void WriteSeeds()
{
	std::vector<std::pair<std::string, std::string>> files = fuzz_SampleFiles(".png");
	for(auto& file : fuzz_SampleFiles(".dds"))
		files.push_back(std::move(file));
	std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
	std::vector<std::string> kinds;
	Tex rgba, grey;
	for(const auto& file : files)
	{
		const Tex t = Decode(file.second);
		const std::string kind = file.first.substr(file.first.size() - 3) + std::to_string(t.bpp);
		if(std::find(kinds.begin(), kinds.end(), kind) != kinds.end())
			continue;
		kinds.push_back(kind);
		fuzz_WriteSeed(fuzz_SeedName(file.first), file.second);
		if(kind == "png32")
			rgba = t;
		else if(kind == "png8")
			grey = t;
	}
	if(!rgba.data || !grey.data)
		abort();

	const Tex rgb = WithoutAlpha(rgba);
	const size_t bottomUp = (rgba.flags & ~(size_t)TEX_ORIENTATION) | TEX_BOTTOM_UP;
	const size_t rgbBottomUp = (rgb.flags & ~(size_t)TEX_ORIENTATION) | TEX_BOTTOM_UP;
	const size_t greyBottomUp = (grey.flags & ~(size_t)TEX_ORIENTATION) | TEX_BOTTOM_UP;
	Seed("rgba.tga", Encode(rgba, L".tga"));
	Seed("rgb_bottom_up.tga", Encode(Transformed(rgb, rgbBottomUp), L".tga"));
	Seed("grey_bottom_up.tga", Encode(Transformed(grey, greyBottomUp), L".tga"));
	Seed("rgba_bottom_up.bmp", Encode(Transformed(rgba, bottomUp), L".bmp"));
	Seed("rgb.bmp", Encode(rgb, L".bmp"));
	Seed("rgb.jpg", Encode(rgb, L".jpg"));
	Seed("grey.jpg", Encode(grey, L".jpg"));
	Seed("rgb_bottom_up.png", Encode(Transformed(rgb, rgbBottomUp), L".png"));
	const Tex rgbaTopDown = Transformed(rgba, (rgba.flags & ~(size_t)TEX_ORIENTATION) | TEX_TOP_DOWN);
	for(const size_t method : { 1, 3, 5, 7 })
		Seed((method == 7 ? std::string("dxt1_alpha") : "dxt" + std::to_string(method)) + "_chain.dds", Dds(rgbaTopDown, method, true));
	Seed("rgb_chain.dds", Dds(rgbaTopDown, 0, false));
	Seed("rgba_chain.dds", Dds(rgbaTopDown, 0, true));
}

}	// namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz_Init();
	tex_codec_register_all();
	fuzz_WriteSeedsIfAsked(&WriteSeeds);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	// An exact-size copy, so reading past the input is caught by the sanitizer.
	Tex t;
	if(tex_decode(Buffer(std::string((const char*)data, size)), size, &t) < 0)
		return 0;
	(void)tex_get_average_colour(&t);
	const size_t plainFlags = t.flags & ~(size_t)(TEX_DXT | TEX_MIPMAPS);
	(void)tex_transform_to(&t, plainFlags | ((t.flags & TEX_GREY) ? 0 : TEX_ALPHA) | TEX_BGR);
	return 0;
}
