/*
 * Follows hotkeys from the text of a binding to the events they fire. The two plain tests call the
 * pressed registry and the event name lookup directly, without starting SDL. The fixture tests
 * write bindings into the configuration, load them, offer hand-built SDL events to the input state
 * and then to the hotkey handler, and read back what the handler pushed on SDL's queue. Key state
 * and the configuration singleton belong to the whole process, so teardown has to put them back.
 * The last test looks up key names only.
 */
#include <SDL/SDL.h>

#include <gtest/gtest.h>

#include "kt/Hotkey.h"

TEST(Hotkey, PressedRegistry)
{
	HotkeyResetPressed();
	EXPECT_FALSE(HotkeyIsPressed("console.toggle"));
	EXPECT_FALSE(HotkeyIsPressed("no.such.hotkey"));

	HotkeySetPressed("console.toggle", true);
	EXPECT_TRUE(HotkeyIsPressed("console.toggle"));
	// A prefix of a pressed name is a different name: whole names are compared.
	EXPECT_FALSE(HotkeyIsPressed("console"));
	HotkeySetPressed("console.toggle", false);
	EXPECT_FALSE(HotkeyIsPressed("console.toggle"));

	// The reset has to clear a name that is still held, so it is not released first.
	HotkeySetPressed("a", true);
	HotkeyResetPressed();
	EXPECT_FALSE(HotkeyIsPressed("a"));
}

TEST(Hotkey, EventName)
{
	SDL_Event ev = {};
	ev.type = SDL_USEREVENT;
	ev.user.data1 = const_cast<char*>("profile.save");
	EXPECT_STREQ("profile.save", HotkeyEventName(&ev));

	// data1 still holds the name, so the null result comes from the event type alone.
	ev.type = SDL_KEYDOWN;
	EXPECT_EQ(nullptr, HotkeyEventName(&ev));
	EXPECT_EQ(nullptr, HotkeyEventName(nullptr));
}

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "kt/CLogger.h"
#include "kt/ConfigDB.h"
#include "kt/Globals.h"
#include "kt/KeyName.h"

namespace
{

// Key and button events through the input state and the hotkey handler, as
// the input handler chain offers them; the hotkey events they push come back
// as "down:name" and "up:name".
class HotkeyDispatch : public testing::Test
{
protected:
	void SetUp() override
	{
		// The dummy driver gives SDL an event queue without a display. It has to be set before
		// SDL_Init, which chooses the driver.
		setenv("SDL_VIDEODRIVER", "dummy", 1);
		ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO));
		// The singleton is reachable through GetSingleton once constructed, so the pointer is not
		// kept; TearDown deletes it the same way.
		new CConfigDB;
	}

	void TearDown() override
	{
		UnloadHotkeys();
		// Left in place, the callback would hold back key presses in later tests.
		SetHotkeyConsoleCapture(nullptr);
		delete &CConfigDB::GetSingleton();
		// Some tests end with keys still down (S and BackQuote in the console test), and those
		// would count as held in the next one.
		for (bool& key : g_keys)
			key = false;
		for (bool& button : g_mouse_buttons)
			button = false;
		SDL_Quit();
	}

	// Stores each pair at the user level, so { "a", "Ctrl+S" } becomes hotkey.a = Ctrl+S, and then
	// loads the bindings. Values a test created beforehand are loaded with them.
	void Load(const std::vector<std::pair<const char*, const char*>>& bindings)
	{
		for (const auto& binding : bindings)
			CConfigDB::GetSingleton().CreateValue(CFG_USER, std::string("hotkey.") + binding.first)->m_String = binding.second;
		LoadHotkeys();
	}

	std::vector<std::string> Key(SDLKey sym, bool down, Uint16 unicode = 0)
	{
		SDL_Event ev = {};
		ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
		ev.key.type = ev.type;
		ev.key.keysym.sym = sym;
		ev.key.keysym.unicode = unicode;
		return Offer(ev);
	}

	std::vector<std::string> Button(Uint8 button, bool down)
	{
		SDL_Event ev = {};
		ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
		ev.button.type = ev.type;
		ev.button.button = button;
		return Offer(ev);
	}

	// The input state has to see the event first, because the handler judges combinations by the
	// keys held. The queue is emptied each time so that nothing leaks into the next call; events
	// without a hotkey name are skipped.
	std::vector<std::string> Offer(const SDL_Event& ev)
	{
		GlobalsInputHandler(&ev);
		EXPECT_EQ(INPUT_PASS, HotkeyInputHandler(&ev));
		std::vector<std::string> fired;
		SDL_Event pushed;
		while (SDL_PollEvent(&pushed))
		{
			if (const char* name = HotkeyEventName(&pushed))
				fired.push_back(std::string(pushed.type == SDL_HOTKEYDOWN ? "down:" : "up:") + name);
		}
		return fired;
	}

	// Lists of two or more names need extra parentheses inside EXPECT_EQ, since the commas between
	// braces would split the macro's arguments.
	typedef std::vector<std::string> Fired;
};

}

TEST_F(HotkeyDispatch, TheLargestCombinationHidesTheSmallerOnes)
{
	Load({ { "a", "Ctrl+S" }, { "b", "S" }, { "c", "LeftCtrl+S" } });
	EXPECT_EQ(Fired{ "down:b" }, Key(SDLK_s, true)) << "S alone";
	EXPECT_EQ(Fired{ "up:b" }, Key(SDLK_s, false));

	EXPECT_EQ(Fired{}, Key(SDLK_LCTRL, true));
	EXPECT_EQ((Fired{ "down:a", "down:c" }), Key(SDLK_s, true)) << "equal sizes both fire, S is hidden";
	EXPECT_TRUE(HotkeyIsPressed("a"));
	EXPECT_FALSE(HotkeyIsPressed("b"));
	// The release is sent for b too, although its press was hidden, so a listener can get an "up"
	// without a "down".
	EXPECT_EQ((Fired{ "up:a", "up:b", "up:c" }), Key(SDLK_s, false));
	EXPECT_FALSE(HotkeyIsPressed("a"));
}

TEST_F(HotkeyDispatch, APairKeyFiresThePairFirst)
{
	// One left shift event is handled under two codes: "any" and "notshift" answer to the generic
	// Shift, "left" to LeftShift.
	Load({ { "left", "LeftShift" }, { "any", "Shift" }, { "notshift", "~Shift" } });
	EXPECT_TRUE(HotkeyIsPressed("notshift")) << "only \"~\" keys: held at start";
	// Under each code the presses come before the releases.
	EXPECT_EQ((Fired{ "down:any", "up:notshift", "down:left" }), Key(SDLK_LSHIFT, true));
	EXPECT_FALSE(HotkeyIsPressed("notshift"));
	EXPECT_EQ((Fired{ "down:notshift", "up:any", "up:left" }), Key(SDLK_LSHIFT, false));
}

TEST_F(HotkeyDispatch, TheOpenConsoleHoldsBackKeyboardHotkeysOnly)
{
	Load({ { "console.toggle", "BackQuote" }, { "select", "MouseLeft" }, { "save", "S" } });
	// S goes down before the console opens, so that there is a held hotkey to release under
	// capture.
	EXPECT_EQ(Fired{ "down:save" }, Key(SDLK_s, true));
	SetHotkeyConsoleCapture([] { return true; });
	EXPECT_EQ(Fired{ "up:save" }, Key(SDLK_s, false)) << "releases are not held back";
	EXPECT_EQ(Fired{}, Key(SDLK_s, true));
	EXPECT_EQ(Fired{ "down:select" }, Button(SDL_BUTTON_LEFT, true));
	EXPECT_EQ(Fired{ "down:console.toggle" }, Key(SDLK_BACKQUOTE, true));
}

TEST_F(HotkeyDispatch, QuotesBackquotesUnknownKeysAndUnrecordedButtons)
{
	// The logger has to exist before Load, because loading is what reports the unknown key.
	TestLogger logger;
	Load({ { "quote", "SingleQuote" }, { "tick", "BackQuote" }, { "typo", "Ctrl+Nokey" }, { "x1", "~MouseX1+X" } });
	EXPECT_NE(std::wstring::npos, logger.GetOutput().find(L"Hotkey mapping used invalid key 'Nokey'"));

	// A keyboard whose backquote key types a quote.
	EXPECT_EQ(Fired{ "down:quote" }, Key(SDLK_BACKQUOTE, true, '\''));
	// The key is the same as above; the character typed decides between the two bindings.
	EXPECT_EQ(Fired{ "down:tick" }, Key(SDLK_BACKQUOTE, true, '`'));
	// The unknown name is left out: Ctrl alone remains.
	EXPECT_EQ(Fired{ "down:typo" }, Key(SDLK_RCTRL, true));
	// Button 6 is never recorded: as a requirement it is up.
	EXPECT_EQ(Fired{ "down:x1" }, Key(SDLK_x, true));
	// The press itself still ends x1, which requires that button to be up.
	EXPECT_EQ(Fired{ "up:x1" }, Button(6, true));
}

TEST_F(HotkeyDispatch, AUsersBindingReplacesTheDefault)
{
	CConfigDB::GetSingleton().CreateValue(CFG_DEFAULT, "hotkey.screenshot")->m_String = "F2";
	CConfigDB::GetSingleton().CreateValue(CFG_DEFAULT, "hotkey.pause")->m_String = "P";
	Load({ { "screenshot", "F3" } });
	// F2 was only the default, and the user's F3 replaces it instead of adding to it. pause has no
	// user value and keeps P.
	EXPECT_EQ(Fired{}, Key(SDLK_F2, true));
	EXPECT_EQ(Fired{ "down:screenshot" }, Key(SDLK_F3, true));
	EXPECT_EQ(Fired{ "down:pause" }, Key(SDLK_p, true));
}

TEST(KeyName, NamesAndAliasesIgnoreCase)
{
	// Aliases share one code, plain characters have their ASCII code (s is 115), and 0 means that
	// no key has the name.
	const std::pair<const char*, int> cases[] = {
		{ "ctrl", 332 }, { "CTRL", 332 }, { "AnyCtrl", 332 }, { "s", 115 }, { "Numpad 0", 256 }, { "num0", 256 },
		{ "left mouse button", 324 }, { "WheelDown", 328 }, { "\"", 34 }, { "F15", 296 }, { "Super", 335 },
		{ "nokey", 0 }, { "", 0 },
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.second, FindKeyCode(c.first)) << c.first;
}
