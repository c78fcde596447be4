// Marked-up GUI text ("[font=...]", "[color=...]", "[icon=...]",
// "[imgleft=...]" and the rest) as captions, tooltips and chat carry it:
// parsed, then laid out on the sample mod's fonts and icons. The first byte
// picks the layout width (0: one line), the rest is UTF-8 text. Whatever the
// markup, the parsed ranges must stay within the plain text and the layout
// must measure only what is there.

#include <memory>
#include <set>
#include <string>

#include "graphics/UniFontModule.h"
#include "gui/CGUI.h"
#include "gui/GUIutil.h"
#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/Globals.h"
#include "kt/ThreadUtil.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/res/h_mgr.h"
#include "lib/tests/fuzz/FuzzSupport.h"
#include "lib/tex/tex_codec.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{

// Never destroyed: the process ends with them.
ScriptingHost* g_Host = nullptr;
CGUI* g_Page = nullptr;

// Every tag with the sample mod's own fonts, colours and icon, each kind of
// value the tags take, nesting, and the sample session's chat colouring.
void WriteSeeds()
{
	const char* const texts[] = {
		"\x3c" "Gather [color=\"gold\"]wood[/color] and [color=\"230 190 80 128\"]stone[/color]",
		"\x00" "[font=\"sans-10\"]Orlan:[/font] [color=\"255 0 0\"]attack the west hill[/color]",
		"\x20" "[icon=\"bullet\"] First line\n[icon=\"bullet\" displace=\"0 2\" tooltip=\"A bullet\" tooltip_style=\"default\"] Second",
		"\x28" "[imgleft=\"bullet\"]Text that wraps beside a floating icon on the left margin of a narrow box",
		"\x28" "[imgright=\"bullet\"][b]Bold[/b] and [i]italic[/i] [FONT=\"mono-10\"]mono[/FONT] [font=\"mono-stroke-10\"]stroke[/font]",
		"\x40" "[color=\"paper\"][font=\"default\"]nested [color=\"shade\"]inner[/color] outer[/font][/color] \xc3\xa9\xe4\xb8\xad",
		"\x10" "[icon=\"missing\"] [color=\"no colour\"]bad values[/color] [imgleft=\"nowhere\"] [foo=bar] [/b] a[b c]d [",
	};
	int n = 0;
	for (const char* text : texts)
		fuzz_WriteSeed("text" + std::to_string(n++), std::string(text, 1) + std::string(text + 1));
}

void Check(bool condition)
{
	if (!condition)
		__builtin_trap();
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz_Init();
	fuzz_WriteSeedsIfAsked(&WriteSeeds);
	ThreadUtil::SetMainThread();
	h_mgr_init();
	tex_codec_register_all();
	ScriptInterface::StartUp();
	CZezodoziz::Startup();
	fuzz_SkipStaticDestructors();
	g_VFS = CreateVfs(16 * 1024 * 1024);
	g_VFS->Mount(L"", Path(fuzz_SampleMod() + "/"));
	// Without a GL context the fonts measure from their glyph tables alone.
	SetFontModule(new CUniFontModule);
	g_xres = 800;
	g_yres = 600;
	g_Host = new ScriptingHost();
	CGUI::ScriptingInit();
	g_Page = new CGUI();
	g_Page->Initialize();
	std::set<Path> paths;
	g_Page->LoadXmlFile(Path(L"gui/common/setup.xml"), paths);
	g_Page->LoadXmlFile(Path(L"gui/common/sprites.xml"), paths);
	GUISetColorPage(g_Page);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size < 1)
		return 0;
	g_Logger->CleanupRenderQueue();
	const float width = data[0] * 2.f;
	CGUIString text;
	text.SetValue(CStr8(std::string(reinterpret_cast<const char*>(data + 1), size - 1)).FromUTF8());

	const int length = (int)text.GetRawString().length();
	Check(text.GetRawString().length() <= text.GetOriginalString().length());
	int previousEnd = 0;
	for (const CGUIString::TextChunk& chunk : text.m_TextChunks)
	{
		Check(chunk.m_From >= previousEnd && chunk.m_From <= chunk.m_To && chunk.m_To <= length);
		previousEnd = chunk.m_To;
	}
	Check(text.m_Words.size() >= 2 && text.m_Words.front() == 0 && text.m_Words.back() == length);
	for (size_t i = 1; i < text.m_Words.size(); ++i)
		Check(text.m_Words[i - 1] <= text.m_Words[i]);

	const SGUIText layout = g_Page->GenerateText(text, L"sans-10", width, 2);
	size_t characters = 0;
	for (const SGUIText::STextCall& call : layout.m_TextCalls)
		characters += call.m_String.length();
	// Each plain character is laid out at most once (a wrapped line may be
	// tried again, but only the kept attempt stays).
	Check(characters <= (size_t)length);
	return 0;
}
