/*
 * Checks the 32-bit and 64-bit FNV hashes against fixed values, that length 0 means up to the NUL,
 * and that the lower-casing variant equals the plain hash of lower-case text.
 */
#include <gtest/gtest.h>

#include "lib/fnv_hash.h"

TEST(FnvHash, KnownValues)
{
	EXPECT_EQ(0x811c9dc5u, fnv_hash("", 0));
	EXPECT_EQ(0xe40c292cu, fnv_hash("a", 1));
	EXPECT_EQ(0xbf9cf968u, fnv_hash("foobar", 6));
	EXPECT_EQ(0xcbf29ce484222325ull, fnv_hash64("", 0));
	EXPECT_EQ(0xaf63dc4c8601ec8cull, fnv_hash64("a", 1));
	EXPECT_EQ(0x85944171f73967e8ull, fnv_hash64("foobar", 6));
}

TEST(FnvHash, LengthZeroMeansNulTerminated)
{
	EXPECT_EQ(fnv_hash("abc", 3), fnv_hash("abc", 0));
	EXPECT_EQ(fnv_hash64("abc", 3), fnv_hash64("abc", 0));
	// Bytes after an embedded NUL count when the length is given.
	EXPECT_NE(fnv_hash("ab\0c", 4), fnv_hash("ab\0c", 0));
}

TEST(FnvHash, LowerCaseHash)
{
	EXPECT_EQ(fnv_hash("data.zip", 0), fnv_lc_hash("Data.ZIP", 0));
	// The length still cuts the input, so just "ABC" is hashed.
	EXPECT_EQ(fnv_hash("abc", 3), fnv_lc_hash("ABCdef", 3));
}
