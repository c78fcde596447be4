/*
 * Checks the run of the game that packs a mod folder into a zip archive, from its options to the
 * entries written. Most tests call SDL_main in this process with its output captured, then read
 * the zip back and compare entry names, textures and messages with what the mod's files call for;
 * the last test starts the built executable as a child instead. HOME points at the test's
 * temporary folder, so the cache and logs of a run land there. Helpers that encode or decode
 * images register the codecs for their own duration and must have released them before a build
 * starts.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/ArchiveTextureConversion.h"
#include "kt/CLogger.h"
#include "kt/TextureConversion.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/app_hooks.h"
#include "lib/file/archive/archive_zip.h"
#include "lib/file/vfs/vfs.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TestFiles.h"
#include "lib/tests/support/TexTestUtil.h"
#include "main/main.h"
#include "main/tests/support/RunExecutable.h"
#include "main/tests/support/ScopedEnvironment.h"

namespace fs = std::filesystem;

namespace
{

const std::string SampleMod = std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public";

// Called by the archive reader for each entry; cbData carries the address of the caller's vector,
// which has to outlive the ReadEntries call.
void CollectName(const Path& pathname, const FileInfo&, PIArchiveFile, uintptr_t cbData)
{
	reinterpret_cast<std::vector<std::string>*>(cbData)->push_back(OsString(pathname));
}

// The names stay in the order the reader reports them, and duplicates are kept, since some tests
// compare the exact sequence or the count. A failed read marks the test as failed but still
// returns what was collected.
std::vector<std::string> ArchiveNames(const std::string& path)
{
	std::vector<std::string> names;
	EXPECT_EQ(INFO::OK, CreateArchiveReader_Zip(path)->ReadEntries(&CollectName, (uintptr_t)&names));
	return names;
}

// A string shorter than the prefix gives false: compare clamps the length, so "art" against "art/"
// is a mismatch and not an error.
bool StartsWith(const std::string& s, const std::string& prefix)
{
	return s.compare(0, prefix.length(), prefix) == 0;
}

// The image codecs for the helpers of one test, while no archive is built
// (the builder registers them itself).
class ScopedCodecs
{
public:
	ScopedCodecs() { m_Textures.RegisterCodecs(); }
	~ScopedCodecs() { m_Textures.UnregisterCodecs(); }
	// A copy would unregister the codecs a second time when it is destroyed.
	ScopedCodecs(const ScopedCodecs&) = delete;
	ScopedCodecs& operator=(const ScopedCodecs&) = delete;
	const CArchiveTextureConversion& Textures() const { return m_Textures; }
private:
	CArchiveTextureConversion m_Textures;
};

// What the archive must hold for the files of a mod folder, worked out from
// the files on disk: XML beside its conversion, convertible textures replaced
// by theirs, cursors and alpha maps as they are.
std::set<std::string> ExpectedEntries(const std::string& mod)
{
	// Held until the function returns, because the loop asks the conversion about file extensions.
	// The function must therefore be called after RunMain has returned, or before it starts, but
	// not around it.
	const ScopedCodecs codecs;
	const CArchiveTextureConversion& textures = codecs.Textures();
	std::set<std::string> entries;
	for (const auto& file : fs::recursive_directory_iterator(mod))
	{
		if (!file.is_regular_file())
			continue;
		// Entry names are relative to the mod folder, as they are in the archive.
		const std::string name = fs::relative(file.path(), mod).string();
		std::string ext = file.path().extension().string();
		// Lower case makes "A.XML" count as XML below. The texture test is given the name with its
		// case unchanged.
		std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
		// For example "art/textures/skins/units/spearman.png" yields just
		// "art/textures/skins/units/spearman.png.cached.dds", while
		// "art/textures/cursors/default-arrow.png" is excluded here and yields its own name.
		const bool texture = StartsWith(name, "art/textures/") && !StartsWith(name, "art/textures/cursors/") &&
			!StartsWith(name, "art/textures/terrain/alphamaps/") && textures.IsKnownExtension(Path(name));
		if (texture)
			entries.insert(name + ".cached.dds");
		else
			entries.insert(name);
		// An XML file outside the converted textures therefore accounts for two entries: its own
		// name, added above, and the conversion.
		if (ext == ".xml")
			entries.insert(name + ".cached.xmb");
	}
	return entries;
}

// Runs the application's entry point inside the test process and returns its exit code. State the
// run leaves behind, such as an installed texture conversion, is visible to the test afterwards.
int RunMain(std::vector<const char*> argv, std::string* output = nullptr)
{
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	std::vector<char*> args;
	for (const char* a : argv)
		args.push_back(const_cast<char*>(a));
	// The terminating null is what a C main expects at argv[argc]; the count passed below comes
	// from argv and so leaves it out.
	args.push_back(nullptr);
	const int ret = SDL_main((int)argv.size(), args.data());
	fflush(stdout);
	// Both captures are ended even when the caller wants no text, since googletest allows one
	// capture per stream at a time and the next run starts new ones. The text holds all of stdout
	// first, then all of stderr, so it does not show how the two were interleaved.
	const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
	if (output)
		*output = out;
	return ret;
}

// A compressed texture as the archive holds it: its size and S3TC method, or
// false when it does not decode.
bool DecodeConverted(const std::shared_ptr<u8>& file, size_t size, size_t& w, size_t& h, size_t& dxt)
{
	const ScopedCodecs codecs;
	Tex t;
	// The size is checked first so that memcmp has four bytes to read. The signature is checked
	// before decoding because another registered codec could otherwise accept a file that is not
	// DDS. On failure w, h and dxt keep the caller's values.
	if (size < 4 || memcmp(file.get(), "DDS ", 4) != 0 || tex_decode(file, size, &t) < 0)
		return false;
	w = t.w;
	h = t.h;
	// The masked bits are compared by the tests as the method's number: 1 for DXT1, 5 for DXT5. A
	// texture without S3TC compression gives 0.
	dxt = t.flags & TEX_DXT;
	tex_free(&t);
	return true;
}

// Writes an opaque image of 24 bits per pixel, so a 16x8 picture has 16 * 8 * 3 = 384 bytes of
// pattern. Missing parent folders are created, which some tests rely on when they put further
// files beside the picture.
void WritePng(const std::string& path, size_t w, size_t h)
{
	const ScopedCodecs codecs;
	fs::create_directories(fs::path(path).parent_path());
	const std::vector<u8> png = test_Encode(test_Wrap(w, h, 24, TEX_TOP_DOWN, test_Pattern(w * h * 3)), ".png");
	test_WriteFile(path, std::string(png.begin(), png.end()));
}

// The application installs the texture manager's conversion for each build
// itself; none is installed here.
class ArchiveBuildRole : public TempDirTest
{
protected:
	void SetUp() override
	{
		m_Environment.IsolateHome(m_Temp.Get());
		// A conversion already installed here would come from something before this test, and
		// would make the check in TearDown blame the wrong run.
		ASSERT_EQ(nullptr, GetTextureConversion());
	}
	void TearDown() override
	{
		// Runs after failed builds too, so a run that returns 1 must also have removed its
		// conversion.
		EXPECT_EQ(nullptr, GetTextureConversion()) << "removed after the build";
	}

	// With XDG_CACHE_HOME unset by IsolateHome, the per-user cache lies in ".cache" below HOME.
	std::string CacheFolder() const { return m_Temp / ".cache/orvane"; }

	// Destroyed before the base class and its temporary folder, so HOME has its old value again by
	// the time that folder goes.
	ScopedEnvironment m_Environment;
};

TEST_F(ArchiveBuildRole, PacksTheSampleModIntoAMountableArchive)
{
	// A conversion left over from an earlier run must not reach the archive.
	const std::string stale = CacheFolder() + "/_archivecache/simulation/templates/old.xml.cached.xmb";
	fs::create_directories(fs::path(stale).parent_path());
	std::ofstream(stale) << "XMB0";

	const std::string out = m_Temp / "OUT.zip";
	const std::string modArg = "-archivebuild=" + SampleMod;
	const std::string outArg = "-archivebuild-output=" + out;
	std::string output;
	ASSERT_EQ(0, RunMain({ "velmora", modArg.c_str(), outArg.c_str() }, &output)) << output;
	EXPECT_NE(std::string::npos, output.find("written to " + out)) << output;
	// The intermediate conversions are removed after the build, the planted stale one among them.
	EXPECT_FALSE(fs::exists(CacheFolder() + "/_archivecache"));

	const std::vector<std::string> names = ArchiveNames(out);
	const std::set<std::string> expected = ExpectedEntries(SampleMod);
	// The set comparison finds missing and unexpected names, but it merges duplicates; comparing
	// the sizes on the next line finds those, because names is a plain list.
	EXPECT_EQ(expected, std::set<std::string>(names.begin(), names.end()));
	EXPECT_EQ(expected.size(), names.size()) << "no entry twice";
	// Alpha maps and cursors are stored, other textures converted, and each
	// XML file is followed by its conversion.
	EXPECT_TRUE(expected.count("art/textures/terrain/alphamaps/standard/blendcircle.png"));
	EXPECT_TRUE(expected.count("art/textures/cursors/default-arrow.png"));
	EXPECT_TRUE(expected.count("art/textures/skins/units/spearman.png.cached.dds"));
	for (size_t i = 0; i < names.size(); ++i)
	{
		// A conversion such as "unit.xml.cached.xmb" has the extension ".xmb" and is passed over
		// here.
		if (fs::path(names[i]).extension() == ".xml")
		{
			// An XML file as the very last entry would have no conversion after it; stopping here
			// also keeps names[i + 1] within the list.
			ASSERT_LT(i + 1, names.size());
			EXPECT_EQ(names[i] + ".cached.xmb", names[i + 1]);
		}
	}

	// Mounted as the installed mod, the archive's conversions are used as they are.
	const std::string installed = m_Temp / "installed";
	fs::create_directories(installed);
	fs::rename(out, installed + "/public.zip");
	PIVFS vfs = CreateVfs(1024 * 1024);
	// A conversion made while loading would be written below this folder, which is how the test
	// later tells that the archive's own XMB was used.
	vfs->Mount(L"cache/", Path(m_Temp / "usercache") / L"", 0, 0);
	vfs->Mount(L"", Path(installed) / L"", VFS_MOUNT_REQUIRE_EXISTING, 0);

	TestLogger logger;
	CZezodoziz::Startup();
	{
		// The inner block destroys this object before Terminate is called.
		CZezodoziz xero;
		ASSERT_EQ(KTRETURN_OK, xero.Load(vfs, L"simulation/templates/units/infantry_spearman.xml"));
		XMBElement root = xero.GetRoot();
		EXPECT_EQ("template_unit", root.GetAttributes().GetNamedItem(xero.GetAttributeID("parent")));
		XMBElement identity = root.GetChildNodes().GetFirstNamedItem(xero.GetElementID("Identity"));
		EXPECT_EQ("Melee infantry: strong against cavalry & slow to tire.",
			identity.GetChildNodes().GetFirstNamedItem(xero.GetElementID("Tooltip")).GetText());
	}
	CZezodoziz::Terminate();
	EXPECT_FALSE(fs::exists(m_Temp / "usercache/simulation")) << "nothing was converted again";

	// The sample's 16x16 skin, compressed by the texture manager with its
	// player-colour mask kept in DXT5's alpha.
	std::shared_ptr<u8> dds;
	size_t size = 0;
	ASSERT_EQ(INFO::OK, vfs->LoadFile(L"art/textures/skins/units/spearman.png.cached.dds", dds, size));
	size_t w = 0, h = 0, dxt = 0;
	ASSERT_TRUE(DecodeConverted(dds, size, w, h, dxt));
	EXPECT_EQ(16u, w);
	EXPECT_EQ(16u, h);
	EXPECT_EQ(5u, dxt);
}

TEST_F(ArchiveBuildRole, TexturesAreReplacedByTheirConversionExceptCursors)
{
	// The mod is small enough to state the whole entry list in order, where the sample mod's test
	// compares sets.
	const std::string mod = m_Temp / "mods/example";
	WritePng(mod + "/art/textures/skins/a.png", 16, 8);
	WritePng(mod + "/art/textures/cursors/arrow.png", 4, 4);
	fs::create_directories(mod + "/simulation/templates");
	std::ofstream(mod + "/simulation/templates/unit.xml") << "<Entity/>";

	const std::string out = m_Temp / "example.zip";
	const std::string modArg = "-archivebuild=" + mod;
	const std::string outArg = "-archivebuild-output=" + out;
	std::string output;
	ASSERT_EQ(0, RunMain({ "velmora", modArg.c_str(), outArg.c_str() }, &output)) << output;
	// Breadth first: the templates' folder is listed before the textures'.
	const std::vector<std::string> expected = {
		"simulation/templates/unit.xml",
		"simulation/templates/unit.xml.cached.xmb",
		"art/textures/cursors/arrow.png",
		"art/textures/skins/a.png.cached.dds",
	};
	EXPECT_EQ(expected, ArchiveNames(out));
	EXPECT_FALSE(fs::exists(CacheFolder() + "/_archivecache"));

	PIVFS vfs = CreateVfs(1024 * 1024);
	// The temporary folder itself is mounted, so example.zip at its top supplies the path loaded
	// below. The loose files lie under "mods/example/" and hold no .dds, so they cannot stand in
	// for it.
	vfs->Mount(L"", Path(m_Temp.Get()) / L"", VFS_MOUNT_REQUIRE_EXISTING, 0);
	std::shared_ptr<u8> dds;
	size_t size = 0;
	ASSERT_EQ(INFO::OK, vfs->LoadFile(L"art/textures/skins/a.png.cached.dds", dds, size));
	size_t w = 0, h = 0, dxt = 0;
	ASSERT_TRUE(DecodeConverted(dds, size, w, h, dxt));
	// Unequal sides would reveal width and height being swapped.
	EXPECT_EQ(16u, w);
	EXPECT_EQ(8u, h);
	EXPECT_EQ(1u, dxt) << "an opaque image is DXT1";
}

// A texture that does not convert is the mod's error: logged with its name,
// left out (neither it nor a conversion goes in), and the run fails; the other
// files are still packed and nothing is shown as an internal error.
TEST_F(ArchiveBuildRole, ATextureThatDoesNotConvertFailsTheBuild)
{
	const std::string mod = m_Temp / "mods/broken";
	WritePng(mod + "/art/textures/skins/good.png", 4, 4);
	// The folder exists already because WritePng created it for good.png; ofstream creates no
	// folders.
	std::ofstream(mod + "/art/textures/skins/bad.png") << "not an image";
	std::ofstream(mod + "/readme.txt") << "read me";

	const std::string out = m_Temp / "broken.zip";
	const std::string modArg = "-archivebuild=" + mod;
	const std::string outArg = "-archivebuild-output=" + out;
	test_ClearDisplayedErrors();
	std::string output;
	EXPECT_EQ(1, RunMain({ "velmora", modArg.c_str(), outArg.c_str() }, &output));
	EXPECT_NE(std::string::npos, output.find("could not be converted or added")) << output;
	EXPECT_NE(std::string::npos, output.find("\"art/textures/skins/bad.png\" is not an image")) << output;
	EXPECT_TRUE(test_DisplayedErrors().empty()) << output;
	const std::vector<std::string> expected = { "readme.txt", "art/textures/skins/good.png.cached.dds" };
	// The top folder's file comes before those of its subfolders, and the archive is complete
	// apart from the bad texture although the run returned 1.
	EXPECT_EQ(expected, ArchiveNames(out));
}

TEST_F(ArchiveBuildRole, DefaultOutputIsTheFolderNameInTheWorkingDirectory)
{
	const std::string mod = m_Temp / "mods/foo";
	fs::create_directories(mod);
	std::ofstream(mod + "/a.txt") << "a";

	const std::string work = m_Temp / "work";
	fs::create_directories(work);
	const fs::path previous = fs::current_path();
	fs::current_path(work);

	// A trailing separator does not change the name.
	const std::string modArg = "-archivebuild=" + mod + "/";
	const int ret = RunMain({ "velmora", modArg.c_str() });
	// Restored before anything is asserted, so that a failure cannot leave later tests working in
	// this test's folder.
	fs::current_path(previous);

	EXPECT_EQ(0, ret);
	ASSERT_TRUE(fs::exists(work + "/foo.zip"));
	EXPECT_EQ(std::vector<std::string>{ "a.txt" }, ArchiveNames(work + "/foo.zip"));
}

TEST_F(ArchiveBuildRole, MissingFolderIsAClearErrorAndWritesNothing)
{
	const std::string modArg = "-archivebuild=" + (m_Temp / "nothing");
	const std::string outArg = "-archivebuild-output=" + (m_Temp / "x.zip");
	std::string output;
	EXPECT_EQ(1, RunMain({ "velmora", modArg.c_str(), outArg.c_str() }, &output));
	EXPECT_NE(std::string::npos, output.find("the mod folder \"" + (m_Temp / "nothing") + "\" does not exist")) << output;
	EXPECT_FALSE(fs::exists(m_Temp / "x.zip"));
	// The failed run must not leave the XML system started in this process.
	EXPECT_FALSE(g_ZezodozizStarted);
}

TEST_F(ArchiveBuildRole, UnwritableOutputAndBrokenFilesFailTheRun)
{
	const std::string mod = m_Temp / "mods/foo";
	fs::create_directories(mod);
	std::ofstream(mod + "/broken.xml") << "<a>";
	std::ofstream(m_Temp / "file") << "a regular file";

	const std::string modArg = "-archivebuild=" + mod;
	const std::string badOut = "-archivebuild-output=" + (m_Temp / "file/out.zip");
	std::string output;
	// The parent of the output path is a regular file, so no archive can be created there.
	EXPECT_EQ(1, RunMain({ "velmora", modArg.c_str(), badOut.c_str() }, &output));
	EXPECT_NE(std::string::npos, output.find("for the archive does not exist")) << output;

	const std::string goodOut = "-archivebuild-output=" + (m_Temp / "out.zip");
	// RunMain replaces the text in output, so the message of the first run cannot satisfy the next
	// check.
	EXPECT_EQ(1, RunMain({ "velmora", modArg.c_str(), goodOut.c_str() }, &output));
	EXPECT_NE(std::string::npos, output.find("could not be converted or added")) << output;
	// The unclosed element prevents a conversion, yet the XML file itself is still packed. A
	// texture that fails is left out instead.
	EXPECT_EQ(std::vector<std::string>{ "broken.xml" }, ArchiveNames(m_Temp / "out.zip"));
}

TEST_F(ArchiveBuildRole, AnOutputInsideTheModFolderIsRefused)
{
	const std::string mod = m_Temp / "mods/foo";
	fs::create_directories(mod);
	std::ofstream(mod + "/a.txt") << "precious";
	const std::string modArg = "-archivebuild=" + mod;
	// The output names an existing file of the mod. Its contents are read back at the end to show
	// that it was refused before being opened for writing.
	const std::string outArg = "-archivebuild-output=" + mod + "/a.txt";
	std::string output;
	EXPECT_EQ(1, RunMain({ "velmora", modArg.c_str(), outArg.c_str() }, &output));
	EXPECT_NE(std::string::npos, output.find("lies inside the mod folder")) << output;
	std::ifstream in(mod + "/a.txt");
	EXPECT_EQ("precious", std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// A user's wrong path or option: one line naming it and a failed run, never
// an internal error display, and nothing written.
TEST_F(ArchiveBuildRole, UserMistakesAreOneLineAndAFailedRun)
{
	const std::string mod = m_Temp / "mods/foo";
	fs::create_directories(mod);
	std::ofstream(mod + "/a.txt") << "a";
	std::ofstream(m_Temp / "file") << "a regular file";
	fs::create_directories(m_Temp / "folder.zip");

	struct Case
	{
		const char* name;
		std::vector<std::string> options;
		std::string message;
	};
	const Case cases[] = {
		{ "output in a missing folder", { "-archivebuild=" + mod, "-archivebuild-output=" + (m_Temp / "missing/out.zip") },
			"the folder \"" + (m_Temp / "missing") + "\" for the archive does not exist" },
		{ "output below a file", { "-archivebuild=" + mod, "-archivebuild-output=" + (m_Temp / "file/out.zip") },
			"the folder \"" + (m_Temp / "file") + "\" for the archive does not exist" },
		{ "empty output name", { "-archivebuild=" + mod, "-archivebuild-output=" }, "the archive's name is empty" },
		{ "output is a folder", { "-archivebuild=" + mod, "-archivebuild-output=" + (m_Temp / "folder.zip") },
			"the archive \"" + (m_Temp / "folder.zip") + "\" names a folder, not a file" },
		{ "a file to pack", { "-archivebuild=" + (m_Temp / "file"), "-archivebuild-output=" + (m_Temp / "out.zip") },
			"\"" + (m_Temp / "file") + "\" is not a folder" },
		{ "output without a folder to pack", { "-archivebuild-output=" + (m_Temp / "out.zip") },
			"-archivebuild-output needs -archivebuild=<mod folder>" },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// These pointers refer to the strings in c.options, which live as long as the table of
		// cases.
		std::vector<const char*> argv = { "velmora" };
		for (const std::string& option : c.options)
			argv.push_back(option.c_str());
		test_ClearDisplayedErrors();
		std::string output;
		EXPECT_EQ(1, RunMain(argv, &output));
		EXPECT_NE(std::string::npos, output.find(c.message)) << output;
		// Counts line ends over stdout and stderr together, so an extra message on either stream
		// fails the case.
		EXPECT_EQ(1, std::count(output.begin(), output.end(), '\n')) << output;
		EXPECT_TRUE(test_DisplayedErrors().empty()) << output;
		EXPECT_FALSE(fs::exists(m_Temp / "out.zip"));
		// The missing parent folder must not be created to make the path usable.
		EXPECT_FALSE(fs::exists(m_Temp / "missing"));
	}
}

// A crash of the builder leaves its log where the user's logs are.
TEST_F(ArchiveBuildRole, TheCrashLogGoesToThePerUserLogsFolder)
{
	const std::string mod = m_Temp / "mods/foo";
	fs::create_directories(mod);
	std::ofstream(mod + "/a.txt") << "a";
	const std::string modArg = "-archivebuild=" + mod;
	const std::string outArg = "-archivebuild-output=" + (m_Temp / "foo.zip");
	ASSERT_EQ(0, RunMain({ "velmora", modArg.c_str(), outArg.c_str() }));
	// The folder is read after the run, which works because SDL_main ran in this process. It
	// follows from HOME, as XDG_STATE_HOME is unset.
	EXPECT_EQ(m_Temp / ".local/state/orvane/logs/", OsString(ah_get_log_dir()));
	EXPECT_TRUE(fs::is_directory(m_Temp / ".local/state/orvane/logs"));
}

TEST_F(ArchiveBuildRole, TheExecutablePacksTheBundledMod)
{
	struct Case
	{
		const char* name;
		std::vector<std::string> options;
		std::string archive;
	};
	const std::string zip = m_Temp / "public.zip";
	const Case cases[] = {
		{ "the archive builder's role",
			{ "-archivebuild=" + std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public", "-archivebuild-output=" + zip },
			zip },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		int status;
		std::string output;
		// The child gets the environment that StartExecutable builds and not the test's own, so no
		// DISPLAY variable reaches it. Its status and output are filled in when it was started.
		if (!RunExecutable(m_Temp, c.options, status, output))
			GTEST_SKIP() << VELMORA_EXECUTABLE " is not built";
		EXPECT_FALSE(fs::exists(m_Temp / "Library")) << "no macOS folder in a Linux home";
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
		EXPECT_NE(std::string::npos, output.find("written to " + c.archive)) << output;
		ASSERT_TRUE(fs::exists(c.archive));
		// Run without a display: the textures are converted all the same.
		const std::vector<std::string> names = ArchiveNames(c.archive);
		EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "simulation/templates/template_unit.xml.cached.xmb"));
		EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "art/textures/skins/units/spearman.png.cached.dds"));
		// The source picture must be absent, as its conversion replaces it.
		EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), "art/textures/skins/units/spearman.png"));
		EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "art/textures/cursors/default-arrow.png"));
	}
}

}
