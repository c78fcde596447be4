// Speed of a page of 500 text objects on the sample mod's fonts: per frame,
// the time of our layout and drawing beside the driver's share (the wait for
// the GL work submitted), and text layout throughput beside the font's plain
// measuring loop over the same strings.
//
//     bench_gui [frames]      (default 200)
//
// The driver's share is the wait in glFinish after our calls returned; on a
// software rasteriser most GL work happens inside our calls already.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "graphics/UniFontModule.h"
#include "gui/CGUI.h"
#include "gui/IGUITextOwner.h"
#include "kt/Filesystem.h"
#include "kt/Font.h"
#include "kt/Globals.h"
#include "kt/ThreadUtil.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/ogl.h"
#include "lib/res/h_mgr.h"
#include "lib/tex/tex_codec.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/GLWindow.h"
#include "lib/timer.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{
	const int OBJECTS = 500;

	std::string Caption(int i)
	{
		return "Object " + std::to_string(i) + " says [color=\"255 200 0\"]hello[/color] to the quick brown fox number " +
			std::to_string(i * 7);
	}

	std::string PageText()
	{
		std::string xml = "<objects>";
		for (int i = 0; i < OBJECTS; ++i)
		{
			const int x = (i % 20) * 40, y = (i / 20) * 24;
			xml += "<object type=\"text\" font=\"sans-10\" size=\"" + std::to_string(x) + " " + std::to_string(y) + " " +
				std::to_string(x + 120) + " " + std::to_string(y + 40) + "\">" + Caption(i) + "</object>";
		}
		return xml + "</objects>";
	}

	void Row(const char* what, double ours, double raw, const char* unit)
	{
		printf("%-40s %12.1f %s  raw %12.1f %s  ours/raw %6.2f\n", what, ours, unit, raw, unit, ours / raw);
	}
}

int main(int argc, char** argv)
{
	const int frames = argc > 1 ? atoi(argv[1]) : 200;
	timer_LatchStartTime();
	test_InstallDisplayHook();
	ThreadUtil::SetMainThread();
	h_mgr_init();
	tex_codec_register_all();
	ScriptInterface::StartUp();
	CZezodoziz::Startup();
	std::string why;
	if (!test_GLWindowOpen(&why))
	{
		fprintf(stderr, "no window: %s\n", why.c_str());
		return 1;
	}
	g_VFS = CreateVfs(16 * 1024 * 1024);
	g_VFS->Mount(L"", Path(std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public/"));
	CUniFontModule fonts;
	SetFontModule(&fonts);
	g_xres = g_yres = GL_TEST_WINDOW_SIZE;
	{
		ScriptingHost host;
		CGUI::ScriptingInit();
		CGUI page;
		page.Initialize();
		CZezodoziz file;
		const std::string xml = PageText();
		if (file.LoadString(xml.c_str()) != KTRETURN_OK)
			return 1;
		std::set<Path> paths;
		page.LoadXmlDocument(file, Path(L"gui/bench.xml"), paths);

		glMatrixMode(GL_PROJECTION);
		glLoadIdentity();
		glOrtho(0, g_xres, 0, g_yres, -1, 5000);
		glMatrixMode(GL_MODELVIEW);

		// Our time per frame and the driver's, with every text laid out again
		// first (as after a resize) or with every layout cached.
		const auto timeFrames = [&](bool relayout, const char* what) {
			double ours = 0, driver = 0;
			for (int f = 0; f < frames; ++f)
			{
				const double start = timer_Time();
				if (relayout)
					page.UpdateResolution();
				page.Draw();
				const double submitted = timer_Time();
				glFinish();
				const double finished = timer_Time();
				ours += submitted - start;
				driver += finished - submitted;
			}
			Row(what, ours * 1000 / frames, driver * 1000 / frames, "ms");
		};
		timeFrames(true, "frame: our layout and drawing (ms)");
		timeFrames(false, "frame: our drawing, layouts cached (ms)");

		// Layout throughput beside the font's measuring of the same strings.
		std::vector<CGUIString> strings(OBJECTS);
		std::vector<CStrW> plain(OBJECTS);
		for (int i = 0; i < OBJECTS; ++i)
		{
			strings[i].SetValue(CStr8(Caption(i)).FromUTF8());
			plain[i] = strings[i].GetRawString();
		}
		const int rounds = std::max(1, frames / 4);
		double start = timer_Time();
		size_t sink = 0;
		for (int r = 0; r < rounds; ++r)
			for (const CGUIString& s : strings)
				sink += page.GenerateText(s, L"sans-10", 120, 2).m_TextCalls.size();
		const double layout = timer_Time() - start;
		start = timer_Time();
		CFont font(L"sans-10");
		for (int r = 0; r < rounds; ++r)
			for (const CStrW& s : plain)
			{
				int w = 0, h = 0;
				font.CalculateStringSize(s, w, h);
				sink += (size_t)w;
			}
		const double measure = timer_Time() - start;
		const double count = (double)rounds * OBJECTS;
		Row("text layout (strings/s)", count / layout, count / measure, "/s");
		if (sink == 0)
			printf("(nothing measured)\n");
	}
	SetFontModule(nullptr);
	g_VFS.reset();
	ScriptingHost::FinalShutdown();
	return 0;
}
