/*
 * Tests how a font name is turned into a loaded font and how calls reach the installed font
 * module. A fake module knows three paths, records load attempts and counts references by handle;
 * its metrics are multiples of the handle, so a result reveals which font was used. The fixture
 * installs the fake before each test and uninstalls it before its own members are destroyed.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kt/CLogger.h"
#include "kt/ConfigDB.h"
#include "kt/Font.h"
#include "kt/FontModule.h"
#include "lib/path.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace
{

// Knows a few fonts by path; records loads and reference counts.
class FakeFontModule : public IFontModule
{
public:
	FakeFontModule()
	{
		m_Known[L"mono-10"] = 1;
		m_Known[L"sans-10"] = 2;
		m_Known[L"fancy"] = 3;
	}

	// Failed attempts are recorded as well, so tests can check the order of tries. On failure the
	// negative status is returned in place of a handle.
	i64 Load(const PIVFS&, const Path& pathname, size_t flags) override
	{
		EXPECT_EQ(0u, flags);
		loads.push_back(pathname.string());
		std::map<std::wstring, i64>::iterator it = m_Known.find(pathname.string());
		if (it == m_Known.end())
			return ERR::FILE_NOT_FOUND;
		++references[it->second];
		return it->second;
	}

	void Unload(i64& handle) override
	{
		--references[handle];
		handle = 0;
	}

	Status Bind(i64 handle) override { bound = handle; return INFO::OK; }
	int GetHeight(i64 handle) override { return 10 * (int)handle; }
	int GetLineSpacing(i64 handle) override { return 12 * (int)handle; }
	int GetCharacterWidth(i64 handle, wchar_t c) override { return (int)handle * (c == L'W' ? 9 : 6); }
	Status GetStringSize(i64 handle, const wchar_t* text, int& width, int& height) override
	{
		width = 6 * (int)handle * (int)wcslen(text);
		height = 10 * (int)handle;
		return INFO::OK;
	}

	std::vector<std::wstring> loads;
	std::map<i64, int> references;
	i64 bound = 0;

private:
	std::map<std::wstring, i64> m_Known;
};

class FontTest : public testing::Test
{
protected:
	void SetUp() override
	{
		SetFontModule(&module);
		test_ClearDisplayedErrors();
	}

	void TearDown() override
	{
		SetFontModule(nullptr);
		test_ClearDisplayedErrors();
	}

	FakeFontModule module;
	TestLogger logger;
};

} // namespace

TEST_F(FontTest, NameResolution)
{
	// Exists for this test only; ForwardsToTheFontModule relies on no database being left behind.
	CConfigDB config;
	config.CreateValue(CFG_DEFAULT, "font.sans-10")->m_String = "fancy";	// the fallback loads "sans-10" by name, not through this
	config.CreateValue(CFG_COMMANDLINE, "font.mono-stroke-10")->m_String = "fancy";
	config.CreateValue(CFG_USER, "font.mono-bold")->m_String = "missing-configured";

	struct Case { const char* name; const wchar_t* font; std::vector<std::wstring> loads; i64 handle; bool failureLogged; };
	// The name xyz is tried, fails and is logged, then sans-10 gives handle 2. A configured name
	// replaces the requested one; if that fails, its error stays as the handle and no such message
	// is logged.
	const Case cases[] = {
		{ "unconfigured font", L"mono-10", { L"mono-10" }, 1, false },
		{ "missing font falls back", L"xyz", { L"xyz", L"sans-10" }, 2, true },
		{ "configured on the command line", L"mono-stroke-10", { L"fancy" }, 3, false },
		{ "configured but missing: no fallback", L"mono-bold", { L"missing-configured" }, ERR::FILE_NOT_FOUND, false },
	};
	for (const Case& c : cases)
	{
		module.loads.clear();
		// The log grows from case to case, so remember where this one begins and search only from
		// there.
		const std::wstring before = logger.GetOutput();
		{
			// Lives in its own block so that the destructor has run before the reference count is
			// checked again.
			CFont font(c.font);
			EXPECT_EQ(c.loads, module.loads) << c.name;
			EXPECT_EQ(c.handle, font.GetHandle()) << c.name;
			if (c.handle > 0)
			{
				EXPECT_EQ(1, module.references[c.handle]) << c.name;
			}
		}
		if (c.handle > 0)
		{
			EXPECT_EQ(0, module.references[c.handle]) << c.name;	// released by the destructor
		}

		const bool logged = logger.GetOutput().find(L"Failed to find font '" + std::wstring(c.font) + L"'", before.size()) != std::wstring::npos;
		EXPECT_EQ(c.failureLogged, logged) << c.name;
	}
}

TEST_F(FontTest, ForwardsToTheFontModule)
{
	// Without a configuration database no font is configured.
	ASSERT_FALSE(CConfigDB::IsInitialised());
	CFont font(L"sans-10");
	ASSERT_EQ(2, font.GetHandle());

	EXPECT_EQ(INFO::OK, font.Bind());
	EXPECT_EQ(2, module.bound);
	// Handle 2 doubles the fake's numbers: 12 * 2 = 24 here, 9 * 2 = 18 for W, and 6 * 2 * 3 = 36
	// for the width of abc.
	EXPECT_EQ(24, font.GetLineSpacing());
	EXPECT_EQ(20, font.GetHeight());
	EXPECT_EQ(18, font.GetCharacterWidth(L'W'));
	int width = 0, height = 0;
	EXPECT_EQ(INFO::OK, font.CalculateStringSize(L"abc", width, height));
	EXPECT_EQ(36, width);
	EXPECT_EQ(20, height);
}

TEST_F(FontTest, WithoutAFontModuleNothingLoads)
{
	// Undoes the fixture's SetUp. The font can still be constructed and called, but the handle and
	// the results below are negative, and the failure is logged rather than displayed.
	SetFontModule(nullptr);
	CFont font(L"mono-10");
	EXPECT_LT(font.GetHandle(), 0);
	EXPECT_NE(std::wstring::npos, logger.GetOutput().find(L"Failed to find font 'mono-10'"));
	EXPECT_LT(font.Bind(), 0);
	EXPECT_LT(font.GetLineSpacing(), 0);
	int width = 0, height = 0;
	EXPECT_LT(font.CalculateStringSize(L"abc", width, height), 0);
	EXPECT_TRUE(test_DisplayedErrors().empty());
}
