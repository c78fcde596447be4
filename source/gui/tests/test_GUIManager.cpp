// The page stack with the sample mod's pages, hot reload, the GUIObject
// script class, the value types and the tooltip controller.

#include "gui/tests/support/GUITestSetup.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "gui/GUIManager.h"
#include "gui/IGUITextOwner.h"
#include "gui/GUIutil.h"
#include "gui/scripting/JSInterface_GUITypes.h"
#include "kt/ConfigDB.h"
#include "kt/Filesystem.h"
#include "kt/scripting/JSInterface_ConfigDB.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "scriptinterface/ScriptEngine.h"
#include "scriptinterface/ScriptWatchdog.h"

namespace
{
	// Stand-ins for the page functions of the engine's script namespace.
	bool PushGuiPage(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		CStrW name;
		if (!ScriptInterface::FromJSVal(cx, args.get(0), name))
			return false;
		g_GUI->PushPage(name, args.get(1));
		args.rval().setUndefined();
		return true;
	}

	bool SwitchGuiPage(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		CStrW name;
		if (!ScriptInterface::FromJSVal(cx, args.get(0), name))
			return false;
		g_GUI->SwitchPage(name, args.get(1));
		args.rval().setUndefined();
		return true;
	}

	bool PopGuiPage(JSContext*, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		g_GUI->PopPage();
		args.rval().setUndefined();
		return true;
	}

	const JSFunctionSpec g_PageFunctions[] = {
		JS_FN("PushGuiPage", PushGuiPage, 2, 0),
		JS_FN("SwitchGuiPage", SwitchGuiPage, 2, 0),
		JS_FN("PopGuiPage", PopGuiPage, 0, 0),
		JS_FS_END
	};
}

class GUIManagerTest : public GUITest
{
protected:
	GUIManagerTest()
	{
		// A copy of the sample mod's pages, so that a test may change them.
		const std::string mod = std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public/gui";
		std::filesystem::copy(mod, RealPath("gui"), std::filesystem::copy_options::recursive);
		// The configuration as the game has it: the defaults and an empty
		// user's file (the namespaces are the process's, so each test starts
		// them anew).
		std::filesystem::create_directory(RealPath("config"));
		WriteRealFile(RealPath("config/default.cfg"), "shadows = true\n");
		WriteRealFile(RealPath("config/user.cfg"), "");
		m_Config.SetConfigFile(CFG_DEFAULT, L"config/default.cfg");
		m_Config.SetConfigFile(CFG_USER, L"config/user.cfg");
		EXPECT_TRUE(m_Config.Reload(CFG_DEFAULT));
		EXPECT_TRUE(m_Config.Reload(CFG_USER));
		JSI_ConfigDB::init();
		ScriptInterface::Request rq(Script());
		JS::RootedObject global(rq.cx, rq.GetGlobal());
		JS::RootedValue engine(rq.cx);
		JS_GetProperty(rq.cx, global, "Engine", &engine);
		JS::RootedObject engineObject(rq.cx, &engine.toObject());
		JS_DefineFunctions(rq.cx, engineObject, g_PageFunctions);
		EXPECT_TRUE(Script().Eval("Engine.GetDefaultPlayerName = () => 'Tester';"));
		m_Manager = std::make_unique<CGUIManager>(Script());
		g_GUI = m_Manager.get();
	}

	~GUIManagerTest() override
	{
		g_GUI = nullptr;
		m_Manager.reset();
	}

	void Push(const wchar_t* page, const char* data = "undefined")
	{
		ScriptInterface::Request rq(Script());
		JS::RootedValue value(rq.cx);
		ASSERT_TRUE(Script().Eval(data, &value));
		m_Manager->PushPage(page, value);
	}

	std::string TopEval(const std::string& code) { return PageEval(*m_Manager->top(), code); }
	InReaction Send(SDL_Event ev) { return m_Manager->HandleEvent(&ev); }

	CConfigDB m_Config;
	std::unique_ptr<CGUIManager> m_Manager;
};

TEST_F(GUIManagerTest, PregamePageLoadsHeadless)
{
	Push(L"page_pregame.xml", "({ answer: 42 })");
	ASSERT_EQ(1u, m_Manager->GetPageCount());
	EXPECT_NE(nullptr, m_Manager->FindObjectByName("menuOptions"));
	EXPECT_EQ("42", TopEval("String(g_InitData.answer)"));
	EXPECT_EQ("undefined", TopEval("typeof g_HotloadData"));
	// The "load" event reached the version label.
	EXPECT_EQ("Build 0.1", TopEval("getGUIObjectByName('menuVersion').caption"));
	// Colour names of the page's setup resolve in its styles.
	CColor color;
	GUI<CColor>::GetSetting(m_Manager->FindObjectByName("pregameTitle"), "textcolor", color);
	EXPECT_EQ(CColor(230 / 255.f, 190 / 255.f, 80 / 255.f, 1), color);
	EXPECT_EQ(std::wstring::npos, Log().find(L"ERROR"));
}

// "load" reaches every object, hidden and disabled ones included, before
// init runs.
TEST_F(GUIManagerTest, LoadReachesEveryObjectBeforeInit)
{
	WriteFile("gui/page_load.xml", "<page><include>load/objects.xml</include></page>");
	WriteFile("gui/load/objects.xml",
		"<objects><script>var g_Loaded = []; function init() { g_Loaded.push('init'); }</script>"
		"<object name=\"a\" hidden=\"true\"><action on=\"load\">g_Loaded.push(this.name);</action>"
		"<object name=\"b\" enabled=\"false\"><action on=\"load\">g_Loaded.push(this.name);</action></object></object>"
		"</objects>");
	Push(L"page_load.xml");
	EXPECT_EQ("a,b,init", TopEval("g_Loaded.join()"));
}

TEST_F(GUIManagerTest, HotReloadKeepsPlaceAndData)
{
	Push(L"page_pregame.xml", "({ answer: 42 })");
	Push(L"page_msgbox.xml", "({ width: 600, height: 350, mode: 2, title: 'T', message: 'M' })");
	std::shared_ptr<CGUI> before = m_Manager->top();

	WriteFile("gui/pregame/mainmenu.js",
		"var g_Version = '0.2'; var g_InitData; var g_HotloadData; var g_Opened = 5;"
		"function init(data, hot) { g_InitData = data; g_HotloadData = hot; }"
		"function getHotloadData() { return { opened: g_Opened }; }");
	// As the file system's change poll does: the VFS first, then the GUI.
	g_VFS->Invalidate(Path(L"gui/pregame/mainmenu.js"));
	EXPECT_EQ(INFO::OK, m_Manager->ReloadChangedFiles(Path(L"gui/pregame/mainmenu.js")));
	ASSERT_EQ(2u, m_Manager->GetPageCount());
	EXPECT_EQ(L"page_pregame.xml", m_Manager->GetPageName(0));
	EXPECT_EQ(before, m_Manager->top()) << "the page above is not reloaded";
	EXPECT_NE(std::wstring::npos, Log().find(L"GUI file 'gui/pregame/mainmenu.js' changed - reloading page 'page_pregame.xml'"));

	// The bottom page got its data again and what the old page handed over.
	m_Manager->PopPage();
	EXPECT_EQ("42", TopEval("String(g_InitData.answer)"));
	EXPECT_EQ("0", TopEval("String(g_HotloadData.opened)"));
	EXPECT_EQ("Build 0.2", TopEval("getGUIObjectByName('menuVersion').caption"));
	// A second reload hands over the new page's state.
	m_Manager->ReloadChangedFiles(Path(L"gui/common/styles.xml"));
	EXPECT_EQ("5", TopEval("String(g_HotloadData.opened)"));
}

TEST_F(GUIManagerTest, PushPopAndSwitch)
{
	// Files appear in the VFS when their folder is first read: write first.
	WriteFile("gui/page_switch.xml", "<page><include>switch/objects.xml</include></page>");
	WriteFile("gui/switch/objects.xml",
		"<objects><object name=\"s\" type=\"button\" size=\"0 0 50 50\"><action on=\"press\">"
		"Engine.SwitchGuiPage('page_pregame.xml', { answer: 7 }); this.caption = 'still here';"
		"</action></object></objects>");
	Push(L"page_pregame.xml");
	{
		TestDisplayReaction keepGoing(0);
		m_Manager->PopPage();
	}
	EXPECT_TRUE(test_DisplayedErrorsContain(L"Tried to pop GUI page when there's < 2 in the stack"));
	test_ClearDisplayedErrors();
	EXPECT_EQ(1u, m_Manager->GetPageCount());

	// The options button pushes the options page; its Back button pops it.
	SDL_Event press = MouseButton(true, SDL_BUTTON_LEFT, 400, 275);
	SDL_Event release = MouseButton(false, SDL_BUTTON_LEFT, 400, 275);
	SDL_Event motion = MouseMotion(400, 275);
	Send(motion);
	Send(press);
	Send(release);
	ASSERT_EQ(2u, m_Manager->GetPageCount());
	EXPECT_EQ(L"page_options.xml", m_Manager->GetPageName(1));
	EXPECT_EQ("pregame", TopEval("g_From"));
	SDL_Event back = MouseMotion(400, 370);
	Send(back);
	Send(MouseButton(true, SDL_BUTTON_LEFT, 400, 370));
	Send(MouseButton(false, SDL_BUTTON_LEFT, 400, 370));
	EXPECT_EQ(1u, m_Manager->GetPageCount());

	// A press handler that switches pages runs to its end on its old page.
	ScriptInterface::Request rq(Script());
	JS::RootedValue undefined(rq.cx);
	m_Manager->SwitchPage(L"page_switch.xml", undefined);
	std::weak_ptr<CGUI> old = m_Manager->top();
	Send(MouseMotion(10, 10));
	Send(MouseButton(true, SDL_BUTTON_LEFT, 10, 10));
	Send(MouseButton(false, SDL_BUTTON_LEFT, 10, 10));
	EXPECT_TRUE(old.expired());
	ASSERT_EQ(1u, m_Manager->GetPageCount());
	EXPECT_EQ(L"page_pregame.xml", m_Manager->GetPageName(0));
	EXPECT_EQ("7", TopEval("String(g_InitData.answer)"));
	EXPECT_EQ(std::wstring::npos, Log().find(L"JavaScript error")) << Log();
}

TEST_F(GUIManagerTest, PageFromTickHandlerWaitsAFrame)
{
	WriteFile("gui/page_tick.xml", "<page><include>tick/objects.xml</include></page>");
	WriteFile("gui/tick/objects.xml",
		"<objects><object name=\"t\"><action on=\"tick\">Engine.PushGuiPage('page_tock.xml');</action></object></objects>");
	WriteFile("gui/page_tock.xml", "<page><include>tock/objects.xml</include></page>");
	WriteFile("gui/tock/objects.xml",
		"<objects><script>var g_Ticks = 0;</script><object name=\"t\"><action on=\"tick\">g_Ticks++;</action></object></objects>");
	Push(L"page_tick.xml");
	m_Manager->TickObjects();
	ASSERT_EQ(2u, m_Manager->GetPageCount());
	EXPECT_EQ("0", TopEval("String(g_Ticks)"));
	m_Manager->PopPage();
	m_Manager->TickObjects();
	ASSERT_EQ(2u, m_Manager->GetPageCount());
	EXPECT_EQ("0", TopEval("String(g_Ticks)"));
}

// A mod's endless loop in a page script is stopped at its time limit, and
// the page and the game go on.
TEST_F(GUIManagerTest, PageScriptsThatRunTooLongAreStoppedAndThePageGoesOn)
{
	const double limit = ScriptWatchdog::GetTimeLimit();
	ScriptWatchdog::SetTimeLimit(0.3);
	WriteFile("gui/page_loop.xml", "<page><include>loop/objects.xml</include></page>");
	WriteFile("gui/loop/loop.js", "var g_Steps = ['file']; while (true) {}");
	WriteFile("gui/loop/objects.xml",
		"<objects><script file=\"gui/loop/loop.js\"/>"
		"<script>g_Steps.push('inline'); function init() { g_Steps.push('init'); for (;;) {} }"
		" function spin() { g_Steps.push('spin'); while (true) {} }</script>"
		"<object name=\"clock\"><action on=\"tick\">g_Steps.push('tick'); if (g_Steps.length &lt; 5) for (;;) {}</action></object>"
		"</objects>");
	Push(L"page_loop.xml");
	m_Manager->TickObjects();
	m_Manager->TickObjects();
	EXPECT_FALSE(m_Manager->CallTopPageFunction("spin", JS::HandleValueArray::empty()));
	ScriptWatchdog::SetTimeLimit(limit);

	EXPECT_EQ("file,inline,init,tick,tick,spin", TopEval("g_Steps.join()"));
	const std::wstring log = Log();
	for (const wchar_t* text : {
			L"Script \"gui/loop/loop.js\" (line 1) ran longer than 0.3 s and was stopped: the script \"gui/loop/loop.js\" of page \"page_loop.xml\"",
			L"ran longer than 0.3 s and was stopped: the function \"init\" of page \"page_loop.xml\"",
			L"ran longer than 0.3 s and was stopped: the handler \"tick\" of object \"clock\" of page \"page_loop.xml\"",
			L"ran longer than 0.3 s and was stopped: the function \"spin\" of page \"page_loop.xml\"" })
		EXPECT_NE(std::wstring::npos, log.find(text)) << text << "\n" << log;
	// The second tick ran to its end: four stops.
	size_t stops = 0;
	for (size_t at = log.find(L"and was stopped"); at != std::wstring::npos; at = log.find(L"and was stopped", at + 1))
		++stops;
	EXPECT_EQ(4u, stops) << log;
}

TEST_F(GUIManagerTest, MessageBoxAndBadPages)
{
	WriteFile("gui/page_bad.xml", "<objects/>");
	Push(L"page_pregame.xml");
	m_Manager->DisplayMessageBox(600, 350, L"Sync error", L"Out of sync");
	ASSERT_EQ(2u, m_Manager->GetPageCount());
	EXPECT_EQ("Sync error", TopEval("getGUIObjectByName('msgBoxTitle').caption"));
	EXPECT_EQ("50%-300 50%-175 50%+300 50%+175", TopEval("String(getGUIObjectByName('msgBox').size)"));

	Push(L"page_bad.xml");
	EXPECT_NE(std::wstring::npos, Log().find(L"GUI page 'page_bad.xml' must have root element <page>"));
	EXPECT_EQ(3u, m_Manager->GetPageCount());
	WriteFile("gui/page_bad.xml", "<page><include>common/setup.xml</include><object/></page>");
	g_VFS->Invalidate(Path(L"gui/page_bad.xml"));
	m_Manager->ReloadChangedFiles(Path(L"gui/page_bad.xml"));
	EXPECT_NE(std::wstring::npos, Log().find(L"GUI page 'page_bad.xml' must only have <include> elements inside <page>"));
	EXPECT_NE(std::wstring::npos, Log().find(L"GUI page 'page_bad.xml': Failed to call init() function"));
}

TEST_F(GUIManagerTest, InputHooksAroundTheNativeHandling)
{
	WriteFile("gui/page_hooks.xml", "<page><include>hooks/objects.xml</include></page>");
	WriteFile("gui/hooks/objects.xml",
		"<objects><script>var g_Seen = [];"
		"function handleInputBeforeGui(ev, under) { g_Seen.push('before ' + ev.type + ' ' + (under ? under.name : null));"
		"  return ev.type == 'keydown' &amp;&amp; ev.keysym.sym == 27; }"
		"function handleInputAfterGui(ev) { g_Seen.push('after ' + ev.type + ' ' + typeof ev.keysym.unicode); return true; }"
		"</script><object name=\"o\" type=\"image\" size=\"0 0 10 10\"/></objects>");
	Push(L"page_hooks.xml");
	EXPECT_EQ(INPUT_HANDLED, Send(KeyDown(SDLK_ESCAPE)));
	EXPECT_EQ(INPUT_HANDLED, Send(KeyDown(SDLK_F1)));
	EXPECT_EQ("before keydown o,before keydown o,after keydown undefined", TopEval("g_Seen.join()"));
}

//------------------------------------------------------------------------
// The GUIObject class

TEST_F(GUIManagerTest, ScriptObjectsReadAndWriteSettings)
{
	Push(L"page_pregame.xml");
	IGUIObject* button = m_Manager->FindObjectByName("menuAbout");
	EXPECT_EQ("ok", TopEval(
		"var b = getGUIObjectByName('menuAbout');"
		"b.caption = '[color=\"red\"]Hi[/color]'; b.size = '0 0 50% 100%';"
		"b.onPress = function() { g_Pressed = (typeof g_Pressed == 'number' ? g_Pressed : 0) + 1; };"
		"b.text_align = 'centre'; b.textcolor = new GUIColor(1, 0, 0, 1); 'ok'"));
	CGUIString caption;
	GUI<CGUIString>::GetSetting(button, "caption", caption);
	EXPECT_EQ(L"[color=\"red\"]Hi[/color]", caption.GetOriginalString());
	CClientArea size;
	GUI<CClientArea>::GetSetting(button, "size", size);
	EXPECT_EQ(CClientArea(CStr8("0 0 50% 100%")), size);
	EXPECT_TRUE(button->HasScriptHandler("press"));
	EXPECT_EQ("center", TopEval("b.text_align"));
	EXPECT_EQ("255 0 0 255", TopEval("String(b.textcolor)"));
	EXPECT_EQ("function", TopEval("typeof b.onpress"));
	EXPECT_EQ("null", TopEval("String(b.onmouseenter)"));
	EXPECT_EQ("[GUIObject: menuAbout]", TopEval("String(b)"));
	EXPECT_EQ("pregameMenu", TopEval("b.parent.name"));
	EXPECT_EQ("null", TopEval("String(getGUIObjectByName('pregameBackground').parent)"));

	const struct
	{
		const char* code;
		const char* error;
	} errors[] = {
		{ "b.onPress = 5", "on- event-handlers must be functions" },
		{ "b.nosuch = 1", "Invalid setting 'nosuch'" },
		{ "b.nosuch", "Invalid GUIObject property 'nosuch'" },
		{ "b.size = 'a b'", "Invalid value for setting 'size'" },
		{ "b.textcolor = null", "Color only accepts strings or GUIColor objects" },
		{ "b.text_align = 'middle'", "Invalid alignment (should be 'left', 'right' or 'center')" },
		{ "new GUIObject()", "GUIObject has no default constructor" },
	};
	for (const auto& e : errors)
	{
		EXPECT_EQ("(failed)", TopEval(e.code)) << e.code;
		EXPECT_NE(std::wstring::npos, Log().find(CStr8(e.error).FromUTF8())) << e.code;
	}
	EXPECT_TRUE(button->HasScriptHandler("press")) << "a bad handler leaves the old one";
	EXPECT_EQ("function", TopEval("typeof b.onPress"));
}

TEST_F(GUIManagerTest, ListsThroughScripts)
{
	WriteFile("gui/page_list.xml", "<page><include>list/objects.xml</include></page>");
	WriteFile("gui/list/objects.xml", "<objects><object name=\"l\" type=\"list\" size=\"0 0 100 100\"/></objects>");
	Push(L"page_list.xml");
	EXPECT_EQ("a|[b]x[/b]", TopEval("var l = getGUIObjectByName('l'); l.list = ['a', '[b]x[/b]']; l.list.join('|')"));
	EXPECT_EQ("(failed)", TopEval("l.list = null"));
	EXPECT_NE(std::wstring::npos, Log().find(L"List only accepts a GUIList object"));
	EXPECT_EQ("2", TopEval("String(l.list.length)"));
}

//------------------------------------------------------------------------
// Value types

TEST_F(GUITest, ValueTypesAndEvents)
{
	const struct
	{
		double pixels, percent;
		const char* text;
	} percents[] = { { 10, 0, "10" }, { 0, 50, "50%" }, { -4, 100, "100%-4" }, { 2.5, 50, "50%+2.5" } };
	for (const auto& p : percents)
		EXPECT_EQ(p.text, JSI_GUITypes::ToPercentString(p.pixels, p.percent));

	const struct
	{
		const char* code;
		const char* text;
	} values[] = {
		{ "String(new GUISize(1, 2, 3, 4))", "1 2 3 4" },
		{ "String(new GUISize(1, 2))", "0 0 0 0" },
		{ "String(new GUISize(0, 0, 0, -10, 0, 0, 100, 50))", "0 0 100% 50%-10" },
		{ "String(new GUIColor())", "255 0 255 255" },
		{ "String(new GUIColor(0.5, 0.5, 0.5, 1))", "127 127 127 255" },
		{ "String(new GUIMouse(10, 20, 1))", "10 20 1" },
	};
	for (const auto& v : values)
		EXPECT_EQ(v.text, RunString(v.code)) << v.code;

	ScriptInterface::Request rq(Script());
	JS::RootedValue ev(rq.cx);
	JSI_GUITypes::EventToJSVal(rq.cx, KeyDown(SDLK_F1), &ev);
	EXPECT_EQ("({type:\"keydown\", keysym:{sym:282, unicode:(void 0)}})", CStrW(Script().ToString(ev)).ToUTF8());
	SDL_Event quit = {};
	quit.type = SDL_QUIT;
	JSI_GUITypes::EventToJSVal(rq.cx, quit, &ev);
	EXPECT_EQ("({type:\"(unknown)\"})", CStrW(Script().ToString(ev)).ToUTF8());
}

//------------------------------------------------------------------------
// A page opened over another takes the mouse from it: the tooltip of the
// button that opened it goes, though the mouse has not moved.
TEST_F(GUIManagerTest, APageOpenedOverAnotherEndsItsTooltip)
{
	Push(L"page_pregame.xml");
	std::shared_ptr<CGUI> menu = m_Manager->top();
	IGUIObject* tooltip = menu->FindObjectByName("__tooltip_default");
	ASSERT_NE(nullptr, tooltip);
	const auto shown = [&] {
		bool hidden = true;
		CGUIString caption;
		GUI<bool>::GetSetting(tooltip, "hidden", hidden);
		GUI<CGUIString>::GetSetting(tooltip, "caption", caption);
		return hidden ? std::string() : caption.GetOriginalString().ToUTF8();
	};
	// The mouse comes to the options button and stays past the delay.
	const auto hover = [&] {
		Send(MouseMotion(400, 275));
		m_Manager->TickObjects();
		m_Manager->TickObjects();
		m_Now += 1;
		m_Manager->TickObjects();
	};
	hover();
	ASSERT_EQ("Settings of the game", shown());

	Send(MouseButton(true, SDL_BUTTON_LEFT, 400, 275));
	Send(MouseButton(false, SDL_BUTTON_LEFT, 400, 275));
	ASSERT_EQ(2u, m_Manager->GetPageCount());
	for (int tick = 0; tick < 3; ++tick, m_Now += 1)
		m_Manager->TickObjects();
	EXPECT_EQ("", shown());

	// Back on the menu, the mouse brings the tooltips back as ever.
	Send(MouseMotion(400, 370));
	Send(MouseButton(true, SDL_BUTTON_LEFT, 400, 370));
	Send(MouseButton(false, SDL_BUTTON_LEFT, 400, 370));
	ASSERT_EQ(1u, m_Manager->GetPageCount());
	hover();
	EXPECT_EQ("Settings of the game", shown());
}

// Tooltips

class TooltipTest : public GUITest
{
protected:
	void SetUp() override
	{
		WriteFile("gui/setup.xml",
			"<setup><tooltip name=\"slow\" delay=\"500\"/><tooltip name=\"fast\" delay=\"0\"/>"
			"<tooltip name=\"panel\" delay=\"0\" use_object=\"status\" hide_object=\"false\"/></setup>");
		WriteFile("gui/objects.xml",
			"<objects>"
			"<object name=\"a\" type=\"image\" size=\"0 0 10 10\" tooltip=\"A\" tooltip_style=\"slow\"/>"
			"<object name=\"b\" type=\"image\" size=\"20 0 30 10\" tooltip=\"B\" tooltip_style=\"slow\"/>"
			"<object name=\"f\" type=\"image\" size=\"40 0 50 10\" tooltip=\"F\" tooltip_style=\"fast\"/>"
			"<object name=\"none\" type=\"image\" size=\"60 0 70 10\"/>"
			"<object name=\"p\" type=\"image\" size=\"80 0 90 10\" tooltip=\"two\\nlines\" tooltip_style=\"panel\"/>"
			"<object name=\"status\" type=\"text\" size=\"0 100 100 120\"/>"
			"</objects>");
		m_Page = LoadPage({ "setup.xml", "objects.xml" });
	}

	// One tick with the mouse at (x, 5).
	void Tick(int x)
	{
		SDL_Event motion = MouseMotion(x, 5);
		m_Page->HandleEvent(&motion);
		m_Page->TickObjects();
	}

	std::string Shown(const char* style)
	{
		IGUIObject* tooltip = m_Page->FindObjectByName(CStr8("__tooltip_") + style);
		bool hidden = true;
		GUI<bool>::GetSetting(tooltip, "hidden", hidden);
		if (hidden)
			return "-";
		CGUIString caption;
		GUI<CGUIString>::GetSetting(tooltip, "caption", caption);
		return caption.GetOriginalString().ToUTF8();
	}

	std::unique_ptr<CGUI> m_Page;
};

TEST_F(TooltipTest, DelayMovingAndCooldown)
{
	m_Page->FindObjectByName("__tooltip_slow")->SetSetting("hidden", L"true");
	m_Page->FindObjectByName("__tooltip_fast")->SetSetting("hidden", L"true");

	Tick(5);
	Tick(5);	// the mouse stands still from here
	m_Now += 0.4;
	Tick(5);
	EXPECT_EQ("-", Shown("slow"));
	m_Now += 0.1;
	Tick(5);
	EXPECT_EQ("A", Shown("slow"));

	// Straight onto another tooltip: shown at once.
	Tick(25);
	EXPECT_EQ("B", Shown("slow"));

	// Away to nothing, back within 0.25 s: at once; later: the delay again.
	Tick(65);
	EXPECT_EQ("-", Shown("slow"));
	m_Now += 0.2;
	Tick(5);
	EXPECT_EQ("A", Shown("slow"));
	Tick(65);
	m_Now += 0.3;
	Tick(65);
	Tick(5);
	Tick(5);
	EXPECT_EQ("-", Shown("slow"));

	// Delay 0 shows while the mouse still moves.
	Tick(42);
	Tick(44);
	EXPECT_EQ("F", Shown("fast"));
	Tick(46);
	EXPECT_EQ("F", Shown("fast"));
}

// A tooltip shown in another object: its caption is filled with the text
// (escapes resolved) and cleared again, and it stays visible on request.
TEST_F(TooltipTest, ShownInAnotherObject)
{
	IGUIObject* status = m_Page->FindObjectByName("status");
	Tick(80);
	Tick(85);
	CGUIString caption;
	GUI<CGUIString>::GetSetting(status, "caption", caption);
	EXPECT_EQ(L"two\nlines", caption.GetOriginalString());
	Tick(65);
	Tick(65);
	GUI<CGUIString>::GetSetting(status, "caption", caption);
	EXPECT_EQ(L"", caption.GetOriginalString());
	bool hidden = true;
	GUI<bool>::GetSetting(status, "hidden", hidden);
	EXPECT_FALSE(hidden);
}

// The tooltip box sits above the point by default and stays on the screen.
TEST_F(TooltipTest, BoxPlacement)
{
	IGUIObject* tooltip = m_Page->FindObjectByName("__tooltip_slow");
	IGUITextOwner* owner = dynamic_cast<IGUITextOwner*>(tooltip);
	ASSERT_TRUE(owner);
	const struct
	{
		const wchar_t* pos;
		const wchar_t* anchor;
		const wchar_t* maxwidth;
		CRect expected;
	} cases[] = {
		{ L"100 300", L"bottom", L"100", CRect(100, 290, 118, 300) },
		{ L"100 300", L"top", L"100", CRect(100, 300, 118, 310) },
		{ L"790 300", L"bottom", L"100", CRect(782, 290, 800, 300) },
		{ L"100 595", L"top", L"100", CRect(100, 590, 118, 600) },
		{ L"100 300", L"bottom", L"0", CRect(100, 290, 100, 300) },
	};
	for (const auto& c : cases)
	{
		tooltip->SetSetting("caption", L"abc");
		tooltip->SetSetting("_mousepos", c.pos);
		tooltip->SetSetting("anchor", c.anchor);
		tooltip->SetSetting("maxwidth", c.maxwidth);
		owner->UpdateText();
		EXPECT_EQ(c.expected, tooltip->GetCachedRect()) << CStrW(c.pos).ToUTF8() << " " << CStrW(c.anchor).ToUTF8();
	}
}

// The skirmish's pages over stand-ins for the engine's game functions: the
// GUI interface answers from a table of entities (17 is the player's unit,
// 23 the enemy's), picking finds what the test puts under the cursor, and
// posted commands are recorded.
class SkirmishPagesTest : public GUIManagerTest
{
protected:
	SkirmishPagesTest()
	{
		EXPECT_TRUE(Script().Eval(
			"var g_Posted = [], g_Under = [], g_Rects = [], g_Started = [];"
			"var g_States = {"
			"  17: { id: 17, template: 'units/north_spearman', player: 1, hitpoints: 60, maxHitpoints: 120,"
			"        identity: { genericName: 'Spearman', specificName: 'Northern Spearman' }, unitAI: { state: 'idle', target: 0 } },"
			"  18: { id: 18, template: 'units/north_spearman', player: 1, hitpoints: 120, maxHitpoints: 120,"
			"        identity: { genericName: 'Spearman', specificName: 'Northern Spearman' }, unitAI: { state: 'idle', target: 0 } },"
			"  23: { id: 23, template: 'units/south_swordsman', player: 2, hitpoints: 100, maxHitpoints: 100,"
			"        identity: { genericName: 'Swordsman', specificName: 'Southern Swordsman' }, unitAI: { state: 'idle', target: 0 } } };"
			"Engine.GetPlayerID = () => 1;"
			"Engine.GetDefaultPlayerName = () => 'Tester';"
			"Engine.PollNetworkClient = () => undefined;"
			"Engine.StartGame = (attribs, player) => g_Started.push([attribs, player]);"
			"Engine.PostNetworkCommand = cmd => g_Posted.push(JSON.stringify(cmd));"
			"Engine.PickEntitiesAtPoint = (x, y) => g_Under;"
			"Engine.PickFriendlyEntitiesInRect = (x0, y0, x1, y1, p) => { g_Rects.push([x0, y0, x1, y1, p].join(' ')); return [17, 18]; };"
			"Engine.GetTerrainAtPoint = (x, y) => ({ x: x / 2, y: 0, z: y / 2 });"
			"Engine.GuiInterfaceCall = (name, data) => name == 'GetEntityState' ? (g_States[data] || null) :"
			"  name == 'GetSimulationState' ? { timeElapsed: 75, winner: 0, players: [{}, "
			"    { name: 'A', colour: { r: 1, g: 0, b: 0 }, state: 'active' }, { name: 'B', colour: { r: 0, g: 0, b: 1 }, state: 'active' }] } :"
			"  undefined;"));
	}

	std::string HostEval(const std::string& code)
	{
		std::string ret;
		EXPECT_TRUE(Script().Eval(code.c_str(), ret)) << code;
		return ret;
	}

	void Click(int button, int x, int y)
	{
		Send(MouseMotion(x, y));
		Send(MouseButton(true, button, x, y));
		Send(MouseButton(false, button, x, y));
	}
};

TEST_F(SkirmishPagesTest, TheMainMenuStartsASkirmishAgainstTheBot)
{
	Push(L"page_pregame.xml");
	// Single player, the first button.
	Click(SDL_BUTTON_LEFT, 400, 145);
	ASSERT_EQ("1", HostEval("String(g_Started.length)"));
	EXPECT_EQ("{\"mapType\":\"scenario\",\"map\":\"twin_hills\",\"settings\":{\"PlayerData\":"
		"[{\"Name\":\"Tester\"},{\"Name\":\"Computer\",\"AI\":\"skirmishbot\"}]}} 1",
		HostEval("JSON.stringify(g_Started[0][0]) + ' ' + g_Started[0][1]"));
	ASSERT_EQ(1u, m_Manager->GetPageCount());
	EXPECT_EQ(L"page_loading.xml", m_Manager->GetPageName(0));

	// Once loaded, the game's page takes over with the same data; a failed
	// load goes back to the menu and shows why.
	EXPECT_EQ("undefined", TopEval("String(reallyStartGame())"));
	EXPECT_EQ(L"page_session.xml", m_Manager->GetPageName(0));
	EXPECT_EQ("false", TopEval("String(g_Data.isNetworked)"));
	m_Manager->SwitchPage(L"page_loading.xml", JS::UndefinedHandleValue);
	EXPECT_TRUE(Script().Eval("Engine.DisconnectNetworkGame = () => {};"));
	TopEval("cancelOnError('The map is broken')");
	ASSERT_EQ(2u, m_Manager->GetPageCount());
	EXPECT_EQ(L"page_pregame.xml", m_Manager->GetPageName(0));
	EXPECT_EQ("The map is broken", TopEval("getGUIObjectByName('msgBoxText').caption"));
	EXPECT_EQ("true", TopEval("String(getGUIObjectByName('msgBoxText').scrollbar)")) << "a message of any length scrolls";
	m_Manager->PopPage();
	// The About box's one line has nothing to scroll.
	Click(SDL_BUTTON_LEFT, 400, 322);
	ASSERT_EQ(2u, m_Manager->GetPageCount());
	EXPECT_EQ("About false", TopEval("getGUIObjectByName('msgBoxTitle').caption + ' ' + getGUIObjectByName('msgBoxText').scrollbar"));

	// Join asks for the host's address, then connects and waits for the game.
	m_Manager->SwitchPage(L"page_pregame.xml", JS::UndefinedHandleValue);
	EXPECT_TRUE(Script().Eval("var g_Joined = []; Engine.StartNetworkJoin = (name, address) => g_Joined.push(name + ' ' + address);"));
	Click(SDL_BUTTON_LEFT, 400, 234);
	ASSERT_EQ(2u, m_Manager->GetPageCount());
	EXPECT_EQ(L"page_join.xml", m_Manager->GetPageName(1));
	Click(SDL_BUTTON_LEFT, 320, 348);
	EXPECT_EQ("Tester 127.0.0.1", HostEval("g_Joined.join()"));
	ASSERT_EQ(1u, m_Manager->GetPageCount());
	EXPECT_EQ(L"page_loading.xml", m_Manager->GetPageName(0));
	EXPECT_EQ("true", TopEval("String(g_Data.isNetworked)"));
	// "Back to the menu" alone stands in the middle; beside "Start the
	// game" once the host may start.
	const char* const middles = "['loadingStart', 'loadingCancel'].map(n => { var o = getGUIObjectByName(n);"
		"var r = o.getComputedSize(); return o.hidden ? '-' : (r.left + r.right) / 2; }).join()";
	EXPECT_EQ("-,400", TopEval(middles));
	TopEval("g_Data.isHost = true; Engine.AssignNetworkPlayer = () => {};"
		"handleNetMessage({ type: 'players', hosts: { a: { player: 1 }, b: { player: 2 } } }); ''");
	EXPECT_EQ("315,485", TopEval(middles));
	EXPECT_EQ(std::wstring::npos, Log().find(L"JavaScript error")) << Log();
}

// The options page shows the user's configuration, writes what it changes
// to the user's file at once, and the name it keeps is the one the game is
// started with.
TEST_F(SkirmishPagesTest, TheOptionsPageReadsAndKeepsTheUsersConfiguration)
{
	Push(L"page_pregame.xml");
	const auto options = [&] {
		Click(SDL_BUTTON_LEFT, 400, 275);
		EXPECT_EQ(2u, m_Manager->GetPageCount());
		return TopEval("getGUIObjectByName('optionsShadows').checked + ' ' + getGUIObjectByName('optionsName').caption");
	};
	EXPECT_EQ("true Tester", options());
	Click(SDL_BUTTON_LEFT, 400, 170);
	EXPECT_EQ("false", TopEval("String(getGUIObjectByName('optionsShadows').checked)"));
	EXPECT_NE(std::string::npos, ReadRealFile(RealPath("config/user.cfg")).find("shadows = \"false\"\n"));

	// What the file cannot hold is left out of the name.
	TopEval("getGUIObjectByName('optionsName').caption = ' Ro\"wan\\n '; ''");
	Click(SDL_BUTTON_LEFT, 400, 366);
	ASSERT_EQ(1u, m_Manager->GetPageCount());
	EXPECT_NE(std::string::npos, ReadRealFile(RealPath("config/user.cfg")).find("playername = \"Rowan\"\n"));
	EXPECT_EQ("false Rowan", options());
	Click(SDL_BUTTON_LEFT, 400, 170);
	EXPECT_NE(std::string::npos, ReadRealFile(RealPath("config/user.cfg")).find("shadows = \"true\"\n"));
	// An empty name gives the system's name back.
	TopEval("getGUIObjectByName('optionsName').caption = ''; ''");
	Click(SDL_BUTTON_LEFT, 400, 366);
	EXPECT_EQ("true Tester", options());
	TopEval("getGUIObjectByName('optionsName').caption = 'Rowan'; ''");
	Click(SDL_BUTTON_LEFT, 400, 366);

	Click(SDL_BUTTON_LEFT, 400, 145);
	ASSERT_EQ("1", HostEval("String(g_Started.length)"));
	EXPECT_EQ("Rowan", HostEval("g_Started[0][0].settings.PlayerData[0].Name"));
	EXPECT_EQ(std::wstring::npos, Log().find(L"JavaScript error")) << Log();
}

// Every player's name in the top bar reads on the bar (a contrast of at least
// 4.5:1), in each of the sample mod's player colours (player_defaults.json),
// the bar being opaque whatever lies under it.
TEST_F(SkirmishPagesTest, ThePlayerNamesReadOnTheTopBar)
{
	HostEval("var g_Colours = [[46, 46, 200], [150, 20, 20], [50, 165, 5], [230, 230, 75], [50, 170, 170], [160, 80, 200],"
		"  [235, 120, 20], [64, 64, 64]];"
		"Engine.GuiInterfaceCall = (name, data) => name == 'GetSimulationState' ? { timeElapsed: 75, winner: 0, players: [{}].concat("
		"  g_Colours.map((c, i) => ({ name: 'P' + i, colour: { r: c[0] / 255, g: c[1] / 255, b: c[2] / 255 }, state: 'active' }))) } : null; ''");
	Push(L"page_session.xml", "({ isNetworked: false })");
	m_Manager->TickObjects();

	const std::string sprite = TopEval("String(getGUIObjectByName('topPanel').sprite)");
	const auto found = m_Manager->top()->GetSprites().find(sprite);
	ASSERT_NE(m_Manager->top()->GetSprites().end(), found) << sprite;
	ASSERT_FALSE(found->second.m_Images.empty());
	const CColor bar = found->second.m_Images[0].m_BackColor;
	EXPECT_EQ(1.f, bar.a) << "an opaque bar";

	auto luminance = [](double r, double g, double b) {
		auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
		return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
	};
	const double barLuminance = luminance(bar.r, bar.g, bar.b);
	const std::string caption = TopEval("getGUIObjectByName('sessionPlayers').caption");
	int names = 0;
	for (size_t at = caption.find("[color=\""); at != std::string::npos; at = caption.find("[color=\"", at + 1))
	{
		std::istringstream in(caption.substr(at + 8));
		int r, g, b;
		ASSERT_TRUE(in >> r >> g >> b) << caption;
		const double name = luminance(r / 255.0, g / 255.0, b / 255.0);
		EXPECT_LE(4.5, (std::max(name, barLuminance) + 0.05) / (std::min(name, barLuminance) + 0.05))
			<< "player " << names << ": " << r << " " << g << " " << b;
		++names;
	}
	EXPECT_EQ(8, names) << caption;
	EXPECT_EQ(std::wstring::npos, Log().find(L"JavaScript error")) << Log();
}

TEST_F(SkirmishPagesTest, TheSessionSelectsByClickAndBoxAndOrdersByRightClick)
{
	Push(L"page_session.xml", "({ isNetworked: false })");
	m_Manager->TickObjects();
	EXPECT_EQ("true", TopEval("String(getGUIObjectByName('selectionPanel').hidden)"));

	// A click on the player's unit selects it and shows its hitpoints.
	HostEval("g_Under = [17]; ''");
	Click(SDL_BUTTON_LEFT, 400, 200);
	m_Manager->TickObjects();
	EXPECT_EQ("17", TopEval("g_Selection.get().join()"));
	EXPECT_EQ("false", TopEval("String(getGUIObjectByName('selectionPanel').hidden)"));
	EXPECT_EQ("Northern Spearman", TopEval("getGUIObjectByName('selectionName').caption"));
	EXPECT_EQ("50", TopEval("String(getGUIObjectByName('selectionHealth').caption)"));

	// Right click: on the enemy an attack, on the ground a walk there.
	HostEval("g_Under = [23]; ''");
	Click(SDL_BUTTON_RIGHT, 300, 100);
	HostEval("g_Under = []; ''");
	Click(SDL_BUTTON_RIGHT, 300, 100);
	EXPECT_EQ("{\"type\":\"attack\",\"entities\":[17],\"target\":23} {\"type\":\"walk\",\"entities\":[17],\"x\":150,\"z\":50}",
		HostEval("g_Posted.join(' ')"));

	// A dragged box selects the player's units inside it, whichever corner
	// it started from; the enemy alone selected takes no orders.
	Send(MouseMotion(500, 300));
	Send(MouseButton(true, SDL_BUTTON_LEFT, 500, 300));
	Send(MouseMotion(450, 250));
	EXPECT_EQ("450 250 500 300", TopEval("String(getGUIObjectByName('selectionBox').size)").substr(0, 15));
	Send(MouseButton(false, SDL_BUTTON_LEFT, 450, 250));
	EXPECT_EQ("500 300 450 250 1", HostEval("g_Rects.join()"));
	m_Manager->TickObjects();
	EXPECT_EQ("17,18", TopEval("g_Selection.get().join()"));
	EXPECT_EQ("Northern Spearman and 1 more", TopEval("getGUIObjectByName('selectionName').caption"));
	EXPECT_EQ("75", TopEval("String(getGUIObjectByName('selectionHealth').caption)"));
	// The details have room for the most lines the panel writes: six.
	{
		IGUIObject* details = m_Manager->FindObjectByName("selectionDetails");
		CGUIString sixLines;
		sixLines.SetValue(L"1\n2\n3\n4\n5\n6");
		float bufferZone = 0.f;
		GUI<float>::GetSetting(details, "buffer_zone", bufferZone);
		const CRect area = details->GetCachedRect();
		EXPECT_LE(m_Manager->top()->GenerateText(sixLines, L"sans-10", area.GetWidth(), bufferZone).m_Size.cy,
			area.GetHeight());
	}

	// A box released over the selection panel, which takes releases for
	// itself, ends there all the same: it selects, leaves the screen and no
	// longer follows the mouse.
	Send(MouseMotion(500, 300));
	Send(MouseButton(true, SDL_BUTTON_LEFT, 500, 300));
	Send(MouseMotion(400, 520));
	EXPECT_EQ("false", TopEval("String(getGUIObjectByName('selectionBox').hidden)"));
	Send(MouseButton(false, SDL_BUTTON_LEFT, 400, 520));
	EXPECT_EQ("500 300 400 520 1", HostEval("g_Rects[g_Rects.length - 1]"));
	EXPECT_EQ("true", TopEval("String(getGUIObjectByName('selectionBox').hidden)"));
	Send(MouseMotion(300, 200));
	EXPECT_EQ("true", TopEval("String(getGUIObjectByName('selectionBox').hidden)"));
	EXPECT_EQ("null", TopEval("String(g_DragStart)"));
	// A click on the panel itself is the panel's.
	const std::string rects = HostEval("String(g_Rects.length)");
	Click(SDL_BUTTON_LEFT, 400, 520);
	EXPECT_EQ("17,18", TopEval("g_Selection.get().join()"));
	EXPECT_EQ(rects, HostEval("String(g_Rects.length)"));

	HostEval("g_Under = [23]; ''");
	Click(SDL_BUTTON_LEFT, 400, 200);
	Click(SDL_BUTTON_RIGHT, 300, 100);
	EXPECT_EQ("2", HostEval("String(g_Posted.length)"));

	// A unit that died leaves the selection.
	HostEval("delete g_States[23]; ''");
	m_Manager->TickObjects();
	EXPECT_EQ("", TopEval("g_Selection.get().join()"));

	// The player hears of its defeat, and the map takes no more orders.
	EXPECT_EQ("true", TopEval("String(getGUIObjectByName('gameOverBox').hidden)"));
	HostEval("var sim = Engine.GuiInterfaceCall('GetSimulationState'); sim.winner = 2; sim.players[1].state = 'defeated';"
		"Engine.GuiInterfaceCall = (name, data) => name == 'GetSimulationState' ? sim : (g_States[data] || null); ''");
	m_Manager->TickObjects();
	EXPECT_EQ("false", TopEval("String(getGUIObjectByName('gameOverBox').hidden)"));
	EXPECT_EQ("Defeat.", TopEval("getGUIObjectByName('gameOverText').caption"));
	HostEval("g_Under = [17]; ''");
	Click(SDL_BUTTON_LEFT, 400, 400);
	EXPECT_EQ("", TopEval("g_Selection.get().join()"));
	EXPECT_EQ(std::wstring::npos, Log().find(L"JavaScript error")) << Log();
}
