#ifndef INCLUDED_BYTE_ORDER
#define INCLUDED_BYTE_ORDER

// Byte order of values in memory. The program runs on a little-endian
// processor; every access may be unaligned.

#include <cstddef>

#include "lib/types.h"

// Reverse the byte order of a value.
u16 swap16(u16 x);
u32 swap32(u32 x);
u64 swap64(u64 x);

// Read a little-endian / big-endian value from memory.
u16 read_le16(const void* p);
u32 read_le32(const void* p);
u64 read_le64(const void* p);
u16 read_be16(const void* p);
u32 read_be32(const void* p);
u64 read_be64(const void* p);

// Write a value to memory little-endian / big-endian.
void write_le16(void* p, u16 x);
void write_le32(void* p, u32 x);
void write_le64(void* p, u64 x);
void write_be16(void* p, u16 x);
void write_be32(void* p, u32 x);
void write_be64(void* p, u64 x);

// The first min(size, 8) bytes at p as an unsigned little- / big-endian number,
// zero-extended to 64 bits.
u64 movzx_le64(const u8* p, size_t size);
u64 movzx_be64(const u8* p, size_t size);

// As movzx; for size <= 7 the result is sign-extended from the top bit of the
// size * 8-bit number.
i64 movsx_le64(const u8* p, size_t size);
i64 movsx_be64(const u8* p, size_t size);

#endif
