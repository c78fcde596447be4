/*
 * Tests block-wise file transfer, the growing write buffer and the unaligned writer on real files
 * in a temporary directory. A run takes an operation (file, buffer, size, offset) and parameters
 * (alignment, block size, queue depth) and passes each finished block to a completion hook. Blocks
 * supplies that hook and keeps what it receives, so tests can compare the number, order and joined
 * contents of the blocks with the file. Failed checks are read from the list of displayed errors.
 */
#include <aio.h>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "lib/allocators/alignment.h"
#include "lib/allocators/shared_ptr.h"
#include "lib/file/file.h"
#include "lib/file/io/io.h"
#include "lib/file/io/write_buffer.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TestFiles.h"

namespace {

// i * 31 alone would repeat every 256 bytes and make all 4 KiB blocks equal. The slow term i / 251
// tells them apart: byte 0 is 0, byte 4096 is 16, so swapped blocks are noticed.
std::string Pattern(size_t size)
{
	std::string s(size, '\0');
	for(size_t i = 0; i < size; i++)
		s[i] = (char)(i * 31 + i / 251);
	return s;
}

// -1 is no possible size, so a missing file fails any comparison with an expected size.
off_t SizeOf(const std::string& pathname)
{
	struct stat s;
	if(stat(pathname.c_str(), &s) != 0)
		return -1;
	return s.st_size;
}

// Records every completed block.
struct Blocks
{
	std::vector<std::string> blocks;
	// The hook's answer for each block unless stopAfter applies; an error here ends the run.
	Status result = INFO::OK;
	size_t stopAfter = 0;	// ALL_COMPLETE after this many blocks (0: never)

	// The hook holds a pointer to this object, which must therefore outlive the run.
	io::CompletedHook Hook()
	{
		return [this](const u8* block, size_t size) -> Status
		{
			// Copied, so that the record does not depend on how long the buffer keeps its
			// contents.
			blocks.push_back(std::string((const char*)block, size));
			if(stopAfter && blocks.size() == stopAfter)
				return INFO::ALL_COMPLETE;
			return result;
		};
	}

	std::string Joined() const
	{
		std::string all;
		for(const std::string& block : blocks)
			all += block;
		return all;
	}
};

class IoTest : public TempDirTest
{
protected:
	void SetUp() override
	{
		test_ClearDisplayedErrors();
	}
};

}	// namespace

TEST_F(IoTest, ShortFileGivesAShortBlockAndNoError)
{
	test_WriteFile(m_Temp / "six", "123456");
	File file(Path(m_Temp / "six"), 0);
	ASSERT_GE(file.Descriptor(), 0);

	u8 buffer[10];
	Blocks blocks;
	// Asks for 10 bytes of a file that has 6.
	io::Operation op(file, buffer, 10);
	EXPECT_EQ(INFO::OK, io::Run(op, io::Parameters(), blocks.Hook()));
	ASSERT_EQ(1u, blocks.blocks.size()) << "the default is one block";
	EXPECT_EQ("123456", blocks.blocks[0]) << "a block of 6 bytes";
	EXPECT_TRUE(test_DisplayedErrors().empty());

	// Whole-file loading treats the same short read as a failure.
	EXPECT_EQ(ERR::IO_FAILED, io::Load(Path(m_Temp / "six"), buffer, 10));
	EXPECT_EQ(INFO::OK, io::Load(Path(m_Temp / "six"), buffer, 6));
	EXPECT_EQ(0, memcmp(buffer, "123456", 6));
}

// The single read of an open file behaves as Load with the default
// parameters and hooks, which the VFS used before.
TEST_F(IoTest, LoadWholeIsLoadWithTheDefaults)
{
	test_WriteFile(m_Temp / "six", "123456");
	File file(Path(m_Temp / "six"), 0);
	ASSERT_GE(file.Descriptor(), 0);
	struct Case
	{
		const char* name;
		size_t size;
		Status expected;
		size_t bytesRead;
	};
	const Case cases[] = {
		{ "the whole file", 6, INFO::OK, 6 },
		{ "its start", 4, INFO::OK, 4 },
		{ "more than it holds", 10, ERR::IO_FAILED, 6 },
	};
	for(const Case& c : cases)
	{
		// Both arrays start zeroed, so they can be compared in full even where fewer than 10 bytes
		// are read.
		u8 whole[10] = {}, viaLoad[10] = {};
		size_t bytesRead = 0, loadBytesRead = 0;
		EXPECT_EQ(c.expected, io::LoadWhole(file, whole, c.size, &bytesRead)) << c.name;
		EXPECT_EQ(c.bytesRead, bytesRead) << c.name;
		EXPECT_EQ(c.expected, io::Load(file, viaLoad, c.size, io::Parameters(), io::DefaultCompletedHook, io::DefaultIssueHook, &loadBytesRead)) << c.name;
		EXPECT_EQ(loadBytesRead, bytesRead) << c.name;
		EXPECT_EQ(0, memcmp(whole, viaLoad, sizeof(whole))) << c.name;
	}
	EXPECT_TRUE(test_DisplayedErrors().empty());

	// A default-constructed File has no descriptor.
	const File closed;
	u8 buffer[1];
	EXPECT_EQ(ERR::INVALID_PARAMETER, io::LoadWhole(closed, buffer, 1)) << "a file not open";
}

TEST_F(IoTest, BlocksInOrderSynchronousAndAsynchronous)
{
	// 65636 bytes: the last block is a short one of 100 bytes for both block sizes used below.
	const size_t size = 16*4096 + 100;
	const std::string contents = Pattern(size);
	test_WriteFile(m_Temp / "big", contents);
	File file(Path(m_Temp / "big"), 0);
	ASSERT_GE(file.Descriptor(), 0);

	struct Case
	{
		const char* name;
		size_t blockSize;
		size_t queueDepth;
		bool callersBuffer;
	};
	const Case cases[] =
	{
		{ "one block", 0, 1, true },
		{ "4 KiB blocks, synchronous", 4096, 1, true },
		{ "4 KiB blocks, 4 in flight, caller's buffer", 4096, 4, true },
		{ "8 KiB blocks, 32 in flight, engine's buffer", 8192, 32, false },
		{ "4 KiB blocks, 3 in flight, engine's buffer", 4096, 3, false },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::vector<u8> buffer(size);
		Blocks blocks;
		size_t issued = 0;
		// Counts the blocks as they are issued, apart from those that complete.
		const io::IssueHook countIssues = [&](aiocb&) { issued++; return INFO::OK; };
		// With a null buffer the run uses memory of its own, and the data can be seen only through
		// the hook.
		io::Operation op(file, c.callersBuffer ? buffer.data() : 0, size);
		EXPECT_EQ(INFO::OK, io::Run(op, io::Parameters(1, c.blockSize, c.queueDepth), blocks.Hook(), countIssues));
		// Rounds up: 4096-byte blocks give 17 and 8192-byte blocks give 9. Block size 0 means a
		// single block of the whole size.
		const size_t expectedBlocks = c.blockSize ? (size + c.blockSize - 1) / c.blockSize : 1;
		EXPECT_EQ(expectedBlocks, blocks.blocks.size());
		EXPECT_EQ(expectedBlocks, issued);
		EXPECT_TRUE(contents == blocks.Joined()) << "blocks complete in order";
		if(c.callersBuffer)
		{
			EXPECT_EQ(0, memcmp(buffer.data(), contents.data(), size));
		}
	}
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

TEST_F(IoTest, HookEndsTheRunEarly)
{
	test_WriteFile(m_Temp / "big", Pattern(8*4096));
	File file(Path(m_Temp / "big"), 0);
	for(size_t queueDepth : { (size_t)1, (size_t)4 })
	{
		SCOPED_TRACE(queueDepth);
		Blocks blocks;
		blocks.stopAfter = 1;
		size_t issued = 0;
		const io::IssueHook countIssues = [&](aiocb&) { issued++; return INFO::OK; };
		io::Operation op(file, 0, 8*4096);
		EXPECT_EQ(INFO::OK, io::Run(op, io::Parameters(1, 4096, queueDepth), blocks.Hook(), countIssues)) << "ALL_COMPLETE is success";
		EXPECT_EQ(1u, blocks.blocks.size());
		// With depth 4, four blocks are already in flight when the first one completes. They count
		// as issued, but the hook is not called for the other three.
		EXPECT_EQ(queueDepth, issued) << "nothing is issued after the hook said stop";

		Blocks failing;
		failing.result = ERR::CORRUPTED;
		// An error from the hook becomes the result of the run, unlike ALL_COMPLETE, and also
		// stops it after one block.
		EXPECT_EQ(ERR::CORRUPTED, io::Run(op, io::Parameters(1, 4096, queueDepth), failing.Hook()));
		EXPECT_EQ(1u, failing.blocks.size());
	}
}

TEST_F(IoTest, InvalidOperationsAndParametersAreRefused)
{
	test_WriteFile(m_Temp / "f", "abc");
	File file(Path(m_Temp / "f"), 0);
	File closed;
	u8 buffer[16];

	struct Case
	{
		const char* name;
		io::Operation op;
		io::Parameters p;
		const wchar_t* condition;
	};
	// Each case breaks one rule, and its text must occur in the displayed error, so a refusal for
	// another reason does not pass. The depth of 33 is one more than the 32 that the block test
	// above uses successfully.
	const Case cases[] =
	{
		{ "no descriptor", io::Operation(closed, buffer, 3), io::Parameters(), L"fd >= 0" },
		{ "negative size", io::Operation(file, buffer, -1), io::Parameters(), L"size >= 0" },
		{ "negative offset", io::Operation(file, buffer, 3, -4), io::Parameters(), L"offset >= 0" },
		{ "alignment not a power of two", io::Operation(file, buffer, 3), io::Parameters(3, 0, 1), L"is_pow2(alignment)" },
		{ "block size below a page", io::Operation(file, buffer, 3), io::Parameters(1, 512, 1), L"pageSize <= blockSize" },
		{ "queue too deep", io::Operation(file, buffer, 3), io::Parameters(1, 0, 33), L"maxQueueDepth" },
		{ "misaligned offset", io::Operation(file, 0, 3, 1), io::Parameters(4, 0, 1), L"IsAligned(op.offset, alignment)" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		test_ClearDisplayedErrors();
		Blocks blocks;
		EXPECT_EQ(ERR::INVALID_PARAMETER, io::Run(c.op, c.p, blocks.Hook()));
		EXPECT_TRUE(test_DisplayedErrorsContain(c.condition));
		EXPECT_TRUE(blocks.blocks.empty()) << "nothing is transferred";
	}
}

TEST_F(IoTest, StoreWritesExactlyTheSize)
{
	const std::string contents = Pattern(5000);
	const std::string pathname = m_Temp / "stored";
	test_WriteFile(pathname, Pattern(20000));	// longer before: must be truncated

	EXPECT_EQ(INFO::OK, io::Store(Path(pathname), contents.data(), contents.size()));
	EXPECT_EQ(5000, SizeOf(pathname));
	EXPECT_TRUE(contents == test_ReadFile(pathname));

	// With an alignment the last block is padded, then cut back.
	std::shared_ptr<u8> padded;
	// 5000 bytes padded to a multiple of 4096 are 8192, so the source must be readable that far.
	// The 0xAB filling would show up in the file if it were not cut back to 5000.
	ASSERT_EQ(INFO::OK, AllocateAligned(padded, 8192, 4096));
	memset(padded.get(), 0xAB, 8192);
	memcpy(padded.get(), contents.data(), contents.size());
	EXPECT_EQ(INFO::OK, io::Store(Path(pathname), padded.get(), 5000, io::Parameters(4096, 0, 1)));
	EXPECT_EQ(5000, SizeOf(pathname));
	EXPECT_TRUE(contents == test_ReadFile(pathname));

	EXPECT_EQ(INFO::OK, io::Store(Path(pathname), contents.data(), 0));
	EXPECT_EQ(0, SizeOf(pathname));

	test_ClearDisplayedErrors();
	// A regular file cannot have entries below it, so the open fails whatever the user's rights.
	test_WriteFile(m_Temp / "file", "x");
	EXPECT_LT(io::Store(Path(m_Temp / "file/below"), contents.data(), 10), 0);
	EXPECT_FALSE(test_DisplayedErrors().empty()) << "a failed open is reported";
}

TEST_F(IoTest, WritesAtAnOffsetThroughAFile)
{
	const std::string pathname = m_Temp / "w";
	// The file does not exist yet; opening it for writing creates it.
	File file(Path(pathname), O_WRONLY);
	ASSERT_GE(file.Descriptor(), 0);
	io::Operation first(file, (void*)"hello", 5);
	ASSERT_EQ(INFO::OK, io::Run(first));
	// Starts at byte 10 and leaves a gap at bytes 5 to 9, which reads back as zeros.
	io::Operation second(file, (void*)"world", 5, 10);
	ASSERT_EQ(INFO::OK, io::Run(second));
	// The length is given because the literal contains NULs, at which the string would otherwise
	// end.
	EXPECT_EQ(std::string("hello\0\0\0\0\0world", 15), test_ReadFile(pathname));
}

//-----------------------------------------------------------------------------
// WriteBuffer

TEST(WriteBuffer, GrowsByPowersOfTwo)
{
	WriteBuffer buffer;
	EXPECT_EQ(4096u, buffer.Capacity());
	EXPECT_TRUE(IsAligned(buffer.Data().get(), 4096));

	const std::string first = Pattern(4097);
	buffer.Append(first.data(), first.size());
	EXPECT_EQ(8192u, buffer.Capacity()) << "4097 bytes give capacity 8192";
	EXPECT_EQ(4097u, buffer.Size());
	EXPECT_TRUE(IsAligned(buffer.Data().get(), 4096));

	const std::string rest = Pattern(8192 - 4097);
	buffer.Append(rest.data(), rest.size());
	EXPECT_EQ(8192u, buffer.Capacity()) << "exactly full does not grow";

	// This shared pointer keeps the old array alive while the buffer moves on to a larger one.
	const std::shared_ptr<u8> before = buffer.Data();
	buffer.Append("!", 1);
	EXPECT_EQ(16384u, buffer.Capacity()) << "one byte more doubles again";
	EXPECT_NE(before.get(), buffer.Data().get());
	EXPECT_EQ(0, memcmp(before.get(), first.data(), first.size())) << "an array handed out keeps its contents";
	EXPECT_EQ(0, memcmp(buffer.Data().get(), first.data(), first.size()));
	EXPECT_EQ(0, memcmp(buffer.Data().get() + 4097, rest.data(), rest.size()));
	EXPECT_EQ('!', buffer.Data().get()[8192]);

	WriteBuffer big;
	// Goes from 4096 straight to 131072, as 65536 would be too small for 100000 bytes.
	big.Append(Pattern(100000).data(), 100000);
	EXPECT_EQ(131072u, big.Capacity()) << "the smallest power of two not below the size";
}

TEST(WriteBuffer, OverwriteOnlyInsideTheWrittenPart)
{
	WriteBuffer buffer;
	buffer.Append("abcdefgh", 8);
	// This test has no fixture to clear errors left by earlier ones.
	test_ClearDisplayedErrors();
	buffer.Overwrite("WXYZ", 4, 4);
	EXPECT_EQ(0, memcmp(buffer.Data().get(), "abcdWXYZ", 8));
	EXPECT_TRUE(test_DisplayedErrors().empty()) << "the last 4 bytes may be overwritten";

	// 4 + 5 = 9 goes past the 8 bytes written. The capacity would allow it, but the limit is the
	// written size, and the 4 bytes that would fit are not written either.
	buffer.Overwrite("12345", 5, 4);
	EXPECT_FALSE(test_DisplayedErrors().empty()) << "1 byte beyond is an assertion failure";
	EXPECT_EQ(0, memcmp(buffer.Data().get(), "abcdWXYZ", 8)) << "and nothing is written";
	EXPECT_EQ(8u, buffer.Size());
}

//-----------------------------------------------------------------------------
// UnalignedWriter

TEST_F(IoTest, UnalignedWriterKeepsTheBytesBeforeItsOffset)
{
	const std::string pathname = m_Temp / "u";
	PFile file(new File(Path(pathname), O_WRONLY));
	const std::string old = Pattern(100);
	io::Operation op(*file, (void*)old.data(), 100);
	ASSERT_EQ(INFO::OK, io::Run(op));

	{
		// Offset 100 lies inside a block, so the writer must put the 100 bytes before it into its
		// first block, or writing that block would destroy them. The inner scope ends the writer,
		// so that its last block is in the file before the file is read.
		UnalignedWriter writer(file, 100);
		ASSERT_EQ(INFO::OK, writer.Append((const u8*)"0123456789", 10));
	}

	const std::string contents = test_ReadFile(pathname);
	ASSERT_EQ(524288u, contents.size()) << "one whole block";
	EXPECT_TRUE(old == contents.substr(0, 100)) << "the file's old first 100 bytes";
	EXPECT_EQ("0123456789", contents.substr(100, 10));
	EXPECT_EQ(std::string(524288 - 110, '\0'), contents.substr(110)) << "padded with zeros";
}

TEST_F(IoTest, UnalignedWriterWritesLargeAlignedRunsDirectly)
{
	const std::string pathname = m_Temp / "u";
	PFile file(new File(Path(pathname), O_WRONLY));
	// Two whole blocks and 3 bytes over.
	const size_t size = 2*524288 + 3;
	std::shared_ptr<u8> data;
	// The direct path is tested with an aligned source.
	ASSERT_EQ(INFO::OK, AllocateAligned(data, size, 4096));
	const std::string pattern = Pattern(size);
	memcpy(data.get(), pattern.data(), size);
	{
		UnalignedWriter writer(file, 0);
		ASSERT_EQ(INFO::OK, writer.Append(data.get(), size));
		EXPECT_EQ(2*524288, SizeOf(pathname)) << "two blocks went out at once";
		// The 3 bytes left over are still held back, so these two follow them in the third block.
		// That block reaches the file, padded to full size, once the writer is gone.
		ASSERT_EQ(INFO::OK, writer.Append((const u8*)"xy", 2));
	}
	const std::string contents = test_ReadFile(pathname);
	ASSERT_EQ(3*524288u, contents.size());
	EXPECT_TRUE(pattern == contents.substr(0, size));
	EXPECT_EQ("xy", contents.substr(size, 2));
}
