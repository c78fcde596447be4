// A page read from its files: objects by name, styles, scripts and handlers,
// names, limits, and the page global's scope rules.

#include "gui/tests/support/GUITestSetup.h"

#include "gui/GUIutil.h"
#include "kt/Globals.h"
#include "lib/ogl.h"
#include "lib/tests/support/GLWindow.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace
{
	const char* const g_Setup =
		"<setup>"
		"<color name=\"brightred\">255 0 0</color>"
		"<icon name=\"star\" sprite=\"red\" size=\"8 8\"/>"
		"</setup>";
	const char* const g_Styles =
		"<styles>"
		"<style name=\"default\" textcolor=\"brightred\" buffer_zone=\"3\"/>"
		"<style name=\"big\" tooltip=\"from style\"/>"
		"</styles>";
	const char* const g_Sprites =
		"<sprites>"
		"<sprite name=\"red\"><image backcolor=\"brightred\"/></sprite>"
		"<sprite name=\"green\"><image backcolor=\"0 255 0\" size=\"0 0 50% 100%\"/></sprite>"
		"</sprites>";
	const char* const g_Objects =
		"<objects>"
		"<script>var g_Loaded = 'inline'; var g_Pressed = 0;</script>"
		"<object name=\"panel\" size=\"0 0 100% 100%\">"
		"  <repeat count=\"3\"><object name=\"row[n]\" type=\"image\" size=\"0 0 10 10\"/></repeat>"
		"  <object name=\"swatch\" type=\"image\" style=\"big\" sprite=\"red\" size=\"8 8 24 24\">"
		"    <action on=\"Press\">g_Pressed++;</action>"
		"    <action on=\"MouseLeftPress\">g_Pressed += 10; g_Last = this.name + ' ' + mouse.x;</action>"
		"  </object>"
		"  <object name=\"label\" type=\"text\">hello</object>"
		"</object>"
		"</objects>";
}

class GUIPageTest : public GUITest
{
protected:
	std::unique_ptr<CGUI> LoadFixture()
	{
		WriteFile("gui/setup.xml", g_Setup);
		WriteFile("gui/styles.xml", g_Styles);
		WriteFile("gui/sprites.xml", g_Sprites);
		WriteFile("gui/objects.xml", g_Objects);
		return LoadPage({ "setup.xml", "styles.xml", "sprites.xml", "objects.xml" });
	}
};

TEST_F(GUIPageTest, FixtureLoadsWithStylesScriptsAndHandlers)
{
	std::unique_ptr<CGUI> page = LoadFixture();
	for (const char* name : { "panel", "row[0]", "row[1]", "row[2]", "swatch", "label" })
		EXPECT_TRUE(page->ObjectExists(name)) << name;
	EXPECT_FALSE(page->ObjectExists("row[n]"));

	// The default style reaches every object that has its settings; an own
	// style comes on top of it.
	CColor color;
	ASSERT_EQ(KTRETURN_OK, GUI<CColor>::GetSetting(page->FindObjectByName("label"), "textcolor", color));
	EXPECT_EQ(CColor(1, 0, 0, 1), color);
	CStrW tooltip;
	GUI<CStrW>::GetSetting(page->FindObjectByName("swatch"), "tooltip", tooltip);
	EXPECT_EQ(L"from style", tooltip);
	CGUIString caption;
	GUI<CGUIString>::GetSetting(page->FindObjectByName("label"), "caption", caption);
	EXPECT_EQ(L"hello", caption.GetOriginalString());

	EXPECT_EQ("inline", PageEval(*page, "g_Loaded"));

	// A press and release over the swatch: its press handler and its
	// "mouseleftpress" handler both run, with the object as this.
	Click(*page, 12, 12);
	EXPECT_EQ("10", PageEval(*page, "String(g_Pressed)"));
	EXPECT_EQ("swatch 12", PageEval(*page, "g_Last"));
	EXPECT_EQ(page->FindObjectByName("swatch"), page->GetFocusedObject());
}

// Page globals are separate: a name one page declares is not seen by
// another page nor by the host, while host functions are reachable.
TEST_F(GUIPageTest, PageGlobalKeepsItsNames)
{
	std::unique_ptr<CGUI> first = LoadFixture();
	std::unique_ptr<CGUI> second = LoadPage({});
	EXPECT_EQ("inline", PageEval(*first, "g_Loaded"));
	EXPECT_EQ("undefined", PageEval(*second, "typeof g_Loaded"));
	EXPECT_EQ("undefined", RunString("typeof g_Loaded"));
	EXPECT_EQ("function", PageEval(*second, "typeof getGUIObjectByName"));
	PageEval(*second, "g_Undeclared = 5; 'x'");
	EXPECT_EQ("undefined", PageEval(*first, "typeof g_Undeclared"));
	EXPECT_EQ("undefined", RunString("typeof g_Undeclared"));
}

TEST_F(GUIPageTest, UnknownTypesAndNamesAndNull)
{
	WriteFile("gui/objects.xml",
		"<objects>"
		"<object type=\"Button\" name=\"skipped\"/>"
		"<object/>"
		"<object type=\"\"/>"
		"<object name=\"a\"/>"
		"<object name=\"b\"><object name=\"a\"/></object>"
		"<object name=\"c\" hidden=\"null\" enabled=\"TRUE\"/>"
		"</objects>");
	std::unique_ptr<CGUI> page = LoadPage({ "objects.xml" });
	EXPECT_FALSE(page->ObjectExists("skipped"));
	EXPECT_NE(std::wstring::npos, Log().find(L"GUI: Unrecognized object type \"Button\""));
	EXPECT_TRUE(page->ObjectExists("__internal(0)"));
	EXPECT_TRUE(page->ObjectExists("__internal(1)"));
	EXPECT_EQ("[unnamed object]", page->FindObjectByName("__internal(0)")->GetPresentableName());

	// The second top-level object is refused as a whole; the first stays.
	EXPECT_TRUE(page->ObjectExists("a"));
	EXPECT_FALSE(page->ObjectExists("b"));
	EXPECT_NE(std::wstring::npos, Log().find(L"GUI error: "));
	EXPECT_EQ(4u, page->GetBaseObject()->GetChildren().size());

	EXPECT_NE(std::wstring::npos, Log().find(L"GUI: (object: c) Can't set \"enabled\" to \"TRUE\""));
}

// Limits of what a mod file may ask: each refusal names the file and line,
// nothing recurses without bound and nothing allocates without bound.
TEST_F(GUIPageTest, NestingAndRepeatLimits)
{
	std::string deep = "<objects>";
	for (int i = 0; i < CGUI::MAX_OBJECT_DEPTH + 1; ++i)
		deep += "<object>\n";
	for (int i = 0; i < CGUI::MAX_OBJECT_DEPTH + 1; ++i)
		deep += "</object>";
	deep += "<object name=\"after\"/></objects>";
	WriteFile("gui/deep.xml", deep);
	WriteFile("gui/repeat.xml",
		"<objects>\n<object name=\"p\">\n<repeat count=\"2000000000\"><object/></repeat></object></objects>");
	std::unique_ptr<CGUI> page = LoadPage({ "deep.xml", "repeat.xml" });
	EXPECT_NE(std::wstring::npos, Log().find(L"GUI: file gui/deep.xml: objects nested deeper than 64")) << Log();
	EXPECT_NE(std::wstring::npos, Log().find(L"GUI: file gui/repeat.xml: repeat count 2000000000 is more than 4096"));
	EXPECT_FALSE(page->ObjectExists("p"));
}

TEST_F(GUIPageTest, AFileOfNoKnownRootIsAnErrorOfTheMod)
{
	WriteFile("gui/setpu.xml", "<setpu><color name=\"red\">255 0 0</color></setpu>");
	WriteFile("gui/objects.xml", "<objects><object name=\"after\"/></objects>");
	test_ClearDisplayedErrors();
	std::unique_ptr<CGUI> page = LoadPage({ "setpu.xml", "objects.xml" });
	EXPECT_NE(std::wstring::npos,
		Log().find(L"GUI: file gui/setpu.xml: the root element is \"setpu\", not objects, sprites, styles or setup"))
		<< Log();
	EXPECT_TRUE(test_DisplayedErrors().empty()) << "no assertion for a mod's mistake";
	EXPECT_TRUE(page->ObjectExists("after")) << "the next file still loads";
}

TEST_F(GUIPageTest, MissingActionFileEndsTheFile)
{
	WriteFile("gui/objects.xml",
		"<objects><object name=\"x\"><action on=\"press\" file=\"gui/none.js\"/></object>"
		"<object name=\"y\"/></objects>");
	std::unique_ptr<CGUI> page = LoadPage({ "objects.xml" });
	EXPECT_NE(std::wstring::npos, Log().find(L"Error opening GUI script action file 'gui/none.js'"));
	EXPECT_NE(std::wstring::npos, Log().find(L"Errors loading GUI file gui/objects.xml"));
	EXPECT_FALSE(page->ObjectExists("y"));
}

// The coloured sprite reaches the screen at the object's rectangle.
TEST_F(GUIPageTest, SpriteDrawnAtObjectRectangle)
{
	REQUIRE_GL_WINDOW();
	std::unique_ptr<CGUI> page = LoadFixture();
	g_xres = g_yres = GL_TEST_WINDOW_SIZE;
	page->UpdateResolution();
	// Text needs a real font; this test is about the sprite.
	GUI<bool>::SetSetting(page->FindObjectByName("label"), "hidden", true);

	BeginGUIFrame();
	page->Draw();

	// The swatch covers GUI pixels 8..24 with y down; the read-back has y up.
	EXPECT_TRUE(test_PixelNear(test_RGBA(255, 0, 0), GUIPixel(16, 16))) << test_PixelString(GUIPixel(16, 16));
	EXPECT_TRUE(test_PixelNear(test_RGBA(0, 0, 0), GUIPixel(40, 40)));
	EndGUIFrame();
}
