#ifndef INCLUDED_TEX
#define INCLUDED_TEX

// Tex: the engine's in-memory image, on the CPU.
//
// A Tex is a share of a byte buffer plus the numbers that describe the pixels
// in it. Several Tex values may share one buffer (a file decoded in place
// keeps the file buffer with its header in front; a one-pixel view shares its
// parent's). Nothing here ever writes into a buffer it was given: every
// transform builds a new buffer, so file buffers of the VFS cache, which are
// read-only memory, can be decoded in place.
//
// Layout: rows follow each other without padding (pitch = w * bpp / 8), one
// byte per channel in the order the flags give. Compressed images are S3TC
// blocks of 4x4 pixels in row-major block order. A mipmap chain is the base
// level followed by each level halved (rounded down, never below 1) down to
// 1x1; a compressed level always takes whole blocks.
//
// Files are decoded by the codec that accepts their first bytes and encoded
// by the codec of the file extension (tex_codec.h holds the registry). Every
// decoded image is brought to the global orientation, top-down unless
// tex_set_global_orientation says otherwise.
//
// Errors are reported through debug_OnError where they are found and
// returned; a Tex whose decode failed must not be used.

#include <cstddef>
#include <memory>

#include "lib/file/vfs/vfs.h"
#include "lib/path.h"
#include "lib/status.h"
#include "lib/types.h"

struct DynArray;

enum TexFlags
{
	// S3TC method: 0 none, 1 DXT1, 3 DXT3, 5 DXT5, 7 DXT1 with 1-bit alpha.
	TEX_DXT = 0x7,
	// Colour channels stored blue, green, red.
	TEX_BGR = 0x08,
	// An alpha channel follows the colour (always with methods 3, 5 and 7).
	TEX_ALPHA = 0x10,
	// One grey channel.
	TEX_GREY = 0x20,
	// The first stored row is the bottom row.
	TEX_BOTTOM_UP = 0x40,
	// The first stored row is the top row.
	TEX_TOP_DOWN = 0x80,
	TEX_ORIENTATION = TEX_BOTTOM_UP | TEX_TOP_DOWN,
	// The full mipmap chain follows the base level.
	TEX_MIPMAPS = 0x100,
	// No flag is at or above this bit.
	TEX_UNDEFINED_FLAGS = ~0x1FF
};

struct Tex
{
	std::shared_ptr<u8> data;
	// Bytes of the buffer that belong to the image, counted from its start.
	size_t dataSize = 0;
	// Offset of the first pixel byte (a header may stand in front).
	size_t ofs = 0;
	size_t w = 0;
	size_t h = 0;
	size_t bpp = 0;
	size_t flags = 0;
};

namespace ERR {
const Status TEX_NO_CODEC = -120100;
const Status TEX_INCOMPLETE_HEADER = -120101;
const Status TEX_FORMAT_INVALID = -120102;
const Status TEX_INVALID_COLOR_TYPE = -120103;
const Status TEX_NOT_8BIT_PRECISION = -120104;
const Status TEX_INVALID_LAYOUT = -120105;
const Status TEX_UNSUPPORTED_COMPRESSION = -120106;
const Status TEX_INVALID_SIZE = -120107;
}

namespace WARN {
const Status TEX_INVALID_DATA = +120108;
}

namespace INFO {
const Status TEX_CODEC_CANNOT_HANDLE = +120109;
}

// Width or height above this is refused by every decoder: image sizes are
// then computed without overflow.
const size_t TEX_MAX_DIMENSION = 1u << 24;

// No image wider or higher than this is decoded: it is the largest texture
// the renderers we run on take (their GL_MAX_TEXTURE_SIZE), and the few bytes
// of a header may declare any size.
const size_t TEX_MAX_DECODED_DIMENSION = 16384;

// Fills t around pixels the caller already has (dataSize covers the base
// level) and validates it.
Status tex_wrap(size_t w, size_t h, size_t bpp, size_t flags, const std::shared_ptr<u8>& data, size_t ofs, Tex* t);

// Drops t's share of its buffer.
void tex_free(Tex* t);

// ERR::CASE_1 undefined flag bits, CASE_2 the buffer is too small for the base
// level, CASE_3 bpp not a multiple of 4 or above 32, CASE_4 an invalid DXT
// method, CASE_5 both orientations (all reported).
Status tex_validate(const Tex* t);

// Whether the layout is one the plain transform and the encoders take: no
// compression or chain; grey 8 bits without alpha; else 24 bits without or 32
// bits with alpha. ERR::TEX_FORMAT_INVALID (reported) otherwise.
Status tex_validate_plain_format(size_t bpp, size_t flags);

// The first pixel byte; null without a buffer.
u8* tex_get_data(const Tex* t);

// Pixel bytes of the base level, or of the whole chain with TEX_MIPMAPS.
size_t tex_img_size(const Tex* t);

// Blue | green << 8 | red << 16 | alpha << 24 of the chain's 1x1 level; 0 for
// an image without a chain.
u32 tex_get_average_colour(const Tex* t);

const int TEX_BASE_LEVEL_ONLY = -1;

typedef void (*MipmapCB)(size_t level, size_t level_w, size_t level_h, const u8* levelData, size_t levelDataSize, void* cbData);

// Calls cb for each level of the chain at pixels, from the base level down to
// 1x1 (or the base level only). Skipped levels are walked but not reported, so
// the first reported level is number 0. blockSize is 4 for compressed images.
void tex_util_foreach_mipmap(size_t w, size_t h, size_t bpp, const u8* pixels, int levelsToSkip, size_t blockSize, MipmapCB cb, void* cbData);

// TEX_TOP_DOWN or TEX_BOTTOM_UP.
void tex_set_global_orientation(size_t orientation);
size_t tex_get_global_orientation();

// Decodes a whole file held in memory. t shares data when the codec decodes
// in place. Warnings of the codecs (WARN::TEX_INVALID_DATA) still give 0.
Status tex_decode(const std::shared_ptr<u8>& data, size_t dataSize, Tex* t);

// Encodes t (uncompressed, without a chain) with the codec of extension into
// da, which this call reserves and the caller frees with da_free. t itself is
// not changed. A codec without an encoder leaves da empty and gives 0.
Status tex_encode(const Tex* t, const Path& extension, DynArray* da);

// Encodes t by the extension of pathname and writes it through the VFS.
Status tex_write(const Tex* t, const PIVFS& vfs, const Path& pathname);

// Whether some codec claims the extension of pathname.
bool tex_is_known_extension(const Path& pathname);

// The minimal header size of the codec of pathname's extension, or
// ERR::TEX_NO_CODEC (reported) in the same word.
size_t tex_hdr_size(const Path& pathname);

// Toggles the flag bits in transforms, through the codecs and then the plain
// transform. A request that nothing can perform fails (ERR::TEX_FORMAT_INVALID,
// reported) and leaves t as it was.
Status tex_transform(Tex* t, size_t transforms);
Status tex_transform_to(Tex* t, size_t newFlags);

#endif
