#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

#include "lib/allocators/dynarray.h"
#include "lib/debug.h"
#include "lib/tex/tex_codec.h"
#include "lib/timer.h"

// PNG through libpng, from and to memory. libpng reports errors by a long
// jump back to the entry point, so the functions that arm the jump keep no
// object with a destructor of their own: what must be released lives in the
// caller's state record.

TIMER_ADD_CLIENT(tc_png_decode);

namespace {

// Decoded images larger than this are refused rather than allocated: a small
// file may claim any size.
const size_t MAX_DECODED_BYTES = size_t(1) << 30;

// Deflate makes at most 1032 bytes of one (258-byte matches of 2 bits); the
// rows it makes are the pixels and a filter byte each.
const size_t MAX_INFLATED_BYTES_PER_BYTE = 1032;

struct MemoryStream
{
	const u8* pos;
	size_t remaining;
};

void ErrorFn(png_structp png, png_const_charp message)
{
	debug_printf(L"libpng: %hs\n", message);
	png_longjmp(png, 1);
}

void WarningFn(png_structp, png_const_charp message)
{
	debug_printf(L"TEX| libpng warning: %hs\n", message);
}

void ReadFn(png_structp png, png_bytep data, png_size_t length)
{
	MemoryStream* stream = (MemoryStream*)png_get_io_ptr(png);
	if(length > stream->remaining)
		png_error(png, "PNG: not enough input");
	memcpy(data, stream->pos, length);
	stream->pos += length;
	stream->remaining -= length;
}

void WriteFn(png_structp png, png_bytep data, png_size_t length)
{
	DynArray* da = (DynArray*)png_get_io_ptr(png);
	if(da_append(da, data, length) < 0)
		png_error(png, "io_write failed");
}

void FlushFn(png_structp)
{
}

bool png_is_hdr(const u8* file)
{
	return file[0] == 0x89 && file[1] == 'P' && file[2] == 'N' && file[3] == 'G';
}

bool png_is_ext(const Path& extension)
{
	return tex_util_ext_is(extension, L".png");
}

size_t png_hdr_size(const u8*)
{
	return 0;
}

struct DecodeState
{
	png_structp png = nullptr;
	png_infop info = nullptr;
	MemoryStream stream = {};
	size_t fileSize = 0;
	size_t w = 0, h = 0, bpp = 0, flags = 0, rowBytes = 0;
	std::shared_ptr<u8> pixels;
	std::vector<u8*> rows;
};

// Fills s; every failure has been reported.
Status DecodeArmed(DecodeState& s)
{
	if(setjmp(png_jmpbuf(s.png)))
		WARN_RETURN(ERR::FUNCTION_FAILED);

	png_set_read_fn(s.png, &s.stream, ReadFn);
	png_read_info(s.png, s.info);
	png_uint_32 w, h;
	int bitDepth, colourType;
	png_get_IHDR(s.png, s.info, &w, &h, &bitDepth, &colourType, nullptr, nullptr, nullptr);
	if(bitDepth != 8)
		WARN_RETURN(ERR::TEX_NOT_8BIT_PRECISION);
	if(colourType & PNG_COLOR_MASK_PALETTE)
		WARN_RETURN(ERR::TEX_INVALID_COLOR_TYPE);
	if(w == 0 || h == 0 || w > TEX_MAX_DIMENSION || h > TEX_MAX_DIMENSION)
		WARN_RETURN(ERR::TEX_FORMAT_INVALID);
	s.w = w;
	s.h = h;
	s.rowBytes = png_get_rowbytes(s.png, s.info);
	s.bpp = s.rowBytes / s.w * 8;
	s.flags = (s.bpp == 32 ? TEX_ALPHA : 0) | (colourType == PNG_COLOR_TYPE_GRAY ? TEX_GREY : 0);
	if(s.rowBytes * s.h > MAX_DECODED_BYTES)
		WARN_RETURN(ERR::TEX_INVALID_SIZE);
	RETURN_STATUS_IF_ERR(tex_codec_check_decoded_size(s.w, s.h, (s.rowBytes + 1) * s.h, s.fileSize, MAX_INFLATED_BYTES_PER_BYTE));

	RETURN_STATUS_IF_ERR(tex_util_alloc(s.pixels, s.rowBytes * s.h, 4096));
	s.rows = tex_codec_alloc_rows(s.pixels.get(), s.h, s.rowBytes, TEX_TOP_DOWN, 0);
	png_read_image(s.png, s.rows.data());
	png_read_end(s.png, s.info);
	return INFO::OK;
}

Status png_decode(u8* file, size_t size, Tex* t)
{
	TIMER_ACCRUE(tc_png_decode);
	DecodeState s;
	s.stream = MemoryStream{ file, size };
	s.fileSize = size;
	s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorFn, WarningFn);
	if(!s.png)
		WARN_RETURN(ERR::FUNCTION_FAILED);
	s.info = png_create_info_struct(s.png);
	if(!s.info)
	{
		png_destroy_read_struct(&s.png, nullptr, nullptr);
		WARN_RETURN(ERR::NO_MEMORY);
	}
	const Status ret = DecodeArmed(s);
	png_destroy_read_struct(&s.png, &s.info, nullptr);
	if(ret < 0)
		return ret;

	t->data = s.pixels;
	t->dataSize = s.rowBytes * s.h;
	t->ofs = 0;
	t->w = s.w;
	t->h = s.h;
	t->bpp = s.bpp;
	t->flags = s.flags;

	// Bytes after the end of the image are common in files from the wild and
	// harm nothing.
	if(s.stream.remaining != 0)
	{
		debug_printf(L"PNG: %lu bytes after the end of the image ignored\n", (unsigned long)s.stream.remaining);
		return WARN::TEX_INVALID_DATA;
	}
	return INFO::OK;
}

struct EncodeState
{
	png_structp png = nullptr;
	png_infop info = nullptr;
	std::vector<u8*> rows;
};

Status EncodeArmed(EncodeState& s, Tex* t, DynArray* da)
{
	if(setjmp(png_jmpbuf(s.png)))
		return ERR::FUNCTION_FAILED;

	png_set_write_fn(s.png, da, WriteFn, FlushFn);
	int colourType;
	if(t->flags & TEX_GREY)
		colourType = (t->flags & TEX_ALPHA) ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY;
	else
		colourType = (t->flags & TEX_ALPHA) ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
	png_set_IHDR(s.png, s.info, (png_uint_32)t->w, (png_uint_32)t->h, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_set_rows(s.png, s.info, s.rows.data());
	png_write_png(s.png, s.info, (t->flags & TEX_BGR) ? PNG_TRANSFORM_BGR : PNG_TRANSFORM_IDENTITY, nullptr);
	return INFO::OK;
}

Status png_encode(Tex* t, DynArray* da)
{
	EncodeState s;
	s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorFn, WarningFn);
	if(!s.png)
		WARN_RETURN(ERR::FUNCTION_FAILED);
	s.info = png_create_info_struct(s.png);
	if(!s.info)
	{
		png_destroy_write_struct(&s.png, nullptr);
		return ERR::FUNCTION_FAILED;
	}
	s.rows = tex_codec_alloc_rows(tex_get_data(t), t->h, t->w * t->bpp / 8, t->flags, TEX_TOP_DOWN);
	const Status ret = EncodeArmed(s, t, da);
	png_destroy_write_struct(&s.png, &s.info);
	return ret;
}

TexCodecVTbl pngCodec = { png_decode, png_encode, tex_codec_transform_none, png_is_hdr, png_is_ext, png_hdr_size, L"png", nullptr };

}	// namespace

void png_register()
{
	tex_codec_register(&pngCodec);
}
