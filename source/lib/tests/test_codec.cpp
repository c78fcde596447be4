/*
 * Checks the zlib codecs against zlib itself on repeatable pseudo-random data, and also checks the
 * buffer manager behind Stream's output. The usual path is to create a codec, wrap it in a Stream,
 * set an output buffer, feed input, call Finish, then read the size and checksum. The reset and
 * checksum tests call the codec directly instead. Displayed errors collect in one shared list, so
 * tests that look at it clear it first.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "lib/allocators/alignment.h"
#include "lib/file/archive/codec_zlib.h"
#include "lib/file/archive/stream.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace {

// Compressible but not trivial: text with a varying counter and some noise.
std::vector<u8> SampleData(size_t size)
{
	std::vector<u8> data(size);
	u32 state = 12345;
	for(size_t i = 0; i < size; i++)
	{
		state = state * 1103515245u + 12345u;
		// Every seventh byte takes the top bits of the state, as the low bits of such a generator
		// repeat quickly. The rest come from a 15-character text, so i % 15 stays within 0 to 14
		// and never picks up the terminating null.
		data[i] = (i % 7 == 0) ? (u8)(state >> 24) : (u8)("velmora orvane "[i % 15]);
	}
	return data;
}

u32 ReferenceCrc(const std::vector<u8>& data)
{
	return (u32)crc32(0, data.data(), (uInt)data.size());
}

// Feeds data to the stream in blocks of blockSize.
Status FeedInBlocks(Stream& stream, const std::vector<u8>& data, size_t blockSize)
{
	// The last block is cut to what is left: 5000 bytes in blocks of 4096 go in as 4096 and 904.
	// Empty data makes no call and gives OK. A status other than OK, ALL_COMPLETE included, ends
	// the loop at once, and the remaining blocks are not fed.
	for(size_t pos = 0; pos < data.size(); pos += blockSize)
	{
		const Status ret = stream.Feed(data.data() + pos, std::min(blockSize, data.size() - pos));
		if(ret != INFO::OK)
			return ret;
	}
	return INFO::OK;
}

std::vector<u8> Compress(const std::vector<u8>& data, u32& checksum)
{
	PICodec compressor = CreateCompressor_ZLibDeflate();
	// The stream writes to a fixed buffer, so it must hold the worst case from the start. The real
	// size is known only after Finish, which writes out what deflate still holds back.
	std::vector<u8> out(compressor->MaxOutputSize(data.size()));
	Stream stream(compressor);
	stream.SetOutputBuffer(out.data(), out.size());
	EXPECT_EQ(INFO::OK, FeedInBlocks(stream, data, 4096));
	EXPECT_EQ(INFO::OK, stream.Finish());
	out.resize(stream.OutSize());
	checksum = stream.Checksum();
	return out;
}

// Raw inflate by zlib itself, as any zip reader would do it.
bool ReferenceInflate(const std::vector<u8>& compressed, std::vector<u8>& out)
{
	z_stream zs;
	memset(&zs, 0, sizeof(zs));
	// Negative window bits select raw deflate, without zlib's header and trailer. The zeroed
	// struct makes zlib use its default allocators.
	if(inflateInit2(&zs, -MAX_WBITS) != Z_OK)
		return false;
	zs.next_in = (Byte*)compressed.data();
	zs.avail_in = (uInt)compressed.size();
	zs.next_out = out.data();
	zs.avail_out = (uInt)out.size();
	const int ret = inflate(&zs, Z_FINISH);
	inflateEnd(&zs);
	// The caller must size out to the exact length expected: a stream that yields less leaves
	// avail_out above 0, and one that yields more cannot reach Z_STREAM_END. Both count as
	// failure.
	return ret == Z_STREAM_END && zs.avail_out == 0;
}

}	// namespace

TEST(Codec, StoreCodecCopiesWhatFits)
{
	const u8 in[10] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
	u8 out[8];
	Stream stream(CreateCodec_ZLibNone());
	stream.SetOutputBuffer(out, sizeof(out));

	EXPECT_EQ(INFO::OK, stream.Feed(in, 0));
	EXPECT_EQ(0u, stream.OutSize()) << "feeding nothing changes nothing";

	// Only 8 of the 10 bytes fit, yet this call still returns OK; ALL_COMPLETE comes with the next
	// call, which finds no room at all.
	EXPECT_EQ(INFO::OK, stream.Feed(in, 10));
	EXPECT_EQ(8u, stream.OutSize());
	EXPECT_EQ(0, memcmp(in, out, 8));
	EXPECT_EQ(INFO::ALL_COMPLETE, stream.Feed(in, 10)) << "the output is full";
	EXPECT_EQ(INFO::OK, stream.Finish());
	EXPECT_EQ(8u, stream.OutSize());
	EXPECT_EQ((u32)crc32(0, in, 8), stream.Checksum()) << "the checksum covers the bytes written";

	PICodec store = CreateCodec_ZLibNone();
	EXPECT_EQ(1234u, store->MaxOutputSize(1234));
}

TEST(Codec, DeflatedDataInflatesBackWithTheSameCrc)
{
	// In Compress, 5000 bytes take two blocks and 300000 take 74, so the codec has to carry its
	// state from one call to the next.
	for(size_t size : { (size_t)1, (size_t)5000, (size_t)300000 })
	{
		SCOPED_TRACE(size);
		test_ClearDisplayedErrors();
		const std::vector<u8> data = SampleData(size);

		u32 compressedChecksum;
		const std::vector<u8> compressed = Compress(data, compressedChecksum);
		EXPECT_EQ(ReferenceCrc(data), compressedChecksum);
		// A single byte grows when deflated, because a block header and an end code are added, so
		// only the larger sizes have to shrink.
		if(size > 1000)
		{
			EXPECT_LT(compressed.size(), data.size()) << "it really compresses";
		}

		// Raw deflate, readable by any zip reader.
		std::vector<u8> reference(size);
		EXPECT_TRUE(ReferenceInflate(compressed, reference));
		EXPECT_TRUE(reference == data);

		std::vector<u8> out(size);
		Stream stream(CreateDecompressor_ZLibDeflate());
		stream.SetOutputBuffer(out.data(), out.size());
		// Blocks as the I/O engine delivers them, ending with ALL_COMPLETE
		// at most once the output is full.
		const Status fed = FeedInBlocks(stream, compressed, 1000);
		EXPECT_TRUE(fed == INFO::OK || fed == INFO::ALL_COMPLETE);
		EXPECT_EQ(INFO::OK, stream.Finish());
		EXPECT_EQ(size, stream.OutSize());
		EXPECT_TRUE(out == data);
		EXPECT_EQ(compressedChecksum, stream.Checksum()) << "both sides agree on the CRC-32";
		EXPECT_TRUE(test_DisplayedErrors().empty());
	}
}

// The checksum has a fast path for blocks of 64 bytes and more; it must give
// zlib's value for every length, start alignment and earlier checksum, the
// tail that the fast path leaves to the table included.
TEST(Codec, ChecksumIsZlibsCrc32)
{
	const std::vector<u8> data = SampleData(70000);
	PICodec codec = CreateCodec_ZLibNone();
	size_t mismatches = 0;
	// Seventeen successive start addresses cover every remainder modulo 16, whatever the address
	// of the vector.
	for(size_t offset = 0; offset < 17; offset++)
	{
		// Sizes run one by one from 0 to 300, then in steps of 4093 up to 69881, which keeps the
		// loop short. The strict comparison keeps offset + size inside data.
		for(size_t size = 0; size + offset < data.size(); size += (size < 300) ? 1 : 4093)
		{
			for(const u32 previous : { 0u, 0xFFFFFFFFu, 0x9E3779B9u })
			{
				const u8* p = data.data() + offset;
				if(codec->UpdateChecksum(previous, p, size) != (u32)crc32(previous, p, (uInt)size))
					mismatches++;
			}
		}
	}
	EXPECT_EQ(0u, mismatches);

	// Continued over pieces of any size, it equals the checksum of the whole.
	u32 pieces = 0;
	// The pieces are 1, 4, 13, 40, 121 bytes and so on, thus on both sides of the 64-byte limit.
	// pos moves by the old step before step grows, so no byte is skipped or repeated. The last
	// piece starts at 44281 and is cut from 88573 to 25719 bytes.
	for(size_t pos = 0, step = 1; pos < data.size(); pos += step, step = step * 3 + 1)
		pieces = codec->UpdateChecksum(pieces, data.data() + pos, std::min(step, data.size() - pos));
	EXPECT_EQ(ReferenceCrc(data), pieces);
}

TEST(Codec, StandardRawDeflateIsRead)
{
	const std::vector<u8> data = SampleData(20000);
	z_stream zs;
	memset(&zs, 0, sizeof(zs));
	ASSERT_EQ(Z_OK, deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY));
	// deflateBound needs the initialized stream, as the bound depends on its settings. With that
	// much room, a single deflate call with Z_FINISH can reach Z_STREAM_END.
	std::vector<u8> compressed(deflateBound(&zs, data.size()));
	zs.next_in = (Byte*)data.data();
	zs.avail_in = (uInt)data.size();
	zs.next_out = compressed.data();
	zs.avail_out = (uInt)compressed.size();
	ASSERT_EQ(Z_STREAM_END, deflate(&zs, Z_FINISH));
	compressed.resize(zs.total_out);
	deflateEnd(&zs);

	std::vector<u8> out(data.size());
	Stream stream(CreateDecompressor_ZLibDeflate());
	stream.SetOutputBuffer(out.data(), out.size());
	EXPECT_EQ(INFO::OK, stream.Feed(compressed.data(), compressed.size()));
	EXPECT_EQ(INFO::OK, stream.Finish());
	EXPECT_TRUE(out == data);
	EXPECT_EQ(ReferenceCrc(data), stream.Checksum());
}

TEST(Codec, ResetStartsANewStream)
{
	const std::vector<u8> data = SampleData(3000);
	PICodec codec = CreateCompressor_ZLibDeflate();
	std::vector<u8> first, second;
	u32 firstChecksum = 0;
	for(int round = 0; round < 2; round++)
	{
		std::vector<u8> out(codec->MaxOutputSize(data.size()));
		size_t consumed, produced, finished;
		ASSERT_EQ(INFO::OK, codec->Process(data.data(), data.size(), out.data(), out.size(), consumed, produced));
		EXPECT_EQ(data.size(), consumed);
		u32 checksum;
		// Finish takes no output pointer: it goes on writing behind what Process produced in the
		// same buffer. So out must still exist here, and the total length is the sum of both
		// counts.
		ASSERT_EQ(INFO::OK, codec->Finish(checksum, finished));
		out.resize(produced + finished);
		(round == 0 ? first : second) = out;
		if(round == 0)
			firstChecksum = checksum;
		else
			EXPECT_EQ(firstChecksum, checksum) << "the checksum starts again from 0";
		ASSERT_EQ(INFO::OK, codec->Reset());
	}
	EXPECT_TRUE(first == second);
}

TEST(Codec, ZlibFailuresAreReportedAndMapped)
{
	struct Case
	{
		const char* name;
		std::vector<u8> input;
		Status expected;
		const wchar_t* reported;
	};
	const Case cases[] =
	{
		// Block type 3 is reserved: invalid from the first byte.
		{ "corrupt deflate data", { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }, ERR::CORRUPTED, L"-100014" },
		{ "no input, no progress (Z_BUF_ERROR)", {}, ERR::FUNCTION_FAILED, L"return value was -1 " },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Displayed errors add up, so without this a report from the previous case could satisfy
		// the check below.
		test_ClearDisplayedErrors();
		std::vector<u8> out(100);
		Stream stream(CreateDecompressor_ZLibDeflate());
		stream.SetOutputBuffer(out.data(), out.size());
		EXPECT_EQ(c.expected, stream.Feed(c.input.data(), c.input.size()));
		EXPECT_TRUE(test_DisplayedErrorsContain(c.reported)) << "the zlib failure is reported";
	}

	test_ClearDisplayedErrors();
	PICodec decompressor = CreateDecompressor_ZLibDeflate();
	// Deflate expands by a factor of at most about 1032, so 1000 bytes may need 1032000. The limit
	// on inSize is strict: 1048576 is exactly 1 MiB and is already reported.
	EXPECT_EQ(1032u*1000, decompressor->MaxOutputSize(1000));
	EXPECT_TRUE(test_DisplayedErrors().empty());
	(void)decompressor->MaxOutputSize(1048576);
	EXPECT_TRUE(test_DisplayedErrorsContain(L"inSize < 1*MiB"));
}

TEST(Codec, OutputBufferManagerTakesOnlyRelatedBuffers)
{
	OutputBufferManager manager;
	u8 block[256];
	u8* const first = block;
	u8* const other = block + 128;
	EXPECT_TRUE(manager.IsAllowableBuffer(other, 64)) << "anything before a buffer is set";
	manager.SetBuffer(first, 64);
	EXPECT_TRUE(manager.IsAllowableBuffer(first, 64));
	// A part may reach the very end of the buffer: 10 + 54 = 64 just fits.
	EXPECT_TRUE(manager.IsAllowableBuffer(first + 10, 54)) << "a part of the current buffer";
	EXPECT_FALSE(manager.IsAllowableBuffer(first + 65, 1));

	test_ClearDisplayedErrors();
	// This range starts 64 bytes behind the end of the current one, so it is neither the same
	// buffer nor a part of it.
	manager.SetBuffer(other + 0, 32);
	EXPECT_TRUE(test_DisplayedErrorsContain(L"IsAllowableBuffer(buffer, size)"));
	EXPECT_EQ(first, manager.Buffer()) << "an unrelated buffer is not taken";

	manager.Reset();
	manager.AllocateBuffer(1000);
	u8* own = manager.Buffer();
	ASSERT_NE(nullptr, own);
	EXPECT_TRUE(IsAligned(own, 64));
	EXPECT_EQ(1000u, manager.Size());
	// The size follows the request down to 500, while the memory stays that of the 1000-byte
	// allocation.
	manager.AllocateBuffer(500);
	EXPECT_EQ(own, manager.Buffer()) << "a large enough own buffer is reused";
	EXPECT_EQ(500u, manager.Size());

	// A stream with its own buffer keeps the compressed bytes alive.
	const std::vector<u8> data = SampleData(2000);
	Stream stream(CreateCodec_ZLibNone());
	stream.AllocateOutputBuffer(2000);
	EXPECT_EQ(INFO::OK, stream.Feed(data.data(), data.size()));
	std::shared_ptr<u8> kept = stream.OutputBuffer().BufferOwnership();
	ASSERT_TRUE(kept);
	EXPECT_EQ(0, memcmp(kept.get(), data.data(), data.size()));
}
