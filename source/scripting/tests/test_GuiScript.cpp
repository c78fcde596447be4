// A headless scripting host running a GUI page script as the engine's start-up
// sets it up: the script classes registered, the configuration database and
// the file system in place.

#include "scripting/tests/ScriptingTestSetup.h"

#include <sys/stat.h>

#include "kt/ConfigDB.h"
#include "kt/scripting/JSInterface_ConfigDB.h"
#include "maths/Vector3D.h"
#include "maths/scripting/JSInterface_Vector3D.h"
#include "scripting/EngineHooks.h"

namespace
{
	// Each step leaves a trace for the checks below. The file receives '3', the value in memory is
	// then changed, and reload() brings '3' back from the file. With two lines in names.txt,
	// position.z becomes 3 + 2 = 5 and lines[1] is 'sunny'.
	const char* const g_PageScript =
		"function init()\n"
		"{\n"
		"\tg_ConfigDB.user['x.y'] = '3';\n"
		"\tif (!g_ConfigDB.user.writeFile('config/user.cfg'))\n"
		"\t\tthrow new Error('not written');\n"
		"\tg_ConfigDB.user['x.y'] = 'changed in memory';\n"
		"\tg_ConfigDB.user.reload();\n"
		"\tvar lines = readFileLines('gui/names.txt');\n"
		"\tvar position = new Vector3D(1, 2, 3);\n"
		"\tposition.z += lines.length;\n"
		"\trenderer.shadowZBias = position.z;\n"
		"\trenderer.skySet = lines[1];\n"
		"\tgameView.culling = false;\n"
		"\treturn g_ConfigDB.user['x.y'] + ':' + lines.join('+') + ':' + position;\n"
		"}\n"
		"var result = init();\n";
}

TEST_F(ScriptingTest, GuiPageScript)
{
	mkdir(RealPath("config").c_str(), 0700);
	mkdir(RealPath("gui").c_str(), 0700);
	// One line ends in "\r\n" and the other in "\n"; neither ending may stay in the text, and the
	// last one must not produce a third, empty line.
	WriteRealFile(RealPath("gui/names.txt"), "first\r\nsunny\n");
	WriteRealFile(RealPath("gui/page.js"), g_PageScript);

	// Registration has to come before RunScript, because the page calls init() while it is being
	// loaded and uses these names at once.
	JSI_Vector3D::init();
	CTestGameViewObject::ScriptingInit();
	CTestRendererObject::ScriptingInit();
	CConfigDB db;
	db.SetConfigFile(CFG_USER, L"config/user.cfg");
	JSI_ConfigDB::init();

	CTestRendererObject renderer;
	EngineHooks::SetRenderer(&renderer);
	struct Game : public EngineHooks::IGame
	{
		bool IsPaused() override { return false; }
		void SetPaused(bool) override {}
		IJSObject* GetView() override { return &m_View; }
		CTestGameViewObject m_View;
	} game;
	EngineHooks::SetGame(&game);

	Host().RunScript(L"gui/page.js");

	EXPECT_EQ("3:first+sunny:[object Vector3D: ( 1.000000, 2.000000, 5.000000 )]", RunString("result"));
	EXPECT_EQ("x.y = \"3\"\n", ReadRealFile(RealPath("config/user.cfg")));
	EXPECT_EQ(CStr("3"), db.GetValue(CFG_USER, "x.y")->m_String);
	EXPECT_EQ(5.0f, renderer.m_ShadowZBias);
	EXPECT_EQ(CStrW(L"sunny"), renderer.m_SkySet);
	EXPECT_FALSE(game.m_View.Culling);
	EXPECT_EQ(std::wstring::npos, Log().find(L"JavaScript error"));

	// Both hooks point to locals of this test, so they are cleared before game and renderer are
	// destroyed.
	EngineHooks::SetGame(nullptr);
	EngineHooks::SetRenderer(nullptr);
}
