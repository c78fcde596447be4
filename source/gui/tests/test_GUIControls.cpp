// Every control type on one page, driven by synthetic events; the drawn
// results read back under the X server.

#include "gui/tests/support/GUITestSetup.h"

#include "gui/CDropDown.h"
#include "gui/CInput.h"
#include "gui/CList.h"
#include "gui/CText.h"
#include "gui/GUIutil.h"
#include "graphics/UniFontModule.h"
#include "kt/FontModule.h"
#include "kt/Globals.h"
#include "lib/ogl.h"
#include "lib/res/h_mgr.h"
#include "lib/tests/support/GLWindow.h"
#include "lib/tests/support/TestFiles.h"
#include "lib/tex/tex_codec.h"

namespace
{
	const char* const g_Setup =
		"<setup><scrollbar name=\"bar\" width=\"10\" minimum_bar_size=\"4\" sprite_bar_vertical=\"white\"/></setup>";
	const char* const g_Sprites =
		"<sprites>"
		"<sprite name=\"white\"><image backcolor=\"255 255 255\"/></sprite>"
		"<sprite name=\"blue\"><image backcolor=\"0 0 255\"/></sprite>"
		"<sprite name=\"green\"><image backcolor=\"0 255 0\"/></sprite>"
		"</sprites>";
	const char* const g_Controls =
		"<objects><script>var g_Log = [];</script>"
		"<object name=\"button\" type=\"button\" size=\"0 0 100 20\">Go"
		"  <action on=\"press\">g_Log.push('button');</action></object>"
		"<object name=\"check\" type=\"checkbox\" size=\"0 30 100 50\" square_side=\"10\">"
		"  <action on=\"press\">g_Log.push('check ' + this.checked);</action></object>"
		"<object name=\"drop\" type=\"dropdown\" size=\"0 60 100 72\" dropdown_size=\"100\" scrollbar_style=\"bar\">"
		"  <item>zero</item><item>one</item><item>two</item>"
		"  <action on=\"selectionchange\">g_Log.push('drop ' + this.selected);</action></object>"
		"<object name=\"input\" type=\"input\" size=\"0 120 200 140\" font=\"sans-10\"/>"
		"<object name=\"list\" type=\"list\" size=\"300 0 400 30\" scrollbar=\"true\" scrollbar_style=\"bar\">"
		"  <item>a</item><item>b</item><item>c</item><item>d</item><item>e</item>"
		"  <action on=\"selectionchange\">g_Log.push('list ' + this.selected);</action></object>"
		"<object name=\"progress\" type=\"progressbar\" size=\"300 100 400 110\"/>"
		"<object name=\"g1\" size=\"500 0 600 100\">"
		"  <object name=\"r1\" type=\"radiobutton\" size=\"500 0 510 10\"/>"
		"  <object name=\"r2\" type=\"radiobutton\" size=\"500 20 510 30\" checked=\"true\"/></object>"
		"<object name=\"g2\" size=\"600 0 700 100\">"
		"  <object name=\"r3\" type=\"radiobutton\" size=\"600 0 610 10\" checked=\"true\"/></object>"
		"<object name=\"text\" type=\"text\" size=\"300 200 400 230\" scrollbar=\"true\" scrollbar_style=\"bar\">"
		"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20</object>"
		"</objects>";

	template<typename T>
	T GetSetting(IGUIObject* object, const char* name)
	{
		T value{};
		EXPECT_EQ(KTRETURN_OK, GUI<T>::GetSetting(object, name, value)) << name;
		return value;
	}
}

class GUIControlsTest : public GUITest
{
protected:
	void SetUp() override
	{
		WriteFile("gui/setup.xml", g_Setup);
		WriteFile("gui/sprites.xml", g_Sprites);
		WriteFile("gui/controls.xml", g_Controls);
		m_Page = LoadPage({ "setup.xml", "sprites.xml", "controls.xml" });
	}

	InReaction Send(SDL_Event ev) { return m_Page->HandleEvent(&ev); }
	std::string Log() { return PageEval(*m_Page, "g_Log.join(', ')"); }
	IGUIObject* Find(const char* name) { return m_Page->FindObjectByName(name); }

	std::unique_ptr<CGUI> m_Page;
};

TEST_F(GUIControlsTest, ButtonCheckBoxAndRadioButtons)
{
	Click(*m_Page, 10, 10);
	Click(*m_Page, 5, 40);
	m_Now += 1;
	Click(*m_Page, 5, 40);
	EXPECT_EQ("button, check true, check false", Log());

	// Radio buttons are grouped by parent only.
	Click(*m_Page, 505, 5);
	EXPECT_TRUE(GetSetting<bool>(Find("r1"), "checked"));
	EXPECT_FALSE(GetSetting<bool>(Find("r2"), "checked"));
	EXPECT_TRUE(GetSetting<bool>(Find("r3"), "checked"));
}

TEST_F(GUIControlsTest, DropDownOpensFollowsKeysAndSelects)
{
	CDropDown* drop = dynamic_cast<CDropDown*>(Find("drop"));
	ASSERT_TRUE(drop);
	const SDL_Event down = KeyDown(SDLK_DOWN);
	EXPECT_EQ(INPUT_PASS, drop->ManuallyHandleEvent(&down));
	Click(*m_Page, 10, 65);
	ASSERT_TRUE(drop->IsOpen());
	EXPECT_EQ(510.f, drop->GetBufferedZ());
	EXPECT_EQ(INPUT_HANDLED, Send(KeyDown(SDLK_DOWN)));
	EXPECT_EQ(INPUT_HANDLED, Send(KeyDown(SDLK_DOWN)));
	EXPECT_EQ(INPUT_HANDLED, Send(KeyDown(SDLK_DOWN)));
	EXPECT_EQ(2, GetSetting<int>(drop, "selected"));
	EXPECT_EQ(2, drop->GetHighlightIndex());
	Send(KeyDown(SDLK_RETURN));
	EXPECT_FALSE(drop->IsOpen());
	// Each key first makes the highlight the selection, then moves it; from
	// none, Down selects the first item.
	EXPECT_EQ("drop -1, drop 0, drop 0, drop 1, drop 1, drop 2", Log());
}

TEST_F(GUIControlsTest, DropDownListAreaFitsItsItems)
{
	CDropDown* drop = dynamic_cast<CDropDown*>(Find("drop"));
	drop->UpdateText();
	const std::vector<float>& y = drop->GetItemsYPositions();
	ASSERT_EQ(4u, y.size());
	// Three items of 10 pixels fit in 100: the area is their height and
	// narrower by the bar's width.
	EXPECT_EQ(CRect(0, 72, 90, 102), drop->GetListRect());
}

TEST_F(GUIControlsTest, InputTypingEditingAndClipboard)
{
	CInput* input = dynamic_cast<CInput*>(Find("input"));
	Click(*m_Page, 5, 130);
	ASSERT_EQ(input, m_Page->GetFocusedObject());
	for (wchar_t c : std::wstring(L"hello world"))
		Send(KeyDown(SDLK_UNKNOWN, c));
	Send(KeyDown(SDLK_BACKSPACE));
	EXPECT_EQ(L"hello worl", input->GetCaption());
	EXPECT_EQ(10, input->GetCaret());

	g_keys[SDLK_LSHIFT] = true;
	for (int i = 0; i < 4; ++i)
		Send(KeyDown(SDLK_LEFT));
	g_keys[SDLK_LSHIFT] = false;
	EXPECT_EQ(6, input->GetCaret());
	EXPECT_EQ(10, input->GetAnchor());
	EXPECT_EQ(INPUT_HANDLED, Send(HotkeyDown("copy")));
	Send(KeyDown(SDLK_END));
	Send(KeyDown(SDLK_UNKNOWN, L' '));
	Send(HotkeyDown("paste"));
	EXPECT_EQ(L"hello worl worl", input->GetCaption());
	EXPECT_EQ(15, input->GetCaret());

	// Typing over a selection replaces it; Left without Shift collapses one.
	input->SetCaret(0, 5);
	Send(KeyDown(SDLK_UNKNOWN, L'J'));
	EXPECT_EQ(L"J worl worl", input->GetCaption());
	input->SetCaret(2, 4);
	Send(KeyDown(SDLK_LEFT));
	EXPECT_EQ(2, input->GetCaret());
	EXPECT_EQ(-1, input->GetAnchor());
	// A full input takes no more characters, not even over a selection.
	input->SetSetting("max_length", L"11");
	input->SetCaret(0, 3);
	Send(KeyDown(SDLK_UNKNOWN, L'x'));
	EXPECT_EQ(L"J worl worl", input->GetCaption());
}

TEST_F(GUIControlsTest, ListSelectionAndKeys)
{
	CList* list = dynamic_cast<CList*>(Find("list"));
	list->UpdateText();
	// Items are 10 high at 300..400 x 0..30; the bar is at 390..400.
	Click(*m_Page, 320, 15);
	EXPECT_EQ(1, GetSetting<int>(list, "selected"));
	Click(*m_Page, 320, 15);
	EXPECT_EQ("list 1, list 1", Log());
	// A press on the bar's column selects nothing.
	Click(*m_Page, 395, 5);
	EXPECT_EQ(1, GetSetting<int>(list, "selected"));

	// Below the last item: nothing, no event.
	list->SetSetting("size", L"300 0 400 200");
	list->UpdateText();
	Click(*m_Page, 320, 150);
	EXPECT_EQ(1, GetSetting<int>(list, "selected"));
	EXPECT_EQ("list 1, list 1", Log());

	// Keys stay on existing items; End scrolls the item into view.
	list->SetSetting("size", L"300 0 400 30");
	list->UpdateText();
	Send(KeyDown(SDLK_END));
	EXPECT_EQ(4, GetSetting<int>(list, "selected"));
	EXPECT_EQ(20.f, list->GetScrollBar(0).GetPos());
	Send(KeyDown(SDLK_DOWN));
	EXPECT_EQ(4, GetSetting<int>(list, "selected"));
	Send(KeyDown(SDLK_HOME));
	EXPECT_EQ(0.f, list->GetScrollBar(0).GetPos());
}

// A "selected" a script sets outside the items counts as none: no reads
// beyond the items when drawing or scrolling, and the keys go back to
// existing items.
TEST_F(GUIControlsTest, ListSelectionOutsideTheItems)
{
	CList* list = dynamic_cast<CList*>(Find("list"));
	list->UpdateText();
	Click(*m_Page, 320, 15);
	for (int bad : { 99, -7 })
	{
		GUI<int>::SetSetting(list, "selected", bad);
		Send(KeyDown(SDLK_DOWN));
		EXPECT_EQ(0, GetSetting<int>(list, "selected")) << bad;
		GUI<int>::SetSetting(list, "selected", bad);
		Send(KeyDown(SDLK_UP));
		EXPECT_EQ(4, GetSetting<int>(list, "selected")) << bad;
	}
	// An empty list answers keys without selecting anything.
	GUI<CGUIList>::SetSetting(list, "list", CGUIList());
	GUI<int>::SetSetting(list, "selected", -1);
	for (SDLKey key : { SDLK_DOWN, SDLK_UP, SDLK_HOME, SDLK_END })
		Send(KeyDown(key));
	EXPECT_EQ(-1, GetSetting<int>(list, "selected"));
	EXPECT_EQ((std::vector<float>{ 0.f }), list->GetItemsYPositions());
}

TEST_F(GUIControlsTest, ProgressBarClampsAndTextScrolls)
{
	IGUIObject* progress = Find("progress");
	progress->SetSetting("caption", L"150");
	EXPECT_EQ(100.f, GetSetting<float>(progress, "caption"));
	progress->SetSetting("caption", L"-5");
	EXPECT_EQ(0.f, GetSetting<float>(progress, "caption"));

	// Dragging the text's scroll bar moves its content.
	CText* text = dynamic_cast<CText*>(Find("text"));
	text->UpdateText();
	IGUIScrollBar& bar = text->GetScrollBar(0);
	ASSERT_GT(bar.GetScrollRange(), bar.GetScrollSpace());
	const CRect handle = bar.GetBarRect();
	Send(MouseMotion(395, (int)handle.top + 1));
	Send(MouseButton(true, SDL_BUTTON_LEFT, 395, (int)handle.top + 1));
	Send(MouseMotion(395, (int)handle.top + 6));
	EXPECT_GT(bar.GetPos(), 0.f);
	Send(MouseButton(false, SDL_BUTTON_LEFT, 395, (int)handle.top + 6));
	EXPECT_FALSE(bar.IsDragging());
}

// Drawn: a progress bar at 50% fills its left half; the selected item's
// band of a list is drawn behind it.
TEST_F(GUITest, ControlsDrawn)
{
	REQUIRE_GL_WINDOW();
	WriteFile("gui/sprites.xml", g_Sprites);
	WriteFile("gui/page.xml",
		"<objects>"
		"<object name=\"progress\" type=\"progressbar\" size=\"0 0 64 16\" sprite_background=\"blue\" sprite_bar=\"green\""
		" caption=\"50\"/>"
		"<object name=\"list\" type=\"list\" size=\"0 32 64 64\" font=\"nofont\" sprite=\"blue\" sprite_selectarea=\"white\">"
		"<item></item><item></item></object>"
		"</objects>");
	g_xres = g_yres = GL_TEST_WINDOW_SIZE;
	std::unique_ptr<CGUI> page = LoadPage({ "sprites.xml", "page.xml" });
	CList* list = dynamic_cast<CList*>(page->FindObjectByName("list"));
	// Items without text are empty lines: give them height through a buffer zone.
	list->SetSetting("buffer_zone", L"4");
	list->UpdateText();
	GUI<int>::SetSetting(list, "selected", 1);

	BeginGUIFrame();
	page->Draw();

	const auto at = GUIPixel;
	EXPECT_TRUE(test_PixelNear(test_RGBA(0, 255, 0), at(10, 8))) << test_PixelString(at(10, 8));
	EXPECT_TRUE(test_PixelNear(test_RGBA(0, 0, 255), at(54, 8))) << test_PixelString(at(54, 8));
	const std::vector<float>& y = list->GetItemsYPositions();
	ASSERT_EQ(3u, y.size());
	const int bandMiddle = 32 + (int)((y[1] + y[2]) / 2);
	EXPECT_TRUE(test_PixelNear(test_RGBA(255, 255, 255), at(30, bandMiddle))) << test_PixelString(at(30, bandMiddle));
	const int firstMiddle = 32 + (int)((y[0] + y[1]) / 2);
	EXPECT_TRUE(test_PixelNear(test_RGBA(0, 0, 255), at(30, firstMiddle))) << test_PixelString(at(30, firstMiddle));

	EndGUIFrame();
}

// Text in the sample mod's font: a page draws the texts of its objects in
// batches, yet a sprite drawn after a text covers it, a text drawn after the
// sprite stands on it, and each text is cut at its object's rectangle.
TEST_F(GUITest, TextKeepsItsPlaceAmongSpritesAndItsClipping)
{
	REQUIRE_GL_WINDOW();
	const std::string fonts = std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public/fonts/";
	WriteFile("fonts/sans-10.fnt", test_ReadFile(fonts + "sans-10.fnt"));
	WriteFile("fonts/sans-10.png", test_ReadFile(fonts + "sans-10.png"));
	ASSERT_EQ(INFO::OK, h_mgr_init());
	tex_codec_register_all();
	IFontModule* const fixed = GetFontModule();
	CUniFontModule bitmapFonts;
	SetFontModule(&bitmapFonts);
	WriteFile("gui/sprites.xml", g_Sprites);
	WriteFile("gui/page.xml",
		"<objects>"
		"<object name=\"under\" type=\"text\" size=\"0 0 40 20\" font=\"sans-10\" textcolor=\"255 255 255\">WWWWWWWWWW</object>"
		"<object name=\"cover\" type=\"image\" size=\"0 0 12 20\" sprite=\"blue\"/>"
		"<object name=\"back\" type=\"image\" size=\"0 30 6 50\" sprite=\"blue\"/>"
		"<object name=\"over\" type=\"text\" size=\"0 30 40 50\" font=\"sans-10\" textcolor=\"255 255 255\">"
		"[color=\"255 0 0\"]WW[/color]WW</object>"
		"</objects>");
	g_xres = g_yres = GL_TEST_WINDOW_SIZE;
	{
		std::unique_ptr<CGUI> page = LoadPage({ "sprites.xml", "page.xml" });
		BeginGUIFrame();
		page->Draw();
		// Pixels of a rectangle [x0, x1) x [y0, y1) that pass the test.
		const auto count = [](int x0, int y0, int x1, int y1, auto test) {
			int n = 0;
			for (int y = y0; y < y1; ++y)
				for (int x = x0; x < x1; ++x)
				{
					const u32 p = GUIPixel(x, y);
					n += test((int)(p & 0xFF), (int)((p >> 8) & 0xFF), (int)((p >> 16) & 0xFF)) ? 1 : 0;
				}
			return n;
		};
		const auto white = [](int r, int g, int b) { return r > 128 && g > 128 && b > 128; };
		const auto red = [](int r, int g, int b) { return r > 128 && g < 64 && b < 64; };
		const auto lit = [](int r, int g, int b) { return r + g + b > 0; };
		EXPECT_LT(0, count(12, 0, 40, 20, white)) << "the text beside the cover";
		EXPECT_EQ(0, count(0, 0, 12, 20, white)) << "the cover drawn after the text hides it";
		EXPECT_EQ(0, count(40, 0, GL_TEST_WINDOW_SIZE, 30, lit)) << "the text is cut at its object";
		EXPECT_LT(0, count(0, 30, 6, 50, red)) << "the text drawn after the sprite stands on it, in its own colour";
		EXPECT_LT(0, count(6, 30, 40, 50, white));
		EndGUIFrame();
	}
	SetFontModule(fixed);
	(void)h_mgr_shutdown();
	tex_codec_unregister_all();
}

// An inline icon with a tooltip reports it while the mouse is over it.
TEST_F(GUITest, TextIconTooltips)
{
	WriteFile("gui/setup.xml", "<setup><icon name=\"star\" sprite=\"s\" size=\"8 8\"/></setup>");
	WriteFile("gui/text.xml",
		"<objects><object name=\"t\" type=\"text\" size=\"0 0 100 30\">"
		"ab [icon=star tooltip=hi tooltip_style=small]cd [icon=star]</object></objects>");
	std::unique_ptr<CGUI> page = LoadPage({ "setup.xml", "text.xml" });
	GUISetColorPage(page.get());
	CText* text = dynamic_cast<CText*>(page->FindObjectByName("t"));
	text->UpdateText();

	page->SetMousePos(CPos(20, 5));
	EXPECT_TRUE(text->MouseOverIcon());
	EXPECT_EQ(L"hi", GetSetting<CStrW>(text, "_icon_tooltip"));
	EXPECT_EQ("small", GetSetting<CStr8>(text, "_icon_tooltip_style"));
	page->SetMousePos(CPos(5, 5));
	EXPECT_FALSE(text->MouseOverIcon());
	GUISetColorPage(nullptr);
}
