#ifndef INCLUDED_BASE32
#define INCLUDED_BASE32

// RFC 4648 base-32 text ("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), without '='
// padding.

#include <cstddef>

// Writes (len * 8 + 4) / 5 characters for the len bytes at in, most significant
// bits first (the last character padded with zero bits), and a terminating NUL.
// out must have room for them.
void base32(size_t len, const unsigned char* in, unsigned char* out);

#endif
