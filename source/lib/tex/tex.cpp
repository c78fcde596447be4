/*
 * Validates, converts, decodes and encodes in-memory images whose pixel layout is described by
 * flag bits. tex_decode picks a codec by the file's first bytes, checks the size it reports and
 * brings the rows to the global orientation; tex_encode picks one by extension and hands it a
 * copy. Layout changes are requests to toggle flag bits: tex_transform offers them to the codecs
 * first and gives what remains to plain_transform, which builds a new buffer. Codecs must be
 * registered before decoding or encoding.
 */
#include "lib/tex/tex.h"

#include <algorithm>
#include <cstring>

#include "lib/allocators/dynarray.h"
#include "lib/allocators/shared_ptr.h"
#include "lib/bits.h"
#include "lib/debug.h"
#include "lib/tex/tex_codec.h"
#include "lib/timer.h"

static const StatusDefinition texStatusDefinitions[] = {
	{ ERR::TEX_FORMAT_INVALID, L"Invalid/unsupported texture format", 0 },
	{ ERR::TEX_INVALID_COLOR_TYPE, L"Invalid color type", 0 },
	{ ERR::TEX_NOT_8BIT_PRECISION, L"Not 8-bit channel precision", 0 },
	{ ERR::TEX_INVALID_LAYOUT, L"Unsupported texel layout, e.g. right-to-left", 0 },
	{ ERR::TEX_UNSUPPORTED_COMPRESSION, L"Unsupported texture compression", 0 },
	{ WARN::TEX_INVALID_DATA, L"Warning: invalid texel data encountered", 0 },
	{ ERR::TEX_INVALID_SIZE, L"Texture size is incorrect", 0 },
	{ INFO::TEX_CODEC_CANNOT_HANDLE, L"Texture codec cannot handle the given format", 0 }
};
STATUS_ADD_DEFINITIONS(STATUS_MODULE_TEXTURES, texStatusDefinitions);

TIMER_ADD_CLIENT(tc_plain_transform);
TIMER_ADD_CLIENT(tc_transform);

// Holds exactly one orientation bit, since tex_decode XORs it with an image's own bit. A change
// affects later decodes and leaves existing images as they are.
static size_t s_globalOrientation = TEX_TOP_DOWN;

static bool IsValidDxt(size_t dxt)
{
	return dxt == 0 || dxt == 1 || dxt == 3 || dxt == 5 || dxt == 7;
}

//-----------------------------------------------------------------------------
// images

Status tex_validate(const Tex* t)
{
	if(t->flags & TEX_UNDEFINED_FLAGS)
		WARN_RETURN(ERR::CASE_1);
	// Covers the base level alone, without rounding up to whole blocks; tex_decode makes the
	// stricter check over the full chain. An image with no buffer skips the test, so a Tex still
	// validates after tex_free.
	if(t->data && t->dataSize < t->ofs + t->w * t->h * t->bpp / 8)
		WARN_RETURN(ERR::CASE_2);
	if(t->bpp % 4 || t->bpp > 32)
		WARN_RETURN(ERR::CASE_3);
	if(!IsValidDxt(t->flags & TEX_DXT))
		WARN_RETURN(ERR::CASE_4);
	if((t->flags & TEX_ORIENTATION) == TEX_ORIENTATION)
		WARN_RETURN(ERR::CASE_5);
	return INFO::OK;
}

Status tex_validate_plain_format(size_t bpp, size_t flags)
{
	const bool alpha = (flags & TEX_ALPHA) != 0;
	bool valid;
	if((flags & TEX_DXT) || (flags & TEX_MIPMAPS))
		valid = false;
	else if(flags & TEX_GREY)
		valid = bpp == 8 && !alpha;
	else
		valid = (bpp == 24 && !alpha) || (bpp == 32 && alpha);
	if(!valid)
		WARN_RETURN(ERR::TEX_FORMAT_INVALID);
	return INFO::OK;
}

Status tex_wrap(size_t w, size_t h, size_t bpp, size_t flags, const std::shared_ptr<u8>& data, size_t ofs, Tex* t)
{
	t->data = data;
	t->dataSize = ofs + w * h * bpp / 8;
	t->ofs = ofs;
	t->w = w;
	t->h = h;
	t->bpp = bpp;
	t->flags = flags;
	return tex_validate(t);
}

void tex_free(Tex* t)
{
	t->data.reset();
}

u8* tex_get_data(const Tex* t)
{
	if(tex_validate(t) < 0)
		return nullptr;
	if(!t->data)
		return nullptr;
	return t->data.get() + t->ofs;
}

size_t tex_util_img_size(size_t w, size_t h, size_t bpp, size_t flags)
{
	// Whole blocks make small levels cost as much as a 4x4 one: an 8x8 chain at 4 bpp takes 32 + 8
	// + 8 + 8 = 56 bytes.
	const size_t block = (flags & TEX_DXT) ? 4 : 1;
	if(!(flags & TEX_MIPMAPS))
		return round_up(w, block) * round_up(h, block) * bpp / 8;
	size_t total = 0;
	for(;;)
	{
		total += round_up(w, block) * round_up(h, block) * bpp / 8;
		if(w <= 1 && h <= 1)
			break;
		w = std::max(w / 2, (size_t)1);
		h = std::max(h / 2, (size_t)1);
	}
	return total;
}

size_t tex_img_size(const Tex* t)
{
	return tex_util_img_size(t->w, t->h, t->bpp, t->flags);
}

Status tex_util_alloc(std::shared_ptr<u8>& buf, size_t size, size_t alignment)
{
	return AllocateAligned(buf, std::max(size, (size_t)1), alignment);
}

void tex_util_foreach_mipmap(size_t w, size_t h, size_t bpp, const u8* pixels, int levelsToSkip, size_t blockSize, MipmapCB cb, void* cbData)
{
	ENSURE(levelsToSkip >= 0 || levelsToSkip == TEX_BASE_LEVEL_ONLY);
	// Counting starts below zero so that skipped levels still advance levelData: skipping 2 levels
	// of an 8x8 image passes 8x8 as -2 and 4x4 as -1, then reports 2x2 as level 0. Skipping more
	// levels than the chain has produces no callback.
	ptrdiff_t level = levelsToSkip == TEX_BASE_LEVEL_ONLY ? 0 : -levelsToSkip;
	const u8* levelData = pixels;
	for(;;)
	{
		const size_t levelSize = round_up(w, blockSize) * round_up(h, blockSize) * bpp / 8;
		if(level >= 0)
			cb((size_t)level, w, h, levelData, levelSize, cbData);
		if(levelsToSkip == TEX_BASE_LEVEL_ONLY || (w == 1 && h == 1))
			break;
		w = std::max(w / 2, (size_t)1);
		h = std::max(h / 2, (size_t)1);
		levelData += levelSize;
		level++;
	}
}

void tex_set_global_orientation(size_t orientation)
{
	ENSURE(orientation == TEX_TOP_DOWN || orientation == TEX_BOTTOM_UP);
	if(orientation == TEX_TOP_DOWN || orientation == TEX_BOTTOM_UP)
		s_globalOrientation = orientation;
}

size_t tex_get_global_orientation()
{
	return s_globalOrientation;
}

//-----------------------------------------------------------------------------
// mipmaps and the plain transform

// Each level from the previous one by the rounded mean of the pixels it covers.
static Status add_mipmaps(Tex* t)
{
	// Powers of two halve without remainder until a side reaches 1, so each pixel of a new level
	// covers two or four whole pixels.
	if(!is_pow2(t->w) || !is_pow2(t->h))
		WARN_RETURN(ERR::TEX_INVALID_SIZE);
	const size_t channels = t->bpp / 8;
	const size_t flags = t->flags | TEX_MIPMAPS;
	const size_t chainSize = tex_util_img_size(t->w, t->h, t->bpp, flags);
	std::shared_ptr<u8> chain;
	RETURN_STATUS_IF_ERR(tex_util_alloc(chain, chainSize));

	const size_t baseSize = t->w * t->h * channels;
	memcpy(chain.get(), tex_get_data(t), baseSize);
	const u8* src = chain.get();
	u8* dst = chain.get() + baseSize;
	size_t pw = t->w, ph = t->h;
	while(pw > 1 || ph > 1)
	{
		const size_t nw = std::max(pw / 2, (size_t)1), nh = std::max(ph / 2, (size_t)1);
		if(pw == 1 || ph == 1)
		{
			// One row or one column: its pixels lie one after the other.
			for(size_t i = 0; i < nw * nh; i++)
				for(size_t c = 0; c < channels; c++)
					dst[i * channels + c] = (u8)((src[2 * i * channels + c] + src[(2 * i + 1) * channels + c] + 1) / 2);
		}
		else
		{
			const size_t srcPitch = pw * channels;
			for(size_t y = 0; y < nh; y++)
				for(size_t x = 0; x < nw; x++)
					for(size_t c = 0; c < channels; c++)
					{
						const u8* p = src + 2 * y * srcPitch + 2 * x * channels + c;
						// Adding 2 before dividing by 4 rounds to nearest: 10, 11, 11, 11 sum to
						// 43, and 45 / 4 gives 11 where 43 / 4 would give 10.
						dst[(y * nw + x) * channels + c] = (u8)((p[0] + p[channels] + p[srcPitch] + p[srcPitch + channels] + 2) / 4);
					}
		}
		src = dst;
		dst += nw * nh * channels;
		pw = nw;
		ph = nh;
	}
	ENSURE((size_t)(dst - chain.get()) == chainSize);

	t->data = chain;
	t->dataSize = chainSize;
	t->ofs = 0;
	t->flags = flags;
	return INFO::OK;
}

// Channel order, added alpha, row order and a new chain of plain images.
// Nothing is changed unless the whole request can be done.
static Status plain_transform(Tex* t, size_t transforms)
{
	TIMER_ACCRUE(tc_plain_transform);
	RETURN_STATUS_IF_ERR(tex_validate(t));
	// Compression and grey cannot be toggled here; the positive status lets tex_transform tell
	// this from a failure.
	if(transforms & ~(size_t)(TEX_BGR | TEX_ALPHA | TEX_ORIENTATION | TEX_MIPMAPS))
		return INFO::TEX_CODEC_CANNOT_HANDLE;
	// Refuses a source that already has a chain, so TEX_MIPMAPS in the request can only mean
	// adding one.
	RETURN_STATUS_IF_ERR(tex_validate_plain_format(t->bpp, t->flags));
	if(!transforms)
		return INFO::OK;

	const size_t srcBpp = t->bpp;
	const bool addAlpha = (transforms & TEX_ALPHA) != 0;
	const bool swap = (transforms & TEX_BGR) != 0;
	const bool flip = (transforms & TEX_ORIENTATION) != 0;
	// Alpha cannot be removed, and grey has no channel order.
	if(addAlpha && (srcBpp != 24 || (t->flags & TEX_ALPHA)))
		return INFO::TEX_CODEC_CANNOT_HANDLE;
	if(swap && (t->flags & TEX_GREY))
		return INFO::TEX_CODEC_CANNOT_HANDLE;
	if((transforms & TEX_MIPMAPS) && (!is_pow2(t->w) || !is_pow2(t->h)))
		WARN_RETURN(ERR::TEX_INVALID_SIZE);

	const size_t dstBpp = addAlpha ? 32 : srcBpp;
	const size_t srcPitch = t->w * srcBpp / 8, dstPitch = t->w * dstBpp / 8;
	const size_t dstSize = dstPitch * t->h;
	std::shared_ptr<u8> dstBuf;
	RETURN_STATUS_IF_ERR(tex_util_alloc(dstBuf, dstSize));

	const u8* src = tex_get_data(t);
	for(size_t y = 0; y < t->h; y++)
	{
		const u8* s = src + (flip ? t->h - 1 - y : y) * srcPitch;
		u8* d = dstBuf.get() + y * dstPitch;
		if(addAlpha)
		{
			for(size_t x = 0; x < t->w; x++, s += 3, d += 4)
			{
				d[0] = swap ? s[2] : s[0];
				d[1] = s[1];
				d[2] = swap ? s[0] : s[2];
				d[3] = 0xFF;
			}
		}
		else if(swap)
		{
			const size_t step = srcBpp / 8;
			for(size_t x = 0; x < t->w; x++, s += step, d += step)
			{
				memcpy(d, s, step);
				std::swap(d[0], d[2]);
			}
		}
		else
			memcpy(d, s, srcPitch);
	}

	Tex result = *t;
	result.data = dstBuf;
	result.dataSize = dstSize;
	result.ofs = 0;
	result.bpp = dstBpp;
	if(transforms & TEX_MIPMAPS)
		RETURN_STATUS_IF_ERR(add_mipmaps(&result));
	// TEX_MIPMAPS is left out because add_mipmaps has set it already; toggling it here would clear
	// it again.
	result.flags ^= transforms & (TEX_BGR | TEX_ALPHA | TEX_ORIENTATION);
	RETURN_STATUS_IF_ERR(tex_validate(&result));
	*t = result;
	return INFO::OK;
}

Status tex_transform(Tex* t, size_t transforms)
{
	TIMER_ACCRUE(tc_transform);
	RETURN_STATUS_IF_ERR(tex_validate(t));
	// A codec's step (decompressing, say) may succeed before a later step
	// fails; the caller then still holds the image it had. Steps replace
	// the pixel buffer rather than write into it, so the shallow copy keeps
	// the old pixels alive.
	const Tex original = *t;
	const auto fail = [t, &original](Status err) {
		*t = original;
		return err;
	};
	const size_t entryFlags = t->flags;
	for(;;)
	{
		// Bits toggled so far, XORed with the request, leave what is still to do. Say flags 0x95
		// and transforms 0x0D: once a codec has decompressed to 0x90, 0x95 ^ 0x90 = 0x05 is done,
		// and 0x05 ^ 0x0D = 0x08 leaves the channel swap.
		const size_t remaining = (entryFlags ^ t->flags) ^ transforms;
		if(!remaining)
			return INFO::OK;
		const size_t flagsBefore = t->flags;
		const Status ret = tex_codec_transform(t, remaining);
		if(ret < 0)
			return fail(ret);
		// A codec that claims success must have changed something, or the
		// loop would never end.
		if(ret == INFO::OK && t->flags != flagsBefore)
			continue;

		// Reached when no codec advanced the image. plain_transform either performs everything
		// that remains or changes nothing, so no further round is needed.
		const Status plain = plain_transform(t, remaining);
		if(plain < 0)
			return fail(plain);
		// Claiming success here would let encoders write pixels in a layout
		// other than the one their header states.
		if(plain == INFO::TEX_CODEC_CANNOT_HANDLE)
		{
			DEBUG_WARN_ERR(ERR::TEX_FORMAT_INVALID);
			return fail(ERR::TEX_FORMAT_INVALID);
		}
		return INFO::OK;
	}
}

Status tex_transform_to(Tex* t, size_t newFlags)
{
	return tex_transform(t, t->flags ^ newFlags);
}

u32 tex_get_average_colour(const Tex* t)
{
	if(!(t->flags & TEX_MIPMAPS))
		return 0;
	const size_t block = (t->flags & TEX_DXT) ? 4 : 1;
	Tex view = *t;
	view.w = view.h = 1;
	view.flags &= ~(size_t)TEX_MIPMAPS;
	// The 1x1 level is the chain's last, so it starts one pixel or block before the chain's end: 4
	// bytes for 32 bpp, or 4 * 4 * 4 / 8 = 8 for DXT1.
	view.ofs = t->ofs + tex_img_size(t) - t->bpp * block * block / 8;
	// This layout puts blue in byte 0 and alpha in byte 3, the packing returned below; plain
	// 24-bit pixels gain an alpha of 0xFF. Keeping the orientation avoids a needless flip.
	const Status ret = tex_transform_to(&view, TEX_BGR | TEX_ALPHA | (view.flags & TEX_ORIENTATION));
	if(ret < 0)
	{
		DEBUG_WARN_ERR(ret);
		return 0;
	}
	ENSURE(view.dataSize >= view.ofs + 4);
	if(view.dataSize < view.ofs + 4)
		return 0;
	const u8* p = tex_get_data(&view);
	return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

//-----------------------------------------------------------------------------
// files

Status tex_decode(const std::shared_ptr<u8>& data, size_t dataSize, Tex* t)
{
	const TexCodecVTbl* c;
	RETURN_STATUS_IF_ERR(tex_codec_for_header(data.get(), dataSize, &c));
	// hdr_size may read fields of the file, as the bitmap codec does at byte 10, so the minimal
	// size has to be present before the file is passed to it.
	if(dataSize < c->hdr_size(nullptr))
		WARN_RETURN(ERR::TEX_INCOMPLETE_HEADER);
	const size_t hdrSize = c->hdr_size(data.get());
	if(dataSize < hdrSize)
		WARN_RETURN(ERR::TEX_INCOMPLETE_HEADER);

	// Decoding into a local leaves t untouched on every failure.
	Tex result;
	result.data = data;
	result.dataSize = dataSize;
	result.ofs = hdrSize;
	const Status ret = c->decode(data.get(), dataSize, &result);
	if(ret < 0)
		return ret;

	// Sides of at most 2^24 and at most 32 bpp keep the base level's bit count within 2^53, so the
	// size computation below does not wrap in 64 bits.
	if(result.w == 0 || result.h == 0 || result.w > TEX_MAX_DIMENSION || result.h > TEX_MAX_DIMENSION || result.bpp == 0 || result.bpp > 32)
		WARN_RETURN(ERR::TEX_FORMAT_INVALID);
	// The formats that hold their pixels as they are (the file's own bytes
	// justify them) still make no texture beyond the renderer's largest.
	if(result.w > TEX_MAX_DECODED_DIMENSION || result.h > TEX_MAX_DECODED_DIMENSION)
		return ERR::TEX_INVALID_SIZE;
	if(result.dataSize < result.ofs || result.dataSize - result.ofs < tex_img_size(&result))
		WARN_RETURN(ERR::TEX_INVALID_SIZE);

	const size_t orientation = result.flags & TEX_ORIENTATION;
	if(orientation && orientation != s_globalOrientation)
		WARN_IF_ERR(plain_transform(&result, orientation ^ s_globalOrientation));
	result.flags = (result.flags & ~(size_t)TEX_ORIENTATION) | s_globalOrientation;

	RETURN_STATUS_IF_ERR(tex_validate(&result));
	*t = result;
	return INFO::OK;
}

Status tex_encode(const Tex* t, const Path& extension, DynArray* da)
{
	RETURN_STATUS_IF_ERR(tex_validate(t));
	RETURN_STATUS_IF_ERR(tex_validate_plain_format(t->bpp, t->flags));

	const TexCodecVTbl* c;
	if(tex_codec_for_filename(extension, &c) < 0)
		WARN_RETURN(ERR::TEX_NO_CODEC);
	// The fixed part makes room for headers and row padding, which outweigh the pixels of tiny
	// images: a 1x1 bitmap at 24 bpp has 3 pixel bytes, so four times that is 12, yet its file
	// takes 54 + 4 = 58.
	RETURN_STATUS_IF_ERR(da_alloc(da, 4 * tex_img_size(t) + 256 * 1024));

	// The codecs transform what they are given; the caller's image stays as it is.
	Tex copy = *t;
	const Status ret = c->encode(&copy, da);
	// On failure da is freed here, so a caller frees it only after success.
	if(ret < 0)
	{
		(void)da_free(da);
		WARN_RETURN(ret);
	}
	return INFO::OK;
}

Status tex_write(const Tex* t, const PIVFS& vfs, const Path& pathname)
{
	DynArray da;
	RETURN_STATUS_IF_ERR(tex_encode(t, pathname.Extension(), &da));
	Status ret = INFO::OK;
	// A codec without an encoder writes nothing: an empty file would pass
	// for an image.
	if(da.pos == 0)
	{
		DEBUG_WARN_ERR(ERR::NOT_SUPPORTED);
		ret = ERR::NOT_SUPPORTED;
	}
	else
	{
		// The VFS receives a shared buffer of exactly the written length, because da is freed
		// before this function returns.
		std::shared_ptr<u8> file = Allocate(da.pos);
		memcpy(file.get(), da.base, da.pos);
		ret = vfs->CreateFile(pathname, file, da.pos);
	}
	(void)da_free(&da);
	return ret;
}

bool tex_is_known_extension(const Path& pathname)
{
	const TexCodecVTbl* c;
	return tex_codec_for_filename(pathname.Extension(), &c) == INFO::OK;
}

size_t tex_hdr_size(const Path& pathname)
{
	const TexCodecVTbl* c;
	const Status ret = tex_codec_for_filename(pathname.Extension(), &c);
	if(ret < 0)
	{
		DEBUG_WARN_ERR(ERR::TEX_NO_CODEC);
		// The negative status becomes a very large size_t, so a caller has to compare with
		// (size_t)ERR::TEX_NO_CODEC before using the result as a length.
		return (size_t)ERR::TEX_NO_CODEC;
	}
	return c->hdr_size(nullptr);
}
