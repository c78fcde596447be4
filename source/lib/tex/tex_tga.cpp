/*
 * Handles Targa images as an 18-byte header, an optional ID field and raw pixels. Decoding only
 * translates header fields into size, depth and flags and leaves the pixels where they are;
 * encoding builds a header and leaves pixel conversion and output to tex_codec_write.
 */
#include "lib/allocators/dynarray.h"
#include "lib/byte_order.h"
#include "lib/debug.h"
#include "lib/tex/tex_codec.h"

// Uncompressed true-colour and grey Targa images, decoded in place.

namespace {

const size_t TGA_HEADER_SIZE = 18;

enum TgaImageType
{
	TGA_TRUE_COLOUR = 2,
	TGA_GREY = 3
};

enum TgaDescriptor
{
	TGA_ALPHA_BITS = 0x0F,
	TGA_RIGHT_TO_LEFT = 0x10,
	TGA_TOP_DOWN = 0x20
};

bool tga_is_hdr(const u8* file)
{
	// The format has no signature at its start, so the test rests on two fields: no colour map,
	// and an uncompressed type.
	return file[1] == 0 && (file[2] == TGA_TRUE_COLOUR || file[2] == TGA_GREY);
}

bool tga_is_ext(const Path& extension)
{
	return tex_util_ext_is(extension, L".tga");
}

size_t tga_hdr_size(const u8* file)
{
	// Byte 0 is the length of the ID field between header and pixels: with 10 there, pixels start
	// at offset 28.
	return file ? TGA_HEADER_SIZE + file[0] : TGA_HEADER_SIZE;
}

Status tga_decode(u8* file, size_t, Tex* t)
{
	const u8 type = file[2];
	const size_t w = read_le16(file + 12);
	const size_t h = read_le16(file + 14);
	const size_t bpp = file[16];
	const u8 desc = file[17];
	if(desc & TGA_RIGHT_TO_LEFT)
		WARN_RETURN(ERR::TEX_INVALID_LAYOUT);

	size_t flags = (desc & TGA_TOP_DOWN) ? TEX_TOP_DOWN : TEX_BOTTOM_UP;
	if(desc & TGA_ALPHA_BITS)
		flags |= TEX_ALPHA;
	if(bpp == 8)
		flags |= TEX_GREY;
	if(type == TGA_TRUE_COLOUR)
		flags |= TEX_BGR;

	t->w = w;
	t->h = h;
	t->bpp = bpp;
	t->flags = flags;
	return INFO::OK;
}

Status tga_encode(Tex* t, DynArray* da)
{
	// The header holds 16-bit sizes: anything larger would be cut.
	if(t->w > 0xFFFF || t->h > 0xFFFF)
		WARN_RETURN(ERR::TEX_INVALID_SIZE);
	const bool grey = (t->flags & TEX_GREY) != 0;

	u8 hdr[TGA_HEADER_SIZE] = {};
	hdr[2] = grey ? TGA_GREY : TGA_TRUE_COLOUR;
	hdr[12] = (u8)t->w;
	hdr[13] = (u8)(t->w >> 8);
	hdr[14] = (u8)t->h;
	hdr[15] = (u8)(t->h >> 8);
	hdr[16] = (u8)t->bpp;
	// A 32-bit image declares 8 alpha bits, which tga_decode reads back as TEX_ALPHA.
	hdr[17] = (u8)(((t->flags & TEX_TOP_DOWN) ? TGA_TOP_DOWN : 0) | (t->bpp == 32 ? 8 : 0));

	// Colour is stored blue first; grey and alpha stay as they are.
	const size_t transforms = grey ? 0 : (t->flags & TEX_BGR) ^ TEX_BGR;
	// The XOR yields TEX_BGR only when the flag is missing, so blue-first pixels are not swapped
	// again.
	return tex_codec_write(t, transforms, hdr, sizeof(hdr), da);
}

TexCodecVTbl tgaCodec = { tga_decode, tga_encode, tex_codec_transform_none, tga_is_hdr, tga_is_ext, tga_hdr_size, L"tga", nullptr };

}	// namespace

void tga_register()
{
	tex_codec_register(&tgaCodec);
}
