/*
 * Packs small mods with CArchiveBuilder and reads the resulting zip back, comparing entry names,
 * their order and their bytes. A test fills the mod folder under a temporary directory, usually
 * builds in an inner scope so that the builder is destroyed before the checks, and then inspects
 * the archive, the log and the folders left behind. Textures go through a fake conversion that
 * writes a recognisable marker and records each request, while XML is really converted and
 * compared with a separate conversion of the same text.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include "kt/ArchiveBuilder.h"
#include "kt/CLogger.h"
#include "kt/TextureConversion.h"
#include "kt/XML/Zezodoziz.h"
#include "kt/tests/support/FakeTextureConversion.h"
#include "kt/tests/support/XMLTestSetup.h"
#include "lib/file/archive/archive_zip.h"
#include "lib/file/io/write_buffer.h"
#include "lib/file/vfs/vfs.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TestFiles.h"

namespace fs = std::filesystem;

namespace
{

// Creates missing parent folders first, so a test can name a deep path directly. An existing file
// is replaced, and binary mode keeps the bytes exact.
void WriteFile(const std::string& path, const std::string& content)
{
	fs::create_directories(fs::path(path).parent_path());
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out << content;
}

// Gives the XMB bytes expected for an XML text by calling the converter directly, without builder
// or VFS, so an archived image can be compared byte for byte.
std::string ConvertText(const std::string& xml)
{
	xmlDocPtr doc = xmlReadMemory(xml.c_str(), (int)xml.size(), "", NULL, XML_PARSE_NONET | XML_PARSE_NOCDATA);
	WriteBuffer buffer;
	CZezodoziz::CreateXMB(doc, buffer);
	xmlFreeDoc(doc);
	// The length is passed explicitly because a binary image may contain zero bytes.
	return std::string(reinterpret_cast<const char*>(buffer.Data().get()), buffer.Size());
}

struct Entry
{
	std::string name;
	std::string content;
};

// Callback for ReadEntries: cbData carries the address of the vector that ReadArchive fills, so it
// must be called only with that type behind it.
void CollectEntry(const Path& pathname, const FileInfo& fileInfo, PIArchiveFile archiveFile, uintptr_t cbData)
{
	std::shared_ptr<u8> buffer(new u8[fileInfo.Size() + 1], std::default_delete<u8[]>());
	archiveFile->Load(fileInfo.Name(), buffer, fileInfo.Size());
	// The full pathname is recorded, not just the file's name, and the buffer's extra last byte
	// stays out of the content.
	reinterpret_cast<std::vector<Entry>*>(cbData)->push_back(
		{ OsString(pathname), std::string(reinterpret_cast<const char*>(buffer.get()), fileInfo.Size()) });
}

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value; after a
// failure the caller still gets the entries collected so far.
std::vector<Entry> ReadArchive(const std::string& path)
{
	std::vector<Entry> entries;
	EXPECT_EQ(INFO::OK, CreateArchiveReader_Zip(path)->ReadEntries(&CollectEntry, (uintptr_t)&entries));
	return entries;
}

// Keeps archive order and duplicates, so comparing the result also checks the order of packing.
std::vector<std::string> Names(const std::vector<Entry>& entries)
{
	std::vector<std::string> names;
	for (const Entry& e : entries)
		names.push_back(e.name);
	return names;
}

class ArchiveBuilderTest : public TempDirTest
{
protected:
	void SetUp() override
	{
		SetTextureConversion(&m_Textures);
	}
	// Runs before the members are destroyed, so the global pointer is cleared while m_Textures
	// still exists.
	void TearDown() override
	{
		SetTextureConversion(nullptr);
	}

	std::string Mod(const std::string& name) const { return m_Temp / ("mod/" + name); }
	// Lies beside the mod folder, not in it, so the builder's working files are not packed as mod
	// content.
	std::string Temp() const { return m_Temp / "temp"; }
	std::string Zip() const { return m_Temp / "out.zip"; }

	// Covers one case per rule: a convertible texture, two texture folders that are exempt, a
	// non-texture among textures, and XML with lower and upper case extensions.
	void WriteSampleMod()
	{
		WriteFile(Mod("readme.txt"), "about");
		WriteFile(Mod("art/textures/skins/a.png"), "PNG a");
		WriteFile(Mod("art/textures/cursors/arrow.png"), "PNG arrow");
		WriteFile(Mod("art/textures/terrain/alphamaps/blend.dds"), "DDS blend");
		WriteFile(Mod("art/textures/ui/notes.txt"), "not a texture");
		WriteFile(Mod("simulation/templates/unit.xml"), "<Entity><Health>100</Health></Entity>");
		WriteFile(Mod("simulation/templates/Data.XML"), "<Data a='1'/>");
	}

	TestLogger m_Logger;
	FakeTextureConversion m_Textures;
	ScopedXMLParser m_Parser;
};

TEST_F(ArchiveBuilderTest, EntriesFollowTheConversionRules)
{
	WriteSampleMod();
	{
		CArchiveBuilder builder(Mod(""), Temp());
		EXPECT_EQ(1, m_Textures.registered);
		EXPECT_EQ(INFO::OK, builder.Build(Zip()));
	}
	// The builder registers the codecs when constructed and must undo it when destroyed, which the
	// inner scope forces before this check.
	EXPECT_EQ(0, m_Textures.registered);

	const std::vector<Entry> entries = ReadArchive(Zip());
	// Breadth first, names in case-insensitive order.
	const std::vector<std::string> expected = {
		"readme.txt",
		"simulation/templates/Data.XML",
		"simulation/templates/Data.XML.cached.xmb",
		"simulation/templates/unit.xml",
		"simulation/templates/unit.xml.cached.xmb",
		"art/textures/cursors/arrow.png",
		"art/textures/skins/a.png.cached.dds",
		"art/textures/ui/notes.txt",
		"art/textures/terrain/alphamaps/blend.dds",
	};
	// Depth decides before name: simulation/templates is two folders deep and so precedes
	// art/textures/cursors at three, with alphamaps at four last. Each XMB directly follows its
	// source.
	EXPECT_EQ(expected, Names(entries));
	EXPECT_EQ(std::vector<std::string>{ "art/textures/skins/a.png" }, m_Textures.converted);

	for (const Entry& e : entries)
	{
		if (e.name == "simulation/templates/unit.xml.cached.xmb")
		{
			EXPECT_EQ(ConvertText("<Entity><Health>100</Health></Entity>"), e.content);
		}
		if (e.name == "art/textures/skins/a.png.cached.dds")
		{
			EXPECT_EQ("DDS of art/textures/skins/a.png", e.content);
		}
		if (e.name == "art/textures/terrain/alphamaps/blend.dds")
		{
			EXPECT_EQ("DDS blend", e.content);
		}
	}

	// The conversion folder goes with the builder.
	EXPECT_FALSE(fs::exists(Temp() + "/_archivecache"));
}

TEST_F(ArchiveBuilderTest, MountedArchiveIsReadWithoutConverting)
{
	WriteSampleMod();
	{
		CArchiveBuilder builder(Mod(""), Temp());
		ASSERT_EQ(INFO::OK, builder.Build(Zip()));
	}
	const std::string installed = m_Temp / "installed";
	fs::create_directories(installed);
	fs::rename(Zip(), installed + "/public.zip");

	PIVFS vfs = CreateVfs(1024 * 1024);
	// An empty cache folder: converting at load time would leave a file here, which the check on
	// usercache/simulation would notice.
	vfs->Mount(L"cache/", Path(m_Temp / "usercache") / L"", 0, 0);
	vfs->Mount(L"", Path(installed) / L"", VFS_MOUNT_REQUIRE_EXISTING, 0);

	CZezodoziz xero;
	ASSERT_EQ(KTRETURN_OK, xero.Load(vfs, L"simulation/templates/unit.xml"));
	EXPECT_EQ("100", xero.GetRoot().GetChildNodes().Item(0).GetText());
	EXPECT_FALSE(fs::exists(m_Temp / "usercache/simulation")) << "the archived XMB was used";

	std::shared_ptr<u8> data;
	size_t size;
	ASSERT_EQ(INFO::OK, vfs->LoadFile(L"art/textures/skins/a.png.cached.dds", data, size));
	EXPECT_EQ("DDS of art/textures/skins/a.png", std::string(reinterpret_cast<const char*>(data.get()), size));
	// The converted copy replaces the source texture in the archive, unlike XML, whose source is
	// kept beside its XMB.
	EXPECT_NE(INFO::OK, vfs->GetFileInfo(L"art/textures/skins/a.png", nullptr));
}

TEST_F(ArchiveBuilderTest, PrefixTestIsExactAndExtensionTestIgnoresCase)
{
	WriteFile(Mod("Art/Textures/b.png"), "PNG b");
	WriteFile(Mod("gui/Page.XmL"), "<page/>");
	{
		CArchiveBuilder builder(Mod(""), Temp());
		EXPECT_EQ(INFO::OK, builder.Build(Zip()));
	}
	const std::vector<std::string> expected = {
		"gui/Page.XmL",
		"gui/Page.XmL.cached.xmb",
		"Art/Textures/b.png",
	};
	// Art/Textures differs in case from the art/textures prefix, so its PNG is stored as it is,
	// while .XmL still counts as XML. The gui folder comes first because it is shallower, although
	// Art sorts before it.
	EXPECT_EQ(expected, Names(ReadArchive(Zip())));
	EXPECT_TRUE(m_Textures.converted.empty());
}

TEST_F(ArchiveBuilderTest, ModWithoutConversionsGivesExactlyItsFiles)
{
	WriteFile(Mod("b.txt"), "b");
	WriteFile(Mod("a.json"), "{}");
	WriteFile(Mod("sounds/x.ogg"), "ogg");
	{
		CArchiveBuilder builder(Mod(""), Temp());
		EXPECT_EQ(INFO::OK, builder.Build(Zip()));
	}
	const std::vector<std::string> expected = { "a.json", "b.txt", "sounds/x.ogg" };
	EXPECT_EQ(expected, Names(ReadArchive(Zip())));
}

TEST_F(ArchiveBuilderTest, ConversionFolderIsClearedFirstWithoutFollowingLinks)
{
	WriteSampleMod();
	// Left over from an earlier run, and a link that leads out of the folder.
	WriteFile(Temp() + "/_archivecache/art/textures/old.png.cached.dds", "stale");
	// Has the same path as an image this build makes, so reusing it would show up as stale content
	// in the archive.
	WriteFile(Temp() + "/_archivecache/simulation/templates/unit.xml.cached.xmb", "XMB0stale");
	const std::string precious = m_Temp / "precious";
	WriteFile(precious + "/keep.txt", "keep");
	fs::create_directory_symlink(precious, Temp() + "/_archivecache/link");

	// The second run also starts with an existing output zip, which must be replaced rather than
	// added to.
	for (int run = 0; run < 2; ++run)
	{
		{
			CArchiveBuilder builder(Mod(""), Temp());
			// Checked before Build, so the clearing has to happen in the constructor.
			EXPECT_FALSE(fs::exists(Temp() + "/_archivecache/art")) << "run " << run;
			EXPECT_EQ(INFO::OK, builder.Build(Zip()));
		}
		const std::vector<Entry> entries = ReadArchive(Zip());
		// Seven source files, with a.png replaced by its converted copy, plus one XMB for each of
		// the two XML files: 7 + 2 = 9.
		EXPECT_EQ(9u, entries.size());
		for (const Entry& e : entries)
		{
			EXPECT_EQ(std::string::npos, e.name.find("old.png")) << "run " << run;
			if (e.name == "simulation/templates/unit.xml.cached.xmb")
			{
				EXPECT_EQ(ConvertText("<Entity><Health>100</Health></Entity>"), e.content) << "run " << run;
			}
		}
	}
	// Each run converted everything again.
	EXPECT_EQ(2u, m_Textures.converted.size());
	// The link itself may be removed, but not what it points to.
	EXPECT_TRUE(fs::exists(precious + "/keep.txt"));
}

TEST_F(ArchiveBuilderTest, BrokenFilesAreLeftOutAndTheBuildGoesOn)
{
	WriteFile(Mod("a/broken.xml"), "<a>");
	WriteFile(Mod("b/fine.xml"), "<b/>");
	Status ret;
	{
		CArchiveBuilder builder(Mod(""), Temp());
		ret = builder.Build(Zip());
	}
	// A negative status reports the failure even though the archive is complete apart from the
	// missing XMB; the broken source itself is still stored.
	EXPECT_LT(ret, 0);
	EXPECT_TRUE(test_DisplayedErrors().empty()) << "a mod's error, not a failed assertion";
	const std::vector<std::string> expected = { "a/broken.xml", "b/fine.xml", "b/fine.xml.cached.xmb" };
	EXPECT_EQ(expected, Names(ReadArchive(Zip())));
	EXPECT_NE(std::wstring::npos, m_Logger.GetOutput().find(L"CZezodoziz: Failed to parse XML file a/broken.xml"));
}

// What a careless modder leaves in the folder: each entry is handled on its
// own, nothing is lost silently, and the output never overwrites the input.
TEST_F(ArchiveBuilderTest, AwkwardFolderEntries)
{
	WriteFile(Mod("a.txt"), "a");
	WriteFile(Mod("inner.zip"), "PK not really an archive");
	WriteFile(Mod("sub/z.txt"), "z");
	// Points back at the mod folder, so following it would descend without end.
	fs::create_directory_symlink(".", Mod("loop"));
	fs::create_symlink(m_Temp / "nowhere", Mod("dangling"));
	WriteFile(m_Temp / "outside/secret.txt", "secret");
	// Following this link would pack secret.txt from outside the mod, which the list of expected
	// names rules out.
	fs::create_directory_symlink(m_Temp / "outside", Mod("out"));
	Status ret;
	{
		CArchiveBuilder builder(Mod(""), Temp());
		ret = builder.Build(Zip());
	}
	EXPECT_EQ(INFO::OK, ret) << "links are skipped on purpose";
	const std::vector<Entry> entries = ReadArchive(Zip());
	const std::vector<std::string> expected = { "a.txt", "inner.zip", "sub/z.txt" };
	EXPECT_EQ(expected, Names(entries));
	EXPECT_EQ("PK not really an archive", entries[1].content) << "an archive is packed as a file";
	EXPECT_NE(std::wstring::npos, m_Logger.GetOutput().find(L"is not followed"));

	// A name the engine cannot list is missing from the archive: the build fails.
	WriteFile(Mod("bad:name.txt"), "x");
	{
		CArchiveBuilder builder(Mod(""), Temp());
		ret = builder.Build(Zip());
	}
	EXPECT_LT(ret, 0);
	// The rebuilt archive still holds the three good files; only the badly named one is absent.
	EXPECT_EQ(expected, Names(ReadArchive(Zip())));
	EXPECT_NE(std::wstring::npos, m_Logger.GetOutput().find(L"has a name the engine cannot load"));
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

TEST_F(ArchiveBuilderTest, OutputInsideTheModIsRefused)
{
	WriteFile(Mod("a.txt"), "precious");
	WriteFile(Mod("sub/b.txt"), "b");
	// A path through this link looks as if it were outside the mod but resolves to its sub folder.
	fs::create_directory_symlink(Mod("sub"), m_Temp / "alias");
	for (const std::string& output : { Mod("a.txt"), Mod("sub/new.zip"), m_Temp / "alias/new.zip", Mod("sub/../x.zip") })
	{
		SCOPED_TRACE(output);
		CArchiveBuilder builder(Mod(""), Temp());
		EXPECT_EQ(ERR::INVALID_PARAMETER, builder.Build(output));
	}
	// The refusal must come before the output is opened, since opening it for writing would have
	// destroyed this source file.
	EXPECT_EQ("precious", test_ReadFile(Mod("a.txt")));
	EXPECT_FALSE(fs::exists(Mod("sub/new.zip")));
	// The name modx begins with mod, so a plain comparison of leading text would wrongly count it
	// as inside.
	EXPECT_FALSE(CArchiveBuilder::IsInsideFolder(Path(m_Temp / "modx/a.zip"), Path(Mod(""))));
	EXPECT_FALSE(CArchiveBuilder::IsInsideFolder(Path(Zip()), Path(Mod(""))));
}

TEST_F(ArchiveBuilderTest, WithoutTextureConversionTexturesAreStored)
{
	// Undoes what SetUp installed, before the builder is constructed.
	SetTextureConversion(nullptr);
	WriteFile(Mod("art/textures/skins/a.png"), "PNG a");
	{
		CArchiveBuilder builder(Mod(""), Temp());
		EXPECT_EQ(INFO::OK, builder.Build(Zip()));
	}
	EXPECT_EQ(std::vector<std::string>{ "art/textures/skins/a.png" }, Names(ReadArchive(Zip())));
}

TEST_F(ArchiveBuilderTest, UnwritableArchiveFailsAtOnce)
{
	WriteSampleMod();
	// A regular file stands where the output's parent folder would have to be, so the archive
	// cannot be created whatever the user's permissions.
	WriteFile(m_Temp / "file", "a regular file");
	CArchiveBuilder builder(Mod(""), Temp());
	EXPECT_LT(builder.Build(m_Temp / "file/out.zip"), 0);
	// No texture was converted, so the output is opened before any costly conversion starts.
	EXPECT_TRUE(m_Textures.converted.empty());
}

}
