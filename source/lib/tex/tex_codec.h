#ifndef INCLUDED_TEX_CODEC
#define INCLUDED_TEX_CODEC

// The image codecs and their registry.
//
// Each codec is one TexCodecVTbl; the registry is a list with the last
// registered codec first, searched in that order. tex_codec_register_all
// registers BMP, DDS, JPEG, PNG and TGA, so searches run TGA, PNG, JPEG, DDS,
// BMP. The list links run through the records themselves, so registering a
// codec that is already listed leaves the list as it is.
//
// The registry is process-wide and unlocked: image work runs on one thread.

#include <vector>

#include "lib/tex/tex.h"

struct DynArray;

struct TexCodecVTbl
{
	// Reads the header (tex_decode has put the file buffer, size and header
	// size into t): either sets w, h, bpp and flags and leaves the pixels
	// after the header, or replaces the buffer with decoded pixels.
	Status (*decode)(u8* file, size_t size, Tex* t);
	// Appends a complete file to da.
	Status (*encode)(Tex* t, DynArray* da);
	// Performs what it can of transforms; INFO::TEX_CODEC_CANNOT_HANDLE when
	// it can do nothing.
	Status (*transform)(Tex* t, size_t transforms);
	// Whether the first bytes (at least 4) carry the codec's signature.
	bool (*is_hdr)(const u8* file);
	// Whether an extension (with its dot) is the codec's, without regard to case.
	bool (*is_ext)(const Path& extension);
	// The header size of a file, or the minimal one when file is null. Only
	// called with a file of at least the minimal size.
	size_t (*hdr_size)(const u8* file);
	const wchar_t* name;
	TexCodecVTbl* next;
};

void tex_codec_register_all();
void tex_codec_unregister_all();
void tex_codec_register(TexCodecVTbl* codec);
// The codec after c, or the first when c is null.
const TexCodecVTbl* tex_codec_next(const TexCodecVTbl* c);

// ERR::TEX_NO_CODEC (not reported) when no codec claims the extension.
Status tex_codec_for_filename(const Path& extension, const TexCodecVTbl** c);
// ERR::TEX_INCOMPLETE_HEADER for 3 bytes or fewer, ERR::TEX_NO_CODEC when no
// codec accepts the bytes (both reported).
Status tex_codec_for_header(const u8* file, size_t size, const TexCodecVTbl** c);
// The same search without a report: the codec, or null for 3 bytes or fewer
// or when no codec accepts them.
const TexCodecVTbl* tex_codec_find_for_header(const u8* file, size_t size);

// 0 when a codec performed something, else INFO::TEX_CODEC_CANNOT_HANDLE.
Status tex_codec_transform(Tex* t, size_t transforms);

// The encoders' common step: transforms t, then appends the header and the
// pixels.
Status tex_codec_write(Tex* t, size_t transforms, const void* hdr, size_t hdrSize, DynArray* da);

// Row pointers of an image of h rows at pixels: in stored order when the
// source orientation (bits of srcFlags) equals the wanted one (0: the global
// orientation), else reversed. A source without orientation never matches.
std::vector<u8*> tex_codec_alloc_rows(const u8* pixels, size_t h, size_t pitch, size_t srcFlags, size_t dstOrientation);

// Size of the chain (or base level) of an image with these numbers.
size_t tex_util_img_size(size_t w, size_t h, size_t bpp, size_t flags);

// New buffer of size bytes aligned for any pixel work; ERR::NO_MEMORY, reported.
Status tex_util_alloc(std::shared_ptr<u8>& buf, size_t size, size_t alignment = 64);

// Before a decoder allocates for an image its header declares: w x h must
// fit TEX_MAX_DECODED_DIMENSION, and units (of the decoder's choice: pixels,
// bytes) must not exceed what fileSize bytes of its encoding can make at
// most, maxUnitsPerByte each. ERR::TEX_INVALID_SIZE (not reported: the
// caller names the file) otherwise.
Status tex_codec_check_decoded_size(size_t w, size_t h, size_t units, size_t fileSize, size_t maxUnitsPerByte);

void bmp_register();
void dds_register();
void jpg_register();
void png_register();
void tga_register();

// The transform of the codecs that perform none.
Status tex_codec_transform_none(Tex* t, size_t transforms);

// Shared by every codec record.
bool tex_util_ext_is(const Path& extension, const wchar_t* wanted);

#endif
