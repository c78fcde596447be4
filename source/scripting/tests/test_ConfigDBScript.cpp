#include "scripting/tests/ScriptingTestSetup.h"

#include <sys/stat.h>
#include <unistd.h>

#include "kt/ConfigDB.h"
#include "kt/Filesystem.h"
#include "kt/scripting/JSInterface_ConfigDB.h"
#include "lib/file/file_system.h"

namespace
{
	class ConfigDBScriptTest : public ScriptingTest
	{
	protected:
		ConfigDBScriptTest()
		{
			mkdir(RealPath("config").c_str(), 0700);
			WriteRealFile(RealPath("config/default.cfg"), "a = 1\nshared = \"from default\"\nreload = 5\n");
			WriteRealFile(RealPath("config/user.cfg"), "a = 2\n");
			WriteRealFile(RealPath("config/other.cfg"), "other = yes\n");
			m_DB.SetConfigFile(CFG_DEFAULT, L"config/default.cfg");
			m_DB.SetConfigFile(CFG_USER, L"config/user.cfg");
			EXPECT_TRUE(m_DB.Reload(CFG_DEFAULT));
			EXPECT_TRUE(m_DB.Reload(CFG_USER));
			JSI_ConfigDB::init();
		}

		CConfigDB m_DB;
	};
}

TEST_F(ConfigDBScriptTest, ReadsFollowTheNamespaceLayers)
{
	EXPECT_EQ("2,1,1,1", RunString("[g_ConfigDB.user.a, g_ConfigDB.mod.a, g_ConfigDB.system.a, g_ConfigDB['default'].a].join()"));
	EXPECT_EQ("from default", RunString("g_ConfigDB.user.shared"));
	EXPECT_EQ("undefined,undefined", RunString("[typeof g_ConfigDB.user.nowhere, typeof g_ConfigDB.commandline].join()"));
	EXPECT_EQ("default,system,mod,user", RunString("Object.keys(g_ConfigDB).join()"));

	// A command-line value wins everywhere.
	m_DB.SetCommandLineSettings({ "a:9" });
	EXPECT_EQ("9,9", RunString("[g_ConfigDB.user.a, g_ConfigDB['default'].a].join()"));

	// A key named like a method does not hide the method.
	EXPECT_EQ("function", RunString("typeof g_ConfigDB.user.reload"));

	// The namespace objects stay as they are.
	EXPECT_EQ("object", RunString("g_ConfigDB.user = 1; delete g_ConfigDB.user; typeof g_ConfigDB.user"));
}

TEST_F(ConfigDBScriptTest, AssignmentsStoreInTheNamespaceItself)
{
	EXPECT_TRUE(Run("g_ConfigDB.user['x.y'] = 3; g_ConfigDB.user.shared = 'mine'"));
	EXPECT_EQ(CStr("3"), m_DB.GetValue(CFG_USER, "x.y")->m_String);
	EXPECT_EQ(CFG_USER, m_DB.GetValueNamespace(CFG_USER, "x.y"));
	EXPECT_EQ(nullptr, m_DB.GetValue(CFG_MOD, "x.y"));
	EXPECT_EQ(CStr("from default"), m_DB.GetValue(CFG_DEFAULT, "shared")->m_String);
	EXPECT_EQ("mine,from default", RunString("[g_ConfigDB.user.shared, g_ConfigDB.mod.shared].join()"));

	// A value that does not convert fails the assignment and stores nothing.
	EXPECT_EQ("failed", RunString("try { g_ConfigDB.user.bad = { toString: function() { throw new Error('nope'); } }; 'stored' } catch (e) { 'failed' }"));
	EXPECT_EQ(nullptr, m_DB.GetValue(CFG_USER, "bad"));
}

TEST_F(ConfigDBScriptTest, WriteAndReloadFromScript)
{
	EXPECT_EQ("true,true,3", RunString("var u = g_ConfigDB.user; u['x.y'] = '3';"
		"var written = u.writeFile('config/user.cfg'); var reloaded = u.reload(); [written, reloaded, u['x.y']].join()"));
	EXPECT_EQ("a = \"2\"\nx.y = \"3\"\n", ReadRealFile(RealPath("config/user.cfg")));

	// reload drops keys only set in memory.
	EXPECT_EQ("undefined", RunString("g_ConfigDB.user.temp = 1; g_ConfigDB.user.reload(); typeof g_ConfigDB.user.temp"));

	// setFile points reload elsewhere.
	EXPECT_EQ("undefined,yes", RunString("g_ConfigDB.mod.setFile('config/other.cfg'); var r = typeof g_ConfigDB.mod.other;"
		"g_ConfigDB.mod.reload(); [r, g_ConfigDB.mod.other].join()"));
}

// The file is UTF-8 both ways: what a page stores is written as UTF-8, and a
// file written by hand in UTF-8 reads back as the text it holds.
TEST_F(ConfigDBScriptTest, ValuesAreUtf8InTheFileAndTextInScripts)
{
	// "Zo\u00eb \u05e9\u05dc\u05d5\u05dd" and a character beyond the basic plane.
	const std::string name = "Zo\xc3\xab \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x99\x82";
	EXPECT_EQ("true", RunString("g_ConfigDB.user.playername = 'Zo\\u00eb \\u05e9\\u05dc\\u05d5\\u05dd \\ud83d\\ude42';"
		"g_ConfigDB.user.writeFile('config/user.cfg')"));
	EXPECT_EQ("a = \"2\"\nplayername = \"" + name + "\"\n", ReadRealFile(RealPath("config/user.cfg")));
	EXPECT_EQ(CStr(name), m_DB.GetValue(CFG_USER, "playername")->m_String);

	// A file written by hand; bytes that are no UTF-8 read one character each.
	WriteRealFile(RealPath("config/user.cfg"), "playername = \"" + name + "\"\nlatin = \"caf\xe9\"\n");
	g_VFS->Invalidate(L"config/user.cfg");
	EXPECT_EQ("11,true,4,true", RunString("var u = g_ConfigDB.user; u.reload(); [u.playername.length,"
		"u.playername == 'Zo\\u00eb \\u05e9\\u05dc\\u05d5\\u05dd \\ud83d\\ude42', u.latin.length, u.latin == 'caf\\u00e9'].join()"));
	EXPECT_EQ(name, RunString("g_ConfigDB.user.playername"));
}

// Values that would add lines of their own to the file are refused.
TEST_F(ConfigDBScriptTest, ValuesCannotInjectKeys)
{
	EXPECT_EQ("false", RunString("g_ConfigDB.user.name = 'x\"\\ninjected = \"1'; g_ConfigDB.user.writeFile('config/user.cfg')"));
	EXPECT_NE(std::wstring::npos, Log().find(L"key \"name\""));
	const std::string text = ReadRealFile(RealPath("config/user.cfg"));
	EXPECT_EQ(std::string::npos, text.find("injected"));
	EXPECT_EQ("undefined", RunString("g_ConfigDB.user.reload(); typeof g_ConfigDB.user.injected"));
}

TEST_F(ConfigDBScriptTest, WritesStayInsideTheConfigFolder)
{
	EXPECT_TRUE(Run("g_ConfigDB.user.k = 'v'"));
	for (const char* path : { "../escaped.cfg", "config/../escaped.cfg", "/tmp/escaped.cfg", "escaped.cfg", "mods/x.cfg" })
		EXPECT_EQ("false", RunString((std::string("g_ConfigDB.user.writeFile('") + path + "')").c_str())) << path;
	EXPECT_FALSE(FileExists(Path(m_Temp.Get() + "/../escaped.cfg")));
	EXPECT_FALSE(FileExists(Path(RealPath("escaped.cfg"))));
	EXPECT_NE(0, access("/tmp/escaped.cfg", F_OK));
}

// Wrong argument counts and foreign `this` stop the script without a message.
TEST_F(ConfigDBScriptTest, MethodMisuse)
{
	const std::wstring before = Log();
	for (const char* call : { "g_ConfigDB.user.reload(1)", "g_ConfigDB.user.writeFile()", "g_ConfigDB.user.setFile('a', 'b')",
			"g_ConfigDB.user.reload.call({})" })
	{
		EXPECT_FALSE(Run((std::string("try { ") + call + " } catch (e) {}").c_str())) << call;
	}
	EXPECT_EQ(before, Log());

	// A namespace made by the type's constructor is the default one.
	EXPECT_EQ("1", RunString("new ConfigNamespace().a"));
}

TEST(ConfigDBScriptLifetime, WithoutTheDatabase)
{
	TestLogger logger;
	ScriptingHost host;
	JSI_ConfigDB::init();
	ScriptInterface::Request rq(host.GetScriptInterface());
	JS::RootedValue out(rq.cx);
	ASSERT_TRUE(host.ExecuteScript(L"typeof g_ConfigDB.user.a", L"test", &out));
	EXPECT_EQ(std::wstring(L"undefined"), host.ValueToUCString(out));
	ASSERT_TRUE(host.ExecuteScript(L"try { g_ConfigDB.user.a = 1; 'stored' } catch (e) { e.message }", L"test", &out));
	EXPECT_EQ(std::wstring(L"The configuration database does not exist"), host.ValueToUCString(out));
}
