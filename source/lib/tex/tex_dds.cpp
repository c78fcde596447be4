#include <algorithm>
#include <cstring>

#include "lib/bits.h"
#include "lib/byte_order.h"
#include "lib/debug.h"
#include "lib/tex/tex_codec.h"
#include "lib/timer.h"

// DirectDraw surfaces: the converted textures of the cache. Read in place
// (the pixels stay after the 128-byte header); the transform decompresses
// S3TC for cards without it and for the average colour, and drops chains.
// There is no encoder: the texture converter writes these files.

TIMER_ADD_CLIENT(tc_dds_transform);

namespace {

const size_t DDS_HEADER_SIZE = 128;

enum DdsHeaderFlags
{
	DDSD_CAPS = 0x1,
	DDSD_HEIGHT = 0x2,
	DDSD_WIDTH = 0x4,
	DDSD_PITCH = 0x8,
	DDSD_PIXELFORMAT = 0x1000,
	DDSD_MIPMAPCOUNT = 0x20000,
	DDSD_LINEARSIZE = 0x80000,
	DDSD_DEPTH = 0x800000
};

enum DdsPixelFormatFlags
{
	DDPF_ALPHAPIXELS = 0x1,
	DDPF_FOURCC = 0x4,
	DDPF_RGB = 0x40
};

enum DdsCaps
{
	DDSCAPS_TEXTURE = 0x1000,
	DDSCAPS_MIPMAP = 0x400000
};

bool FourCC(const u8* p, const char* code)
{
	return memcmp(p, code, 4) == 0;
}

bool dds_is_hdr(const u8* file)
{
	return FourCC(file, "DDS ");
}

bool dds_is_ext(const Path& extension)
{
	return tex_util_ext_is(extension, L".dds");
}

size_t dds_hdr_size(const u8*)
{
	return DDS_HEADER_SIZE;
}

Status DecodePixelFormat(const u8* pf, size_t& bpp, size_t& flags)
{
	if(read_le32(pf) != 32)
		WARN_RETURN(ERR::TEX_INVALID_SIZE);
	const u32 pfFlags = read_le32(pf + 4);
	const bool alpha = (pfFlags & DDPF_ALPHAPIXELS) != 0;
	flags = 0;
	if(pfFlags & DDPF_RGB)
	{
		bpp = read_le32(pf + 12);
		if(read_le32(pf + 16) != 0x000000FF || read_le32(pf + 20) != 0x0000FF00 || read_le32(pf + 24) != 0x00FF0000)
			WARN_RETURN(ERR::TEX_FORMAT_INVALID);
		if(alpha)
		{
			if(read_le32(pf + 28) != 0xFF000000)
				WARN_RETURN(ERR::TEX_FORMAT_INVALID);
			flags |= TEX_ALPHA;
		}
		RETURN_STATUS_IF_ERR(tex_validate_plain_format(bpp, flags));
		return INFO::OK;
	}
	if(pfFlags & DDPF_FOURCC)
	{
		const u8* fourcc = pf + 8;
		if(FourCC(fourcc, "DXT1"))
		{
			bpp = 4;
			flags = alpha ? (7 | TEX_ALPHA) : 1;
		}
		else if(FourCC(fourcc, "DXT3"))
		{
			bpp = 8;
			flags = 3 | TEX_ALPHA;
		}
		else if(FourCC(fourcc, "DXT5"))
		{
			bpp = 8;
			flags = 5 | TEX_ALPHA;
		}
		else
			WARN_RETURN(ERR::TEX_FORMAT_INVALID);
		return INFO::OK;
	}
	WARN_RETURN(ERR::TEX_FORMAT_INVALID);
}

// Levels of the full chain of the larger side: 9 for 256, 8 for 128.
size_t FullChainLevels(size_t w, size_t h)
{
	const size_t larger = std::max(w, h);
	size_t n = 0;
	for(size_t side = 1; side < larger; side *= 2)
		n++;
	return n + 1;
}

Status dds_decode(u8* file, size_t, Tex* t)
{
	const u8* sd = file + 4;
	if(read_le32(sd) != 124)
		WARN_RETURN(ERR::CORRUPTED);
	const u32 hdrFlags = read_le32(sd + 4);
	const u32 required = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
	if((hdrFlags & required) != required)
		WARN_RETURN(ERR::TEX_INCOMPLETE_HEADER);
	const size_t h = read_le32(sd + 8);
	const size_t w = read_le32(sd + 12);
	const u32 pitchOrLinearSize = read_le32(sd + 16);
	const u32 depth = read_le32(sd + 20);
	const u32 mipmapCount = read_le32(sd + 24);
	const u32 caps = read_le32(sd + 104);

	size_t bpp, flags;
	RETURN_STATUS_IF_ERR(DecodePixelFormat(sd + 72, bpp, flags));
	if(w == 0 || h == 0 || w > TEX_MAX_DIMENSION || h > TEX_MAX_DIMENSION)
		WARN_RETURN(ERR::TEX_FORMAT_INVALID);

	const size_t block = (flags & TEX_DXT) ? 4 : 1;
	const size_t pitch = round_up(w, block) * bpp / 8;
	const size_t baseSize = pitch * round_up(h, block);
	if((hdrFlags & DDSD_PITCH) && pitchOrLinearSize != round_up(pitch, (size_t)4))
		DEBUG_WARN_ERR(ERR::CORRUPTED);
	if(hdrFlags & DDSD_LINEARSIZE)
	{
		// Some writers store the size of the whole chain instead of the base level.
		const i64 chainGuess = (i64)(float)((float)baseSize * 1.333333f);
		const i64 stored = pitchOrLinearSize;
		if(stored != (i64)baseSize && std::abs(stored - chainGuess) > 64)
			DEBUG_WARN_ERR(ERR::CORRUPTED);
	}
	if((hdrFlags & DDSD_MIPMAPCOUNT) && mipmapCount != 0)
	{
		if(mipmapCount != FullChainLevels(w, h))
			WARN_RETURN(ERR::TEX_FORMAT_INVALID);
		flags |= TEX_MIPMAPS;
	}
	if((hdrFlags & DDSD_DEPTH) && depth != 0)
		WARN_RETURN(ERR::NOT_SUPPORTED);

	// A file that is not a texture, or whose caps and mipmap count disagree
	// on the chain, cannot be told apart from a damaged one.
	if(!(caps & DDSCAPS_TEXTURE))
		WARN_RETURN(ERR::TEX_FORMAT_INVALID);
	const bool mipmap_cap = (caps & DDSCAPS_MIPMAP) != 0;
	const bool mipmap_flag = (flags & TEX_MIPMAPS) != 0;
	if(mipmap_cap != mipmap_flag)
		WARN_RETURN(ERR::TEX_FORMAT_INVALID);

	t->w = w;
	t->h = h;
	t->bpp = bpp;
	t->flags = flags;
	return INFO::OK;
}

Status dds_encode(Tex*, DynArray*)
{
	return INFO::TEX_CODEC_CANNOT_HANDLE;
}

struct Rgba
{
	u8 c[4];
};

Rgba Expand565(u16 v)
{
	const unsigned r5 = (v >> 11) & 0x1F, g6 = (v >> 5) & 0x3F, b5 = v & 0x1F;
	return Rgba{ { (u8)((r5 << 3) | (r5 >> 2)), (u8)((g6 << 2) | (g6 >> 4)), (u8)((b5 << 3) | (b5 >> 2)), 0xFF } };
}

// The 16 pixels of one block, each red, green, blue, alpha. The format is a
// template argument so that the block loop has no test of it inside.
template<size_t dxt>
void DecodeBlock(const u8* block, Rgba out[16])
{
	const u8* colour = (dxt == 3 || dxt == 5) ? block + 8 : block;
	const u16 c0 = read_le16(colour), c1 = read_le16(colour + 2);
	const u32 indices = read_le32(colour + 4);
	Rgba palette[4] = { Expand565(c0), Expand565(c1), {}, {} };
	if((dxt == 1 || dxt == 7) && c0 <= c1)
	{
		for(int i = 0; i < 3; i++)
			palette[2].c[i] = (u8)((palette[0].c[i] + palette[1].c[i]) / 2);
		palette[2].c[3] = 0xFF;
		palette[3] = Rgba{ { 0, 0, 0, (u8)(dxt == 7 ? 0 : 0xFF) } };
	}
	else
	{
		for(int i = 0; i < 3; i++)
		{
			palette[2].c[i] = (u8)((2 * palette[0].c[i] + palette[1].c[i] + 1) / 3);
			palette[3].c[i] = (u8)((palette[0].c[i] + 2 * palette[1].c[i] + 1) / 3);
		}
		palette[2].c[3] = palette[3].c[3] = 0xFF;
	}
	for(int i = 0; i < 16; i++)
		out[i] = palette[(indices >> (2 * i)) & 3];

	if constexpr(dxt == 3)
	{
		const u64 alpha = read_le64(block);
		for(int i = 0; i < 16; i++)
			out[i].c[3] = (u8)(((alpha >> (4 * i)) & 0xF) * 17);
	}
	else if constexpr(dxt == 5)
	{
		const unsigned a0 = block[0], a1 = block[1];
		unsigned a[8] = { a0, a1 };
		if(a0 > a1)
		{
			for(unsigned k = 2; k < 8; k++)
				a[k] = ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
		}
		else
		{
			for(unsigned k = 2; k < 6; k++)
				a[k] = ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
			a[6] = 0;
			a[7] = 255;
		}
		u64 bits = 0;
		for(int i = 0; i < 6; i++)
			bits |= (u64)block[2 + i] << (8 * i);
		for(int i = 0; i < 16; i++)
			out[i].c[3] = (u8)a[(bits >> (3 * i)) & 7];
	}
}

// The one decision of what a decompressed level holds: DXT1 has no alpha and
// comes out as RGB, the others as RGBA.
constexpr size_t DecompressedChannels(size_t dxt)
{
	return dxt == 1 ? 3 : 4;
}

struct DecompressContext
{
	size_t dxt;
	size_t outChannels;
	u8* out;
};

// One block's pixels into the rows of the level: a whole block row by row,
// a block cut by the level's right or bottom edge pixel by pixel.
template<size_t channels>
void StoreBlock(const Rgba pixels[16], u8* out, size_t pitch, size_t cols, size_t rows)
{
	if(cols == 4 && rows == 4)
	{
		for(size_t y = 0; y < 4; y++, out += pitch)
		{
			if constexpr(channels == 4)
				memcpy(out, &pixels[y * 4], 16);
			else
				for(size_t x = 0; x < 4; x++)
					memcpy(out + x * channels, pixels[y * 4 + x].c, channels);
		}
		return;
	}
	for(size_t y = 0; y < rows; y++, out += pitch)
		for(size_t x = 0; x < cols; x++)
			memcpy(out + x * channels, pixels[y * 4 + x].c, channels);
}

template<size_t dxt, size_t channels>
void DecompressBlocks(size_t w, size_t h, const u8* block, u8* out)
{
	constexpr size_t blockSize = (dxt == 1 || dxt == 7) ? 8 : 16;
	const size_t pitch = w * channels;
	for(size_t by = 0; by < h; by += 4)
	{
		const size_t rows = std::min(h - by, (size_t)4);
		u8* row = out + by * pitch;
		for(size_t bx = 0; bx < w; bx += 4, block += blockSize)
		{
			Rgba pixels[16];
			DecodeBlock<dxt>(block, pixels);
			StoreBlock<channels>(pixels, row + bx * channels, pitch, std::min(w - bx, (size_t)4), rows);
		}
	}
}

// Each level is written at its own size in the uncompressed layout: the parts
// of the blocks beyond a level smaller than 4 pixels are dropped, so every
// level starts where tex_img_size expects it.
void DecompressLevel(size_t, size_t w, size_t h, const u8* levelData, size_t levelSize, void* cbData)
{
	DecompressContext* ctx = (DecompressContext*)cbData;
	const size_t blockSize = (ctx->dxt == 1 || ctx->dxt == 7) ? 8 : 16;
	ENSURE(levelSize % blockSize == 0);
	ENSURE(levelSize / blockSize >= ((w + 3) / 4) * ((h + 3) / 4));
	switch(ctx->dxt)
	{
	case 1: DecompressBlocks<1, DecompressedChannels(1)>(w, h, levelData, ctx->out); break;
	case 3: DecompressBlocks<3, DecompressedChannels(3)>(w, h, levelData, ctx->out); break;
	case 5: DecompressBlocks<5, DecompressedChannels(5)>(w, h, levelData, ctx->out); break;
	default: DecompressBlocks<7, DecompressedChannels(7)>(w, h, levelData, ctx->out); break;
	}
	ctx->out += w * ctx->outChannels * h;
}

Status dds_transform(Tex* t, size_t transforms)
{
	TIMER_ACCRUE(tc_dds_transform);
	const size_t dxt = t->flags & TEX_DXT;
	ENSURE(dxt == 0 || dxt == 1 || dxt == 3 || dxt == 5 || dxt == 7);

	// The chain's bytes stay in the buffer; nothing reads them any more.
	if((t->flags & TEX_MIPMAPS) && (transforms & TEX_MIPMAPS))
	{
		t->flags &= ~(size_t)TEX_MIPMAPS;
		return INFO::OK;
	}
	if(dxt == 0 || !(transforms & TEX_DXT))
		return INFO::TEX_CODEC_CANNOT_HANDLE;
	if(t->dataSize < t->ofs || t->dataSize - t->ofs < tex_img_size(t))
		WARN_RETURN(ERR::TEX_INVALID_SIZE);

	const size_t outBpp = DecompressedChannels(dxt) * 8;
	const size_t outFlags = (t->flags & ~(size_t)TEX_DXT);
	const size_t outSize = tex_util_img_size(t->w, t->h, outBpp, outFlags);
	std::shared_ptr<u8> out;
	RETURN_STATUS_IF_ERR(tex_util_alloc(out, outSize, 4096));

	DecompressContext ctx = { dxt, outBpp / 8, out.get() };
	const int levels = (t->flags & TEX_MIPMAPS) ? 0 : TEX_BASE_LEVEL_ONLY;
	tex_util_foreach_mipmap(t->w, t->h, t->bpp, tex_get_data(t), levels, 4, DecompressLevel, &ctx);
	ENSURE((size_t)(ctx.out - out.get()) == outSize);

	t->data = out;
	t->dataSize = outSize;
	t->ofs = 0;
	t->bpp = outBpp;
	t->flags = outFlags;
	return INFO::OK;
}

TexCodecVTbl ddsCodec = { dds_decode, dds_encode, dds_transform, dds_is_hdr, dds_is_ext, dds_hdr_size, L"dds", nullptr };

}	// namespace

void dds_register()
{
	tex_codec_register(&ddsCodec);
}
