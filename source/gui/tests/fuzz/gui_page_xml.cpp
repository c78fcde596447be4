// A page's included files as mods ship them: every root the reader knows
// (objects with repeats, scripts and actions; sprites; styles; setup), read
// into a fresh page from UTF-8 text.

#include <memory>
#include <set>
#include <string>

#include "gui/CGUI.h"
#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/ThreadUtil.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/tests/fuzz/FuzzSupport.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{

// Never destroyed: the process ends with it.
ScriptingHost* g_Host = nullptr;

void WriteSeeds()
{
	fuzz_WriteSeed("objects",
		"<objects><script>var x = 1;</script><object name=\"a\" type=\"button\" size=\"0 0 50% 10\" hotkey=\"h\">"
		"caption<action on=\"Press\">x++;</action><repeat count=\"3\"><object name=\"r[n]\" type=\"text\"/></repeat>"
		"<object type=\"image\" sprite=\"s\" z=\"5\"/></object></objects>");
	fuzz_WriteSeed("sprites",
		"<sprites><sprite name=\"s\"><effect add_color=\"10 0 0\"/><image texture=\"a.png\" size=\"0 0 100% 100%\" "
		"cell_size=\"8 8\" wrap_mode=\"clamp_to_edge\" z_level=\"3\"><effect grayscale=\"\"/></image>"
		"<image backcolor=\"255 0 0 128\" border=\"true\"/></sprite></sprites>");
	fuzz_WriteSeed("styles", "<styles><style name=\"default\" textcolor=\"red\" buffer_zone=\"2\"/></styles>");
	fuzz_WriteSeed("setup",
		"<setup><color name=\"red\">255 0 0</color><icon name=\"i\" sprite=\"s\" size=\"8 8\" cell_id=\"2\"/>"
		"<scrollbar name=\"sb\" width=\"16\" sprite_bar_vertical=\"s\"/><tooltip name=\"default\" delay=\"0\"/></setup>");
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz_Init();
	ThreadUtil::SetMainThread();
	ScriptInterface::StartUp();
	CZezodoziz::Startup();
	fuzz_SkipStaticDestructors();
	g_VFS = CreateVfs(1024 * 1024);
	g_Host = new ScriptingHost();
	CGUI::ScriptingInit();
	fuzz_WriteSeedsIfAsked(&WriteSeeds);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	g_Logger->CleanupRenderQueue();
	const std::string text(reinterpret_cast<const char*>(data), size);
	CZezodoziz file;
	if (text.find('\0') != std::string::npos || file.LoadString(text.c_str()) != KTRETURN_OK)
		return 0;
	std::set<Path> paths;
	std::unique_ptr<CGUI> page = std::make_unique<CGUI>();
	page->Initialize();
	page->LoadXmlDocument(file, Path(L"gui/fuzz.xml"), paths);
	// What was read must stand up to the page's own walks.
	page->UpdateResolution();
	page->TickObjects();
	return 0;
}
