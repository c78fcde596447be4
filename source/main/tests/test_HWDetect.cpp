#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include "kt/CLogger.h"
#include "kt/ConfigDB.h"
#include "kt/Filesystem.h"
#include "kt/GameSetup/Config.h"
#include "kt/GameSetup/HWDetect.h"
#include "kt/ThreadUtil.h"
#include "kt/VideoMode.h"
#include "main/tests/support/Display.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestFiles.h"
#include "main/tests/support/ScopedEnvironment.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/tests/ScriptEngineEnvironment.h"

namespace fs = std::filesystem;

namespace
{

// One detection run with a window, the script given and the settings:
// "fancywater" set by the user on the command line, "shadows" in the user's
// configuration when asked, and "renderpath" only among the defaults. Prints
// what the script saw and what the settings became, and ends the process.
[[noreturn]] void RunDetection(const TempDir& temp, const std::string& script, bool userShadows)
{
	ScopedEnvironment environment;
	environment.IsolateHome(temp.Get());
	ThreadUtil::SetMainThread();
	TestLogger logger;

	fs::create_directories(temp / "mod/hwdetect");
	test_WriteFile(temp / "mod/hwdetect/hwdetect.js", script);
	g_VFS = CreateVfs(1024 * 1024);
	g_VFS->Mount(L"", Path(temp / "mod/"));

	CConfigDB* db = new CConfigDB;
	if (userShadows)
		db->CreateValue(CFG_USER, "shadows")->m_String = "true";
	db->CreateValue(CFG_DEFAULT, "renderpath")->m_String = "shader";
	db->SetCommandLineSettings({ "fancywater:true" });
	g_Shadows = g_FancyWater = g_ShadowPCF = true;
	g_DisableAudio = false;
	g_RenderPath = "shader";

	if (SDL_Init(SDL_INIT_VIDEO) < 0 || !g_VideoMode.InitSDL())
	{
		fprintf(stderr, "no window: %s\n", SDL_GetError());
		_exit(2);
	}
	new ScriptingHost;
	RunHardwareDetection();

	std::string keys;
	ScriptingHost::GetSingleton().GetScriptInterface().Eval("typeof g_Keys == 'undefined' ? '' : g_Keys", keys);
	fprintf(stderr, "keys %s\nshadows %d, pcf %d, fancywater %d, audio off %d, renderpath %s\n%ls\n", keys.c_str(), (int)g_Shadows,
		(int)g_ShadowPCF, (int)g_FancyWater, (int)g_DisableAudio, g_RenderPath.c_str(), logger.GetOutput().c_str());
	fflush(stderr);
	// The script engine and the window stay as they are: the process ends here.
	_exit(0);
}

const char* const SettingsScript =
	"var g_Keys;\n"
	"function RunHardwareDetection(settings) {\n"
	"  g_Keys = [Object.keys(settings)[0], settings.video_xres, settings.GL_VERSION ? 'version' : 'none',\n"
	"    'GL_VERTEX_PROGRAM_ARB.GL_MAX_PROGRAM_ENV_PARAMETERS_ARB' in settings, settings.x86_dcaches[0].level,\n"
	"    Object.keys(settings).pop()].join(',');\n"
	"  Engine.SetDisableShadows(true);\n"
	"  Engine.SetDisableShadowPCF(true);\n"
	"  Engine.SetDisableFancyWater(true);\n"
	"  Engine.SetDisableAudio(true);\n"
	"  Engine.SetRenderPath('fixed');\n"
	"}\n";

}

// What the script is given, and which of its choices stand: the user's
// settings win over the script's, the defaults do not.
TEST(HWDetect, TheScriptSeesTheMachineAndCannotOverruleTheUser)
{
	REQUIRE_DISPLAY();
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	TempDir temp;
	EXPECT_EXIT(RunDetection(temp, SettingsScript, true), testing::ExitedWithCode(0),
		"keys os_unix,1024,version,true,1,x86_tlbs\nshadows 1, pcf 0, fancywater 1, audio off 1, renderpath fixed");
}

// The sample mod's rules on this machine's software rasteriser.
TEST(HWDetect, TheSampleRulesTurnShadowsOffOnASoftwareRasteriser)
{
	REQUIRE_DISPLAY();
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	TempDir temp;
	const std::string script = test_ReadFile(std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public/hwdetect/hwdetect.js");
	EXPECT_EXIT(RunDetection(temp, script, false), testing::ExitedWithCode(0),
		"shadows 0, pcf 0, fancywater 1, audio off 0, renderpath shader");
}
