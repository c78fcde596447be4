/*
 * Checks how the command line and the data folders become file system mounts and configuration
 * values, along with the cache size and the refusal of bad screenshot requests. The mount tests
 * flatten the computed mounts to text and compare the whole list, so order counts as well. The
 * configuration tests write files to a temporary folder, mount what GetMounts returns and let
 * CONFIG_Init read through those mounts. The file system, the configuration and the option
 * variables are global, so the fixture sets or removes them around each test.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kt/CLogger.h"
#include "kt/ConfigDB.h"
#include "kt/Filesystem.h"
#include "kt/GameSetup/CmdLineArgs.h"
#include "kt/GameSetup/Config.h"
#include "kt/GameSetup/GameSetup.h"
#include "kt/Hotkey.h"
#include "kt/Util.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestFiles.h"

namespace fs = std::filesystem;

namespace
{

// The argument list must begin with a program name, as in argv, so one is put before the options.
CmdLineArgs Args(std::vector<const char*> options)
{
	options.insert(options.begin(), "velmora");
	return CmdLineArgs((int)options.size(), options.data());
}

// The quotes keep an empty mount point visible, as in: "" /r/data/mods/first/ 7 0.
std::string Describe(const SMount& m)
{
	return "\"" + OsString(m.mountPoint) + "\" " + OsString(m.path) + " " + std::to_string(m.flags) + " " + std::to_string(m.priority);
}

std::vector<std::string> Describe(const std::vector<SMount>& mounts)
{
	std::vector<std::string> text;
	for (const SMount& m : mounts)
		text.push_back(Describe(m));
	return text;
}

const SFolders Folders = { L"/r/data/", L"/u/data/", L"/u/config/", L"/u/cache/" };

}

TEST(GameSetup, CacheSizeIsMemoryLess500WithinItsBounds)
{
	// 800 - 500 = 300 lies within the bounds. 4096 would give 3596 and is cut to 500, while 0
	// would give -500 and is raised to 64. 565 and 564 sit on either side of the lower bound.
	const int cases[][2] = {
		{ 4096, 500 }, { 1000, 500 }, { 999, 499 }, { 800, 300 }, { 565, 65 }, { 564, 64 }, { 512, 64 }, { 0, 64 }
	};
	for (const auto& c : cases)
		EXPECT_EQ(c[1], VfsCacheSizeMiB(c[0])) << c[0] << " MiB of memory";
}

TEST(GameSetup, MountsAndPrioritiesOfTwoMods)
{
	// The three folders of a mod share one priority, which rises in mod order: those from the
	// command line first (0 and 1), then public (2) and internal (3). The configuration comes
	// after them all, at 4.
	const std::vector<std::string> expected = {
		"\"screenshots/\" /u/data/screenshots/ 0 0",
		"\"cache/\" /u/cache/ 2 0",
		"\"\" /r/data/mods/first/ 7 0",
		"\"\" /u/cache/mods/first/ 7 0",
		"\"\" /u/data/mods/first/ 7 0",
		"\"\" /r/data/mods/second/ 7 1",
		"\"\" /u/cache/mods/second/ 7 1",
		"\"\" /u/data/mods/second/ 7 1",
		"\"\" /r/data/mods/public/ 7 2",
		"\"\" /u/cache/mods/public/ 7 2",
		"\"\" /u/data/mods/public/ 7 2",
		"\"\" /r/data/mods/internal/ 7 3",
		"\"\" /u/cache/mods/internal/ 7 3",
		"\"\" /u/data/mods/internal/ 7 3",
		"\"config/\" /r/data/config/ 4 4",
		"\"config/\" /u/config/ 0 4",
	};
	EXPECT_EQ(expected, Describe(GetMounts(Args({ "-mod=first", "-mod=second" }), Folders)));
}

TEST(GameSetup, OnlyPublicFilesAndAConfigurationFolderMountedOnce)
{
	// The writable-root layout: the writable configuration is the read-only
	// one, spelled differently.
	const SFolders sameConfig = { L"/r/data/", L"/r/data/", L"/r/Data/Config/", L"/r/data/cache/" };
	// The configuration paths differ only in letter case and count as one, so "config/" appears
	// once, with flags 0. The two data folders are equal too, which leaves the mod two mounts
	// instead of three.
	const std::vector<std::string> expected = {
		"\"screenshots/\" /r/data/screenshots/ 0 0",
		"\"cache/\" /r/data/cache/ 2 0",
		"\"\" /r/data/mods/public/ 7 0",
		"\"\" /r/data/cache/mods/public/ 7 0",
		"\"config/\" /r/data/config/ 0 1",
	};
	EXPECT_EQ(expected, Describe(GetMounts(Args({ "-onlyPublicFiles" }), sameConfig)));
}

// The configuration of a real set of mounts: what the command line sets and
// what a mod's own "config/" files cannot.
class ConfigSetup : public TempDirTest
{
protected:
	void SetUp() override
	{
		for (const char* dir : { "rdata/config", "rdata/mods/public/config", "rdata/mods/internal/config", "user/config" })
			fs::create_directories(m_Temp / dir);
		m_Folders = { Path(m_Temp / "rdata/"), Path(m_Temp / "user/data/"), Path(m_Temp / "user/config/"), Path(m_Temp / "user/cache/") };

		// These globals outlive a test, and an unreadable setting leaves them as they are, so the
		// checks need known starting values.
		g_VSync = g_Shadows = g_Quickstart = g_DisableAudio = false;
		g_Gamma = 1.0f;
	}

	void TearDown() override
	{
		// A test that ends before CONFIG_Init has no configuration to delete, and asking for the
		// singleton would then be an error.
		if (CConfigDB::IsInitialised())
			delete &CConfigDB::GetSingleton();
		g_VFS.reset();
	}

	// The order matters: the file system first, then the mounts, and CONFIG_Init last because it
	// reads its files through them.
	void Start(const CmdLineArgs& args)
	{
		g_VFS = CreateVfs(1024 * 1024);
		for (const SMount& mount : GetMounts(args, m_Folders))
			(void)g_VFS->Mount(mount.mountPoint, mount.path, mount.flags, mount.priority);
		CONFIG_Init(args);
	}

	// "(none)" tells a missing key from one set to an empty string. A lookup in CFG_USER also
	// finds values from default.cfg.
	std::string Value(const char* key, EConfigNamespace ns = CFG_USER)
	{
		const CConfigValue* value = CConfigDB::GetSingleton().GetValue(ns, key);
		return value ? value->m_String : "(none)";
	}

	SFolders m_Folders;
	TestLogger m_Logger;
};

TEST_F(ConfigSetup, CommandLineOptionsOverTheFiles)
{
	// Three sources compete for xres: 640 from this file, 800 from "-conf" and 1024 from "-xres".
	test_WriteFile(m_Temp / "rdata/config/default.cfg", "xres = 640\nvsync = true\nshadows = maybe\n");
	test_WriteFile(m_Temp / "user/config/user.cfg", "yres = 480\n");
	test_WriteFile(m_Temp / "user/config/mod.cfg", "modkey = 1\n");
	Start(Args({ "-xres=1024", "-conf=xres:800", "-conf=a:b=c", "-conf=nocolon", "-conf=empty:", "-g=abc", "-quickstart",
		"-conf=vsync:perhaps", "-conf=shadowpcf:off" }));

	// "-xres" is applied after every "-conf", whatever the order given.
	EXPECT_EQ("1024", Value("xres"));
	EXPECT_EQ("b=c", Value("a")) << "split at the first colon";
	EXPECT_EQ("", Value("empty"));
	EXPECT_EQ("(none)", Value("nocolon"));
	EXPECT_EQ("480", Value("yres"));
	EXPECT_EQ("(none)", Value("modkey", CFG_MOD)) << "mod.cfg is only registered";
	EXPECT_TRUE(g_VSync);
	EXPECT_EQ("true", Value("vsync")) << "a switch given neither on nor off is left out";
	EXPECT_EQ("off", Value("shadowpcf"));
	EXPECT_FALSE(g_Shadows) << "an unreadable value leaves the global";
	EXPECT_EQ(1.0f, g_Gamma) << "a gamma that is no number";
	EXPECT_TRUE(g_Quickstart);
	// No option names the sound; "-quickstart" switches it off as well.
	EXPECT_TRUE(g_DisableAudio);
}

TEST_F(ConfigSetup, AModsConfigurationFilesAreNeitherReadNorWritten)
{
	test_WriteFile(m_Temp / "rdata/config/default.cfg", "owner = game\n");
	// The mod of the highest priority ships files for every namespace.
	for (const char* file : { "default.cfg", "local.cfg", "user.cfg" })
		test_WriteFile(m_Temp / (std::string("rdata/mods/internal/config/") + file), "owner = mod\nshadows = true\n");
	Start(Args({}));

	EXPECT_EQ("game", Value("owner"));
	EXPECT_FALSE(g_Shadows);

	CConfigDB::GetSingleton().CreateValue(CFG_USER, "written")->m_String = "yes";
	ASSERT_TRUE(CConfigDB::GetSingleton().WriteFile(CFG_USER));
	// Only the user namespace's own value is written; "owner", which came from default.cfg, is not
	// copied into the user's file.
	EXPECT_EQ("written = \"yes\"\n", test_ReadFile(m_Temp / "user/config/user.cfg"));
	EXPECT_EQ("owner = mod\nshadows = true\n", test_ReadFile(m_Temp / "rdata/mods/internal/config/user.cfg"));
}

// The shipped defaults read back whole: every hotkey names real keys.
TEST_F(ConfigSetup, TheDefaultsOfTheGame)
{
	fs::copy_file(std::string(VELMORA_SOURCE_DIR) + "/binaries/data/config/default.cfg", m_Temp / "rdata/config/default.cfg");
	Start(Args({}));
	EXPECT_EQ("F2", Value("hotkey.screenshot"));
	EXPECT_EQ("0 0 0", Value("skycolor"));
	EXPECT_TRUE(g_Shadows);

	// Hotkeys are built from the loaded configuration, so this must follow Start. They are
	// unloaded again below so that none stay behind for other tests.
	LoadHotkeys();
	EXPECT_EQ(std::wstring::npos, m_Logger.GetOutput().find(L"invalid key")) << m_Logger.GetOutput();
	UnloadHotkeys();
}

// A tile count from a message or a script is checked before anything is
// sized from it.
TEST(BigScreenshot, ABadTileCountWritesNothing)
{
	const struct
	{
		int tiles;
		const wchar_t* message;
	} cases[] = {
		{ 0, L"A big screenshot needs at least one tile (asked for 0)" },
		{ -3, L"A big screenshot needs at least one tile (asked for -3)" },
		{ 1 << 30, L"A big screenshot of 1073741824 x 1073741824 tiles is too large" },
		// Without a window there is nothing to draw.
		{ 2, L"There is no window to take a screenshot of" },
	};
	// Each case has its own logger, so a message from an earlier case cannot satisfy a later one.
	// The count of 2 passes the size checks and gets as far as the missing window.
	for (const auto& c : cases)
	{
		TestLogger logger;
		WriteBigScreenshot(L".bmp", c.tiles);
		EXPECT_NE(std::wstring::npos, logger.GetOutput().find(c.message)) << c.tiles;
	}
}
