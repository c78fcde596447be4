/*
 * Builds zip archives on disk, lists and loads them back, and checks both the returned contents
 * and the raw bytes. Source files go through a writer into an archive; reading passes each listed
 * entry to a callback that stores it in a vector, from which entries are loaded later. Where a
 * test needs broken or unusual input, it takes a good archive as a string, patches fields at fixed
 * zip offsets and writes it out again. A writer has to be destroyed before its archive is read,
 * hence the inner scopes around writers. The list of displayed errors is shared state, so tests
 * clear it before the step whose reports they count.
 */
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <utime.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "lib/allocators/shared_ptr.h"
#include "lib/byte_order.h"
#include "lib/file/archive/archive_zip.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TestFiles.h"
#include "lib/utf8.h"

namespace {

// The zip format uses the same CRC-32 as zlib, taken over the uncompressed bytes, so the result
// compares directly with the checksum field of a directory record.
u32 Crc(const std::string& bytes)
{
	return (u32)crc32(0, (const Bytef*)bytes.data(), (uInt)bytes.size());
}

// Appends whole 44-character phrases until the size is reached, then trims: for 100 it builds 132
// characters and cuts to 100. The result deflates well, and a shorter text is a prefix of a longer
// one.
std::string Repetitive(size_t size)
{
	std::string s;
	while(s.size() < size)
		s += "the quick brown fox jumps over the lazy dog ";
	s.resize(size);
	return s;
}

// A linear congruential generator, relying on unsigned wrap-around. The same size and seed give
// the same bytes on each run, so a failure can be repeated. Taking bits 16 to 23 avoids the low
// bits, which repeat after short periods in such generators.
std::string Noise(size_t size, unsigned seed)
{
	std::string s(size, '\0');
	for(size_t i = 0; i < size; i++)
	{
		seed = seed * 1103515245u + 12345u;
		s[i] = char(seed >> 16);
	}
	return s;
}

// One listed entry, copied out of the callback's arguments. The file handle is what allows a load
// after the listing has ended.
struct Entry
{
	Path pathname;
	FileInfo info;
	PIArchiveFile file;
};

// The integer must be the address of a std::vector<Entry>, as ReadEntries passes it; the cast
// cannot check this.
void CollectEntry(const Path& pathname, const FileInfo& fileInfo, PIArchiveFile archiveFile, uintptr_t cbData)
{
	((std::vector<Entry>*)cbData)->push_back(Entry{ pathname, fileInfo, archiveFile });
}

// Clears the vector first, so entries from an earlier listing never mix with new ones. The reader
// pointer is local and gone on return, so later loads work through the file handles in the entries
// alone.
Status ReadEntries(const std::string& archive, std::vector<Entry>& entries)
{
	entries.clear();
	PIArchiveReader reader = CreateArchiveReader_Zip(Path(archive));
	return reader->ReadEntries(CollectEntry, (uintptr_t)&entries);
}

Status LoadEntry(const Entry& entry, std::string& contents)
{
	// The size is the one the directory declares, which damaged archives may state wrongly; the
	// buffer follows it, not the real data length.
	const size_t size = (size_t)entry.info.Size();
	std::shared_ptr<u8> buf;
	// The extra byte keeps the request above zero for an entry of size 0; a 5000-byte entry asks
	// for 5001.
	if(AllocateAligned(buf, size + 1, 4096) < 0)
		return ERR::NO_MEMORY;
	const Status ret = entry.file->Load(entry.info.Name(), buf, size);
	// The buffer is copied out even if the load failed, so callers have to check the status before
	// they rely on the contents.
	contents.assign((const char*)buf.get(), size);
	return ret;
}

// The central directory records of an archive, by name: offset of the record.
std::map<std::string, size_t> CentralDirectory(const std::string& bytes)
{
	std::map<std::string, size_t> records;
	// Tries each byte position instead of following the end record, so it needs no valid end
	// record. The bound keeps the 46-byte fixed part of a record inside the string. If a name
	// occurs twice, the later record wins.
	for(size_t p = 0; p + 46 <= bytes.size(); p++)
	{
		if(read_le32(bytes.data() + p) != 0x02014B50)
			continue;
		const size_t nameLength = read_le16(bytes.data() + p + 28);
		records[bytes.substr(p + 46, nameLength)] = p;
	}
	return records;
}

class ArchiveZipTest : public TempDirTest
{
protected:
	// The default time is odd on purpose: zip times count in steps of two seconds, so 1700000001
	// has to come back as 1700000000.
	std::string MakeFile(const std::string& name, const std::string& contents, time_t mtime = 1700000001)
	{
		const std::string pathname = m_Temp / name;
		test_WriteFile(pathname, contents);
		struct utimbuf times = { mtime, mtime };
		utime(pathname.c_str(), &times);
		return pathname;
	}

	// An archive of two deflated entries made by our writer.
	std::string MakeArchive(const std::string& name)
	{
		const std::string archive = m_Temp / name;
		// The local writer is destroyed on return, which completes the archive before the caller
		// reads it. The entry one.txt goes in first and so lies at offset 0, which the crafted
		// cases rely on.
		PIArchiveWriter writer = CreateArchiveWriter_Zip(Path(archive), false);
		// These are EXPECT checks because gtest's ASSERT macros return without a value and cannot
		// be used in a function that returns a string.
		EXPECT_EQ(INFO::OK, writer->AddFile(Path(MakeFile("one", Repetitive(5000))), Path("one.txt")));
		EXPECT_EQ(INFO::OK, writer->AddFile(Path(MakeFile("two", Repetitive(300))), Path("dir/two.txt")));
		return archive;
	}
};

}	// namespace

TEST_F(ArchiveZipTest, WriterOutputReadsBack)
{
	const struct
	{
		const char* nameInArchive;
		std::string contents;
		// Expected method field: 8 is deflate, 0 is stored. Noise still expects 8 although it
		// hardly shrinks, and the upper-case PNG expects 0, so the extension has to match
		// regardless of case.
		u16 method;
	} files[] = {
		{ "text.txt", Repetitive(100000), 8 },
		{ "sub/dir/noise.bin", Noise(70000, 1), 8 },
		{ "art/x.PNG", Repetitive(3000), 0 },	// stored: already compressed formats
		{ "tiny", "x", 8 },
		{ "caf\xC3\xA9.txt", "utf-8 name", 8 },
	};
	const std::string archive = m_Temp / "out.zip";
	{
		PIArchiveWriter writer = CreateArchiveWriter_Zip(Path(archive), false);
		int n = 0;
		for(const auto& f : files)
		{
			// The source names have no extension, so the choice to store the PNG can come only
			// from the name inside the archive.
			const std::string source = MakeFile("source" + std::to_string(n++), f.contents);
			// The name goes in as text; its UTF-8 form is what the archive holds.
			Status err;
			const std::wstring wideName = wstring_from_utf8(f.nameInArchive, &err);
			ASSERT_EQ(INFO::OK, writer->AddFile(Path(source), Path(wideName))) << f.nameInArchive;
		}
		// A skipped file is not an error, and it must leave no entry behind: the count below stays
		// at five.
		EXPECT_EQ(INFO::SKIPPED, writer->AddFile(Path(MakeFile("empty", "")), Path("empty.txt")));
	}

	test_ClearDisplayedErrors();
	std::vector<Entry> entries;
	ASSERT_EQ(INFO::OK, ReadEntries(archive, entries));
	ASSERT_EQ(ARRAY_SIZE(files), entries.size()) << "the empty file is not added";

	const std::string bytes = test_ReadFile(archive);
	std::map<std::string, size_t> records = CentralDirectory(bytes);
	for(size_t i = 0; i < entries.size(); i++)
	{
		// Pairing by index also checks that entries are listed in the order they were added.
		const auto& f = files[i];
		SCOPED_TRACE(f.nameInArchive);
		// Names are read one byte per character.
		EXPECT_EQ(Path(std::string(f.nameInArchive)).string(), entries[i].pathname.string());
		EXPECT_EQ((off_t)f.contents.size(), entries[i].info.Size());
		EXPECT_EQ(1700000000, entries[i].info.MTime()) << "2-second resolution";
		ASSERT_EQ(1u, records.count(f.nameInArchive));
		// From the start of a central directory record, the method lies at offset 10 and the
		// checksum at offset 16.
		const char* cdfh = bytes.data() + records[f.nameInArchive];
		EXPECT_EQ(f.method, read_le16(cdfh + 10));
		EXPECT_EQ(Crc(f.contents), read_le32(cdfh + 16));
		std::string contents;
		EXPECT_EQ(INFO::OK, LoadEntry(entries[i], contents));
		EXPECT_TRUE(contents == f.contents);
		// A second load reads from the adjusted offset.
		EXPECT_EQ(INFO::OK, LoadEntry(entries[i], contents));
		EXPECT_TRUE(contents == f.contents);
		EXPECT_EQ(2u, entries[i].file->Precedence());
		EXPECT_EQ(L'A', entries[i].file->LocationCode());
		EXPECT_EQ(Path(archive), entries[i].file->Path());
	}
	EXPECT_TRUE(test_DisplayedErrors().empty());

	// The system's own tool agrees that the archive is sound.
	if(system("command -v unzip >/dev/null 2>&1") == 0)
	{
		EXPECT_EQ(0, system(("unzip -tqq '" + archive + "' >/dev/null 2>&1").c_str()));
	}
}

TEST_F(ArchiveZipTest, NoDeflateStoresEverything)
{
	const std::string archive = m_Temp / "stored.zip";
	{
		PIArchiveWriter writer = CreateArchiveWriter_Zip(Path(archive), true);
		// Storing leaves the 10000 bytes as they are, so the compressed size at offset 20 must
		// equal the file size, with method 0.
		ASSERT_EQ(INFO::OK, writer->AddFile(Path(MakeFile("a", Repetitive(10000))), Path("a.xml")));
	}
	const std::string bytes = test_ReadFile(archive);
	std::map<std::string, size_t> records = CentralDirectory(bytes);
	ASSERT_EQ(1u, records.count("a.xml"));
	EXPECT_EQ(0, read_le16(bytes.data() + records["a.xml"] + 10));
	EXPECT_EQ(10000u, read_le32(bytes.data() + records["a.xml"] + 20)) << "compressed size equals the file size";
}

TEST_F(ArchiveZipTest, EmptyArchiveIsOneEndRecord)
{
	const std::string archive = m_Temp / "empty.zip";
	// Resetting the returned pointer destroys the writer at once, with nothing added. The end
	// record must be written even then.
	CreateArchiveWriter_Zip(Path(archive), false).reset();
	const std::string bytes = test_ReadFile(archive);
	ASSERT_EQ(22u, bytes.size());
	EXPECT_EQ(0x06054B50u, read_le32(bytes.data()));
	EXPECT_EQ(0u, read_le16(bytes.data() + 10)) << "no entries";
	EXPECT_EQ(0u, read_le32(bytes.data() + 12)) << "directory size";
	EXPECT_EQ(0u, read_le32(bytes.data() + 16)) << "directory offset";

	test_ClearDisplayedErrors();
	std::vector<Entry> entries;
	EXPECT_EQ(INFO::OK, ReadEntries(archive, entries));
	EXPECT_TRUE(entries.empty());
	EXPECT_TRUE(test_DisplayedErrors().empty()) << "an empty archive is a valid one";
}

TEST_F(ArchiveZipTest, SystemZipWithCommentAndFolderEntry)
{
	if(system("command -v zip >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "no zip tool";
	mkdir((m_Temp / "src").c_str(), 0700);
	mkdir((m_Temp / "src/folder").c_str(), 0700);
	const std::string big = Noise(200000, 7);
	test_WriteFile(m_Temp / "src/folder/inner.bin", big);
	test_WriteFile(m_Temp / "src/top.txt", Repetitive(4000));
	const std::string archive = m_Temp / "tool.zip";
	// Changing into the folder first keeps the stored names relative, such as folder/inner.bin.
	// The second zip call reads the archive comment from standard input and adds it to the
	// finished archive.
	const std::string command = "cd '" + m_Temp.Get() + "/src' && zip -qr '" + archive + "' folder top.txt"
		" && echo 'an archive comment' | zip -qz '" + archive + "'";
	ASSERT_EQ(0, system(command.c_str()));

	test_ClearDisplayedErrors();
	std::vector<Entry> entries;
	ASSERT_EQ(INFO::OK, ReadEntries(archive, entries));
	EXPECT_TRUE(test_DisplayedErrors().empty()) << "a comment is found by the long scan without a report";
	// Keyed by name because the order of entries is the tool's choice; the size check below rules
	// out extra ones.
	std::map<std::wstring, std::string> expected = { { L"folder/inner.bin", big }, { L"top.txt", Repetitive(4000) } };
	ASSERT_EQ(expected.size(), entries.size()) << "the folder entry is skipped";
	for(const Entry& entry : entries)
	{
		ASSERT_EQ(1u, expected.count(entry.pathname.string()));
		std::string contents;
		EXPECT_EQ(INFO::OK, LoadEntry(entry, contents));
		EXPECT_TRUE(contents == expected[entry.pathname.string()]);
	}
}

TEST_F(ArchiveZipTest, FilesThatAreNoArchives)
{
	const struct
	{
		const char* name;
		std::string bytes;
		Status expected;
		// How many errors the listing may display. The three unknown formats are reported once
		// each, while the truncated archive is signalled by its status alone.
		size_t reports;
	} cases[] = {
		{ "text", Repetitive(1000), ERR::ARCHIVE_UNKNOWN_FORMAT, 1 },
		{ "tiny", "PK", ERR::ARCHIVE_UNKNOWN_FORMAT, 1 },
		{ "nothing", "", ERR::ARCHIVE_UNKNOWN_FORMAT, 1 },
		// A local header at the start but the end record cut off.
		{ "truncated", "", ERR::CORRUPTED, 0 },
	};
	const std::string good = test_ReadFile(MakeArchive("good.zip"));
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::string bytes = c.bytes;
		// The table cannot hold these bytes, since they come from an archive built after it.
		// Cutting 22 bytes removes exactly the end record and leaves the local header at the
		// start, which separates a corrupted archive from an unknown format.
		if(std::string(c.name) == "truncated")
			bytes = good.substr(0, good.size() - 22);
		const std::string archive = m_Temp / (std::string(c.name) + ".zip");
		test_WriteFile(archive, bytes);
		test_ClearDisplayedErrors();
		std::vector<Entry> entries;
		EXPECT_EQ(c.expected, ReadEntries(archive, entries));
		EXPECT_TRUE(entries.empty());
		EXPECT_EQ(c.reports, test_DisplayedErrors().size());
	}
	test_ClearDisplayedErrors();

	std::vector<Entry> entries;
	EXPECT_EQ(ERR::FILE_NOT_FOUND, ReadEntries(m_Temp / "missing.zip", entries));
}

// A damaged entry is listed but never handed out as good data.
TEST_F(ArchiveZipTest, DamagedEntriesFailToLoad)
{
	const struct
	{
		const char* name;
		size_t field;	// offset in the central directory record
		// Either 2 or 4 bytes; it selects the write function below, and must match the field so
		// that its neighbours stay intact.
		size_t width;
		u32 value;
		Status expected;
	} cases[] = {
		{ "unknown method", 10, 2, 12, ERR::ARCHIVE_UNKNOWN_METHOD },
		{ "wrong checksum", 16, 4, 0x12345678, ERR::CORRUPTED },
		{ "size too large", 24, 4, 5001, ERR::CORRUPTED },
		{ "size too small", 24, 4, 4999, ERR::CORRUPTED },
	};
	const std::string good = test_ReadFile(MakeArchive("good.zip"));
	// Found once in the good archive. The offset holds for each copy because the patches overwrite
	// bytes without moving any. The real size of one.txt is 5000, so 5001 and 4999 miss it by one
	// either way.
	const size_t record = CentralDirectory(good)["one.txt"];
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::string bytes = good;
		if(c.width == 2)
			write_le16(&bytes[record + c.field], (u16)c.value);
		else
			write_le32(&bytes[record + c.field], c.value);
		const std::string archive = m_Temp / "damaged.zip";
		test_WriteFile(archive, bytes);

		std::vector<Entry> entries;
		// Listing still succeeds with both entries; the damage has to surface when the entry is
		// loaded.
		ASSERT_EQ(INFO::OK, ReadEntries(archive, entries));
		ASSERT_EQ(2u, entries.size());
		EXPECT_EQ(L"one.txt", entries[0].pathname.string());
		std::string contents;
		test_ClearDisplayedErrors();
		EXPECT_EQ(c.expected, LoadEntry(entries[0], contents));
		EXPECT_FALSE(test_DisplayedErrors().empty()) << "reported";
		// Loaded after the failure, to show that one bad entry does not spoil the handle of
		// another.
		EXPECT_EQ(INFO::OK, LoadEntry(entries[1], contents)) << "the other entry is sound";
		EXPECT_TRUE(contents == Repetitive(300));
	}
	test_ClearDisplayedErrors();
}

// DOS dates start in 1980: earlier times are held at its first second
// rather than wrapping into a date near the end of the century.
TEST_F(ArchiveZipTest, TimesBefore1980AreClamped)
{
	const std::string archive = m_Temp / "old.zip";
	{
		PIArchiveWriter writer = CreateArchiveWriter_Zip(Path(archive), false);
		// Time 0 is the start of 1970, ten years before the earliest date a DOS time can hold.
		ASSERT_EQ(INFO::OK, writer->AddFile(Path(MakeFile("old", "x", 0)), Path("old.txt")));
	}
	test_ClearDisplayedErrors();
	std::vector<Entry> entries;
	ASSERT_EQ(INFO::OK, ReadEntries(archive, entries));
	ASSERT_EQ(1u, entries.size());
	// Zero-filled, so the month is January and the time midnight. Years count from 1900, days from
	// 1, and -1 lets mktime work out daylight saving. The expected value is in local time, because
	// DOS times carry no zone.
	struct tm t = {};
	t.tm_year = 80;
	t.tm_mday = 1;
	t.tm_isdst = -1;
	EXPECT_EQ(mktime(&t), entries[0].info.MTime());
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

// Fields the format holds in 16 bits are never written truncated.
TEST_F(ArchiveZipTest, OverlongNamesAreRefused)
{
	const std::string archive = m_Temp / "long.zip";
	{
		PIArchiveWriter writer = CreateArchiveWriter_Zip(Path(archive), false);
		test_ClearDisplayedErrors();
		// 70000 is above 65535, the largest length a 16-bit field can hold. The refusal must leave
		// the writer usable, so the next file is added and becomes the archive's sole entry.
		EXPECT_EQ(ERR::LIMIT_EXCEEDED, writer->AddFile(Path(MakeFile("a", "a")), Path(std::string(70000, 'n'))));
		EXPECT_EQ(1u, test_DisplayedErrors().size());
		EXPECT_EQ(INFO::OK, writer->AddFile(Path(MakeFile("b", "b")), Path("b.txt")));
	}
	test_ClearDisplayedErrors();
	std::vector<Entry> entries;
	ASSERT_EQ(INFO::OK, ReadEntries(archive, entries));
	ASSERT_EQ(1u, entries.size());
	EXPECT_EQ(L"b.txt", entries[0].pathname.string());
	std::string contents;
	EXPECT_EQ(INFO::OK, LoadEntry(entries[0], contents));
	EXPECT_EQ("b", contents);
}

TEST_F(ArchiveZipTest, UnwritableArchiveFailsEveryAdd)
{
	test_WriteFile(m_Temp / "file", "x");
	test_ClearDisplayedErrors();
	{
		// Below a regular file nothing can be created (tests run as root).
		PIArchiveWriter writer = CreateArchiveWriter_Zip(Path(m_Temp / "file/out.zip"), false);
		EXPECT_EQ(1u, test_DisplayedErrors().size()) << "the failed open is reported once";
		EXPECT_LT(writer->AddFile(Path(MakeFile("a", "a")), Path("a.txt")), 0);
	}
	// The count is still the one from the failed open, so neither the failed add nor the writer's
	// destruction may report again.
	EXPECT_EQ(1u, test_DisplayedErrors().size()) << "nothing more when the writer goes";
	test_ClearDisplayedErrors();
}

namespace {

// The end record: the last 22 bytes of an archive without comment.
size_t EcdrOffset(const std::string& bytes)
{
	// Valid only for at least 22 bytes and no archive comment. An empty archive gives 0.
	return bytes.size() - 22;
}

void ReplaceAll(std::string& bytes, const std::string& from, const std::string& to)
{
	// Resumes after the inserted text, so a replacement that contains the search text is not
	// replaced again. The search text must not be empty.
	for(size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
		bytes.replace(at, from.size(), to);
}

}	// namespace

// Damaged or hostile archives from mods: each is read as far as it is sound,
// never loops, never amplifies, and never takes the assertion path.
TEST_F(ArchiveZipTest, CraftedArchivesAreReadAsFarAsTheyAreSound)
{
	const std::string good = test_ReadFile(MakeArchive("good.zip"));
	const size_t one = CentralDirectory(good)["one.txt"];
	const size_t two = CentralDirectory(good)["dir/two.txt"];
	const size_t ecdr = EcdrOffset(good);
	const struct
	{
		const char* name;
		// Edits a fresh copy of the good archive. The captured offsets were measured on the good
		// one, so a lambda that inserts bytes has to shift later offsets itself.
		std::function<void(std::string&)> damage;
		// Compared as a whole, so the order counts as well as the names.
		std::vector<std::wstring> names;	// the entries listed
		// Not consulted in the rows whose listing leaves out one.txt.
		Status loadOne;	// loading one.txt, when listed
	} cases[] = {
		{ "a gap between directory records",
			[&](std::string& b) {
				// The four bytes land between the two records, so the end record moves by 4 while
				// the start of the directory stays put. Only the directory size, at offset 12 of
				// the end record, has to grow.
				b.insert(two, "JUNK");
				write_le32(&b[ecdr + 4 + 12], read_le32(b.data() + ecdr + 4 + 12) + 4);
			},
			{ L"one.txt", L"dir/two.txt" }, INFO::OK },
		{ "an entry offset not at a local header",
			[&](std::string& b) { write_le32(&b[one + 42], 4); }, { L"one.txt", L"dir/two.txt" }, ERR::CORRUPTED },
		{ "bytes after the deflate stream",
			[&](std::string& b) { write_le32(&b[one + 20], read_le32(b.data() + one + 20) + 4); },
			{ L"one.txt", L"dir/two.txt" }, ERR::CORRUPTED },
		{ "a name with both separators",
			[&](std::string& b) { ReplaceAll(b, "dir/two.txt", "d/r\\two.txt"); }, { L"one.txt" }, INFO::OK },
		{ "two records sharing one stream",
			[&](std::string& b) { write_le32(&b[two + 42], 0); }, { L"one.txt" }, INFO::OK },
		{ "a size beyond what deflate can expand to",
			[&](std::string& b) { write_le32(&b[one + 24], 0xFFFFFFF0u); }, { L"dir/two.txt" }, INFO::OK },
		{ "a compressed size beyond the file",
			[&](std::string& b) { write_le32(&b[one + 20], 0x7FFFFFF0u); }, { L"dir/two.txt" }, INFO::OK },
	};
	// A size that deflate could reach from the data, but beyond what one
	// file may take: a 1 MB archive can declare a gigabyte.
	{
		const std::string archive = m_Temp / "large.zip";
		{
			PIArchiveWriter writer = CreateArchiveWriter_Zip(Path(archive), false);
			EXPECT_EQ(INFO::OK, writer->AddFile(Path(MakeFile("noise", Noise(80000, 7))), Path("noise.bin")));
			EXPECT_EQ(INFO::OK, writer->AddFile(Path(MakeFile("two", Repetitive(300))), Path("two.txt")));
		}
		std::string bytes = test_ReadFile(archive);
		const size_t noise = CentralDirectory(bytes)["noise.bin"];
		// Confirms that the noise barely shrank. Deflate expands at most about 1032 to one, so
		// close to 80000 compressed bytes could reach some 82 million, and 64 MB (67108864) is not
		// ruled out by that ratio.
		ASSERT_LE(60000u, read_le32(bytes.data() + noise + 20));
		// Tests both sides of the limit: exactly 64 MB is still listed, one byte more drops the
		// entry. Nothing is loaded here, since the declared size is untrue.
		for(const u32 size : { (64u << 20), (64u << 20) + 1 })
		{
			write_le32(&bytes[noise + 24], size);
			test_WriteFile(archive, bytes);
			std::vector<Entry> entries;
			ASSERT_EQ(INFO::OK, ReadEntries(archive, entries));
			EXPECT_EQ(size == (64u << 20) ? 2u : 1u, entries.size()) << size;
			EXPECT_EQ(L"two.txt", entries.back().pathname.string());
		}
	}
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::string bytes = good;
		c.damage(bytes);
		const std::string archive = m_Temp / "crafted.zip";
		test_WriteFile(archive, bytes);
		test_ClearDisplayedErrors();
		std::vector<Entry> entries;
		ASSERT_EQ(INFO::OK, ReadEntries(archive, entries));
		std::vector<std::wstring> names;
		for(const Entry& entry : entries)
			names.push_back(entry.pathname.string());
		EXPECT_EQ(c.names, names);
		for(const Entry& entry : entries)
		{
			std::string contents;
			const Status expected = entry.pathname.string() == L"one.txt" ? c.loadOne : INFO::OK;
			EXPECT_EQ(expected, LoadEntry(entry, contents)) << entry.pathname.string().size();
		}
		// Other reports are allowed for crafted input; a failed assertion is not.
		EXPECT_FALSE(test_DisplayedErrorsContain(L"Assertion failed"));
	}
	test_ClearDisplayedErrors();
}

// A zip stored inside a zip carries an end record of its own; with an archive
// comment both lie in the scanned tail, and the outer (last) one is the
// archive's.
TEST_F(ArchiveZipTest, TheLastEndRecordIsTheArchives)
{
	const std::string inner = MakeArchive("inner.zip");
	const std::string outer = m_Temp / "outer.zip";
	{
		PIArchiveWriter writer = CreateArchiveWriter_Zip(Path(outer), false);
		ASSERT_EQ(INFO::OK, writer->AddFile(Path(inner), Path("nested/inner.zip")));
	}
	std::string bytes = test_ReadFile(outer);
	const std::string comment = "an archive comment";
	// The comment length, 18 here, sits at offset 20 of the end record. It has to be set before
	// the comment is appended, because EcdrOffset counts back 22 bytes from the end of the string.
	write_le16(&bytes[EcdrOffset(bytes) + 20], (u16)comment.size());
	bytes += comment;
	test_WriteFile(outer, bytes);
	if(system("command -v unzip >/dev/null 2>&1") == 0)
	{
		EXPECT_EQ(0, system(("unzip -tqq '" + outer + "' >/dev/null 2>&1").c_str()));
	}

	std::vector<Entry> entries;
	ASSERT_EQ(INFO::OK, ReadEntries(outer, entries));
	ASSERT_EQ(1u, entries.size());
	EXPECT_EQ(L"nested/inner.zip", entries[0].pathname.string());
	std::string contents;
	EXPECT_EQ(INFO::OK, LoadEntry(entries[0], contents));
	EXPECT_TRUE(contents == test_ReadFile(inner));
}

// Each distinct time is converted once per listing: entries sharing a time
// and entries between them with other times must each keep their own.
TEST_F(ArchiveZipTest, EntriesKeepTheirOwnTimes)
{
	// All even, so two-second steps keep them exactly. Equal times are separated by others, and
	// the last differs from the first by 2, the smallest step the format can show.
	const time_t times[] = { 1700000000, 1600000000, 1700000000, 1500000000, 1600000000, 1700000002 };
	const std::string archive = m_Temp / "times.zip";
	{
		PIArchiveWriter writer = CreateArchiveWriter_Zip(Path(archive), false);
		for(size_t i = 0; i < ARRAY_SIZE(times); i++)
		{
			const std::string name = "t" + std::to_string(i);
			ASSERT_EQ(INFO::OK, writer->AddFile(Path(MakeFile(name, name, times[i])), Path(name + ".txt")));
		}
	}
	std::vector<Entry> entries;
	ASSERT_EQ(INFO::OK, ReadEntries(archive, entries));
	ASSERT_EQ(ARRAY_SIZE(times), entries.size());
	for(size_t i = 0; i < ARRAY_SIZE(times); i++)
		EXPECT_EQ(times[i], entries[i].info.MTime()) << entries[i].pathname.string();
}

// DOS dates run to 2107; our writer stores times from 2038 on as they are.
TEST_F(ArchiveZipTest, DatesFrom2038OnAreRead)
{
	// Even values again, so they come back unchanged. The first still fits a signed 32-bit count
	// of seconds (up to 2147483647), the second does not.
	const time_t times[] = { 2145916800, 4102444800 - 2 };	// 2038-01-01 and 2099-12-31 23:59:58 UTC
	for(const time_t mtime : times)
	{
		SCOPED_TRACE(mtime);
		const std::string archive = m_Temp / "late.zip";
		{
			PIArchiveWriter writer = CreateArchiveWriter_Zip(Path(archive), false);
			ASSERT_EQ(INFO::OK, writer->AddFile(Path(MakeFile("late", "x", mtime)), Path("late.txt")));
		}
		test_ClearDisplayedErrors();
		std::vector<Entry> entries;
		ASSERT_EQ(INFO::OK, ReadEntries(archive, entries));
		ASSERT_EQ(1u, entries.size());
		EXPECT_EQ(mtime, entries[0].info.MTime());
		EXPECT_TRUE(test_DisplayedErrors().empty());
	}
}

// The local header's name and extra field may differ in length from the
// central directory's, and may be long: the data starts after the local
// header's own lengths, whether the header is read with the data in one go or
// first on its own. Each entry is loaded twice (the second load starts at
// the data).
TEST_F(ArchiveZipTest, LongLocalHeadersAreSkippedExactly)
{
	const struct
	{
		const char* name;
		// A local header takes 30 bytes plus name and extra field, so 200 and 56 make 286 in
		// total, and the next row makes 287.
		size_t nameLength;
		size_t extraLength;	// added to the local header only
		bool noDeflate;
	} cases[] = {
		{ "a short header", 8, 0, false },
		{ "name and extra field of 256 bytes", 200, 56, false },
		{ "one byte more", 200, 57, false },
		{ "a long name", 300, 0, false },
		{ "a long extra field", 10, 400, false },
		{ "both long, stored", 280, 300, true },
		{ "both long, deflated", 280, 300, false },
	};
	const std::string first = Repetitive(3000);
	const std::string last = Noise(6000, 11) + Repetitive(2000);
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		// The prefix takes two of the characters, so the name is exactly nameLength long; 8 gives
		// "d/" and six letters. The length must be at least 2.
		const std::string lastName = "d/" + std::string(c.nameLength - 2, 'n');
		const std::string archive = m_Temp / "long-header.zip";
		{
			PIArchiveWriter writer = CreateArchiveWriter_Zip(Path(archive), c.noDeflate);
			ASSERT_EQ(INFO::OK, writer->AddFile(Path(MakeFile("first", first)), Path("first.txt")));
			ASSERT_EQ(INFO::OK, writer->AddFile(Path(MakeFile("last", last)), Path(lastName)));
		}
		std::string bytes = test_ReadFile(archive);
		if(c.extraLength)
		{
			// The last entry's local header ends where its name does; the
			// central directory moves back by the inserted field.
			const size_t lfh = read_le32(bytes.data() + CentralDirectory(bytes)[lastName] + 42);
			ASSERT_EQ(0x04034B50u, read_le32(bytes.data() + lfh));
			write_le16(&bytes[lfh + 28], (u16)c.extraLength);
			// With a 200-byte name the field goes in at 230 bytes past the header's start. Both
			// local headers start before that point, so their recorded offsets stay right; that is
			// why the last entry is the one enlarged.
			bytes.insert(lfh + 30 + c.nameLength, std::string(c.extraLength, 'x'));
			// Measured after the insertion, since the end record has moved too. Its offset 16
			// holds the start of the directory, which grows by the same amount.
			const size_t ecdr = EcdrOffset(bytes);
			write_le32(&bytes[ecdr + 16], read_le32(bytes.data() + ecdr + 16) + (u32)c.extraLength);
			test_WriteFile(archive, bytes);
		}

		test_ClearDisplayedErrors();
		std::vector<Entry> entries;
		ASSERT_EQ(INFO::OK, ReadEntries(archive, entries));
		ASSERT_EQ(2u, entries.size());
		ASSERT_EQ(Path(lastName).string(), entries[1].pathname.string());
		for(int pass = 0; pass < 2; pass++)
		{
			std::string contents;
			EXPECT_EQ(INFO::OK, LoadEntry(entries[1], contents)) << "pass " << pass;
			EXPECT_TRUE(contents == last) << "pass " << pass;
			EXPECT_EQ(INFO::OK, LoadEntry(entries[0], contents)) << "pass " << pass;
			EXPECT_TRUE(contents == first) << "pass " << pass;
		}
		EXPECT_TRUE(test_DisplayedErrors().empty());
	}
}

// Entries read in the order they lie share reads of the archive; any order,
// windows ending inside an entry and entries larger than a window must give
// the same contents.
TEST_F(ArchiveZipTest, EntriesLoadInAnyOrder)
{
	std::vector<std::string> contents;
	const std::string archive = m_Temp / "many.zip";
	{
		PIArchiveWriter writer = CreateArchiveWriter_Zip(Path(archive), false);
		for(size_t i = 0; i < 40; i++)
		{
			// Noise does not deflate: sizes in the archive as given, some above
			// the read-ahead window.
			const size_t size = i % 10 == 9 ? 300000 + i : 1000 + i * 2900;
			// Even entries are repetitive and odd ones noise. The sizes above 300000 fall on 9,
			// 19, 29 and 39, all odd, so those large entries stay large in the archive.
			contents.push_back(i % 2 ? Noise(size, (unsigned)i) : Repetitive(size));
			ASSERT_EQ(INFO::OK, writer->AddFile(Path(MakeFile("src" + std::to_string(i), contents.back())), Path("e" + std::to_string(i))));
		}
	}
	const struct
	{
		const char* name;
		// Has to reach each of 0 to 39 once. The third takes the even entries for n below 20, then
		// the odd ones (20 gives 1); the fourth works because 7 and 40 share no factor.
		std::function<size_t(size_t)> order;	// the entry loaded n-th
	} orders[] = {
		{ "as they lie", [](size_t n) { return n; } },
		{ "backwards", [](size_t n) { return 39 - n; } },
		{ "every other, twice over", [](size_t n) { return (n * 2) % 40 + (n >= 20); } },
		{ "jumping", [](size_t n) { return (n * 7) % 40; } },
	};
	for(const auto& o : orders)
	{
		SCOPED_TRACE(o.name);
		// Listed anew for each order, so no order starts with handles that an earlier one has
		// already loaded from.
		std::vector<Entry> entries;
		ASSERT_EQ(INFO::OK, ReadEntries(archive, entries));
		ASSERT_EQ(40u, entries.size());
		// Runs the order twice, so the second half loads entries that have been loaded before,
		// starting with a jump from the last one back to the first.
		for(size_t n = 0; n < 80; n++)
		{
			const size_t i = o.order(n % 40);
			std::string loaded;
			ASSERT_EQ(INFO::OK, LoadEntry(entries[i], loaded)) << "entry " << i;
			ASSERT_TRUE(loaded == contents[i]) << "entry " << i;
		}
	}
}
