#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kt/CLogger.h"
#include "kt/ConfigDB.h"
#include "kt/Filesystem.h"
#include "lib/file/vfs/vfs.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace
{

// g_VFS with the temporary folder's "config" mounted as "config/", a fresh
// CConfigDB with the three start-up files registered, and a logger whose
// output the test reads.
class ConfigDBTest : public TempDirTest
{
protected:
	void SetUp() override
	{
		ASSERT_EQ(0, mkdir((m_Temp / "config").c_str(), 0700));
		g_VFS = CreateVfs(1024 * 1024);
		ASSERT_EQ(INFO::OK, g_VFS->Mount(L"config/", Path(m_Temp / "config/")));
		m_Logger = new TestLogger;
		m_DB = new CConfigDB;
		m_DB->SetConfigFile(CFG_DEFAULT, L"config/default.cfg");
		m_DB->SetConfigFile(CFG_SYSTEM, L"config/local.cfg");
		m_DB->SetConfigFile(CFG_USER, L"config/user.cfg");
		m_DB->SetConfigFile(CFG_MOD, L"config/mod.cfg");
		test_ClearDisplayedErrors();
	}

	void TearDown() override
	{
		delete m_DB;
		delete m_Logger;
		g_VFS.reset();
		test_ClearDisplayedErrors();
	}

	// Files are written to disk and the VFS forgets its listing, as a change
	// seen by the directory watcher would make it.
	void WriteConfig(const std::string& name, const std::string& contents)
	{
		std::ofstream file(m_Temp / ("config/" + name), std::ios::binary | std::ios::trunc);
		file << contents;
		file.close();
		g_VFS->Invalidate(Path("config/" + name));
	}

	std::string ReadConfig(const std::string& name)
	{
		std::ifstream file(m_Temp / ("config/" + name), std::ios::binary);
		std::stringstream ss;
		ss << file.rdbuf();
		return ss.str();
	}

	bool FileOnDisk(const std::string& relative)
	{
		struct stat st;
		return stat((m_Temp / relative).c_str(), &st) == 0;
	}

	// All values of the key as seen from ns, joined with '|'; "<none>" when no
	// namespace has it.
	std::string Values(EConfigNamespace ns, const CStr& key)
	{
		CConfigValueSet* values = m_DB->GetValues(ns, key);
		if (!values)
			return "<none>";
		std::string ret;
		for (size_t i = 0; i < values->size(); ++i)
			ret += (i ? "|" : "") + (*values)[i].m_String;
		return ret;
	}

	std::wstring Log() { return m_Logger->GetOutput(); }

	TestLogger* m_Logger = nullptr;
	CConfigDB* m_DB = nullptr;
};

} // namespace

TEST_F(ConfigDBTest, NamespaceLayeringAsATable)
{
	WriteConfig("default.cfg", "a = 1\nb = 10\nonlydefault = d\n");
	WriteConfig("user.cfg", "a = 2\n");
	ASSERT_TRUE(m_DB->Reload(CFG_DEFAULT));
	ASSERT_FALSE(m_DB->Reload(CFG_SYSTEM));	// no local.cfg
	ASSERT_TRUE(m_DB->Reload(CFG_USER));

	struct Case { const char* name; EConfigNamespace ns; const char* key; const char* value; EConfigNamespace from; };
	const Case before[] = {
		{ "user overrides default", CFG_USER, "a", "2", CFG_USER },
		{ "system sees only the default", CFG_SYSTEM, "a", "1", CFG_DEFAULT },
		{ "mod sees only the default", CFG_MOD, "a", "1", CFG_DEFAULT },
		{ "default itself", CFG_DEFAULT, "a", "1", CFG_DEFAULT },
		{ "inherited by user", CFG_USER, "onlydefault", "d", CFG_DEFAULT },
		{ "missing key", CFG_USER, "nothere", "<none>", CFG_LAST },
	};
	for (const Case& c : before)
	{
		EXPECT_EQ(c.value, Values(c.ns, c.key)) << c.name;
		EXPECT_EQ(c.from, m_DB->GetValueNamespace(c.ns, c.key)) << c.name;
	}
	EXPECT_EQ(nullptr, m_DB->GetValue(CFG_USER, "nothere"));

	// A command-line value wins from every namespace.
	m_DB->SetCommandLineSettings({ "a:cmd", "url:http://x:1", "empty:", "nocolon" });
	for (EConfigNamespace ns : { CFG_DEFAULT, CFG_SYSTEM, CFG_MOD, CFG_USER, CFG_COMMANDLINE })
	{
		EXPECT_EQ("cmd", Values(ns, "a")) << ns;
		EXPECT_EQ(CFG_COMMANDLINE, m_DB->GetValueNamespace(ns, "a")) << ns;
	}
	EXPECT_EQ("http://x:1", Values(CFG_DEFAULT, "url"));	// split at the first colon
	EXPECT_EQ("", Values(CFG_DEFAULT, "empty"));
	EXPECT_EQ("<none>", Values(CFG_DEFAULT, "nocolon"));
	EXPECT_NE(std::wstring::npos, Log().find(L"nocolon"));

	// CreateValue on a key only the default has adds it to the user namespace;
	// writing the user namespace writes only its own keys.
	CConfigValue* b = m_DB->CreateValue(CFG_USER, "b");
	ASSERT_NE(nullptr, b);
	EXPECT_EQ("", b->m_String);
	b->m_String = "20";
	EXPECT_EQ(b, m_DB->CreateValue(CFG_USER, "b"));	// now the user's own value
	ASSERT_TRUE(m_DB->WriteFile(CFG_USER));
	EXPECT_EQ("a = \"2\"\nb = \"20\"\n", ReadConfig("user.cfg"));
	EXPECT_EQ("10", Values(CFG_DEFAULT, "b"));

	// A later line replaces an earlier one; several values round-trip quoted.
	WriteConfig("mod.cfg", "x = 1\nx = 2, 3\n");
	ASSERT_TRUE(m_DB->Reload(CFG_MOD));
	EXPECT_EQ("2|3", Values(CFG_MOD, "x"));
	ASSERT_TRUE(m_DB->WriteFile(CFG_MOD));
	EXPECT_EQ("x = \"2\", \"3\"\n", ReadConfig("mod.cfg"));
	g_VFS->Invalidate(L"config/mod.cfg");
	ASSERT_TRUE(m_DB->Reload(CFG_MOD));
	EXPECT_EQ("2|3", Values(CFG_MOD, "x"));

	// Reloading a missing file keeps the values; reloading an existing one
	// drops keys that were only set in memory.
	m_DB->SetConfigFile(CFG_MOD, L"config/gone.cfg");
	EXPECT_FALSE(m_DB->Reload(CFG_MOD));
	EXPECT_NE(std::wstring::npos, Log().find(L"Cannot find config file \"config/gone.cfg\" - ignoring"));
	EXPECT_EQ("2|3", Values(CFG_MOD, "x"));
	m_DB->CreateValue(CFG_DEFAULT, "memoryonly")->m_String = "m";
	ASSERT_TRUE(m_DB->Reload(CFG_DEFAULT));
	EXPECT_EQ("<none>", Values(CFG_DEFAULT, "memoryonly"));

	EXPECT_TRUE(test_DisplayedErrors().empty());
}

TEST_F(ConfigDBTest, ReloadParsesTheFileFormat)
{
	struct Case { const char* name; const char* file; const char* key; const char* values; };
	const Case cases[] = {
		{ "plain", "k = v\n", "k", "v" },
		{ "blanks and tabs", " \t k\t=\t v \n", "k", "v" },
		{ "dotted key", "font.mono-10 = x\nfont.mono = y\n", "font.mono", "y" },
		{ "quoted with blanks", "k = \"a b  c\"\n", "k", "a b  c" },
		{ "empty quoted value", "k = \"\"\n", "k", "" },
		{ "negative number", "k = -1.5\n", "k", "-1.5" },
		{ "list", "k = 1, two, \"three 3\", -4\n", "k", "1|two|three 3|-4" },
		{ "rest ignored", "k = v ; comment\n", "k", "v" },
		{ "unquoted value stops at punctuation", "k = a/b\n", "k", "a" },
		{ "CRLF", "k = v\r\nj = w\r\n", "j", "w" },
		{ "CR at the end of the file", "k = v\r", "k", "v" },
		{ "no final line feed", "k = v", "k", "v" },
		{ "comment line", "; k = v\n", "k", "<none>" },
		{ "missing value", "k =\n", "k", "<none>" },
		{ "key starting with _", "_k = v\n", "_k", "<none>" },
		{ "garbage before a good line", "!!\n\n = v\nk = v\n", "k", "v" },
	};
	for (const Case& c : cases)
	{
		WriteConfig("default.cfg", c.file);
		ASSERT_TRUE(m_DB->Reload(CFG_DEFAULT)) << c.name;
		EXPECT_EQ(c.values, Values(CFG_DEFAULT, c.key)) << c.name;
	}
	EXPECT_NE(std::wstring::npos, Log().find(L"Loaded config string \"k\" = \"three 3\""));
	EXPECT_NE(std::wstring::npos, Log().find(L"Loading config file \"config/default.cfg\""));
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

// A file written by hand in UTF-8: a quoted value keeps its letters; an
// unquoted one and a line that is no setting are named with their line.
TEST_F(ConfigDBTest, ValuesBeyondAsciiReadInQuotesAndOtherwiseAreNamed)
{
	WriteConfig("default.cfg", "a = \"Zo\xC3\xAB \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\"\nb = Zo\xC3\xAB\nc = x ; caf\xC3\xA9\n= v\n");
	ASSERT_TRUE(m_DB->Reload(CFG_DEFAULT));
	EXPECT_EQ("Zo\xC3\xAB \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", Values(CFG_DEFAULT, "a"));
	EXPECT_EQ("x", Values(CFG_DEFAULT, "c"));
	EXPECT_NE(std::wstring::npos, Log().find(L"config/default.cfg:2: letters beyond ASCII are read only between double quotes")) << Log();
	EXPECT_EQ(std::wstring::npos, Log().find(L"config/default.cfg:3:")) << "a comment may hold any letters";
	EXPECT_NE(std::wstring::npos, Log().find(L"config/default.cfg:4: not a setting")) << Log();
	EXPECT_EQ(std::wstring::npos, Log().find(L"config/default.cfg:1:")) << Log();
}

TEST_F(ConfigDBTest, PrefixSearchListsEachNamespace)
{
	WriteConfig("default.cfg", "hotkey.a = 1\nhotkey.b = 2\nhotkeyz = 0\nother = 3\n");
	WriteConfig("user.cfg", "hotkey.b = 20\nhotkey.c = 30\n");
	ASSERT_TRUE(m_DB->Reload(CFG_DEFAULT));
	ASSERT_TRUE(m_DB->Reload(CFG_USER));
	m_DB->SetCommandLineSettings({ "hotkey.z:cmd" });

	std::vector<std::string> listed;
	for (const auto& entry : m_DB->GetValuesWithPrefix(CFG_USER, "hotkey."))
		listed.push_back(entry.first + "=" + entry.second.front().m_String);
	const std::vector<std::string> expected = { "hotkey.z=cmd", "hotkey.b=20", "hotkey.c=30", "hotkey.a=1", "hotkey.b=2" };
	EXPECT_EQ(expected, listed);

	EXPECT_EQ(5u, m_DB->GetValuesWithPrefix(CFG_DEFAULT, "").size());
}

// A value holding a quote and a line break would add keys of its own to the
// file, read with user priority at the next start.
TEST_F(ConfigDBTest, ValuesThatWouldInjectKeysAreNotWritten)
{
	struct Case { const char* name; const char* key; const char* value; };
	const Case refused[] = {
		{ "quote and line feed", "evil1", "x\"\ngame.cheat = \"1" },
		{ "line feed alone", "evil2", "a\nb = 1" },
		{ "carriage return", "evil3", "a\rb" },
		{ "quote alone", "evil4", "say \"hi\"" },
		{ "key with a line break", "k\nhack", "v" },
		{ "key with blanks", "a key", "v" },
		{ "empty key", "", "v" },
	};
	m_DB->CreateValue(CFG_USER, "good")->m_String = "kept, with blanks";
	for (const Case& c : refused)
		m_DB->CreateValue(CFG_USER, c.key)->m_String = c.value;

	EXPECT_FALSE(m_DB->WriteFile(CFG_USER));
	EXPECT_EQ("good = \"kept, with blanks\"\n", ReadConfig("user.cfg"));
	for (const Case& c : refused)
	{
		EXPECT_FALSE(CConfigDB::IsWritableKey(c.key) && CConfigDB::IsWritableValue(c.value)) << c.name;
		EXPECT_NE(std::wstring::npos, Log().find(L"key \"" + CStr(c.key).FromUTF8() + L"\"")) << c.name;
	}

	// What was written reads back as exactly the good key (the system
	// namespace and those below it are empty here).
	m_DB->SetConfigFile(CFG_SYSTEM, L"config/user.cfg");
	ASSERT_TRUE(m_DB->Reload(CFG_SYSTEM));
	EXPECT_EQ(1u, m_DB->GetValuesWithPrefix(CFG_SYSTEM, "").size());
	EXPECT_EQ("kept, with blanks", Values(CFG_SYSTEM, "good"));
	EXPECT_EQ("<none>", Values(CFG_SYSTEM, "game.cheat"));
}

TEST_F(ConfigDBTest, WriteFileStaysInTheConfigFolder)
{
	m_DB->CreateValue(CFG_USER, "k")->m_String = "v";
	ASSERT_EQ(0, mkdir((m_Temp / "config/sub").c_str(), 0700));

	const wchar_t* const refused[] = {
		L"../outside.cfg", L"config/../outside.cfg", L"config/sub/../../outside.cfg", L"/tmp/outside.cfg",
		L"config//x.cfg", L"config/./x.cfg", L"config\\x.cfg", L"config/", L"config", L"",
		L"gui/x.cfg", L"configx.cfg", L"config/a:b.cfg",
		// The next start could not list these: the setting would be lost.
		L"config/caf\u00e9.cfg", L"config/\u00ff.cfg", L"config/x\u0100.cfg",
	};
	for (const wchar_t* path : refused)
	{
		EXPECT_FALSE(m_DB->WriteFile(CFG_USER, path)) << path;
		EXPECT_NE(std::wstring::npos, Log().find(L"refusing to write \"" + std::wstring(path) + L"\"")) << path;
	}
	EXPECT_FALSE(FileOnDisk("outside.cfg"));
	EXPECT_FALSE(FileOnDisk("config/x.cfg"));

	EXPECT_TRUE(m_DB->WriteFile(CFG_USER, L"config/sub/x.cfg"));
	EXPECT_EQ("k = \"v\"\n", ReadConfig("sub/x.cfg"));
	EXPECT_TRUE(m_DB->WriteFile(CFG_USER, L"Config/Other.cfg"));	// VFS names ignore case

	// An empty namespace writes an empty file.
	EXPECT_TRUE(m_DB->WriteFile(CFG_SYSTEM));
	EXPECT_TRUE(FileOnDisk("config/local.cfg"));
	EXPECT_EQ("", ReadConfig("local.cfg"));

	// A namespace without a registered file cannot be written.
	EXPECT_FALSE(m_DB->WriteFile(CFG_COMMANDLINE));
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

TEST_F(ConfigDBTest, OversizedTextIsNotWritten)
{
	WriteConfig("user.cfg", "old = \"1\"\n");
	const std::string value(100, 'v');
	for (int i = 0; i < 11000; ++i)
		m_DB->CreateValue(CFG_USER, "key" + std::to_string(i))->m_String = value;

	EXPECT_FALSE(m_DB->WriteFile(CFG_USER));
	EXPECT_NE(std::wstring::npos, Log().find(L"would exceed 1048576 bytes"));
	EXPECT_EQ("old = \"1\"\n", ReadConfig("user.cfg"));
}

TEST_F(ConfigDBTest, OversizedFileIsNotRead)
{
	m_DB->SetConfigFile(CFG_USER, L"config/user.cfg");
	std::string text = "kept = \"1\"\n";
	while (text.size() <= 1024 * 1024)
		text += "; a comment to fill the file with\n";
	WriteConfig("user.cfg", text);
	m_DB->CreateValue(CFG_USER, "old")->m_String = "v";
	EXPECT_FALSE(m_DB->Reload(CFG_USER));
	EXPECT_NE(std::wstring::npos, Log().find(L"is larger than 1048576 bytes"));
	EXPECT_EQ(nullptr, m_DB->GetValue(CFG_USER, "kept"));
	EXPECT_NE(nullptr, m_DB->GetValue(CFG_USER, "old")) << "the namespace is kept as it was";
}

TEST_F(ConfigDBTest, InvalidNamespaceIsReported)
{
	const EConfigNamespace bad = (EConfigNamespace)5;
	EXPECT_EQ(nullptr, m_DB->GetValue(bad, "a"));
	EXPECT_EQ(nullptr, m_DB->GetValues(bad, "a"));
	EXPECT_EQ(nullptr, m_DB->CreateValue(bad, "a"));
	EXPECT_EQ(CFG_LAST, m_DB->GetValueNamespace(bad, "a"));
	EXPECT_TRUE(m_DB->GetValuesWithPrefix(bad, "").empty());
	EXPECT_FALSE(m_DB->Reload(bad));
	EXPECT_FALSE(m_DB->WriteFile(bad));
	m_DB->SetConfigFile(bad, L"config/x.cfg");

	ASSERT_EQ(8u, test_DisplayedErrors().size());
	for (const std::wstring& error : test_DisplayedErrors())
		EXPECT_NE(std::wstring::npos, error.find(L"CConfigDB: Invalid ns value"));

	EXPECT_STREQ("user", CConfigDB::GetNamespaceName(CFG_USER));
	EXPECT_EQ(nullptr, CConfigDB::GetNamespaceName(-1));
	EXPECT_FALSE(CConfigDB::IsValidNamespace(5));
}
