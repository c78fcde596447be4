#include <cstring>

#include "lib/allocators/dynarray.h"
#include "lib/bits.h"
#include "lib/byte_order.h"
#include "lib/debug.h"
#include "lib/tex/tex_codec.h"

// Uncompressed Windows bitmaps. Rows are padded to 4 bytes in the file as
// the format requires; such images are copied to unpadded rows on decoding,
// the others are decoded in place.

namespace {

const size_t BMP_HEADER_SIZE = 54;

void put16(u8* p, u32 v)
{
	p[0] = (u8)v;
	p[1] = (u8)(v >> 8);
}

void put32(u8* p, u32 v)
{
	put16(p, v);
	put16(p + 2, v >> 16);
}

size_t PaddedPitch(size_t w, size_t bpp)
{
	return round_up(w * bpp, (size_t)32) / 8;
}

bool bmp_is_hdr(const u8* file)
{
	return file[0] == 'B' && file[1] == 'M';
}

bool bmp_is_ext(const Path& extension)
{
	return tex_util_ext_is(extension, L".bmp");
}

size_t bmp_hdr_size(const u8* file)
{
	if(!file)
		return BMP_HEADER_SIZE;
	// An offset inside the header is refused by bmp_decode.
	return read_le32(file + 10);
}

Status bmp_decode(u8* file, size_t size, Tex* t)
{
	// The pixels would overlap the header's own fields.
	if(t->ofs < BMP_HEADER_SIZE)
		WARN_RETURN(ERR::TEX_FORMAT_INVALID);
	const i64 w = (i32)read_le32(file + 18);
	const i64 hSigned = (i32)read_le32(file + 22);
	const size_t bpp = read_le16(file + 28);
	const u32 compression = read_le32(file + 30);
	if(compression != 0)
		WARN_RETURN(ERR::TEX_UNSUPPORTED_COMPRESSION);
	const i64 h = hSigned < 0 ? -hSigned : hSigned;
	if(w <= 0 || h == 0 || (size_t)w > TEX_MAX_DIMENSION || (size_t)h > TEX_MAX_DIMENSION || bpp == 0 || bpp > 32)
		WARN_RETURN(ERR::TEX_FORMAT_INVALID);

	size_t flags = hSigned < 0 ? TEX_TOP_DOWN : TEX_BOTTOM_UP;
	if(bpp == 24)
		flags |= TEX_BGR;
	else if(bpp == 32)
		flags |= TEX_BGR | TEX_ALPHA;

	t->w = (size_t)w;
	t->h = (size_t)h;
	t->bpp = bpp;
	t->flags = flags;

	const size_t pitch = t->w * bpp / 8;
	const size_t padded = PaddedPitch(t->w, bpp);
	if(padded == pitch)
		return INFO::OK;

	// Some writers leave out the last row's padding.
	const size_t needed = padded * (t->h - 1) + pitch;
	if(t->ofs > size || size - t->ofs < needed)
		WARN_RETURN(ERR::TEX_INVALID_SIZE);
	std::shared_ptr<u8> pixels;
	RETURN_STATUS_IF_ERR(tex_util_alloc(pixels, pitch * t->h));
	for(size_t y = 0; y < t->h; y++)
		memcpy(pixels.get() + y * pitch, file + t->ofs + y * padded, pitch);
	t->data = pixels;
	t->dataSize = pitch * t->h;
	t->ofs = 0;
	return INFO::OK;
}

Status bmp_encode(Tex* t, DynArray* da)
{
	// An 8-bit bitmap needs a palette, which this writer does not make.
	if(t->flags & TEX_GREY)
		WARN_RETURN(ERR::TEX_FORMAT_INVALID);
	RETURN_STATUS_IF_ERR(tex_transform(t, (t->flags & TEX_BGR) ^ TEX_BGR));

	const size_t pitch = t->w * t->bpp / 8;
	const size_t padded = PaddedPitch(t->w, t->bpp);
	const size_t imageSize = padded * t->h;
	u8 hdr[BMP_HEADER_SIZE] = {};
	hdr[0] = 'B';
	hdr[1] = 'M';
	put32(hdr + 2, (u32)(imageSize + BMP_HEADER_SIZE));
	put32(hdr + 10, (u32)BMP_HEADER_SIZE);
	put32(hdr + 14, 40);
	put32(hdr + 18, (u32)t->w);
	const i32 h = (i32)t->h;
	put32(hdr + 22, (u32)((t->flags & TEX_TOP_DOWN) ? -h : h));
	put16(hdr + 26, 1);
	put16(hdr + 28, (u32)t->bpp);
	put32(hdr + 34, (u32)imageSize);
	RETURN_STATUS_IF_ERR(da_append(da, hdr, sizeof(hdr)));

	// Rows in stored order: the header's sign of the height says which is first.
	const u8 zeros[4] = {};
	const u8* pixels = tex_get_data(t);
	for(size_t y = 0; y < t->h; y++)
	{
		RETURN_STATUS_IF_ERR(da_append(da, pixels + y * pitch, pitch));
		RETURN_STATUS_IF_ERR(da_append(da, zeros, padded - pitch));
	}
	return INFO::OK;
}

TexCodecVTbl bmpCodec = { bmp_decode, bmp_encode, tex_codec_transform_none, bmp_is_hdr, bmp_is_ext, bmp_hdr_size, L"bmp", nullptr };

}	// namespace

void bmp_register()
{
	tex_codec_register(&bmpCodec);
}
