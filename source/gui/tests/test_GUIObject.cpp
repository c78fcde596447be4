// The object model: settings and their text forms, client areas, names,
// geometry and depth, and the behaviour mix-ins.

#include "gui/tests/support/GUITestSetup.h"

#include <cmath>

#include "gui/CButton.h"
#include "gui/GUIutil.h"
#include "gui/IGUIScrollBar.h"
#include "kt/Globals.h"

namespace
{
	// An object that records the messages it gets.
	class CRecorder : public IGUIObject
	{
	public:
		// Declares a "caption" setting so that a test has something harmless to change on a
		// recorder.
		CRecorder() { AddSetting(GUIST_CStrW, "caption"); }
		void Draw() override {}
		void HandleMessage(SGUIMessage& message) override
		{
			// Motion messages are left out so that the log holds only state changes. A settings
			// update is logged with the setting's name, as in "set caption", and other types as
			// their number.
			if (message.type != MSG_MOUSE_MOTION)
				m_Log.push_back(message.type == MSG_SETTINGS_UPDATED ? "set " + message.value : std::to_string(message.type));
		}
		std::vector<std::string> m_Log;
	};

	// Builds a named, sized recorder and hands it to the page or to a parent, so callers don't
	// delete it. With a parent, the object gets its page before AddChild, and its rectangle is
	// computed once it is in the tree, because percentages are taken from the parent's rectangle.
	IGUIObject* NewObject(CGUI& page, const char* name, const char* size, IGUIObject* parent = nullptr)
	{
		IGUIObject* object = new CRecorder();
		object->SetName(name);
		object->SetSetting("size", CStr8(size).FromUTF8());
		if (parent)
		{
			object->SetGUI(&page);
			parent->AddChild(object);
			object->UpdateCachedSize();
		}
		else
			page.AddObject(object);
		return object;
	}
}

TEST(GUIClientArea, TextFormsResolve)
{
	// A percentage is taken of the reference's width or height and counted from its left or top
	// edge. In the third case the width is 200, so "50%-20" is 100 + 100 - 20 = 180. In the fifth,
	// "20 % + 5" is 120 + 5 = 125 down a height of 600; the bottom of 30 lies above that top and
	// is still accepted.
	const struct
	{
		const char* text;
		CRect reference;
		bool parses;
		CRect expected;
	} cases[] = {
		{ "0 0 100% 100%", CRect(3, 4, 5, 6), true, CRect(3, 4, 5, 6) },
		{ "10 10 100%-10 100%-10", CRect(0, 0, 800, 600), true, CRect(10, 10, 790, 590) },
		{ "50%-20 0 50%+20 32", CRect(100, 0, 300, 600), true, CRect(180, 0, 220, 32) },
		{ "-10 -10 -5 -5", CRect(0, 0, 800, 600), true, CRect(-10, -10, -5, -5) },
		// White space between a sign, a number and the "%".
		{ "- 10 20 % + 5 100 % - 5 30", CRect(0, 0, 800, 600), true, CRect(-10, 125, 795, 30) },
		{ "0 0 100 %\t100\t%", CRect(0, 0, 800, 600), true, CRect(0, 0, 800, 600) },
		{ "0 0 100%", CRect(0, 0, 800, 600), false, CRect() },
		{ "0 0 100%+5-5 10", CRect(0, 0, 800, 600), false, CRect() },
		{ "a b c d", CRect(0, 0, 800, 600), false, CRect() },
	};
	for (const auto& c : cases)
	{
		// Starts from a recognisable value, so that a failed parse can be shown to leave the area
		// as it was.
		CClientArea area(CRect(1, 1, 1, 1), CRect(0, 0, 0, 0));
		EXPECT_EQ(c.parses, area.SetClientArea(c.text)) << c.text;
		if (c.parses)
			EXPECT_EQ(c.expected, area.GetClientArea(c.reference)) << c.text;
		else
			EXPECT_EQ(CRect(1, 1, 1, 1), area.pixel) << c.text << " changed the value";
	}
	// A value made from bad text is a zero-size rectangle at the corner.
	EXPECT_EQ(CRect(100, 50, 100, 50), CClientArea(CStr8("nonsense")).GetClientArea(CRect(100, 50, 300, 600)));
}

TEST_F(GUITest, SettingTextForms)
{
	CGUI page;
	page.Initialize();
	// The constructed object isn't added to the page, so the test owns it.
	std::unique_ptr<IGUIObject> button(page.ConstructObject("button"));
	ASSERT_TRUE(button);
	// Type names are case-sensitive, and an unknown one gives null instead of an object.
	EXPECT_EQ(nullptr, page.ConstructObject("Button"));

	// The rows run in order on one button, and the checks after the loop read what they left
	// behind. Keywords are case-sensitive, a number may have trailing text, and a name that isn't
	// declared has its own error code.
	const struct
	{
		const char* setting;
		const wchar_t* text;
		KTRETURN result;
	} cases[] = {
		{ "enabled", L"TRUE", KTRETURN_GUI_UnableToParse },
		{ "enabled", L"true", KTRETURN_OK },
		{ "cell_id", L"12abc", KTRETURN_OK },
		{ "buffer_zone", L"2.5", KTRETURN_OK },
		{ "textcolor", L"255 0 0 128", KTRETURN_OK },
		{ "textcolor_over", L"nocolour", KTRETURN_GUI_UnableToParse },
		{ "text_align", L"Center", KTRETURN_GUI_UnableToParse },
		{ "text_valign", L"bottom", KTRETURN_OK },
		{ "nosuch", L"1", KTRETURN_GUI_InvalidSetting },
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.result, button->SetSetting(c.setting, c.text)) << c.setting << " = " << CStrW(c.text).ToUTF8();

	int cell = 0;
	GUI<int>::GetSetting(button.get(), "cell_id", cell);
	EXPECT_EQ(12, cell);
	// Text with no leading digits still parses as an integer and gives 0, where "12abc" gave 12.
	EXPECT_EQ(KTRETURN_OK, button->SetSetting("cell_id", L"none"));
	GUI<int>::GetSetting(button.get(), "cell_id", cell);
	EXPECT_EQ(0, cell);
	CColor color;
	GUI<CColor>::GetSetting(button.get(), "textcolor", color);
	// Channels are written as 0 to 255 and stored as 0 to 1, so an alpha of 128 becomes 128/255.
	EXPECT_EQ(CColor(1, 0, 0, 128.f / 255.f), color);
	GUI<CColor>::GetSetting(button.get(), "textcolor_over", color);
	// The "nocolour" row failed to parse, so this colour still has its unset value.
	EXPECT_EQ(GUIUnsetColor(), color);

	CGUIList list;
	EXPECT_FALSE(GUI<CGUIList>::ParseString(L"a b", list));
	CPos pos;
	EXPECT_TRUE(GUI<CPos>::ParseString(L"-3 4", pos));
	EXPECT_EQ(CPos(-3, 4), pos);

	// A declared setting keeps its first type and value.
	button->AddSetting(GUIST_int, "buffer_zone");
	// The second declaration asks for an int, yet the float read below still succeeds and finds
	// the 2.5 set by the table.
	float zone = 0;
	EXPECT_EQ(KTRETURN_OK, GUI<float>::GetSetting(button.get(), "buffer_zone", zone));
	EXPECT_EQ(2.5f, zone);
}

TEST_F(GUITest, NamesAreUniquePerPage)
{
	CGUI page;
	IGUIObject* a = NewObject(page, "a", "0 0 10 10");
	IGUIObject* b = NewObject(page, "b", "0 0 10 10");
	IGUIObject* duplicate = new CRecorder();
	duplicate->SetName("a");
	duplicate->SetGUI(&page);
	EXPECT_THROW(b->AddChild(duplicate), KTERROR_GUI_NameAmbiguity);
	EXPECT_TRUE(b->GetChildren().empty());
	EXPECT_EQ(a, page.FindObjectByName("a"));
	// An add that throws leaves ownership with the caller, so a refused object has to be deleted
	// here.
	delete duplicate;

	IGUIObject* unnamed = new CRecorder();
	EXPECT_THROW(page.AddObject(unnamed), KTERROR_GUI_ObjectNeedsName);
	// Only "a" and "b" count: the unnamed object was refused before it could stay in the tree.
	EXPECT_EQ(2u, page.GetBaseObject()->GetChildren().size());
	delete unnamed;
}

TEST_F(GUITest, GeometryAspectAndDepth)
{
	CGUI page;
	IGUIObject* parent = NewObject(page, "parent", "100 100 200 200");
	// The 100 x 100 area is cut to the largest centred rectangle twice as wide as it is high: 100
	// x 50, with 25 left free above and below.
	GUI<float>::SetSetting(parent, "aspectratio", 2.f);
	parent->UpdateCachedSize();
	EXPECT_EQ(CRect(100, 125, 200, 175), parent->GetCachedRect());

	IGUIObject* inner = NewObject(page, "inner", "0 0 50% 50%", parent);
	// A z that isn't absolute is added to the parent's depth; an absolute one stands alone.
	GUI<bool>::SetSetting(inner, "absolute", false);
	GUI<float>::SetSetting(parent, "z", 20.f);
	GUI<float>::SetSetting(inner, "z", 5.f);
	IGUIObject* deepest = NewObject(page, "deepest", "0 0 100% 100%", inner);
	GUI<bool>::SetSetting(deepest, "absolute", false);
	GUI<float>::SetSetting(deepest, "z", 1.f);
	// Setting "size" on the parent recomputes its whole subtree.
	GUI<float>::SetSetting(parent, "aspectratio", 0.f);
	GUI<CClientArea>::SetSetting(parent, "size", CClientArea(CStr8("0 0 100 100")));
	// Half of the parent's new 100 x 100 area. "deepest" takes 100% of this rectangle, not of the
	// page.
	EXPECT_EQ(CRect(0, 0, 50, 50), inner->GetCachedRect());
	EXPECT_EQ(CRect(0, 0, 50, 50), deepest->GetCachedRect());
	// Both "deepest" and "inner" are relative, so the depths add up: 1 + 5 + 20 = 26.
	EXPECT_EQ(26.f, deepest->GetBufferedZ());
	GUI<bool>::SetSetting(deepest, "absolute", true);
	EXPECT_EQ(1.f, deepest->GetBufferedZ());

	// Equal depth: the later object in tree order is the one under the mouse.
	IGUIObject* first = NewObject(page, "first", "300 300 400 400");
	IGUIObject* second = NewObject(page, "second", "350 350 450 450");
	// This point lies in the overlap of both objects and outside "parent", which now ends at 100.
	// Once a ghost and a hidden object are passed over, nothing is left to find.
	page.SetMousePos(CPos(375, 375));
	EXPECT_EQ(second, page.FindObjectUnderMouse());
	GUI<bool>::SetSetting(second, "ghost", true);
	EXPECT_EQ(first, page.FindObjectUnderMouse());
	GUI<bool>::SetSetting(first, "hidden", true);
	EXPECT_EQ(nullptr, page.FindObjectUnderMouse());
}

TEST_F(GUITest, HoverMessagesInTreeOrder)
{
	CGUI page;
	// The cast is valid because NewObject builds nothing but CRecorder.
	CRecorder* a = static_cast<CRecorder*>(NewObject(page, "a", "0 0 10 10"));
	CRecorder* b = static_cast<CRecorder*>(NewObject(page, "b", "20 0 30 10"));
	// Drops whatever was logged while the objects were being set up.
	a->m_Log.clear();
	b->m_Log.clear();
	SDL_Event overA = MouseMotion(5, 5), overB = MouseMotion(25, 5), againB = MouseMotion(26, 5);
	page.HandleEvent(&overA);
	page.HandleEvent(&overB);
	page.HandleEvent(&againB);
	// The first motion gives "a" 1 and 0, and the second, now over "b", gives it 2. "b" gets 1 and
	// 0 from that second motion, then a single 0 from the third, which stays inside it.
	EXPECT_EQ((std::vector<std::string>{ "1", "0", "2" }), a->m_Log);
	EXPECT_EQ((std::vector<std::string>{ "1", "0", "0" }), b->m_Log);
}

TEST_F(GUITest, SettingsMessagesAndHiddenReset)
{
	CGUI page;
	CRecorder* parent = static_cast<CRecorder*>(NewObject(page, "p", "0 0 10 10"));
	CRecorder* child = static_cast<CRecorder*>(NewObject(page, "c", "0 0 10 10", parent));
	parent->m_Log.clear();
	GUI<CStrW>::SetSetting(parent, "caption", L"x");
	// The last argument suppresses the update message, so only the first change is logged.
	GUI<CStrW>::SetSetting(parent, "caption", L"y", true);
	EXPECT_EQ((std::vector<std::string>{ "set caption" }), parent->m_Log);

	// The child covers the same rectangle as its parent at equal depth, so it is the one hovered.
	page.SetMousePos(CPos(5, 5));
	SDL_Event motion = MouseMotion(5, 5);
	page.HandleEvent(&motion);
	ASSERT_TRUE(child->IsHovered());
	// Hiding the parent clears the child's hover state even with the update message suppressed.
	GUI<bool>::SetSetting(parent, "hidden", true, true);
	EXPECT_FALSE(child->IsHovered());
}

// A walk restricted to visible objects skips a hidden object's whole subtree.
TEST_F(GUITest, RestrictedWalkSkipsSubtrees)
{
	CGUI page;
	IGUIObject* top = NewObject(page, "top", "0 0 1 1");
	IGUIObject* middle = NewObject(page, "middle", "0 0 1 1", top);
	NewObject(page, "bottom", "0 0 1 1", middle);
	GUI<bool>::SetSetting(middle, "hidden", true);
	std::vector<CStr8> visited;
	struct Visit
	{
		static void Run(IGUIObject* o, int rr, std::vector<CStr8>& out)
		{
			// Returning before the loop is what drops "bottom": it isn't hidden itself, but it is
			// reached only through "middle".
			if (GUICheckIfRestricted(rr, o))
				return;
			out.push_back(o->GetName());
			for (IGUIObject* c : o->GetChildren())
				Run(c, rr, out);
		}
	};
	Visit::Run(top, GUIRR_HIDDEN, visited);
	EXPECT_EQ((std::vector<CStr8>{ "top" }), visited);
}

//------------------------------------------------------------------------
// Button behaviour

class ButtonTest : public GUITest
{
protected:
	void SetUp() override
	{
		// Both handlers append to one script array, so joining it shows which events fired and in
		// what order.
		WriteFile("gui/b.xml",
			"<objects><script>var g_Events = [];</script>"
			"<object name=\"b\" type=\"button\" size=\"0 0 100 20\">"
			"<action on=\"press\">g_Events.push('press');</action>"
			"<action on=\"doublepress\">g_Events.push('doublepress');</action>"
			"</object></objects>");
		m_Page = LoadPage({ "b.xml" });
	}
	std::unique_ptr<CGUI> m_Page;
};

TEST_F(ButtonTest, ReleaseElsewhereGivesNoEvent)
{
	// The press lands on the 100 x 20 button and the release well outside it.
	SDL_Event down = MouseButton(true, SDL_BUTTON_LEFT, 10, 10), up = MouseButton(false, SDL_BUTTON_LEFT, 300, 300);
	SDL_Event over = MouseMotion(10, 10), away = MouseMotion(300, 300);
	m_Page->HandleEvent(&over);
	m_Page->HandleEvent(&down);
	m_Page->HandleEvent(&away);
	m_Page->HandleEvent(&up);
	EXPECT_EQ("", PageEval(*m_Page, "g_Events.join()"));
	EXPECT_FALSE(dynamic_cast<CButton*>(m_Page->FindObjectByName("b"))->IsPressed());
}

TEST_F(ButtonTest, QuickClicksGiveDoublePress)
{
	Click(*m_Page, 10, 10);
	// The test moves the clock by hand. The second click comes 0.4 after the first and adds a
	// double press to its own press; the third, 0.5 after the second, gives a plain press.
	m_Now += 0.4;
	Click(*m_Page, 10, 10);
	m_Now += 0.5;
	Click(*m_Page, 10, 10);
	EXPECT_EQ("press,press,doublepress,press", PageEval(*m_Page, "g_Events.join()"));
}

TEST_F(ButtonTest, DisabledButtonIgnoresClicks)
{
	m_Page->FindObjectByName("b")->SetSetting("enabled", L"false");
	Click(*m_Page, 10, 10);
	EXPECT_EQ("", PageEval(*m_Page, "g_Events.join()"));
}

TEST_F(ButtonTest, ColourFallsBackToTextColor)
{
	CButton* b = dynamic_cast<CButton*>(m_Page->FindObjectByName("b"));
	b->SetSetting("textcolor", L"1 2 3");
	b->SetSetting("textcolor_disabled", L"9 9 9");
	// The mouse is over the button, but "textcolor_over" is unset, so "textcolor" is used. Once
	// disabled, the button takes its disabled colour although the mouse is still there.
	SDL_Event over = MouseMotion(10, 10);
	m_Page->HandleEvent(&over);
	EXPECT_EQ(CColor(1 / 255.f, 2 / 255.f, 3 / 255.f, 1), b->ChooseColor());
	b->SetSetting("enabled", L"false");
	EXPECT_EQ(CColor(9 / 255.f, 9 / 255.f, 9 / 255.f, 1), b->ChooseColor());
}

//------------------------------------------------------------------------
// Scroll bars

namespace
{
	class CScrolled : public IGUIScrollBarOwner
	{
	public:
		CScrolled()
		{
			CGUIScrollBarVertical* bar = new CGUIScrollBarVertical();
			// A right-aligned bar lies to the left of its x: with x 500 and width 20 it covers 480
			// to 500, which is why the mouse is placed at 490 below.
			bar->SetRightAligned(true);
			AddScrollBar(bar);
		}
		void Draw() override {}
	};
}

TEST_F(GUITest, ScrollBarClampsAndSteps)
{
	WriteFile("gui/setup.xml", "<setup><scrollbar name=\"s\" width=\"20\" minimum_bar_size=\"5\"/></setup>");
	std::unique_ptr<CGUI> page = LoadPage({ "setup.xml" });
	CScrolled* owner = new CScrolled();
	owner->SetName("owner");
	page->AddObject(owner);
	IGUIScrollBar& bar = owner->GetScrollBar(0);

	// The view is larger than the content, so there is nowhere to scroll and the handle fills the
	// whole track.
	bar.SetScrollRange(100);
	bar.SetScrollSpace(300);
	bar.ScrollPlusPlenty();
	EXPECT_EQ(0.f, bar.GetPos());
	EXPECT_EQ(1.f, bar.GetBarSize());
	// A range of 0 is raised to 1, the smallest the bar keeps.
	bar.SetScrollRange(0);
	EXPECT_EQ(1.f, bar.GetScrollRange());

	bar.SetScrollRange(1000);
	bar.SetScrollSpace(300);
	// Eight large steps overshoot on purpose; the position stops at range minus space, 1000 - 300
	// = 700.
	for (int i = 0; i < 8; ++i)
		bar.ScrollPlusPlenty();
	EXPECT_EQ(700.f, bar.GetPos());

	// Geometry: range 1000, space 250, length 300, width 20.
	bar.SetScrollBarStyle("s");
	bar.SetX(500);
	bar.SetY(0);
	bar.SetLength(300);
	bar.SetScrollSpace(250);
	bar.SetPos(375);
	// Two 20-pixel buttons leave a track of 260. The handle takes 250/1000 of it, 65, which leaves
	// 195 to travel. Position 375 is half of the maximum 750, so the top is 20 + 97.5 = 117.5.
	EXPECT_FLOAT_EQ(20.f + 195.f * 375.f / 750.f, bar.GetBarRect().top);
	EXPECT_FLOAT_EQ(65.f, bar.GetBarRect().GetHeight());

	// Dragging by 26 pixels moves the position by 100; beyond the end it stops.
	const CRect handle = bar.GetBarRect();
	page->SetMousePos(CPos(490, handle.top + 1));
	SGUIMessage press(MSG_MOUSE_PRESS_LEFT);
	owner->HandleMessage(press);
	ASSERT_TRUE(bar.IsDragging());
	page->SetMousePos(CPos(490, handle.top + 27));
	SGUIMessage motion(MSG_MOUSE_MOTION);
	owner->HandleMessage(motion);
	EXPECT_FLOAT_EQ(475.f, bar.GetPos());
	page->SetMousePos(CPos(490, 5000));
	owner->HandleMessage(motion);
	EXPECT_FLOAT_EQ(750.f, bar.GetPos());
	// Ends the drag without a release message. The motion to the minus button below would
	// otherwise pull the handle along.
	owner->ResetStates();
	EXPECT_FALSE(bar.IsDragging());

	// The minus button scrolls once per press.
	page->SetMousePos(CPos(490, 5));
	owner->HandleMessage(motion);
	owner->HandleMessage(press);
	// A further motion with the button still held adds no second step: 750 - 30 = 720.
	owner->HandleMessage(motion);
	EXPECT_FLOAT_EQ(720.f, bar.GetPos());

	// Without its style the bar is inert.
	bar.SetScrollBarStyle("none");
	EXPECT_FALSE(bar.HoveringButtonMinus(CPos(490, 5)));
	EXPECT_EQ(CRect(), bar.GetOuterRect());
}

//------------------------------------------------------------------------
// Text owner

TEST_F(GUITest, TextOwnerLaysOutOncePerChange)
{
	WriteFile("gui/b.xml", "<objects><object name=\"b\" type=\"button\" size=\"0 0 101 51\">hi</object></objects>");
	std::unique_ptr<CGUI> page = LoadPage({ "b.xml" });
	CButton* b = dynamic_cast<CButton*>(page->FindObjectByName("b"));
	// Does any layout pending from loading first, so that the count below starts from a settled
	// state.
	b->UpdateText();
	const int after = b->GetSetupCount();
	b->SetSetting("caption", L"one");
	b->SetSetting("caption", L"two");
	b->SetSetting("sprite", L"whatever");
	// The changes above only mark the text as out of date; the first call lays it out once for all
	// of them and the second finds nothing to do.
	b->UpdateText();
	b->UpdateText();
	EXPECT_EQ(after + 1, b->GetSetupCount());
	// A resolution change also makes the text out of date, though no setting was touched.
	page->UpdateResolution();
	b->UpdateText();
	EXPECT_EQ(after + 2, b->GetSetupCount());

	// A 40 x 10 text (no buffer zone) placed by alignment.
	SGUIText text;
	text.m_Size = CSize(40, 10);
	CRect area(0, 0, 101, 51);
	CPos pos;
	b->SetSetting("text_align", L"center");
	b->SetSetting("text_valign", L"center");
	b->CalculateTextPosition(area, pos, text);
	// Centring gives (101 - 40) / 2 = 30.5 and (51 - 10) / 2 = 20.5; the halves are dropped to
	// keep the text on whole pixels.
	EXPECT_EQ(CPos(30, 20), pos);
	b->SetSetting("text_align", L"right");
	b->SetSetting("text_valign", L"bottom");
	b->CalculateTextPosition(area, pos, text);
	// The far edges line up: 101 - 40 = 61 and 51 - 10 = 41.
	EXPECT_EQ(CPos(61, 41), pos);
}
