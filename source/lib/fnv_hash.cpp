#include "lib/fnv_hash.h"

#include <cctype>
#include <cstring>

u32 fnv_hash(const void* data, size_t len)
{
	const unsigned char* p = (const unsigned char*)data;
	if (len == 0)
		len = strlen((const char*)data);
	u32 h = 0x811c9dc5u;
	for (size_t i = 0; i < len; i++)
	{
		h ^= p[i];
		h *= 16777619u;
	}
	return h;
}

u64 fnv_hash64(const void* data, size_t len)
{
	const unsigned char* p = (const unsigned char*)data;
	if (len == 0)
		len = strlen((const char*)data);
	u64 h = 0xcbf29ce484222325ull;
	for (size_t i = 0; i < len; i++)
	{
		h ^= p[i];
		h *= 0x100000001b3ull;
	}
	return h;
}

u32 fnv_lc_hash(const char* text, size_t len)
{
	const unsigned char* p = (const unsigned char*)text;
	if (len == 0)
		len = strlen(text);
	u32 h = 0x811c9dc5u;
	for (size_t i = 0; i < len; i++)
	{
		h ^= (unsigned char)tolower(p[i]);
		h *= 16777619u;
	}
	return h;
}
