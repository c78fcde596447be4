#include <string>

#include <gtest/gtest.h>

#include "kt/CLogger.h"
#include "kt/DllLoader.h"
#include "kt/Errors.h"
#include "lib/path.h"
#include "lib/sysdep/sysdep.h"
#include "lib/tests/support/TestDisplayHook.h"

// The libraries these tests open are built next to test_kt (see the kt
// CMakeLists): libdlltest.so, libdlltest_dbg.so, libdlltestdbg_dbg.so and
// dlltestlibs/libdlltestsub.so. Each has dlltest_identity() naming its file.

namespace
{

typedef const char* (*IdentityFunc)();

std::string Identity(const DllLoader& loader)
{
	void* symbol = nullptr;
	loader.LoadSymbolInternal("dlltest_identity", &symbol);
	return reinterpret_cast<IdentityFunc>(symbol)();
}

std::wstring ExeFolder()
{
	return sys_ExecutablePathname().Parent().string();
}

class DllLoaderTest : public testing::Test
{
protected:
	void SetUp() override { test_ClearDisplayedErrors(); }
	void TearDown() override
	{
		DllLoader::OverrideLibdir("");
		test_ClearDisplayedErrors();
	}
};

} // namespace

TEST_F(DllLoaderTest, CandidateOrder)
{
	struct Case { const char* name; const char* libdir; const char* identity; };
	const Case cases[] = {
		{ "dlltest", "", "dlltest" },	// the plain build wins over the debug build
		{ "dlltestdbg", "", "dlltestdbg_dbg" },	// only the debug build: third candidate
		{ "dlltestsub", "dlltestlibs", "dlltestsub" },
	};
	TestLogger logger;
	for (const Case& c : cases)
	{
		DllLoader::OverrideLibdir(c.libdir);
		DllLoader loader(c.name);
		EXPECT_FALSE(loader.IsLoaded()) << c.name;
		ASSERT_TRUE(loader.LoadDLL()) << c.name;
		EXPECT_TRUE(loader.IsLoaded()) << c.name;
		EXPECT_EQ(c.identity, Identity(loader)) << c.name;
	}
	EXPECT_EQ(std::wstring::npos, logger.GetOutput().find(L"DllLoader"));
}

TEST_F(DllLoaderTest, FailedLoadIsLoggedOnceWithEveryCandidate)
{
	TestLogger logger;
	DllLoader loader("nosuchlib");
	EXPECT_FALSE(loader.LoadDLL());
	EXPECT_FALSE(loader.IsLoaded());

	const std::wstring log = logger.GetOutput();
	const std::wstring folder = ExeFolder() + L"/";
	size_t at = log.find(L"DllLoader: dlopen(" + folder + L"libnosuchlib.so) failed: ");
	ASSERT_NE(std::wstring::npos, at) << log;
	for (const wchar_t* file : { L"libnosuchlib.dylib", L"libnosuchlib_dbg.so", L"libnosuchlib_dbg.dylib" })
	{
		const size_t next = log.find(L"; dlopen(" + folder + file + L") failed: ", at);
		ASSERT_NE(std::wstring::npos, next) << file;
		at = next;
	}

	// No retry and no second log, even once the library would be found.
	DllLoader::OverrideLibdir("dlltestlibs");
	EXPECT_FALSE(loader.LoadDLL());
	EXPECT_EQ(log, logger.GetOutput());

	// Unload forgets the failure.
	loader.Unload();
	EXPECT_FALSE(loader.LoadDLL());
	EXPECT_NE(log, logger.GetOutput());
}

TEST_F(DllLoaderTest, SymbolErrors)
{
	DllLoader loader("dlltest");
	void* symbol = &loader;

	// Never loaded: a failed check, a null result and the not-loaded error.
	EXPECT_THROW(loader.LoadSymbolInternal("dlltest_identity", &symbol), KTERROR_DllLoader_DllNotLoaded);
	EXPECT_EQ(nullptr, symbol);
	ASSERT_EQ(1u, test_DisplayedErrors().size());
	EXPECT_NE(std::wstring::npos, test_DisplayedErrors()[0].find(L"Loading symbol from invalid DLL"));

	ASSERT_TRUE(loader.LoadDLL());
	EXPECT_THROW(loader.LoadSymbolInternal("no_such_symbol", &symbol), KTERROR_DllLoader_SymbolNotFound);
	EXPECT_EQ("dlltest", Identity(loader));

	// After Unload it is not loaded any more, and loads again on request.
	loader.Unload();
	EXPECT_FALSE(loader.IsLoaded());
	test_ClearDisplayedErrors();
	EXPECT_THROW(loader.LoadSymbolInternal("dlltest_identity", &symbol), KTERROR_DllLoader_DllNotLoaded);
	EXPECT_EQ(1u, test_DisplayedErrors().size());
	ASSERT_TRUE(loader.LoadDLL());
	EXPECT_EQ("dlltest", Identity(loader));

	// A failed loader throws the not-loaded error too.
	TestLogger logger;
	DllLoader missing("nosuchlib");
	EXPECT_FALSE(missing.LoadDLL());
	EXPECT_THROW(missing.LoadSymbolInternal("dlltest_identity", &symbol), KTERROR_DllLoader_DllNotLoaded);
}
