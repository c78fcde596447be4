/*
 * Fixed-size reads and writes copy bytes through Load and Store in the processor's little-endian
 * order, so the big-endian forms only add a swap. The movzx functions instead assemble up to 8
 * bytes one at a time. The movsx functions pass that result to SignExtend.
 */
#include "lib/byte_order.h"

#include <cstring>

u16 swap16(u16 x)
{
	return __builtin_bswap16(x);
}

u32 swap32(u32 x)
{
	return __builtin_bswap32(x);
}

u64 swap64(u64 x)
{
	return __builtin_bswap64(x);
}

// memcpy is the defined way to access unaligned memory; the compiler turns it
// into a single load or store.
template<typename T>
static T Load(const void* p)
{
	T x;
	memcpy(&x, p, sizeof(x));
	return x;
}

template<typename T>
static void Store(void* p, T x)
{
	memcpy(p, &x, sizeof(x));
}

u16 read_le16(const void* p)
{
	return Load<u16>(p);
}

u32 read_le32(const void* p)
{
	return Load<u32>(p);
}

u64 read_le64(const void* p)
{
	return Load<u64>(p);
}

u16 read_be16(const void* p)
{
	return swap16(Load<u16>(p));
}

u32 read_be32(const void* p)
{
	return swap32(Load<u32>(p));
}

u64 read_be64(const void* p)
{
	return swap64(Load<u64>(p));
}

void write_le16(void* p, u16 x)
{
	Store(p, x);
}

void write_le32(void* p, u32 x)
{
	Store(p, x);
}

void write_le64(void* p, u64 x)
{
	Store(p, x);
}

void write_be16(void* p, u16 x)
{
	Store(p, swap16(x));
}

void write_be32(void* p, u32 x)
{
	Store(p, swap32(x));
}

void write_be64(void* p, u64 x)
{
	Store(p, swap64(x));
}

u64 movzx_le64(const u8* p, size_t size)
{
	// A ninth byte would need a shift by 64, which is undefined for u64.
	if (size > 8)
		size = 8;
	u64 x = 0;
	for (size_t i = 0; i < size; ++i)
		x |= (u64)p[i] << (i * 8);
	return x;
}

u64 movzx_be64(const u8* p, size_t size)
{
	if (size > 8)
		size = 8;
	u64 x = 0;
	// Each step moves the earlier bytes up: 0x12, 0x34 gives 0x1234.
	for (size_t i = 0; i < size; ++i)
		x = (x << 8) | p[i];
	return x;
}

static i64 SignExtend(u64 x, size_t size)
{
	// Size 0 has no sign bit to find, and 8 bytes already fill the result.
	if (size == 0 || size >= 8)
		return (i64)x;
	// With size 1, 0xFF ^ 0x80 is 0x7F, and subtracting 0x80 gives -1.
	const u64 signBit = u64(1) << (size * 8 - 1);
	// (x ^ s) - s extends the sign without relying on arithmetic shifts.
	return (i64)((x ^ signBit) - signBit);
}

i64 movsx_le64(const u8* p, size_t size)
{
	return SignExtend(movzx_le64(p, size), size);
}

i64 movsx_be64(const u8* p, size_t size)
{
	return SignExtend(movzx_be64(p, size), size);
}
