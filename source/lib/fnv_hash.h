#ifndef INCLUDED_FNV_HASH
#define INCLUDED_FNV_HASH

// FNV-1a hashes over bytes. A length of 0 means that data is a NUL-terminated
// byte string (the NUL is not hashed).

#include <cstddef>

#include "lib/types.h"

// 32-bit FNV-1a (offset basis 0x811c9dc5, prime 16777619).
u32 fnv_hash(const void* data, size_t len);

// 64-bit FNV-1a (offset basis 0xcbf29ce484222325, prime 0x100000001b3).
u64 fnv_hash64(const void* data, size_t len);

// 32-bit FNV-1a of the bytes lowered with tolower.
u32 fnv_lc_hash(const char* text, size_t len);

#endif
