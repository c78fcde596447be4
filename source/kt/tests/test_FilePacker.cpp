/*
 * Checks the packed file format from both ends: bytes the packer writes are compared with a
 * hand-built image, and hand-built images are fed to the unpacker. A file is a 12-byte header of
 * magic, version and payload size, followed by the payload. The fixture mounts a temporary folder
 * as the root of g_VFS, so a file written through the VFS can be read back from disk directly.
 */
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "kt/CStr.h"
#include "kt/Errors.h"
#include "kt/FilePacker.h"
#include "kt/FileUnpacker.h"
#include "kt/Filesystem.h"
#include "lib/file/vfs/vfs.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace
{

class FilePackerTest : public TempDirTest
{
protected:
	void SetUp() override
	{
		g_VFS = CreateVfs(1024 * 1024);
		ASSERT_EQ(INFO::OK, g_VFS->Mount(L"", Path(m_Temp.Get() + "/")));
	}

	void TearDown() override
	{
		g_VFS.reset();
		test_ClearDisplayedErrors();
	}

	// A file that cannot be opened comes back as an empty string, so a missing output shows up as
	// a failed comparison.
	std::string ReadRealFile(const std::string& name)
	{
		std::ifstream file(m_Temp / name, std::ios::binary);
		std::stringstream contents;
		contents << file.rdbuf();
		return contents.str();
	}

	// Stores bytes through the VFS, as a format writer would.
	void StoreBytes(const std::string& name, const std::string& bytes)
	{
		// The array deleter is needed because shared_ptr<u8> would otherwise use plain delete. The
		// extra byte is not counted in the size given to CreateFile.
		std::shared_ptr<u8> buffer(new u8[bytes.size() + 1], std::default_delete<u8[]>());
		memcpy(buffer.get(), bytes.data(), bytes.size());
		ASSERT_EQ(INFO::OK, g_VFS->CreateFile(Path(name), buffer, bytes.size()));
	}

	// Builds the 12 header bytes, integers lowest byte first: version 0x01020304 becomes 04 03 02
	// 01. Four bytes of magic are read whatever its length, so the pointer must supply that many.
	static std::string Header(const char* magic, u32 version, u32 dataSize)
	{
		std::string header(magic, 4);
		for (u32 value : { version, dataSize })
			for (int i = 0; i < 4; ++i)
				header += (char)((value >> (8 * i)) & 0xFF);
		return header;
	}
};

} // namespace

TEST_F(FilePackerTest, PackedFileUnpacksFieldByField)
{
	CFilePacker packer(0x01020304, "KTMD");
	const u16 raw = 0xBEEF;
	packer.PackRaw(&raw, sizeof(raw));
	packer.PackSize(123456);
	packer.PackString(CStr("two words"));
	packer.PackString(CStr(""));
	packer.Write(L"model.kmd");

	const std::string bytes = ReadRealFile("model.kmd");
	// Explicit lengths keep the zero bytes that a plain literal would end at. 123456 is
	// 0x0001E240, hence 40 E2 01 00; a string is a 4-byte length and its characters without a
	// terminator. The payload is 2 + 4 + 4 + 9 + 4 = 23 bytes.
	const std::string body = std::string("\xEF\xBE", 2) + std::string("\x40\xE2\x01\x00", 4)
		+ std::string("\x09\x00\x00\x00", 4) + "two words" + std::string(4, '\0');
	EXPECT_EQ(Header("KTMD", 0x01020304, (u32)body.size()) + body, bytes);

	CFileUnpacker unpacker;
	unpacker.Read(L"model.kmd", "KTMD");
	EXPECT_EQ(0x01020304u, unpacker.GetVersion());
	u16 rawOut = 0;
	unpacker.UnpackRaw(&rawOut, sizeof(rawOut));
	EXPECT_EQ(raw, rawOut);
	EXPECT_EQ(123456u, unpacker.UnpackSize());
	CStr text;
	unpacker.UnpackString(text);
	EXPECT_EQ("two words", text);
	text = "unchanged?";
	unpacker.UnpackString(text);
	EXPECT_EQ("", text);

	u8 one;
	EXPECT_THROW(unpacker.UnpackRaw(&one, 1), KTERROR_File_UnexpectedEOF);
}

TEST_F(FilePackerTest, WriteSizesAndRewrites)
{
	CFilePacker packer(5, "KT");	// a short magic is padded with zero bytes
	const std::string hundred(100, 'x');
	packer.PackRaw(hundred.data(), hundred.size());
	packer.Write(L"sub/a.bin");
	std::string bytes = ReadRealFile("sub/a.bin");
	// 12 header bytes plus 100 of payload; 100 is 0x64 in the size field at offset 8.
	ASSERT_EQ(112u, bytes.size());
	EXPECT_EQ(std::string("KT\0\0", 4), bytes.substr(0, 4));
	EXPECT_EQ(std::string("\x64\x00\x00\x00", 4), bytes.substr(8, 4));

	// Packing may go on and the file be written again.
	packer.PackSize(7);
	packer.Write(L"sub/a.bin");
	bytes = ReadRealFile("sub/a.bin");
	// Four more payload bytes: 104 is 0x68. The second Write replaces the file and works out the
	// size afresh instead of appending.
	ASSERT_EQ(116u, bytes.size());
	EXPECT_EQ(std::string("\x68\x00\x00\x00", 4), bytes.substr(8, 4));

	CFileUnpacker unpacker;
	unpacker.Read(L"sub/a.bin", "KT");
	EXPECT_EQ(5u, unpacker.GetVersion());

	// One more than a u32 can hold, so the size is refused rather than cut down to 0.
	EXPECT_THROW(packer.PackSize((size_t)0x100000000ull), std::out_of_range);
	try
	{
		packer.PackSize((size_t)0x100000000ull);
	}
	catch (const std::out_of_range& e)
	{
		EXPECT_STREQ("u32_from_larger", e.what());
	}
}

TEST_F(FilePackerTest, WriteFailureThrows)
{
	CFilePacker packer(1, "KTMP");
	// No real folder can be made below a regular file.
	StoreBytes("blocker", "x");
	EXPECT_THROW(packer.Write(L"blocker/map.kmp"), KTERROR_File_WriteFailed);
	test_ClearDisplayedErrors();

	// Holds a reference so the VFS outlives the reset and can be put back.
	PIVFS saved = g_VFS;
	g_VFS.reset();
	EXPECT_THROW(packer.Write(L"map.kmp"), KTERROR_File_WriteFailed);
	g_VFS = saved;
}

TEST_F(FilePackerTest, ReadFailures)
{
	StoreBytes("empty.bin", Header("KTMD", 1, 0));
	// One byte short of a full header.
	StoreBytes("short.bin", Header("KTMD", 1, 0).substr(0, 11));
	StoreBytes("magic.bin", Header("KTSA", 1, 0));
	StoreBytes("over.bin", Header("KTMD", 1, 3) + "ab");
	StoreBytes("under.bin", Header("KTMD", 1, 1) + "ab");
	// The payload size is right, 4 + 2 = 6, but the string claims 5 characters and only 2 follow.
	StoreBytes("string.bin", Header("KTMD", 1, 6) + std::string("\x05\x00\x00\x00", 4) + "ab");

	struct Case
	{
		const char* name;
		KTRETURN code;
	};
	const Case cases[] = {
		{ "missing.bin", KTRETURN_File_OpenFailed },
		{ "short.bin", KTRETURN_File_ReadFailed },
		{ "magic.bin", KTRETURN_File_InvalidType },
		{ "over.bin", KTRETURN_File_InvalidType },
		{ "under.bin", KTRETURN_File_InvalidType },
	};
	for (const Case& c : cases)
	{
		CFileUnpacker unpacker;
		// A good file is loaded first, so the check after the failure also proves that the old
		// contents were dropped.
		unpacker.Read(L"string.bin", "KTMD");
		try
		{
			unpacker.Read(Path(c.name), "KTMD");
			ADD_FAILURE() << c.name << " was read";
		}
		catch (const KTERROR_File& e)
		{
			EXPECT_EQ(c.code, e.getCode()) << c.name;
			EXPECT_STREQ(GetErrorString(c.code), e.what()) << c.name;
		}
		// Nothing is held after a failed read.
		u8 byte;
		EXPECT_THROW(unpacker.UnpackRaw(&byte, 1), KTERROR_File_UnexpectedEOF) << c.name;
	}
	EXPECT_TRUE(test_DisplayedErrors().empty());

	// A bare header is a valid, empty file.
	CFileUnpacker empty;
	empty.Read(L"empty.bin", "KTMD");
	u8 byte;
	EXPECT_THROW(empty.UnpackRaw(&byte, 1), KTERROR_File_UnexpectedEOF);

	// A string longer than the rest leaves the target alone.
	CFileUnpacker unpacker;
	unpacker.Read(L"string.bin", "KTMD");
	CStr text("before");
	EXPECT_THROW(unpacker.UnpackString(text), KTERROR_File_UnexpectedEOF);
	EXPECT_EQ("before", text);
	// The position stays after the length field.
	char rest[2];
	unpacker.UnpackRaw(rest, 2);
	EXPECT_EQ('a', rest[0]);

	// A huge size must not wrap around the end check.
	EXPECT_THROW(unpacker.UnpackRaw(rest, (size_t)-1), KTERROR_File_UnexpectedEOF);
}
