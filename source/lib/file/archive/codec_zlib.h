#ifndef INCLUDED_CODEC_ZLIB
#define INCLUDED_CODEC_ZLIB

// The codecs of zip entries: stored (a plain copy) and raw deflate (without
// zlib header or trailer, 32 KiB window, as the zip format requires). zlib
// errors are reported and returned as a Status: corrupt compressed data gives
// ERR::CORRUPTED.

#include "lib/file/archive/codec.h"

// Copies input to output unchanged.
PICodec CreateCodec_ZLibNone();

// Raw deflate at level 1 (fast). Size the output with MaxOutputSize of the
// whole input so that every Process takes all its input.
PICodec CreateCompressor_ZLibDeflate();

// Raw inflate. MaxOutputSize is the largest expansion deflate allows
// (1032 times) and accepts inputs below 1 MiB only.
PICodec CreateDecompressor_ZLibDeflate();

// zlib's crc32 of the size bytes at in, continued from checksum (0 to start);
// the processor folds what it can.
u32 Crc32(u32 checksum, const u8* in, size_t size);

#endif
