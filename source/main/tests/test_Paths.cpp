/*
 * Checks which folders a Paths object reports for a given command line and environment. Each test
 * builds its arguments through one helper, constructs Paths and compares its folders with expected
 * ones. The environment has to be arranged before Paths is constructed, and the per-user tests do
 * so through a ScopedEnvironment over a temporary home. Expectations for folders beside the
 * executable are built from Paths' own read-only and root folders, which the first test ties to
 * the executable's location.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kt/GameSetup/CmdLineArgs.h"
#include "kt/GameSetup/Paths.h"
#include "lib/sysdep/sysdep.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "main/tests/support/ScopedEnvironment.h"

namespace
{

CmdLineArgs Args(std::vector<const char*> argv)
{
	return CmdLineArgs((int)argv.size(), argv.data());
}

// The executable is a file: its folder is the root, and the data lie beside it.
TEST(Paths, RootIsTheFolderHoldingTheExecutable)
{
	const Path exe = sys_ExecutablePathname();
	ASSERT_FALSE(exe.empty());
	// The argument must not matter while the executable's own path can be found.
	EXPECT_EQ(exe.Parent(), Paths::Root(L"whatever"));

	const Paths paths(Args({ "velmora" }));
	EXPECT_EQ(exe.Parent(), paths.RootFolder());
	EXPECT_EQ(exe.Parent() / L"data" / L"", paths.ReadOnlyDataFolder());
	EXPECT_TRUE(paths.ReadOnlyDataFolder().IsDirectory());
}

// A suite of its own, since googletest does not let TEST and TEST_F share a suite name.
class PathsHome : public TempDirTest
{
};

// Each per-user folder follows its XDG variable when that is an absolute path
// and the home folder's default otherwise; a folder with neither is reported
// and stays beside the executable.
TEST_F(PathsHome, PerUserFoldersFollowTheXdgBaseDirectories)
{
	// Kept in named strings because the table below stores their c_str() pointers.
	const std::string home = m_Temp.Get();
	const std::string xdg = m_Temp / "xdg";
	struct Case
	{
		const char* name;
		const char* home;	// null: unset
		const char* xdgValue;	// for all four variables; null: unset
		bool fromXdg;	// else from HOME, or beside the executable without it
	};
	const Case cases[] = {
		{ "HOME only", home.c_str(), nullptr, false },
		{ "XDG set", home.c_str(), xdg.c_str(), true },
		{ "XDG empty", home.c_str(), "", false },
		{ "XDG relative", home.c_str(), "xdg", false },
		{ "XDG set, HOME unset", nullptr, xdg.c_str(), true },
		{ "nothing usable: HOME unset", nullptr, nullptr, false },
		{ "nothing usable: HOME empty", "", "", false },
		{ "nothing usable: HOME relative", "home", "xdg", false },
	};
	const char* variables[] = { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" };
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		ScopedEnvironment env;
		env.Set("HOME", c.home);
		for (const char* variable : variables)
			env.Set(variable, c.xdgValue);
		// Errors left from the previous case would otherwise satisfy the check at the end of the
		// loop.
		test_ClearDisplayedErrors();
		const Paths paths(Args({ "velmora" }));

		const bool homeUsable = c.home && c.home[0] == '/';
		if (c.fromXdg)
		{
			// All four variables hold one value here, so the configuration and cache folders
			// coincide.
			EXPECT_EQ(Path(xdg + "/orvane/data/"), paths.DataFolder());
			EXPECT_EQ(Path(xdg + "/orvane/"), paths.ConfigFolder());
			EXPECT_EQ(Path(xdg + "/orvane/"), paths.CacheFolder());
			EXPECT_EQ(Path(xdg + "/orvane/logs/"), paths.LogFolder());
		}
		else if (homeUsable)
		{
			EXPECT_EQ(Path(home + "/.local/share/orvane/data/"), paths.DataFolder());
			EXPECT_EQ(Path(home + "/.config/orvane/"), paths.ConfigFolder());
			EXPECT_EQ(Path(home + "/.cache/orvane/"), paths.CacheFolder());
			EXPECT_EQ(Path(home + "/.local/state/orvane/logs/"), paths.LogFolder());
		}
		else
		{
			EXPECT_EQ(paths.ReadOnlyDataFolder(), paths.DataFolder());
			EXPECT_EQ(paths.ReadOnlyDataFolder() / L"config" / L"", paths.ConfigFolder());
			EXPECT_EQ(paths.ReadOnlyDataFolder() / L"cache" / L"", paths.CacheFolder());
			EXPECT_EQ(paths.RootFolder() / L"logs" / L"", paths.LogFolder());
		}
		// An error is due only when both sources fail: "XDG set, HOME unset" expects none, while
		// "HOME relative" has "home" and "xdg", neither absolute, and expects one.
		EXPECT_EQ(!c.fromXdg && !homeUsable, test_DisplayedErrorsContain(L"envHome"));
	}
}

// One variable does not move the others.
TEST_F(PathsHome, EachVariableMovesOnlyItsFolder)
{
	ScopedEnvironment env;
	env.IsolateHome(m_Temp.Get());
	env.Set("XDG_CACHE_HOME", (m_Temp / "c").c_str());
	const Paths paths(Args({ "velmora" }));
	EXPECT_EQ(Path(m_Temp / "c/orvane/"), paths.CacheFolder());
	EXPECT_EQ(Path(m_Temp / ".config/orvane/"), paths.ConfigFolder());
	EXPECT_EQ(Path(m_Temp / ".local/share/orvane/data/"), paths.DataFolder());
}

// The option wins over a usable variable: without it, the absolute XDG_DATA_HOME set here would
// give /nonexistent/xdg/orvane/data/.
TEST(Paths, WritableRootKeepsEverythingBesideTheExecutable)
{
	ScopedEnvironment env;
	env.Set("XDG_DATA_HOME", "/nonexistent/xdg");
	const Paths paths(Args({ "velmora", "-writableRoot" }));
	const Path rdata = paths.ReadOnlyDataFolder();
	EXPECT_EQ(rdata, paths.DataFolder());
	EXPECT_EQ(rdata / L"config" / L"", paths.ConfigFolder());
	EXPECT_EQ(rdata / L"cache" / L"", paths.CacheFolder());
	EXPECT_EQ(paths.RootFolder() / L"logs" / L"", paths.LogFolder());
}

}
