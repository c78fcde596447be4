#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kt/GameSetup/CmdLineArgs.h"
#include "kt/GameSetup/Paths.h"
#include "lib/sysdep/sysdep.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace
{

// Sets HOME for one test (or unsets it) and puts the old value back.
class ScopedHome
{
public:
	explicit ScopedHome(const char* value)
	{
		const char* old = getenv("HOME");
		m_Had = old != nullptr;
		if (old)
			m_Old = old;
		if (value)
			setenv("HOME", value, 1);
		else
			unsetenv("HOME");
	}
	~ScopedHome()
	{
		if (m_Had)
			setenv("HOME", m_Old.c_str(), 1);
		else
			unsetenv("HOME");
	}
private:
	bool m_Had;
	std::string m_Old;
};

CmdLineArgs Args(std::vector<const char*> argv)
{
	return CmdLineArgs((int)argv.size(), argv.data());
}

// The executable is a file: its folder is the root, and the data lie beside it.
TEST(Paths, RootIsTheFolderHoldingTheExecutable)
{
	const Path exe = sys_ExecutablePathname();
	ASSERT_FALSE(exe.empty());
	EXPECT_EQ(exe.Parent(), Paths::Root(L"whatever"));

	const Paths paths(Args({ "velmora" }));
	EXPECT_EQ(exe.Parent(), paths.RootFolder());
	EXPECT_EQ(exe.Parent() / L"data" / L"", paths.ReadOnlyDataFolder());
	EXPECT_TRUE(paths.ReadOnlyDataFolder().IsDirectory());
}

class PathsHome : public TempDirTest
{
};

TEST_F(PathsHome, PathsUnderTheHomeFolder)
{
	const ScopedHome home(m_Temp.Get().c_str());
	const Paths paths(Args({ "velmora" }));
	const std::wstring base = Path(m_Temp.Get()).string() + L"/Library/Application Support/Orvane/";
	EXPECT_EQ(Path(base + L"data/"), paths.DataFolder());
	EXPECT_EQ(Path(base + L"config/"), paths.ConfigFolder());
	EXPECT_EQ(Path(base + L"cache/"), paths.CacheFolder());
	EXPECT_EQ(Path(base + L"logs/"), paths.LogFolder());
}

TEST(Paths, WritableRootKeepsEverythingBesideTheExecutable)
{
	const Paths paths(Args({ "velmora", "-writableRoot" }));
	const Path rdata = paths.ReadOnlyDataFolder();
	EXPECT_EQ(rdata, paths.DataFolder());
	EXPECT_EQ(rdata / L"config" / L"", paths.ConfigFolder());
	EXPECT_EQ(rdata / L"cache" / L"", paths.CacheFolder());
	EXPECT_EQ(paths.RootFolder() / L"logs" / L"", paths.LogFolder());
}

TEST(Paths, MissingHomeIsReportedAndNeverUsed)
{
	test_ClearDisplayedErrors();
	const ScopedHome home(nullptr);
	const Paths paths(Args({ "velmora" }));
	EXPECT_TRUE(test_DisplayedErrorsContain(L"envHome"));
	EXPECT_EQ(paths.ReadOnlyDataFolder() / L"cache" / L"", paths.CacheFolder());
	EXPECT_EQ(paths.RootFolder() / L"logs" / L"", paths.LogFolder());
}

}
