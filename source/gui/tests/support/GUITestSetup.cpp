/*
 * Builds the surroundings each GUI test runs in and offers helpers to drive a page. The XML
 * environment is registered during static initialisation, so it is up before the first test
 * starts. Each fixture's constructor then sets the process-wide state (fonts, screen size, keys,
 * clock), and its destructor takes back the clock and the fixed fonts. Tests write files, load
 * them into a page, send it built events, and read results through script or pixels.
 */
#include "gui/tests/support/GUITestSetup.h"

#include <sys/stat.h>

#include "kt/FontModule.h"
#include "kt/Globals.h"
#include "kt/Hotkey.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/ogl.h"
#include "lib/tests/support/GLWindow.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{
	class FixedFontModule : public IFontModule
	{
	public:
		i64 Load(const PIVFS&, const Path&, size_t) override { return 1; }
		void Unload(i64& handle) override { handle = 0; }
		Status Bind(i64) override { return INFO::OK; }
		int GetHeight(i64) override { return 10; }
		int GetLineSpacing(i64) override { return 12; }
		int GetCharacterWidth(i64, wchar_t) override { return 6; }
		Status GetStringSize(i64, const wchar_t* text, int& width, int& height) override
		{
			// Counts every character alike, line breaks included: "abc" measures 18 by 10.
			width = 6 * (int)wcslen(text);
			height = 10;
			return INFO::OK;
		}
	};

	FixedFontModule g_FixedFonts;

	struct XMLEnvironment : testing::Environment
	{
		void SetUp() override { CZezodoziz::Startup(); }
		void TearDown() override { CZezodoziz::Terminate(); }
	};
	// GoogleTest takes ownership of the environment and deletes it, so it must come from new.
	testing::Environment* const g_XMLEnvironment = testing::AddGlobalTestEnvironment(new XMLEnvironment);
}

GUITest::GUITest()
{
	// A module that is already set stays in use; the destructor likewise removes only this one.
	if (!GetFontModule())
		SetFontModule(&g_FixedFonts);
	g_xres = 800;
	g_yres = 600;
	// Key states are global, so a key left held by one test would otherwise reach the next.
	for (bool& key : g_keys)
		key = false;
	CGUI::ScriptingInit();
	// The clock reads m_Now through this, so it must be unset before the fixture is gone.
	CGUI::SetClock([this]() { return m_Now; });
}

GUITest::~GUITest()
{
	CGUI::SetClock(nullptr);
	if (GetFontModule() == &g_FixedFonts)
		SetFontModule(nullptr);
}

void GUITest::WriteFile(const std::string& vfsPath, const std::string& contents)
{
	// Makes each parent in turn: "gui/a/b.xml" gives "gui", then "gui/a". The result of mkdir is
	// ignored, as the folder may already exist.
	for (size_t slash = vfsPath.find('/'); slash != std::string::npos; slash = vfsPath.find('/', slash + 1))
		mkdir(RealPath(vfsPath.substr(0, slash)).c_str(), 0700);
	WriteRealFile(RealPath(vfsPath), contents);
}

std::unique_ptr<CGUI> GUITest::LoadPage(const std::vector<std::string>& files)
{
	std::unique_ptr<CGUI> page = std::make_unique<CGUI>();
	page->Initialize();
	std::set<Path> paths;
	for (const std::string& file : files)
		page->LoadXmlFile(Path(L"gui") / CStr8(file).FromUTF8(), paths);
	return page;
}

std::string GUITest::PageEval(CGUI& page, const std::string& code)
{
	JSContext* cx = Cx();
	JS::RootedObject global(cx, page.GetScriptObject());
	JSAutoRealm realm(cx, global);
	JS::RootedValue out(cx);
	if (!Host().ExecuteScript(CStr8(code).FromUTF8(), L"test", &out, global))
		return "(failed)";
	std::string text;
	if (!ScriptInterface::FromJSVal(cx, out, text))
		return "(failed)";
	return text;
}

SDL_Event MouseMotion(int x, int y)
{
	SDL_Event ev = {};
	ev.type = SDL_MOUSEMOTION;
	ev.motion.x = (Uint16)x;
	ev.motion.y = (Uint16)y;
	return ev;
}

SDL_Event MouseButton(bool down, int button, int x, int y)
{
	SDL_Event ev = {};
	ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
	ev.button.button = (Uint8)button;
	ev.button.x = (Uint16)x;
	ev.button.y = (Uint16)y;
	return ev;
}

SDL_Event KeyDown(SDLKey key, wchar_t unicode)
{
	SDL_Event ev = {};
	ev.type = SDL_KEYDOWN;
	ev.key.keysym.sym = key;
	ev.key.keysym.unicode = (Uint16)unicode;
	return ev;
}

SDL_Event HotkeyDown(const char* name)
{
	SDL_Event ev = {};
	ev.type = SDL_HOTKEYDOWN;
	// The event holds the caller's pointer, not a copy, so the name must outlive its handling.
	ev.user.data1 = const_cast<char*>(name);
	return ev;
}

void Click(CGUI& page, int x, int y)
{
	SDL_Event motion = MouseMotion(x, y);
	page.HandleEvent(&motion);
	SDL_Event down = MouseButton(true, SDL_BUTTON_LEFT, x, y);
	page.HandleEvent(&down);
	SDL_Event up = MouseButton(false, SDL_BUTTON_LEFT, x, y);
	page.HandleEvent(&up);
}

void BeginGUIFrame()
{
	glViewport(0, 0, GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE);
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	glOrtho(0, GL_TEST_WINDOW_SIZE, 0, GL_TEST_WINDOW_SIZE, -1, 5000);
	glMatrixMode(GL_MODELVIEW);
	glClearColor(0, 0, 0, 1);
	glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
	glDisable(GL_DEPTH_TEST);
}

void EndGUIFrame()
{
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
}

u32 GUIPixel(int x, int y)
{
	// Rows are flipped: y = 0 reads row GL_TEST_WINDOW_SIZE - 1.
	return test_ReadPixel(x, GL_TEST_WINDOW_SIZE - 1 - y);
}
