#include "lib/fnv_hash.h"

#include <cctype>
#include <cstring>

namespace {

// FNV-1a over the bytes, each passed through map first; a length of 0 means
// a NUL-terminated string. Map is a type of its own per use, so that it inlines.
template<typename T, T offsetBasis, T prime, class Map>
T Fnv1a(const void* data, size_t len, Map map)
{
	const unsigned char* p = (const unsigned char*)data;
	if (len == 0)
		len = strlen((const char*)data);
	T h = offsetBasis;
	for (size_t i = 0; i < len; i++)
	{
		h ^= map(p[i]);
		h *= prime;
	}
	return h;
}

struct AsIs
{
	unsigned char operator()(unsigned char c) const { return c; }
};

struct Lowered
{
	unsigned char operator()(unsigned char c) const { return (unsigned char)tolower(c); }
};

}	// namespace

u32 fnv_hash(const void* data, size_t len)
{
	return Fnv1a<u32, 0x811c9dc5u, 16777619u>(data, len, AsIs());
}

u64 fnv_hash64(const void* data, size_t len)
{
	return Fnv1a<u64, 0xcbf29ce484222325ull, 0x100000001b3ull>(data, len, AsIs());
}

u32 fnv_lc_hash(const char* text, size_t len)
{
	return Fnv1a<u32, 0x811c9dc5u, 16777619u>(text, len, Lowered());
}
