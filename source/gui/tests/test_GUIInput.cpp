// Input dispatch: keys to the focused object, hotkeys, focus and what is
// consumed.

#include "gui/tests/support/GUITestSetup.h"

#include "gui/GUIutil.h"
#include "kt/Globals.h"

namespace
{
	class CKeyTaker : public IGUIObject
	{
	public:
		void Draw() override {}
		InReaction ManuallyHandleEvent(const SDL_Event* ev) override
		{
			m_Keys.push_back(ev->type == SDL_KEYDOWN ? (int)ev->key.keysym.sym : -1);
			return INPUT_HANDLED;
		}
		void HandleMessage(SGUIMessage& message) override
		{
			if (message.type == MSG_GOT_FOCUS || message.type == MSG_LOST_FOCUS)
				m_Focus.push_back(message.type);
		}
		std::vector<int> m_Keys;
		std::vector<int> m_Focus;
	};
}

class GUIInputTest : public GUITest
{
protected:
	void SetUp() override
	{
		WriteFile("gui/page.xml",
			"<objects><script>var g_Presses = [];</script>"
			"<object name=\"hidden\" type=\"button\" hidden=\"true\" hotkey=\"go\" size=\"0 0 10 10\">"
			"<action on=\"press\">g_Presses.push(this.name);</action></object>"
			"<object name=\"wheel\" type=\"image\" size=\"100 100 200 200\"/>"
			"</objects>");
		m_Page = LoadPage({ "page.xml" });
		m_Taker = new CKeyTaker();
		m_Taker->SetName("taker");
		m_Taker->SetSetting("size", L"300 300 400 400");
		m_Page->AddObject(m_Taker);
	}

	InReaction Send(SDL_Event ev) { return m_Page->HandleEvent(&ev); }

	std::unique_ptr<CGUI> m_Page;
	CKeyTaker* m_Taker;
};

TEST_F(GUIInputTest, KeysReachTheFocusedObjectExceptEscapeAndModifiers)
{
	Click(*m_Page, 350, 350);
	ASSERT_EQ(m_Taker, m_Page->GetFocusedObject());
	EXPECT_EQ(INPUT_HANDLED, Send(KeyDown(SDLK_a, L'a')));
	EXPECT_EQ(INPUT_PASS, Send(KeyDown(SDLK_ESCAPE)));
	for (SDLKey modifier : { SDLK_LCTRL, SDLK_RCTRL, SDLK_LALT, SDLK_RALT })
	{
		g_keys[modifier] = true;
		EXPECT_EQ(INPUT_PASS, Send(KeyDown(SDLK_c, L'c'))) << modifier;
		g_keys[modifier] = false;
	}
	EXPECT_EQ(INPUT_HANDLED, Send(HotkeyDown("anything")));
	EXPECT_EQ((std::vector<int>{ SDLK_a, -1 }), m_Taker->m_Keys);
}

TEST_F(GUIInputTest, HotkeyOnHiddenObjectFires)
{
	Send(HotkeyDown("go"));
	Send(HotkeyDown("other"));
	EXPECT_EQ("hidden", PageEval(*m_Page, "g_Presses.join()"));
}

TEST_F(GUIInputTest, FocusAndConsumption)
{
	// A press over nothing clears the focus and is passed on.
	Click(*m_Page, 350, 350);
	EXPECT_EQ(INPUT_PASS, Send(MouseButton(true, SDL_BUTTON_LEFT, 700, 500)));
	EXPECT_EQ(nullptr, m_Page->GetFocusedObject());
	EXPECT_EQ((std::vector<int>{ MSG_GOT_FOCUS, MSG_LOST_FOCUS }), m_Taker->m_Focus);
	m_Page->SetFocusedObject(nullptr);
	EXPECT_EQ(2u, m_Taker->m_Focus.size());

	// The wheel over an object is consumed, over nothing passed on; a
	// middle click and motion are passed on.
	EXPECT_EQ(INPUT_HANDLED, Send(MouseButton(true, SDL_BUTTON_WHEELUP, 150, 150)));
	EXPECT_EQ(INPUT_PASS, Send(MouseButton(true, SDL_BUTTON_WHEELUP, 700, 500)));
	EXPECT_EQ(INPUT_PASS, Send(MouseButton(true, SDL_BUTTON_MIDDLE, 150, 150)));
	EXPECT_EQ(INPUT_PASS, Send(MouseMotion(150, 150)));

	// Button events see their own position; afterwards the page's position
	// is the last motion's again; held buttons are a bit set.
	Send(MouseButton(true, SDL_BUTTON_RIGHT, 10, 20));
	EXPECT_EQ(CPos(150, 150), m_Page->GetMousePos());
	EXPECT_EQ(1u << SDL_BUTTON_RIGHT, m_Page->GetMouseButtons() & (1u << SDL_BUTTON_RIGHT));
	Send(MouseButton(false, SDL_BUTTON_RIGHT, 10, 20));
	EXPECT_EQ(0u, m_Page->GetMouseButtons() & (1u << SDL_BUTTON_RIGHT));
}
