/*
 * Checks the MD5 class against known digests and against itself when the same bytes arrive in
 * different pieces. Digest runs a whole text through a new object, while Finish ends a running one
 * and gives its result as hex, so tests can mix their own Update calls with it. Pattern supplies
 * repeatable bytes for the longer inputs.
 */
#include <gtest/gtest.h>

#include "maths/MD5.h"

#include <string>
#include <vector>

namespace
{
	// Writes the high half of each byte first, so 0xd4 becomes "d4" and the digest comes out in
	// the usual notation.
	std::string Hex(const u8* digest)
	{
		static const char digits[] = "0123456789abcdef";
		std::string s;
		for (size_t i = 0; i < MD5::DIGESTSIZE; ++i)
		{
			s += digits[digest[i] >> 4];
			s += digits[digest[i] & 15];
		}
		return s;
	}

	// Takes the object by reference because Final changes it: afterwards the caller's object
	// starts a new digest.
	std::string Finish(MD5& md5)
	{
		u8 digest[MD5::DIGESTSIZE];
		md5.Final(digest);
		return Hex(digest);
	}

	std::string Digest(const std::string& text)
	{
		MD5 md5;
		md5.Update(reinterpret_cast<const u8*>(text.data()), text.size());
		return Finish(md5);
	}

	// The cast keeps the low eight bits: index 36 gives 255 and index 37 gives 262, stored as 6.
	// Neighbouring 64-byte blocks differ, so a block that is skipped or taken twice changes the
	// digest.
	std::vector<u8> Pattern(size_t n)
	{
		std::vector<u8> bytes(n);
		for (size_t i = 0; i < n; ++i)
			bytes[i] = (u8)(i * 7 + 3);
		return bytes;
	}
}

TEST(MD5, GivesTheRfc1321TestVectors)
{
	const struct { const char* text; const char* digest; } cases[] = {
		{ "", "d41d8cd98f00b204e9800998ecf8427e" },
		{ "a", "0cc175b9c0f1b6a831c399e269772661" },
		{ "abc", "900150983cd24fb0d6963f7d28e17f72" },
		{ "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
		{ "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
		{ "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f" },
		{ "12345678901234567890123456789012345678901234567890123456789012345678901234567890", "57edf4a22be3c955ac49da2e2107b67a" },
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.digest, Digest(c.text)) << "'" << c.text << "'";
}

// The lengths around one and two blocks, where the padding needs a block of
// its own or not.
TEST(MD5, PaddingAtBlockBoundaries)
{
	// Padding takes at least 9 bytes, one marker and an 8-byte length. 55 + 9 = 64 fills one block
	// exactly, while 56 spills into a second; likewise 119 + 9 = 128 and 120 needs a third.
	const struct { size_t n; const char* digest; } cases[] = {
		{ 55, "04364420e25c512fd958a70738aa8f72" },
		{ 56, "668a72d5ba17f08e62dabcafad6db14b" },
		{ 63, "7dc2ca208106a2f703567bdff99d8981" },
		{ 64, "c1bb4f81d892b2d57947682aeb252456" },
		{ 65, "1bc932052302d074bdec39795fe00cf6" },
		{ 119, "ab347a5f68c8a443cfcddc633f12c24f" },
		{ 120, "fb98667f98096de92620b64f46e1c5b5" },
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.digest, Digest(std::string(c.n, 'x'))) << c.n << " bytes";
}

TEST(MD5, PiecesAcrossBlockBoundariesGiveTheDigestOfOneCall)
{
	const std::vector<u8> data = Pattern(1000);
	const std::string whole = "10046f077f2082ac19676b8079f1cb1a";

	MD5 one;
	one.Update(data.data(), data.size());
	EXPECT_EQ(whole, Finish(one));

	// Sizes just below, at and above 64 and 128 leave the internal buffer partly filled, full or
	// overrun at the joins.
	const size_t pieceSizes[] = { 1, 3, 7, 63, 64, 65, 127, 128, 200, 999 };
	for (size_t piece : pieceSizes)
	{
		MD5 md5;
		for (size_t pos = 0; pos < data.size(); pos += piece)
			md5.Update(data.data() + pos, std::min(piece, data.size() - pos));
		EXPECT_EQ(whole, Finish(md5)) << "pieces of " << piece;
	}

	// Irregular pieces, with empty ones between.
	MD5 md5;
	size_t pos = 0;
	// The lengths run 0, 11, 66, 41, 66, 41 and so on, so the first Update gets no bytes and must
	// leave the digest unchanged. The last piece is cut to what remains.
	for (size_t piece = 0; pos < data.size(); piece = (piece * 5 + 11) % 150)
	{
		const size_t n = std::min(piece, data.size() - pos);
		md5.Update(data.data() + pos, n);
		pos += n;
	}
	EXPECT_EQ(whole, Finish(md5));
}

TEST(MD5, FinalRestartsAndCopiesContinueIndependently)
{
	const std::vector<u8> data = Pattern(1000);
	MD5 md5;
	md5.Update(data.data(), 500);
	// 500 bytes are seven blocks and 52 bytes over, so the copy must take the part-filled block
	// along with the running state.
	MD5 copy = md5;	// a running digest
	md5.Update(data.data() + 500, 500);
	EXPECT_EQ("10046f077f2082ac19676b8079f1cb1a", Finish(md5));

	// After Final the same object starts afresh.
	md5.Update(reinterpret_cast<const u8*>("abc"), 3);
	EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Finish(md5));
	// Nothing was added since the last Final, so this is the digest of empty input.
	EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", Finish(md5));

	copy.Update(data.data() + 500, 500);
	EXPECT_EQ("10046f077f2082ac19676b8079f1cb1a", Finish(copy));
}

TEST(MD5, AMillionBytes)
{
	// A million bytes are exactly 15625 blocks, so the padding stands in a block of its own, and
	// the length of 8000000 bits needs three bytes.
	const std::vector<u8> data(1000000, 'a');
	MD5 md5;
	md5.Update(data.data(), data.size());
	EXPECT_EQ("7707d6ae4e027c70eea2a935c2296f21", Finish(md5));
}
