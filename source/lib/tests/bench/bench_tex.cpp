// Image decoding speed: PNG and DDS files of 1024x1024 held in memory are
// decoded through tex_decode (the DDS files also decompressed, the work done
// for a card without S3TC), beside libpng decoding the same PNG files on its
// own, and a textbook DXT5 decoder decompressing the same chains into new
// images (checked to give our bytes). Throughput is in MB of decoded pixels
// per second; ours/raw is throughput too (1.0 is parity, higher is better).
// A plain memcpy of as many bytes stands beside each as a floor; it decodes
// nothing, so it gets no ratio.
//
//     bench_tex [number of files of each format]      (default 100)

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <png.h>

#include "lib/allocators/dynarray.h"
#include "lib/allocators/shared_ptr.h"
#include "lib/tex/tex.h"
#include "lib/tex/tex_codec.h"
#include "lib/timer.h"

namespace {

const size_t SIDE = 1024;

struct File
{
	std::shared_ptr<u8> data;
	size_t size;
};

unsigned g_seed = 4711;
volatile unsigned g_sink;

unsigned Random()
{
	g_seed = g_seed * 1103515245u + 12345u;
	return g_seed >> 8;
}

// Smooth colour with a little noise, like painted art.
std::vector<u8> ArtPixels(size_t channels)
{
	std::vector<u8> v(SIDE * SIDE * channels);
	const unsigned phase = Random() % 256;
	for(size_t y = 0; y < SIDE; y++)
		for(size_t x = 0; x < SIDE; x++)
			for(size_t c = 0; c < channels; c++)
				v[(y * SIDE + x) * channels + c] = (u8)(((x + phase) * (c + 1) / 5 + y / 3) + Random() % 8);
	return v;
}

File PngFile()
{
	const std::vector<u8> pixels = ArtPixels(4);
	std::shared_ptr<u8> buf = Allocate(pixels.size());
	memcpy(buf.get(), pixels.data(), pixels.size());
	Tex t;
	(void)tex_wrap(SIDE, SIDE, 32, TEX_ALPHA | TEX_TOP_DOWN, buf, 0, &t);
	DynArray da;
	if(tex_encode(&t, Path(".png"), &da) < 0)
		exit(1);
	File f{ Allocate(da.pos), da.pos };
	memcpy(f.data.get(), da.base, da.pos);
	(void)da_free(&da);
	return f;
}

void Put32(u8* p, u32 v)
{
	for(int i = 0; i < 4; i++)
		p[i] = (u8)(v >> (8 * i));
}

File DdsFile()
{
	const size_t chain = tex_util_img_size(SIDE, SIDE, 8, 5 | TEX_MIPMAPS);
	File f{ Allocate(128 + chain), 128 + chain };
	u8* p = f.data.get();
	memset(p, 0, 128);
	memcpy(p, "DDS ", 4);
	Put32(p + 4, 124);
	Put32(p + 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);
	Put32(p + 12, SIDE);
	Put32(p + 16, SIDE);
	Put32(p + 28, 11);
	Put32(p + 76, 32);
	Put32(p + 80, 0x4);
	memcpy(p + 84, "DXT5", 4);
	Put32(p + 108, 0x1000 | 0x400000);
	for(size_t i = 0; i < chain; i++)
		p[128 + i] = (u8)Random();
	return f;
}

struct Stream
{
	const u8* pos;
	size_t remaining;
};

void ReadFn(png_structp png, png_bytep data, png_size_t length)
{
	Stream* s = (Stream*)png_get_io_ptr(png);
	if(length > s->remaining)
		png_error(png, "short");
	memcpy(data, s->pos, length);
	s->pos += length;
	s->remaining -= length;
}

// libpng alone: the least any PNG decoder on top of it can cost.
size_t RawLibpng(const File& f, std::vector<u8>& out, std::vector<png_bytep>& rows)
{
	png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	Stream s{ f.data.get(), f.size };
	if(setjmp(png_jmpbuf(png)))
	{
		png_destroy_read_struct(&png, &info, nullptr);
		return 0;
	}
	png_set_read_fn(png, &s, ReadFn);
	png_read_info(png, info);
	const size_t pitch = png_get_rowbytes(png, info);
	const size_t h = png_get_image_height(png, info);
	out.resize(pitch * h);
	rows.resize(h);
	for(size_t y = 0; y < h; y++)
		rows[y] = out.data() + y * pitch;
	png_read_image(png, rows.data());
	png_read_end(png, info);
	png_destroy_read_struct(&png, &info, nullptr);
	return pitch * h;
}

void Report(const char* what, size_t bytes, double seconds, double baseline)
{
	const double mbps = seconds > 0 ? double(bytes) / (1024.0 * 1024.0) / seconds : 0.0;
	if(baseline > 0)
		printf("%-36s %9.1f MB/s   ours/raw %5.2f\n", what, mbps, mbps / baseline);
	else
		printf("%-36s %9.1f MB/s\n", what, mbps);
}

u32 Expand565(u32 v)
{
	const u32 r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
	return ((r << 3) | (r >> 2)) | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2)) << 16;
}

// A textbook DXT5 decoder: every level of a chain of side x side pixels into
// RGBA rows, level after level, with the interpolation rounding our decoder
// uses so that the bytes can be compared. Returns the bytes written.
size_t RawDxt5Chain(const u8* blocks, size_t side, u8* out)
{
	u8* const start = out;
	for(size_t w = side, h = side;; w = std::max(w / 2, (size_t)1), h = std::max(h / 2, (size_t)1))
	{
		for(size_t by = 0; by < (h + 3) / 4; by++)
			for(size_t bx = 0; bx < (w + 3) / 4; bx++, blocks += 16)
			{
				const u32 a0 = blocks[0], a1 = blocks[1];
				u32 alpha[8] = { a0, a1 };
				if(a0 > a1)
					for(u32 k = 2; k < 8; k++)
						alpha[k] = ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
				else
				{
					for(u32 k = 2; k < 6; k++)
						alpha[k] = ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
					alpha[6] = 0;
					alpha[7] = 255;
				}
				u64 alphaBits = 0;
				for(int i = 0; i < 6; i++)
					alphaBits |= (u64)blocks[2 + i] << (8 * i);
				const u32 c0 = Expand565(blocks[8] | blocks[9] << 8), c1 = Expand565(blocks[10] | blocks[11] << 8);
				u32 colour[4] = { c0, c1, 0, 0 };
				for(int shift = 0; shift < 24; shift += 8)
				{
					const u32 x0 = (c0 >> shift) & 0xFF, x1 = (c1 >> shift) & 0xFF;
					colour[2] |= ((2 * x0 + x1 + 1) / 3) << shift;
					colour[3] |= ((x0 + 2 * x1 + 1) / 3) << shift;
				}
				const u32 colourBits = blocks[12] | blocks[13] << 8 | blocks[14] << 16 | (u32)blocks[15] << 24;
				for(size_t i = 0; i < 16; i++)
				{
					const size_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
					if(x >= w || y >= h)
						continue;
					const u32 rgba = colour[(colourBits >> (2 * i)) & 3] | alpha[(alphaBits >> (3 * i)) & 7] << 24;
					memcpy(out + (y * w + x) * 4, &rgba, 4);
				}
			}
		out += w * h * 4;
		if(w == 1 && h == 1)
			return size_t(out - start);
	}
}

double MBps(size_t bytes, double seconds)
{
	return seconds > 0 ? double(bytes) / (1024.0 * 1024.0) / seconds : 0.0;
}

}	// namespace

int main(int argc, char** argv)
{
	timer_LatchStartTime();
	const size_t count = argc > 1 ? (size_t)atoi(argv[1]) : 100;
	tex_codec_register_all();

	std::vector<File> pngs, ddss;
	size_t pngBytes = 0;
	for(size_t i = 0; i < count; i++)
	{
		pngs.push_back(PngFile());
		ddss.push_back(DdsFile());
		pngBytes += pngs.back().size;
	}
	printf("%zu PNG files (%.1f MB compressed) and %zu DXT5 DDS files with chains, %zux%zu\n\n", count, double(pngBytes) / (1024.0 * 1024.0), count, SIDE, SIDE);

	// PNG: decoded bytes per second.
	std::vector<u8> scratch;
	std::vector<png_bytep> rows;
	double t0 = timer_Time();
	size_t rawBytes = 0;
	for(const File& f : pngs)
		rawBytes += RawLibpng(f, scratch, rows);
	const double rawSeconds = timer_Time() - t0;

	t0 = timer_Time();
	size_t texBytes = 0;
	for(const File& f : pngs)
	{
		Tex t;
		if(tex_decode(f.data, f.size, &t) == INFO::OK)
			texBytes += tex_img_size(&t);
	}
	const double texSeconds = timer_Time() - t0;

	std::vector<u8> dst(SIDE * SIDE * 4);
	t0 = timer_Time();
	for(size_t i = 0; i < count; i++)
	{
		memcpy(dst.data(), scratch.data(), dst.size());
		scratch[i % scratch.size()] ^= dst[(i * 7) % dst.size()];
	}
	const double copySeconds = timer_Time() - t0;
	const double rawMBps = MBps(rawBytes, rawSeconds);
	Report("memcpy of the decoded bytes", count * dst.size(), copySeconds, 0);
	Report("libpng alone (raw)", rawBytes, rawSeconds, 0);
	Report("tex_decode PNG", texBytes, texSeconds, rawMBps);

	// DDS: the header is read in place; decompression is the work.
	t0 = timer_Time();
	size_t ddsBytes = 0;
	for(const File& f : ddss)
	{
		Tex t;
		if(tex_decode(f.data, f.size, &t) == INFO::OK && tex_transform_to(&t, (t.flags & ~(size_t)TEX_DXT)) == INFO::OK)
			ddsBytes += tex_img_size(&t);
	}
	const double ddsSeconds = timer_Time() - t0;

	const size_t chainBytes = tex_util_img_size(SIDE, SIDE, 32, TEX_MIPMAPS);
	t0 = timer_Time();
	size_t rawDdsBytes = 0;
	for(const File& f : ddss)
	{
		std::unique_ptr<u8[]> image(new u8[chainBytes]);
		rawDdsBytes += RawDxt5Chain(f.data.get() + 128, SIDE, image.get());
		g_sink += image[chainBytes / 2];
	}
	const double rawDdsSeconds = timer_Time() - t0;
	{
		Tex t;
		std::vector<u8> raw(chainBytes);
		if(tex_decode(ddss[0].data, ddss[0].size, &t) != INFO::OK || tex_transform_to(&t, (t.flags & ~(size_t)TEX_DXT)) != INFO::OK ||
			tex_img_size(&t) != chainBytes || RawDxt5Chain(ddss[0].data.get() + 128, SIDE, raw.data()) != chainBytes ||
			memcmp(tex_get_data(&t), raw.data(), chainBytes) != 0)
		{
			fprintf(stderr, "the textbook DXT5 decoder does not give our bytes\n");
			return 1;
		}
	}

	std::vector<u8> chainSource(chainBytes, 1), chainCopy(chainSource.size());
	t0 = timer_Time();
	for(size_t i = 0; i < count; i++)
	{
		memcpy(chainCopy.data(), chainSource.data(), chainCopy.size());
		chainSource[i % chainSource.size()] ^= chainCopy[(i * 13) % chainCopy.size()];
	}
	const double ddsCopySeconds = timer_Time() - t0;
	printf("\n");
	Report("memcpy of as many bytes", count * chainCopy.size(), ddsCopySeconds, 0);
	Report("textbook DXT5 decoder (raw)", rawDdsBytes, rawDdsSeconds, 0);
	Report("tex_decode DDS + DXT5 decompression", ddsBytes, ddsSeconds, MBps(rawDdsBytes, rawDdsSeconds));
	if(g_sink == 1)
		printf("(sink)\n");
	return 0;
}
