// Ogg Vorbis streams over files the tests encode themselves.

#include <AL/al.h>
#include <gtest/gtest.h>
#include <vector>

#include "lib/file/vfs/vfs.h"
#include "lib/res/sound/ogg.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TestFiles.h"
#include "sound/tests/TestSounds.h"

namespace {

// Mounts each test's temporary folder at the root of a VFS of its own, so a file written under a
// bare name is opened by that same name.
class OggStreamTest : public TempDirTest
{
protected:
	OggStreamTest() : m_VFS(CreateVfs(16 * 1024 * 1024))
	{
		// EXPECT and not ASSERT, because ASSERT returns from the function with a value, which a
		// constructor does not allow.
		EXPECT_EQ(INFO::OK, m_VFS->Mount(L"", Path(m_Temp.Get() + "/")));
	}

	void Write(const std::string& name, const std::string& contents)
	{
		test_WriteFile(m_Temp / name, contents);
	}

	// Every sample of the stream, drawn in chunks of chunkSize bytes.
	static std::vector<unsigned char> DecodeAll(OggStream& stream, size_t chunkSize)
	{
		std::vector<unsigned char> all;
		std::vector<unsigned char> chunk(chunkSize);
		for(;;)
		{
			const Status n = stream.GetNextChunk(chunk.data(), chunk.size());
			EXPECT_GE(n, 0);
			// Ends at 0, the end of the stream, and also at an error, which the line above has
			// already recorded as a failure; without this an error would loop or insert a negative
			// range.
			if(n <= 0)
				break;
			all.insert(all.end(), chunk.begin(), chunk.begin() + n);
		}
		return all;
	}

	PIVFS m_VFS;
};

TEST_F(OggStreamTest, FormatAndRateOfEachChannelCount)
{
	// The third case expects a three-channel file to be presented as stereo.
	struct Case { int channels; long rate; int format; } cases[] = {
		{ 1, 22050, AL_FORMAT_MONO16 },
		{ 2, 44100, AL_FORMAT_STEREO16 },
		{ 3, 44100, AL_FORMAT_STEREO16 },
	};
	for(const Case& c : cases)
	{
		Write("tone.ogg", test_EncodeOgg(c.channels, c.rate, 0.2, 440.0));
		OggStreamPtr stream;
		ASSERT_EQ(INFO::OK, OpenOggNonstream(m_VFS, L"tone.ogg", stream)) << c.channels << " channels";
		// The next round writes another file under the same name, so the VFS has to forget this
		// one.
		m_VFS->Invalidate(L"tone.ogg");
		EXPECT_EQ(c.format, stream->Format()) << c.channels << " channels";
		EXPECT_EQ(c.rate, stream->SamplingRate()) << c.channels << " channels";
	}
}

TEST_F(OggStreamTest, WholeStreamInOneBufferOrInChunksAlike)
{
	const double seconds = 1.5;
	Write("tone.ogg", test_EncodeOgg(1, 22050, seconds, 440.0));

	OggStreamPtr whole;
	ASSERT_EQ(INFO::OK, OpenOggNonstream(m_VFS, L"tone.ogg", whole));
	// Far more than the sound needs: 1.5 * 22050 = 33075 samples, or 66150 bytes, so a single call
	// is expected to return everything.
	std::vector<unsigned char> buffer(4 * 1024 * 1024);
	const Status size = whole->GetNextChunk(buffer.data(), buffer.size());
	// Mono 16-bit: two bytes a sample, every sample of the 1.5 s.
	EXPECT_EQ(Status(seconds * 22050) * 2, size);
	EXPECT_EQ(0, whole->GetNextChunk(buffer.data(), buffer.size())) << "nothing after the end";

	// An odd chunk size splits samples across calls and still loses nothing.
	OggStreamPtr chunked;
	ASSERT_EQ(INFO::OK, OpenOggNonstream(m_VFS, L"tone.ogg", chunked));
	const std::vector<unsigned char> pieces = DecodeAll(*chunked, 4097);
	// Has to come before the comparison, which walks only the length of pieces and would pass a
	// result that stops short.
	ASSERT_EQ((size_t)size, pieces.size());
	EXPECT_TRUE(std::equal(pieces.begin(), pieces.end(), buffer.begin()));

	// Read from disk through the file layer, the same samples come out.
	OggStreamPtr fromDisk;
	ASSERT_EQ(INFO::OK, OpenOggStream(Path(m_Temp / "tone.ogg"), fromDisk));
	EXPECT_EQ(pieces, DecodeAll(*fromDisk, 65536));
}

TEST_F(OggStreamTest, BadFilesFailWithoutCrashing)
{
	const std::string good = test_EncodeOgg(2, 44100, 1.0, 440.0);
	Write("text.ogg", "This is not an Ogg Vorbis file at all, just some words.\n");
	Write("empty.ogg", "");
	// The first page takes 58 bytes, a 28-byte page header and the 30-byte identification header,
	// so this cut falls two bytes into the second page.
	Write("headers_cut.ogg", good.substr(0, 60));
	// An Ogg page header in front of bytes that are not Vorbis.
	std::string notVorbis = good.substr(0, 4000);
	// Begins after the 27 fixed bytes of the page header and its one segment entry, so the page is
	// still recognised as Ogg while its contents are not Vorbis.
	for(size_t i = 28; i < notVorbis.size(); i++)
		notVorbis[i] = char(i * 31);
	Write("not_vorbis.ogg", notVorbis);

	test_ClearDisplayedErrors();
	// An expected value of 0 means that any negative status will do.
	struct Case { const wchar_t* name; Status expected; } cases[] = {
		{ L"text.ogg", ERR::NOT_SUPPORTED },
		{ L"empty.ogg", ERR::NOT_SUPPORTED },
		{ L"headers_cut.ogg", 0 },
		{ L"not_vorbis.ogg", 0 },
		{ L"missing.ogg", ERR::VFS_FILE_NOT_FOUND },
	};
	for(const Case& c : cases)
	{
		OggStreamPtr stream;
		const Status ret = OpenOggNonstream(m_VFS, c.name, stream);
		EXPECT_LT(ret, 0) << c.name;
		if(c.expected)
		{
			EXPECT_EQ(c.expected, ret) << c.name;
		}
		// A failed open must also leave the pointer empty, so that testing the pointer is enough
		// to tell.
		EXPECT_FALSE(stream) << c.name;
	}
	EXPECT_FALSE(test_DisplayedErrors().empty()) << "decoder failures are reported";
}

TEST_F(OggStreamTest, TruncatedFileDecodesWhatIsThere)
{
	// Noise fills many pages, so that half the file holds whole pages of sound.
	const std::string good = test_EncodeOgg(2, 44100, 2.0, 0.0);
	Write("good.ogg", good);
	Write("cut.ogg", good.substr(0, good.size() / 2));
	// A second cut 17 bytes further on, so that the outcome does not rest on a single offset.
	Write("cut_odd.ogg", good.substr(0, good.size() / 2 + 17));

	OggStreamPtr full;
	ASSERT_EQ(INFO::OK, OpenOggNonstream(m_VFS, L"good.ogg", full));
	const size_t fullSize = DecodeAll(*full, 65536).size();

	for(const wchar_t* name : { L"cut.ogg", L"cut_odd.ogg" })
	{
		OggStreamPtr stream;
		ASSERT_EQ(INFO::OK, OpenOggNonstream(m_VFS, name, stream)) << name;
		std::vector<unsigned char> chunk(65536);
		size_t total = 0;
		// DecodeAll does not fit here: it counts a negative status as a failure, while this loop
		// lets a cut stream end in one.
		for(;;)
		{
			const Status n = stream->GetNextChunk(chunk.data(), chunk.size());
			if(n <= 0)
				break;
			total += (size_t)n;
		}
		EXPECT_GT(total, 0u) << name;
		EXPECT_LT(total, fullSize) << name;
	}
}

TEST(OggSeekPosition, ClampsToTheSource)
{
	// Against a size of 100 the target is held within 0 and 100: 50 + 80 gives 100 and 50 - 80
	// gives 0. The INT64 rows catch arithmetic that overflows, as a plain 100 + INT64_MAX would.
	struct Case { i64 offset; int whence; size_t start; size_t expected; } cases[] = {
		{ 10, SEEK_SET, 0, 10 },
		{ 500, SEEK_SET, 0, 100 },
		{ -5, SEEK_SET, 50, 0 },
		{ 20, SEEK_CUR, 50, 70 },
		{ 80, SEEK_CUR, 50, 100 },
		{ -80, SEEK_CUR, 50, 0 },
		{ 0, SEEK_END, 0, 100 },
		{ -30, SEEK_END, 0, 70 },
		{ 1, SEEK_END, 0, 100 },
		{ INT64_MAX, SEEK_END, 0, 100 },
		{ INT64_MIN, SEEK_CUR, 50, 0 },
	};
	for(const Case& c : cases)
	{
		size_t position = c.start;
		EXPECT_EQ(INFO::OK, OggSeekPosition(c.offset, c.whence, 100, position));
		EXPECT_EQ(c.expected, position) << c.offset << " from " << c.whence;
	}

	// An unknown whence must be refused with the position untouched; 42 is neither 0 nor the size,
	// so a reset or a clamp to the end would show.
	size_t position = 42;
	test_ClearDisplayedErrors();
	EXPECT_EQ(ERR::LOGIC_ERROR, OggSeekPosition(0, 77, 100, position));
	EXPECT_EQ(42u, position);
}

}	// namespace
