/*
 * Tests the loading of XML files through a binary image, the XMB, kept on disk: when a load parses
 * the source and writes an image, when it reuses one, and what it does if the image is damaged or
 * out of date. The tests write sources into a temporary folder, load them through a newly built
 * VFS and judge the outcome by the content read, the files found in the cache and whether libxml2
 * allocated memory. File times are set by hand where they matter, because the name of a cached
 * file depends on the source's time and size. Images made from a plain libxml2 parse serve as the
 * reference.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <utime.h>

#include "kt/CLogger.h"
#include "kt/CStr.h"
#include "kt/CacheLoader.h"
#include "kt/XML/Zezodoziz.h"
#include "kt/tests/support/XMLTestSetup.h"
#include "lib/file/archive/archive_zip.h"
#include "lib/file/io/write_buffer.h"
#include "lib/file/vfs/vfs.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TestFiles.h"
#include "maths/MD5.h"

namespace fs = std::filesystem;

namespace
{

// Counts libxml2's allocations: every parse allocates, reading an XMB does
// not touch libxml2 at all.
class LibxmlActivity
{
public:
	// Saves the current functions before replacing them, since the counting ones forward to the
	// saved ones. Two objects must not overlap: the second would save the counting functions as
	// the originals, and they would then call themselves without end.
	LibxmlActivity()
	{
		s_Count = 0;
		xmlMemGet(&s_Free, &s_Malloc, &s_Realloc, &s_Strdup);
		// Free stays the original, as releasing memory is no sign of a parse. Blocks come from the
		// original allocator, so they can still be freed after the destructor has put it back.
		xmlMemSetup(s_Free, &Malloc, &Realloc, &Strdup);
	}
	~LibxmlActivity()
	{
		xmlMemSetup(s_Free, s_Malloc, s_Realloc, s_Strdup);
	}
	int Count() const { return s_Count; }

private:
	static void* Malloc(size_t n) { ++s_Count; return s_Malloc(n); }
	static void* Realloc(void* p, size_t n) { ++s_Count; return s_Realloc(p, n); }
	static char* Strdup(const char* s) { ++s_Count; return s_Strdup(s); }

	// Static because libxml2 takes plain function pointers, with no argument through which an
	// object could be reached.
	static int s_Count;
	static xmlFreeFunc s_Free;
	static xmlMallocFunc s_Malloc;
	static xmlReallocFunc s_Realloc;
	static xmlStrdupFunc s_Strdup;
};
int LibxmlActivity::s_Count;
xmlFreeFunc LibxmlActivity::s_Free;
xmlMallocFunc LibxmlActivity::s_Malloc;
xmlReallocFunc LibxmlActivity::s_Realloc;
xmlStrdupFunc LibxmlActivity::s_Strdup;

// Creates the folders on the way, and replaces an existing file, which the tests use to change a
// source or plant a bad cached copy.
void WriteFile(const std::string& path, const std::string& content)
{
	fs::create_directories(fs::path(path).parent_path());
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out << content;
}

// Sets access and modification time alike. A failed ASSERT leaves just this helper; the calling
// test goes on, marked as failed.
void SetMTime(const std::string& path, time_t t)
{
	struct utimbuf times = { t, t };
	ASSERT_EQ(0, utime(path.c_str(), &times)) << path;
}

// The XMB image of an XML text.
std::string ConvertText(const char* xml)
{
	// The length comes from strlen, so the text must not hold a NUL byte. NOCDATA turns CDATA
	// sections into plain text nodes.
	xmlDocPtr doc = xmlReadMemory(xml, (int)strlen(xml), "", NULL, XML_PARSE_NONET | XML_PARSE_NOCDATA);
	WriteBuffer buffer;
	CZezodoziz::CreateXMB(doc, buffer);
	xmlFreeDoc(doc);
	return std::string(reinterpret_cast<const char*>(buffer.Data().get()), buffer.Size());
}

// Names are relative to the folder and sorted, since the order of directory iteration is
// unspecified. A folder that does not exist yet gives an empty list, so a cache that was not
// written to counts as empty.
std::vector<std::string> FilesBelow(const std::string& folder)
{
	std::vector<std::string> files;
	if (fs::exists(folder))
		for (const auto& entry : fs::recursive_directory_iterator(folder))
			if (entry.is_regular_file())
				files.push_back(fs::relative(entry.path(), folder).string());
	std::sort(files.begin(), files.end());
	return files;
}

std::string RootName(const CZezodoziz& xero)
{
	return xero.GetElementString(xero.GetRoot().GetNodeName());
}

bool Contains(const std::wstring& text, const wchar_t* part)
{
	return text.find(part) != std::wstring::npos;
}

class XMLCacheTest : public TempDirTest
{
protected:
	std::string Mod(const std::string& name) const { return m_Temp / ("mod/" + name); }
	std::string Cache() const { return m_Temp / "cache"; }

	// A fresh VFS sees the disk as it is now, as the next run of the program would.
	PIVFS MakeVfs() const
	{
		PIVFS vfs = CreateVfs(1024 * 1024);
		vfs->Mount(L"cache/", Path(Cache()) / L"", 0, 0);
		vfs->Mount(L"", Path(m_Temp / "mod") / L"", 0, 0);
		return vfs;
	}

	// Builds a new VFS on each call, so the name reflects the size and time the source has at that
	// moment. The result starts with cache/, the mount point, and is no path on disk.
	Path LooseName(const char* source) const
	{
		CCacheLoader loader(MakeVfs(), L".xmb");
		return loader.LooseCachePath(source, MD5(), 1);
	}

	TestLogger m_Logger;
	ScopedXMLParser m_Parser;
};

TEST_F(XMLCacheTest, FirstLoadConvertsAndCachesSecondParsesNothing)
{
	const std::string source = Mod("units/a.xml");
	WriteFile(source, "<a x='1'>hello</a>");
	// An odd time, so that dropping the lowest bit matters: the key is made from 1600000000.
	const time_t mtime = 1600000001;
	SetMTime(source, mtime);

	{
		CZezodoziz xero;
		LibxmlActivity activity;
		ASSERT_EQ(KTRETURN_OK, xero.Load(MakeVfs(), L"units/a.xml"));
		EXPECT_GT(activity.Count(), 0);
		EXPECT_EQ("hello", xero.GetRoot().GetText());
	}

	// The key: MD5 of the time without its lowest bit, the size (8 bytes each)
	// and version 1 (4 bytes), all little-endian; its first 8 bytes in hex.
	u8 key[20] = {};
	// 18 is the length of the text written above: 9 for the opening tag, 5 for hello and 4 for the
	// closing tag.
	const u64 t = (u64)mtime & ~(u64)1, size = 18;
	for (int i = 0; i < 8; ++i)
	{
		// Shifting by 8 * i puts the lowest byte first, whatever the byte order of the machine.
		key[i] = (u8)(t >> (8 * i));
		key[8 + i] = (u8)(size >> (8 * i));
	}
	// Bytes 17 to 19 stay zero from the initialisation and complete the 4-byte version.
	key[16] = 1;
	MD5 md5;
	md5.Update(key, sizeof(key));
	u8 digest[16];
	md5.Final(digest);
	// 16 digits and the final NUL. Each snprintf writes two digits and a NUL, which the next one
	// overwrites.
	char hex[17];
	for (int i = 0; i < 8; ++i)
		snprintf(hex + 2 * i, 3, "%02x", digest[i]);

	const std::string cacheName = std::string("units/a.xml.") + hex + ".xmb";
	EXPECT_EQ(std::vector<std::string>{ cacheName }, FilesBelow(Cache()));
	EXPECT_EQ(Path(L"cache/" + Path(cacheName).string()), LooseName("units/a.xml"));
	EXPECT_TRUE(std::regex_match(cacheName, std::regex("units/a\\.xml\\.[0-9a-f]{16}\\.xmb")));

	// Same size and time, different bytes: only a parse could notice.
	WriteFile(source, "<b y='2'>HELLO</b>");
	SetMTime(source, mtime);
	{
		CZezodoziz xero;
		LibxmlActivity activity;
		ASSERT_EQ(KTRETURN_OK, xero.Load(MakeVfs(), L"units/a.xml"));
		// No allocation and the old text, though the source now says HELLO: the image from the
		// first load was read.
		EXPECT_EQ(0, activity.Count());
		EXPECT_EQ("hello", xero.GetRoot().GetText());
		EXPECT_EQ("1", xero.GetRoot().GetAttributes().GetNamedItem(xero.GetAttributeID("x")));
	}
}

TEST_F(XMLCacheTest, KeyFollowsSizeAndTimeButNotTheLowestTimeBit)
{
	const std::string source = Mod("a.xml");
	WriteFile(source, "<a>one</a>");
	const time_t t = 1600000000;

	SetMTime(source, t);
	const Path base = LooseName("a.xml");
	EXPECT_FALSE(base.empty());

	// t is even, so t + 1 differs from it in the lowest bit alone, and the key drops that bit.
	SetMTime(source, t + 1);
	EXPECT_EQ(base, LooseName("a.xml")) << "t and t + 1 share a name for even t";

	SetMTime(source, t + 2);
	EXPECT_NE(base, LooseName("a.xml"));
	// One second less is a new name although one second more was not: 1599999999 without its
	// lowest bit is 1599999998, not t.
	SetMTime(source, t - 1);
	EXPECT_NE(base, LooseName("a.xml"));

	{
		CZezodoziz xero;
		SetMTime(source, t);
		ASSERT_EQ(KTRETURN_OK, xero.Load(MakeVfs(), L"a.xml"));
		EXPECT_EQ("one", xero.GetRoot().GetText());
	}

	// A size change is a new name and a fresh conversion; the stale copy stays.
	WriteFile(source, "<a>three</a>");
	// The time is put back to t, so the size is the sole difference: 12 bytes now against 10
	// before.
	SetMTime(source, t);
	EXPECT_NE(base, LooseName("a.xml"));
	CZezodoziz xero;
	LibxmlActivity activity;
	ASSERT_EQ(KTRETURN_OK, xero.Load(MakeVfs(), L"a.xml"));
	EXPECT_GT(activity.Count(), 0);
	EXPECT_EQ("three", xero.GetRoot().GetText());
	// One image for each of the two sizes.
	EXPECT_EQ(2u, FilesBelow(Cache()).size());
}

TEST_F(XMLCacheTest, MalformedFileIsAnErrorWithFileAndLineAndCachesNothing)
{
	WriteFile(Mod("maps/bad.xml"), "<a>\n<b>\n</a>\n");
	CZezodoziz xero;
	EXPECT_EQ(KTRETURN_Zezodoziz_XMLParseError, xero.Load(MakeVfs(), L"maps/bad.xml"));

	const std::wstring log = m_Logger.GetOutput();
	EXPECT_TRUE(Contains(log, L"CZezodoziz: Parse error: maps/bad.xml:3: Opening and ending tag mismatch")) << log;
	EXPECT_TRUE(Contains(log, L"CZezodoziz: Failed to parse XML file maps/bad.xml")) << log;
	EXPECT_TRUE(FilesBelow(Cache()).empty());

	// An empty file is a parse error as well, not an empty document. The same object is used
	// again, so a failed load must not block the next one.
	WriteFile(Mod("empty.xml"), "");
	EXPECT_EQ(KTRETURN_Zezodoziz_XMLParseError, xero.Load(MakeVfs(), L"empty.xml"));
	EXPECT_TRUE(Contains(m_Logger.GetOutput(), L"CZezodoziz: Failed to parse XML file empty.xml"));
	EXPECT_TRUE(FilesBelow(Cache()).empty());
}

TEST_F(XMLCacheTest, MissingFileIsAnOpenError)
{
	// Gives the mod folder an unrelated file, so that the requested file is all that is missing.
	WriteFile(Mod("other.xml"), "<a/>");
	CZezodoziz xero;
	EXPECT_EQ(KTRETURN_Zezodoziz_XMLOpenFailed, xero.Load(MakeVfs(), L"nope.xml"));
	EXPECT_TRUE(Contains(m_Logger.GetOutput(), L"Failed to find file: \"nope.xml\""));
	EXPECT_TRUE(FilesBelow(Cache()).empty());
}

// A cached copy comes from disk: whatever is wrong with it is the data's
// fault, reported in the log (never as a failed assertion) and converted again.
TEST_F(XMLCacheTest, UnusableCachedCopiesAreRegeneratedInPlace)
{
	const std::string good = ConvertText("<a>fine</a>");
	struct Case
	{
		const char* name;
		std::string content;
		const wchar_t* warning; // logged, or null
	};
	// The contents cover two silent cases, an unfinished write and an empty file, and four that
	// log a warning: files shorter than four bytes, one cut at the end, and one whose first four
	// bytes are wrong.
	const Case cases[] = {
		{ "interrupted write", "XMBu" + good.substr(4), nullptr },
		{ "empty", "", nullptr },
		{ "one byte", "X", L"Truncated XMB file" },
		{ "three bytes", "XMB", L"Truncated XMB file" },
		{ "cut short", good.substr(0, good.size() - 3), L"Damaged XMB file" },
		{ "foreign header", "ABCD" + good.substr(4), L"Damaged XMB file" },
	};
	WriteFile(Mod("a.xml"), "<a>fine</a>");
	SetMTime(Mod("a.xml"), 1600000000);
	// substr(6) drops the leading cache/, whose place on disk is the folder that Cache returns.
	const std::string cacheFile = Cache() + "/" + OsString(LooseName("a.xml")).substr(6);

	for (const Case& c : cases)
	{
		test_ClearDisplayedErrors();
		// A logger for each case, so that a warning from an earlier case cannot satisfy the check
		// of a later one.
		TestLogger logger;
		WriteFile(cacheFile, c.content);
		CZezodoziz xero;
		ASSERT_EQ(KTRETURN_OK, xero.Load(MakeVfs(), L"a.xml")) << c.name;
		EXPECT_EQ("fine", xero.GetRoot().GetText()) << c.name;
		// The source has kept its size and time, so the new image has the same name and must
		// replace the bad file.
		EXPECT_EQ(good, test_ReadFile(cacheFile)) << c.name << ": rewritten";
		EXPECT_TRUE(test_DisplayedErrors().empty()) << c.name;
		if (c.warning)
		{
			EXPECT_TRUE(Contains(logger.GetOutput(), c.warning)) << c.name;
		}
	}
}

// A damaged copy that a mod carries beside its source is never overwritten:
// the mod's folder is not the engine's to write.
TEST_F(XMLCacheTest, DamagedArchivedCopyIsConvertedIntoTheCacheOnly)
{
	const std::string good = ConvertText("<a>fine</a>");
	WriteFile(Mod("a.xml"), "<a>fine</a>");
	WriteFile(Mod("a.xml.cached.xmb"), good.substr(0, good.size() - 3));
	SetMTime(Mod("a.xml"), 1600000000);
	// With equal times the copy counts as up to date, so the damage is the one reason left to turn
	// to the source.
	SetMTime(Mod("a.xml.cached.xmb"), 1600000000);

	CZezodoziz xero;
	ASSERT_EQ(KTRETURN_OK, xero.Load(MakeVfs(), L"a.xml"));
	EXPECT_EQ("fine", xero.GetRoot().GetText());
	EXPECT_EQ(good.substr(0, good.size() - 3), test_ReadFile(Mod("a.xml.cached.xmb"))) << "the mod's copy is untouched";
	// The new image goes to the loose name in the cache, as for a source that has no copy beside
	// it.
	const std::string cacheFile = Cache() + "/" + OsString(LooseName("a.xml")).substr(6);
	EXPECT_EQ(good, test_ReadFile(cacheFile));
}

// A mod archive that ships only the cached copy, and that copy damaged:
// the load fails with an error naming the missing source.
TEST_F(XMLCacheTest, DamagedArchivedCopyWithoutItsSourceFailsToLoad)
{
	const std::string good = ConvertText("<a>fine</a>");
	WriteFile(Mod("a.xml.cached.xmb"), good.substr(0, good.size() - 3));
	test_ClearDisplayedErrors();
	TestLogger logger;
	CZezodoziz xero;
	// The damaged copy is rejected first, then the source is looked for and not found, so the
	// result is an open error and the log holds both messages.
	EXPECT_EQ(KTRETURN_Zezodoziz_XMLOpenFailed, xero.Load(MakeVfs(), L"a.xml"));
	EXPECT_TRUE(Contains(logger.GetOutput(), L"Damaged XMB file")) << logger.GetOutput();
	EXPECT_TRUE(Contains(logger.GetOutput(), L"Failed to find file: \"a.xml\"")) << logger.GetOutput();
	EXPECT_TRUE(test_DisplayedErrors().empty());
	EXPECT_TRUE(FilesBelow(Cache()).empty());
}

TEST_F(XMLCacheTest, ArchivedCopyRules)
{
	// The archived copy and the source have different roots, so the result
	// shows which one was read.
	const std::string archived = ConvertText("<archived/>");
	const time_t T = 1600000000;

	struct Case
	{
		const char* name;
		bool sourceInBase;      // beside the archived copy (priority 0)
		bool sourceInOverride;  // in a mount of priority 1
		bool zipped;            // base files packed into base/data.zip
		time_t sourceTime;
		const char* expected;
	};
	// The copy is still used when the source is up to 2 s newer: T + 2 reads the copy, T + 3
	// converts the source. A source in a mount of higher priority wins even with the same time.
	const Case cases[] = {
		{ "archived copy without the source", false, false, true, T, "archived" },
		{ "source and copy in one archive", true, false, true, T, "archived" },
		{ "source overridden by a higher mount", false, true, false, T, "loose" },
		{ "source exactly 2 s newer", true, false, false, T + 2, "archived" },
		{ "source 3 s newer", true, false, false, T + 3, "loose" },
		{ "source older", true, false, false, T - 100, "archived" },
	};

	for (const Case& c : cases)
	{
		// Each case gets its own folders, so neither an image nor a source of the case before can
		// affect it.
		TempDir dir;
		const std::string base = dir / "base", over = dir / "override", cache = dir / "cache";
		fs::create_directories(base);
		fs::create_directories(over);
		WriteFile(base + "/a.xml.cached.xmb", archived);
		SetMTime(base + "/a.xml.cached.xmb", T);
		if (c.sourceInBase)
		{
			WriteFile(base + "/a.xml", "<loose/>");
			SetMTime(base + "/a.xml", c.sourceTime);
		}
		if (c.sourceInOverride)
		{
			WriteFile(over + "/a.xml", "<loose/>");
			SetMTime(over + "/a.xml", c.sourceTime);
		}
		if (c.zipped)
		{
			// The archive is written outside base; then base is emptied and the archive moved in,
			// so the VFS can find the files in the archive alone. The inner scope releases the
			// writer before the move.
			const std::string packed = dir / "data.zip";
			{
				PIArchiveWriter writer = CreateArchiveWriter_Zip(packed, true);
				ASSERT_EQ(INFO::OK, writer->AddFile(base + "/a.xml.cached.xmb", L"a.xml.cached.xmb"));
				if (c.sourceInBase)
				{
					ASSERT_EQ(INFO::OK, writer->AddFile(base + "/a.xml", L"a.xml"));
				}
			}
			fs::remove_all(base);
			fs::create_directories(base);
			fs::rename(packed, base + "/data.zip");
		}

		PIVFS vfs = CreateVfs(1024 * 1024);
		vfs->Mount(L"cache/", Path(cache) / L"", 0, 0);
		vfs->Mount(L"", Path(base) / L"", 0, 0);
		// The last argument is the priority: 1 puts this folder above base, which is mounted at
		// the same point with 0.
		vfs->Mount(L"", Path(over) / L"", 0, 1);

		CZezodoziz xero;
		ASSERT_EQ(KTRETURN_OK, xero.Load(vfs, L"a.xml")) << c.name;
		EXPECT_EQ(c.expected, RootName(xero)) << c.name;
		// Only a conversion writes a loose copy.
		EXPECT_EQ(std::string(c.expected) == "loose", !FilesBelow(cache).empty()) << c.name;
	}
}

TEST_F(XMLCacheTest, GenerateCachedXMBWritesTheArchiveCachePath)
{
	WriteFile(Mod("simulation/templates/unit.xml"), "<Entity><Health>100</Health></Entity>");
	CZezodoziz xero;
	Path archiveCachePath;
	ASSERT_TRUE(xero.GenerateCachedXMB(MakeVfs(), L"simulation/templates/unit.xml", archiveCachePath));
	// This name has no hash, unlike the loose one: it depends on the source's path alone, not on
	// its size or time.
	EXPECT_EQ(Path(L"simulation/templates/unit.xml.cached.xmb"), archiveCachePath);
	EXPECT_EQ(std::vector<std::string>{ "simulation/templates/unit.xml.cached.xmb" }, FilesBelow(Cache()));
	EXPECT_EQ(ConvertText("<Entity><Health>100</Health></Entity>"),
		test_ReadFile(Cache() + "/simulation/templates/unit.xml.cached.xmb"));

	WriteFile(Mod("broken.xml"), "<a");
	EXPECT_FALSE(xero.GenerateCachedXMB(MakeVfs(), L"broken.xml", archiveCachePath));
	// The path is filled in even though the conversion failed, so the return value is what tells
	// success.
	EXPECT_EQ(Path(L"broken.xml.cached.xmb"), archiveCachePath);
}

// Loads parse with libxml2 allocating from an arena that every conversion
// reuses; each converted file must be what a plain parse gives, whatever
// came before it: encodings, entities, texts grown piece by piece, and
// documents that overflow the arena's retained pages.
TEST_F(XMLCacheTest, ConversionsGiveThePlainParsesImage)
{
	std::string big = "<Templates>";
	// The loop is bounded by the size of the text, not by a number of entities, and stops once it
	// has passed 3 MiB.
	for (int i = 0; big.size() < 3 * 1024 * 1024; ++i)
		big += "<Entity id='" + std::to_string(i) + "'><Name>unit " + std::to_string(i) + "</Name><Cost food='50'/></Entity>\n";
	big += "</Templates>";
	std::string longText = "<a>";
	// The entity in each piece interrupts the run of plain characters, so the parser has to build
	// this one text from many parts.
	for (int i = 0; i < 20000; ++i)
		longText += "piece " + std::to_string(i) + " &amp; ";
	longText += "</a>";
	// The length is given because the text holds NUL bytes, at which a plain literal would end: 2
	// bytes of byte order mark and 14 characters of 2 bytes each make 30.
	const std::string utf16("\xff\xfe<\0a\0 \0b\0=\0'\0\xe9\0'\0>\0t\0<\0/\0a\0>\0", 30);
	const struct { const char* name; std::string xml; } documents[] = {
		{ "small.xml", "<a x='1'>hello<b/>world</a>" },
		{ "entities.xml", "<!DOCTYPE r [<!ENTITY e 'ent &amp; text'><!ENTITY f '&e;&e;'>]><r a='&e;'>x &f; y<c>&e;</c></r>" },
		{ "latin1.xml", "<?xml version='1.0' encoding='ISO-8859-1'?><r a='\xe9'>caf\xe9</r>" },
		{ "utf16.xml", utf16 },
		{ "big.xml", big },
		{ "long.xml", longText },
	};
	// In the second round the small documents are converted after the large ones, which shows
	// whether those left anything behind.
	for (int round = 0; round < 2; ++round)
	{
		for (const auto& d : documents)
		{
			// The round in front makes a new name, for example 0small.xml and 1small.xml, so the
			// second round converts again instead of reading the first round's image.
			const std::string name = std::to_string(round) + d.name;
			WriteFile(Mod(name), d.xml);
			CZezodoziz xero;
			ASSERT_EQ(KTRETURN_OK, xero.Load(MakeVfs(), Path(CStr8(name).FromUTF8())));
			// Takes the size from the string, not from strlen, which would stop at the first NUL
			// byte of the UTF-16 text.
			xmlDocPtr doc = xmlReadMemory(d.xml.data(), (int)d.xml.size(), "", NULL, XML_PARSE_NONET | XML_PARSE_NOCDATA);
			ASSERT_TRUE(doc != NULL) << d.name;
			WriteBuffer plain;
			CZezodoziz::CreateXMB(doc, plain);
			xmlFreeDoc(doc);
			const std::vector<std::string> cached = FilesBelow(Cache());
			// Searches by prefix, because the hash in the middle of the name is not known here.
			// The dot is part of the comparison, hence size + 1.
			const auto file = std::find_if(cached.begin(), cached.end(), [&](const std::string& f) { return f.compare(0, name.size() + 1, name + ".") == 0; });
			ASSERT_NE(cached.end(), file) << d.name;
			EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.Data().get()), plain.Size()), test_ReadFile(Cache() + "/" + *file)) << d.name;
		}
	}
}

TEST(CacheLoader, PathsKeepTheSourceExtension)
{
	PIVFS vfs = CreateVfs(1024);
	// Nothing is mounted: the archive path is made from the given name alone, and the file need
	// not exist. The source's extension stays in the name, and a name without one works the same
	// way.
	CCacheLoader xmb(vfs, L".xmb"), dds(vfs, L".dds");
	EXPECT_EQ(Path(L"simulation/templates/unit.xml.cached.xmb"), xmb.ArchiveCachePath(L"simulation/templates/unit.xml"));
	EXPECT_EQ(Path(L"art/textures/a.png.cached.dds"), dds.ArchiveCachePath(L"art/textures/a.png"));
	EXPECT_EQ(Path(L"noext.cached.xmb"), xmb.ArchiveCachePath(L"noext"));
}

}
