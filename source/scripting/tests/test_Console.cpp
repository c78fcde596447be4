/*
 * Checks the console from its line editor, scroll-back, sliding and history file to its drawing,
 * its input handler and its script object. Simple tests make a console of their own, ConsoleTest
 * installs one as g_Console over a temporary "config/" folder, and ConsoleScriptTest adds a
 * scripting host to that. Keys go in either directly through InsertChar or as hand-made SDL events
 * through conInputHandler, and results are read back from the edit line, the scroll-back and the
 * history. Drawing goes to a fake renderer that records positions and colours. Since g_Console,
 * g_VFS, g_keys, the hotkey state and the handler chain are shared by the whole process, the
 * fixtures reset them.
 */
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/Globals.h"
#include "kt/Hotkey.h"
#include "kt/RectRenderer.h"
#include "kt/TextRenderer.h"
#include "kt/ThreadUtil.h"
#include "lib/file/vfs/vfs.h"
#include "lib/input.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "scripting/Console.h"
#include "scripting/JSInterface_Console.h"
#include "scripting/ScriptingHost.h"
#include "scripting/tests/ScriptingTestSetup.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{
	// Makes a key press in which the key and the character it types are given separately, as they
	// can differ: the '=' key with Shift types '+'. A character of 0 means that the key types
	// nothing.
	SDL_Event KeyDown(int key, wchar_t character)
	{
		SDL_Event ev;
		memset(&ev, 0, sizeof(ev));
		ev.type = SDL_KEYDOWN;
		ev.key.type = SDL_KEYDOWN;
		ev.key.state = SDL_PRESSED;
		ev.key.keysym.sym = (SDLKey)key;
		ev.key.keysym.unicode = (Uint16)character;
		return ev;
	}

	// The event keeps only the pointer to the name, so the name must outlive the event; the string
	// literals used here do. The cast is needed because data1 is a non-const pointer.
	SDL_Event HotkeyDown(const char* name)
	{
		SDL_Event ev;
		memset(&ev, 0, sizeof(ev));
		ev.type = SDL_HOTKEYDOWN;
		ev.user.type = SDL_HOTKEYDOWN;
		ev.user.data1 = const_cast<char*>(name);
		return ev;
	}

	// The newest line is at the front, so shrinking the copy to n keeps the n newest. The min
	// stops resize from padding a shorter scroll-back with empty lines.
	std::deque<std::wstring> Newest(const CConsole& console, size_t n)
	{
		std::deque<std::wstring> lines = console.GetScrollBack();
		lines.resize(std::min(n, lines.size()));
		return lines;
	}

	// A console shown and installed as g_Console, with a VFS whose "config/"
	// is a fresh folder.
	class ConsoleTest : public TempDirTest
	{
	protected:
		// The key and hotkey states are cleared here as well as in the destructor, so that a Ctrl
		// key left down by some other test cannot change what Home or Delete do.
		ConsoleTest()
		{
			g_VFS = CreateVfs(1024 * 1024);
			EXPECT_EQ(INFO::OK, g_VFS->Mount(L"config/", Path(m_Temp.Get() + "/")));
			g_Console = &m_Console;
			m_Console.SetVisible(true);
			memset(g_keys, 0, sizeof(g_keys));
			HotkeyResetPressed();
		}
		~ConsoleTest() override
		{
			// m_Console is destroyed only after this body has run, so the global pointer is
			// cleared while the console still exists.
			g_Console = nullptr;
			g_VFS.reset();
			memset(g_keys, 0, sizeof(g_keys));
			HotkeyResetPressed();
		}

		// Passes each character as key and as text, which works because SDL's key codes for plain
		// ASCII keys equal their characters.
		void Type(const std::wstring& text)
		{
			for (wchar_t c : text)
				m_Console.InsertChar(c, c);
		}
		// For editing keys, which are told apart by their key code alone; the 0 says that no text
		// comes with them.
		void Key(int key) { m_Console.InsertChar(key, 0); }
		std::wstring Line() { return m_Console.GetBuffer(); }

		CConsole m_Console;
	};
}

//------------------------------------------------------------------------
// Construction, geometry, sliding

TEST(Console, StartsHiddenWithTheBanner)
{
	CConsole console;
	EXPECT_FALSE(console.IsVisible());
	EXPECT_FALSE(console.IsAnimating());
	EXPECT_EQ(0.f, console.GetVisibleFraction());
	EXPECT_EQ(1, console.GetScrollPosition());
	// Newest first: the empty line was added after the banner. Tests that count lines therefore
	// start from two, not zero.
	EXPECT_EQ((std::deque<std::wstring>{ L"", L"[ Orvane Console v0.14 ]" }), console.GetScrollBack());
	EXPECT_EQ(std::wstring(), console.GetBuffer());

	// Hidden: typing does nothing.
	console.InsertChar('a', L'a');
	EXPECT_EQ(std::wstring(), console.GetBuffer());
}

TEST(Console, SlidesInAndOut)
{
	// The numbers follow from a slide of 0.3 seconds: 0.15 gives half, another 0.15 gives exactly
	// 1, and the slide ends only with the next step, which would pass 1 and is clamped to it.
	CConsole console;
	console.ToggleVisible();
	EXPECT_TRUE(console.IsVisible());
	EXPECT_TRUE(console.IsAnimating());
	console.Update(0.15f);
	EXPECT_FLOAT_EQ(0.5f, console.GetVisibleFraction());
	console.Update(0.15f);
	// Reaching the end is not yet beyond it.
	EXPECT_TRUE(console.IsAnimating());
	console.Update(0.01f);
	EXPECT_EQ(1.f, console.GetVisibleFraction());
	EXPECT_FALSE(console.IsAnimating());

	// Setting the same value starts nothing.
	console.SetVisible(true);
	EXPECT_FALSE(console.IsAnimating());
	console.SetVisible(false);
	EXPECT_TRUE(console.IsAnimating());
	// A step far longer than the slide must stop at 0 and not go negative.
	console.Update(1.f);
	EXPECT_EQ(0.f, console.GetVisibleFraction());
	EXPECT_FALSE(console.IsAnimating());
}

//------------------------------------------------------------------------
// Scroll-back and wrapping

TEST(Console, WrapsAndSplitsMessages)
{
	struct Case
	{
		const char* name;
		size_t width;
		std::wstring text;
		std::deque<std::wstring> added;	// newest first
	};
	// A line ends at a line feed or when it is full. In "abc\ndefghijklmnop" the line feed ends
	// "abc", and the 13 characters after it split into 10 and 3. In "abc\ndef" at width 3 the line
	// feed follows a full line and must not add an empty one, whereas a trailing line feed does
	// leave an empty last line.
	const Case cases[] = {
		{ "25 characters at width 10", 10, std::wstring(10, 'a') + std::wstring(10, 'b') + L"ccccc",
			{ L"ccccc", std::wstring(10, 'b'), std::wstring(10, 'a') } },
		{ "exactly the width", 10, std::wstring(10, 'a'), { std::wstring(10, 'a') } },
		{ "one past the width", 10, std::wstring(11, 'a'), { L"a", std::wstring(10, 'a') } },
		{ "line feeds, trailing one included", 10, L"a\nb\n", { L"", L"b", L"a" } },
		{ "short line then a long one", 10, L"abc\ndefghijklmnop", { L"nop", L"defghijklm", L"abc" } },
		{ "line feed right at the width", 3, L"abc\ndef", { L"def", L"abc" } },
		{ "no wrapping at width 0", 0, std::wstring(50, 'x'), { std::wstring(50, 'x') } },
		{ "empty text", 10, L"", { L"" } },
	};
	for (const Case& c : cases)
	{
		CConsole console;
		console.SetMaxLineWidth(c.width);
		// The banner is already there, so only the growth of the scroll-back is compared.
		const size_t before = console.GetScrollBack().size();
		console.InsertMessageRaw(c.text);
		EXPECT_EQ(before + c.added.size(), console.GetScrollBack().size()) << c.name;
		EXPECT_EQ(c.added, Newest(console, c.added.size())) << c.name;
	}
}

TEST(Console, FormattedMessages)
{
	CConsole console;
	console.InsertMessage(L"%ls=%d", L"x", 42);
	console.ReceivedChatMessage(L"alice", L"hello");
	EXPECT_EQ((std::deque<std::wstring>{ L"alice: hello", L"x=42" }), Newest(console, 2));

	// A message too long for the buffer is cut and marked.
	const std::wstring longText(2000, L'z');
	console.InsertMessage(L"%ls", longText.c_str());
	const std::wstring cut = console.GetScrollBack().front();
	// One place of the buffer goes to the terminating zero. The three dots take the place of the
	// last characters and do not lengthen the message, so the rest must be all 'z'.
	ASSERT_EQ(CONSOLE_MESSAGE_SIZE - 1, (int)cut.size());
	EXPECT_EQ(L"...", cut.substr(cut.size() - 3));
	EXPECT_EQ(std::wstring::npos, cut.substr(0, cut.size() - 3).find_first_not_of(L'z'));
}

TEST(Console, ReceivesTheLoggersLines)
{
	// The logger is declared outside the inner block and so outlives the console. The last message
	// is then logged with the console already destroyed; nothing is compared after it, since
	// getting through the call is the test.
	TestLogger logger;
	{
		CConsole console;
		LOGWARNING(L"careful %d", 1);
		LOGERROR(L"broken");
		EXPECT_EQ((std::deque<std::wstring>{ L"ERROR: broken", L"WARNING: careful 1" }), Newest(console, 2));
	}
	// A console that is gone no longer receives anything.
	LOGERROR(L"after");
}

// Four threads log 200 lines each while the main thread inserts 200 more directly, so both ways
// into the scroll-back run at once.
TEST(Console, TakesLinesFromAnyThread)
{
	TestLogger logger;
	CConsole console;
	const size_t before = console.GetScrollBack().size();
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t)
		threads.emplace_back([t] {
			for (int i = 0; i < 200; ++i)
				LOGWARNING(L"thread %d line %d", t, i);
		});
	for (int i = 0; i < 200; ++i)
		console.InsertMessage(L"main %d", i);
	for (std::thread& thread : threads)
		thread.join();
	// 4 * 200 + 200 lines, none lost or split. With the two banner lines that makes 1002, so
	// CONSOLE_SCROLLBACK_LINES must not be smaller than that for the sum to hold.
	EXPECT_EQ(before + 1000, console.GetScrollBack().size());
}

// A process that logs for ever (a host that strangers keep refusing to)
// must not grow for ever: the scroll-back keeps only its newest lines.
TEST(Console, ScrollBackKeepsABoundedNumberOfNewestLines)
{
	CConsole console;
	for (int i = 0; i < 3 * CONSOLE_SCROLLBACK_LINES; ++i)
		console.InsertMessage(L"line %d", i);
	const std::deque<std::wstring> lines = console.GetScrollBack();
	ASSERT_EQ((size_t)CONSOLE_SCROLLBACK_LINES, lines.size());
	EXPECT_EQ(L"line " + std::to_wstring(3 * CONSOLE_SCROLLBACK_LINES - 1), lines.front());
	EXPECT_EQ(L"line " + std::to_wstring(2 * CONSOLE_SCROLLBACK_LINES), lines.back());
	EXPECT_LE(console.GetScrollPosition(), CONSOLE_SCROLLBACK_LINES);
}

//------------------------------------------------------------------------
// Line editor

TEST_F(ConsoleTest, EditsTheLine)
{
	// The cursor stands at 4 after "helo"; left moves it to 3, and the "l" goes in there and
	// pushes the cursor back to 4.
	Type(L"helo");
	Key(SDLK_LEFT);
	Type(L"l");
	EXPECT_EQ(L"hello", Line());
	EXPECT_EQ(4, m_Console.GetCursorPosition());

	// At the start of the line, left and backspace have nothing to act on, while delete removes
	// the character under the cursor.
	Key(SDLK_HOME);
	EXPECT_EQ(0, m_Console.GetCursorPosition());
	Key(SDLK_LEFT);
	EXPECT_EQ(0, m_Console.GetCursorPosition());
	Key(SDLK_BACKSPACE);
	EXPECT_EQ(L"hello", Line());
	Key(SDLK_DELETE);
	EXPECT_EQ(L"ello", Line());

	Key(SDLK_END);
	EXPECT_EQ(4, m_Console.GetCursorPosition());
	Key(SDLK_RIGHT);
	EXPECT_EQ(4, m_Console.GetCursorPosition());
	// Delete at the end does nothing.
	Key(SDLK_DELETE);
	EXPECT_EQ(L"ello", Line());
	Key(SDLK_BACKSPACE);
	EXPECT_EQ(L"ell", Line());
	// Neither key adds anything: tab is not text, and the key 'x' comes without a character, which
	// is what counts for typing.
	Key(SDLK_TAB);
	m_Console.InsertChar('x', 0);
	EXPECT_EQ(L"ell", Line());

	// Ctrl+Delete in the middle cuts the rest of the line.
	m_Console.SetBuffer(L"abcdef");
	Key(SDLK_HOME);
	Key(SDLK_RIGHT);
	Key(SDLK_RIGHT);
	g_keys[SDLK_LCTRL] = true;
	Key(SDLK_DELETE);
	EXPECT_EQ(L"ab", Line());
	g_keys[SDLK_LCTRL] = false;
	// The right Ctrl key counts as well. The cursor is already at the end of "ab", so there is
	// nothing left to cut.
	g_keys[SDLK_RCTRL] = true;
	Key(SDLK_DELETE);
	EXPECT_EQ(L"ab", Line());
}

TEST_F(ConsoleTest, TheLineHoldsAtMost1023Characters)
{
	// Fills the line to its last free place; the next character is dropped and the cursor does not
	// move.
	Type(std::wstring(1023, L'a'));
	EXPECT_EQ(1023u, wcslen(m_Console.GetBuffer()));
	Type(L"b");
	EXPECT_EQ(std::wstring(1023, L'a'), Line());
	EXPECT_EQ(1023, m_Console.GetCursorPosition());

	// SetBuffer cuts too, and keeps the cursor unless the line got shorter.
	m_Console.SetBuffer(std::wstring(2000, L'c').c_str());
	EXPECT_EQ(std::wstring(1023, L'c'), Line());
	EXPECT_EQ(1023, m_Console.GetCursorPosition());
	Key(SDLK_HOME);
	Key(SDLK_RIGHT);
	m_Console.SetBuffer(L"xyz");
	// The cursor was at 1, which is still inside "xyz", so it stays. After End it is at 3, and the
	// one-character line "q" pulls it back to 1.
	EXPECT_EQ(1, m_Console.GetCursorPosition());
	Key(SDLK_END);
	m_Console.SetBuffer(L"q");
	EXPECT_EQ(1, m_Console.GetCursorPosition());

	// A line that long is a programming error and is not run.
	test_ClearDisplayedErrors();
	m_Console.ProcessBuffer(std::wstring(1024, L'1').c_str());
	ASSERT_EQ(1u, test_DisplayedErrors().size());
	EXPECT_NE(std::wstring::npos, test_DisplayedErrors()[0].find(L"wcslen(szLine) < CONSOLE_BUFFER_SIZE"));
	EXPECT_TRUE(m_Console.GetHistory().empty());
	test_ClearDisplayedErrors();
}

TEST_F(ConsoleTest, BrowsesTheHistory)
{
	// Down with nothing to browse does nothing.
	Key(SDLK_DOWN);
	Key(SDLK_UP);
	EXPECT_EQ(L"", Line());

	m_Console.UseHistoryFile(L"config/console.txt", 10);
	// This fixture has no scripting host; ProcessBuffer is called for its other effect, which is
	// to record the line at the front of the history.
	m_Console.ProcessBuffer(L"y");
	m_Console.ProcessBuffer(L"x");
	ASSERT_EQ((std::deque<std::wstring>{ L"x", L"y" }), m_Console.GetHistory());

	// Up walks from the newest entry to the oldest and stays there; down walks back and, past the
	// newest, gives an empty line. A recalled line has the cursor at its end.
	Key(SDLK_UP);
	EXPECT_EQ(L"x", Line());
	EXPECT_EQ(1, m_Console.GetCursorPosition());
	Key(SDLK_UP);
	EXPECT_EQ(L"y", Line());
	Key(SDLK_UP);
	EXPECT_EQ(L"y", Line());
	Key(SDLK_DOWN);
	EXPECT_EQ(L"x", Line());
	Key(SDLK_DOWN);
	EXPECT_EQ(L"", Line());
	Key(SDLK_DOWN);
	EXPECT_EQ(L"", Line());

	// Return ends browsing: up starts again from the newest entry.
	Key(SDLK_UP);
	Key(SDLK_UP);
	Key(SDLK_RETURN);
	EXPECT_EQ(L"", Line());
	Key(SDLK_UP);
	// Return recorded the recalled "y" once more, so the history is now y, x, y and the newest
	// entry is "y", not "x".
	EXPECT_EQ(L"y", Line());
}

TEST_F(ConsoleTest, Scrolls)
{
	m_Console.SetFontMetrics(10, 6, 7);
	m_Console.SetSize(0, 0, 600, 100);
	for (int i = 0; i < 20; ++i)
		m_Console.InsertMessage(L"line %d", i);
	const int messages = (int)m_Console.GetScrollBack().size();
	// The 20 lines and the two of the banner.
	ASSERT_EQ(22, messages);

	Key(SDLK_PAGEDOWN);
	EXPECT_EQ(1, m_Console.GetScrollPosition());
	Key(SDLK_PAGEUP);
	Key(SDLK_PAGEUP);
	EXPECT_EQ(3, m_Console.GetScrollPosition());
	Key(SDLK_PAGEDOWN);
	EXPECT_EQ(2, m_Console.GetScrollPosition());

	// Home without Ctrl moves the cursor only; with Ctrl it shows the oldest
	// page: 22 - (100 / 10 - 4).
	Key(SDLK_HOME);
	EXPECT_EQ(2, m_Console.GetScrollPosition());
	g_keys[SDLK_RCTRL] = true;
	Key(SDLK_HOME);
	EXPECT_EQ(16, m_Console.GetScrollPosition());
	Key(SDLK_END);
	EXPECT_EQ(1, m_Console.GetScrollPosition());
	g_keys[SDLK_RCTRL] = false;

	// From position 1, 30 steps would lead to 31; the position stops at the number of lines, 22.
	for (int i = 0; i < 30; ++i)
		Key(SDLK_PAGEUP);
	EXPECT_EQ(messages, m_Console.GetScrollPosition());

	// A panel taller than the scroll-back clamps to the newest page.
	m_Console.SetSize(0, 0, 600, 1000);
	g_keys[SDLK_LCTRL] = true;
	Key(SDLK_HOME);
	EXPECT_EQ(1, m_Console.GetScrollPosition());

	// Return goes back to the newest lines.
	Key(SDLK_PAGEUP);
	g_keys[SDLK_LCTRL] = false;
	Key(SDLK_RETURN);
	EXPECT_EQ(1, m_Console.GetScrollPosition());
}

//------------------------------------------------------------------------
// History file

TEST_F(ConsoleTest, HistoryFileKeepsTheNewestLines)
{
	// The limit of 2 applies to the file only. It is written while the console is still alive, as
	// it is read back below before m_Console goes.
	m_Console.UseHistoryFile(L"config/console.txt", 2);
	for (const wchar_t* command : { L"a=1", L"b=2", L"c=3", L"d=4", L"\u00e9=5" })
		m_Console.ProcessBuffer(command);

	EXPECT_EQ("d=4\n\xc3\xa9=5\n", ReadRealFile(m_Temp / "console.txt"));
	// The history in memory keeps everything.
	EXPECT_EQ(5u, m_Console.GetHistory().size());

	// A new console loads the file: the last line is the newest entry.
	CConsole next;
	next.UseHistoryFile(L"config/console.txt", 2);
	EXPECT_EQ((std::deque<std::wstring>{ L"\u00e9=5", L"d=4" }), next.GetHistory());
}

TEST_F(ConsoleTest, HistoryFileLoading)
{
	struct Case
	{
		const char* name;
		std::string content;
		std::deque<std::wstring> history;	// newest first
	};
	const Case cases[] = {
		{ "line feeds", "a\nb\n", { L"b", L"a" } },
		{ "carriage returns dropped", "a\r\nb\r\n", { L"b", L"a" } },
		{ "empty lines skipped", "\n\na\n\n\r\nb", { L"b", L"a" } },
		{ "last piece without line feed", "a\nlast", { L"last", L"a" } },
		{ "no limit when loading", "1\n2\n3\n4\n", { L"4", L"3", L"2", L"1" } },
		{ "empty file", "", {} },
	};
	for (const Case& c : cases)
	{
		// The temporary folder is mounted as "config/", so this is the file that the console opens
		// as config/history.txt.
		WriteRealFile(m_Temp / "history.txt", c.content);
		// The file was replaced without going through the VFS, which has to be told, or it could
		// go on using what it knew of the previous case's file.
		g_VFS->Invalidate(L"config/history.txt");
		// A new console for each case, because the history has to start empty.
		CConsole console;
		console.UseHistoryFile(L"config/history.txt", 2);
		EXPECT_EQ(c.history, console.GetHistory()) << c.name;
	}

	// A missing file loads nothing.
	CConsole console;
	console.UseHistoryFile(L"config/missing.txt", 2);
	EXPECT_TRUE(console.GetHistory().empty());
}

//------------------------------------------------------------------------
// Input handler

TEST_F(ConsoleTest, InputHandlerPassesWhatItDoesNotTake)
{
	m_Console.SetVisible(false);
	const SDL_Event a = KeyDown('a', L'a');
	// Hidden: keys pass and nothing is typed.
	EXPECT_EQ(INPUT_PASS, conInputHandler(&a));

	const SDL_Event toggle = HotkeyDown("console.toggle");
	EXPECT_EQ(INPUT_HANDLED, conInputHandler(&toggle));
	EXPECT_TRUE(m_Console.IsVisible());
	EXPECT_TRUE(m_Console.IsAnimating());

	// Keys are taken as soon as the console is shown, even though it has not finished sliding in.
	EXPECT_EQ(INPUT_HANDLED, conInputHandler(&a));
	EXPECT_EQ(L"a", Line());

	struct Case
	{
		const char* name;
		SDL_Event ev;
	};
	// The release still carries the character 'b', so a handler that looked only at the character
	// would type it.
	SDL_Event keyUp = KeyDown('b', L'b');
	keyUp.type = SDL_KEYUP;
	SDL_Event motion;
	memset(&motion, 0, sizeof(motion));
	motion.type = SDL_MOUSEMOTION;
	// All of these are sent while the console is shown. Characters below 32 are not text, and
	// without an editing key behind them they belong to the handlers further on.
	const Case passing[] = {
		{ "Ctrl+A (character 1)", KeyDown('a', 1) },
		{ "escape", KeyDown(SDLK_ESCAPE, 27) },
		{ "a key without text", KeyDown(SDLK_F1, 0) },
		{ "key release", keyUp },
		{ "mouse motion", motion },
		{ "another hotkey", HotkeyDown("profile.toggle") },
	};
	for (const Case& c : passing)
		EXPECT_EQ(INPUT_PASS, conInputHandler(&c.ev)) << c.name;
	EXPECT_EQ(L"a", Line());

	// Editing keys below 32 are taken.
	const SDL_Event backspace = KeyDown(SDLK_BACKSPACE, 8);
	EXPECT_EQ(INPUT_HANDLED, conInputHandler(&backspace));
	EXPECT_EQ(L"", Line());
	const SDL_Event left = KeyDown(SDLK_LEFT, 0);
	EXPECT_EQ(INPUT_HANDLED, conInputHandler(&left));

	// The toggle key itself does not type while its hotkey is held.
	HotkeySetPressed("console.toggle", true);
	const SDL_Event backquote = KeyDown('`', L'`');
	EXPECT_EQ(INPUT_PASS, conInputHandler(&backquote));
	EXPECT_EQ(L"", Line());
	HotkeySetPressed("console.toggle", false);

	// Copy and paste are taken while shown: the line copied is typed again
	// (without a window the clipboard is the process's own).
	Type(L"xy");
	const SDL_Event copy = HotkeyDown("copy");
	const SDL_Event paste = HotkeyDown("paste");
	EXPECT_EQ(INPUT_HANDLED, conInputHandler(&copy));
	EXPECT_EQ(INPUT_HANDLED, conInputHandler(&paste));
	// Copying leaves the line as it is, and pasting inserts at the cursor, which stands behind
	// "xy".
	EXPECT_EQ(L"xyxy", Line());
	m_Console.SetVisible(false);
	EXPECT_EQ(INPUT_PASS, conInputHandler(&copy));
	EXPECT_EQ(INPUT_PASS, conInputHandler(&paste));

	// Without a console everything passes.
	g_Console = nullptr;
	EXPECT_EQ(INPUT_PASS, conInputHandler(&toggle));
}

//------------------------------------------------------------------------
// Helpers

TEST(Console, TrimAndToLower)
{
	struct Case
	{
		const wchar_t* text;
		wchar_t ch;
		size_t n;
		const wchar_t* trimmed;
	};
	// n is the number of characters to look at, with 0 for the whole text. " abc def " with n = 5
	// is first cut to " abc " and then trimmed to "abc"; an n beyond the end, such as 10 for four
	// characters, changes nothing.
	const Case trims[] = {
		{ L"  ab c  ", L' ', 0, L"ab c" },
		{ L"xxabxx", L'x', 0, L"ab" },
		{ L"xxxx", L'x', 0, L"" },
		{ L"", L' ', 0, L"" },
		{ L" abc def ", L' ', 5, L"abc" },
		{ L" ab ", L' ', 10, L"ab" },
	};
	for (const Case& c : trims)
	{
		// Trim works in place, so each text is copied into a writable buffer, which must have room
		// for the longest one and its terminating zero.
		wchar_t buffer[32];
		wcscpy(buffer, c.text);
		CConsole::Trim(buffer, c.ch, c.n);
		EXPECT_STREQ(c.trimmed, buffer) << "'" << c.text << "' n=" << c.n;
	}

	wchar_t text[] = L"HeLLo W\u00c9RLD";
	// The limit of 5 covers "HeLLo" only, so the "W" keeps its case until the call without a
	// limit. The accented letter is left alone by both.
	CConsole::ToLower(text, 5);
	EXPECT_STREQ(L"hello W\u00c9RLD", text);
	CConsole::ToLower(text);
	EXPECT_STREQ(L"hello w\u00c9rld", text);
}

//------------------------------------------------------------------------
// Drawing

namespace
{
	// Records where each piece of text lands, with glTranslate/glScale
	// semantics on a 2D matrix and every character 6 pixels wide.
	class FakeTextRenderer : public ITextRenderer, public IRectRenderer
	{
	public:
		// Corners after the matrix has been applied, with the colour that was set at the time of
		// the call.
		struct Rect
		{
			float x0, y0, x1, y1;
			float r, g, b, a;
		};
		std::vector<Rect> rects;
		void FillRect(float x0, float y0, float x1, float y1) override
		{
			rects.push_back(Rect{ m_M.tx + m_M.sx * x0, m_M.ty + m_M.sy * y0, m_M.tx + m_M.sx * x1, m_M.ty + m_M.sy * y1,
				m_Color[0], m_Color[1], m_Color[2], m_Color[3] });
		}

		struct Text
		{
			std::wstring text;
			float x, y;
			float r, g, b, a;
		};
		std::vector<Text> texts;
		std::vector<std::wstring> fonts;
		// Goes up with each push and down with each pop, so 0 after drawing shows that the two
		// were balanced.
		int depth = 0;
		bool blending = false;

		bool BindFont(const std::wstring& fontName) override { fonts.push_back(fontName); return true; }
		int GetLineSpacing() override { return 12; }
		int GetHeight() override { return 10; }
		int GetCharacterWidth(wchar_t) override { return 6; }
		void GetStringSize(const std::wstring& text, int& width, int& height) override { width = 6 * (int)text.size(); height = 10; }
		int GetScreenHeight() override { return 600; }
		void PushMatrix() override { m_Stack.push_back(m_M); ++depth; }
		void PopMatrix() override { m_M = m_Stack.back(); m_Stack.pop_back(); --depth; }
		// The step is multiplied by the scale in force, as with glTranslate: after Scale(2, 2),
		// Translate(3, 0) moves the origin by 6.
		void Translate(float x, float y) override { m_M.tx += m_M.sx * x; m_M.ty += m_M.sy * y; }
		void Scale(float x, float y) override { m_M.sx *= x; m_M.sy *= y; }
		void SetColor(float r, float g, float b, float a) override { m_Color = { r, g, b, a }; }
		void SetBlending(bool enabled) override { blending = enabled; }
		void DrawText(const std::wstring& text) override
		{
			// The origin is noted before it moves on. Drawing advances it by 6 per character, so
			// text drawn next without a new translation starts right behind this one.
			texts.push_back(Text{ text, m_M.tx, m_M.ty, m_Color[0], m_Color[1], m_Color[2], m_Color[3] });
			m_M.tx += m_M.sx * 6.f * text.size();
		}

	private:
		struct M { float sx = 1, sy = 1, tx = 0, ty = 0; };
		M m_M;
		std::vector<M> m_Stack;
		std::array<float, 4> m_Color{ { 1, 1, 1, 1 } };
	};

	// Installs the fake renderer for text and rectangles as long as the object lives. The
	// destructor removes both pointers before the renderer member itself is destroyed.
	class InstalledRenderer
	{
	public:
		InstalledRenderer() { SetTextRenderer(&renderer); SetRectRenderer(&renderer); }
		~InstalledRenderer() { SetTextRenderer(nullptr); SetRectRenderer(nullptr); }
		FakeTextRenderer renderer;
	};
}

TEST(Console, RendersScrollBackAndEditLine)
{
	InstalledRenderer installed;
	FakeTextRenderer& r = installed.renderer;

	CConsole console;
	console.SetFontMetrics(12, 6, 7);
	console.UpdateScreenSize(800, 600);

	// Hidden and still: nothing is drawn.
	console.Render();
	// Not even a font was bound, so Render returned before doing anything.
	EXPECT_TRUE(r.fonts.empty());

	console.SetVisible(true);
	// More than the whole slide, so that the panel is in its final place when positions are
	// compared.
	console.Update(1.f);
	for (int i = 0; i < 40; ++i)
		console.InsertMessage(L"line %d", i);
	for (wchar_t c : std::wstring(L"ab"))
		console.InsertChar(c, c);
	// Puts the cursor on the "b", so that it has to be drawn within the line and not behind it.
	console.InsertChar(SDLK_LEFT, 0);

	console.Render();
	EXPECT_EQ(std::vector<std::wstring>{ L"mono-10" }, r.fonts);
	EXPECT_EQ(0, r.depth);
	EXPECT_FALSE(r.blending);

	// The panel is the top 60 % (y 240 to 600). The newest line sits one line
	// above the edit line's baseline, older ones above it; 360 / 12 - 1 lines fit.
	std::vector<FakeTextRenderer::Text> lines;
	std::vector<FakeTextRenderer::Text> editLine;
	// Scroll-back lines start at x = 9 and no piece of the edit line does, so x is enough to tell
	// them apart.
	for (const FakeTextRenderer::Text& t : r.texts)
		(t.x == 9.f ? lines : editLine).push_back(t);
	ASSERT_EQ(29u, lines.size());
	EXPECT_EQ(L"line 39", lines[0].text);
	EXPECT_FLOAT_EQ(240.f + 7 + 12, lines[0].y);
	EXPECT_EQ(L"line 38", lines[1].text);
	EXPECT_FLOAT_EQ(240.f + 7 + 24, lines[1].y);
	EXPECT_EQ(L"line 11", lines[28].text);

	// "]" in yellow, then the characters, the cursor drawn over "b".
	ASSERT_EQ(4u, editLine.size());
	const wchar_t* texts[] = { L"]", L"a", L"_", L"b" };
	// "]" starts at 2 and each character is 6 wide, which gives 8 and 14. The cursor must not move
	// the text behind it, so "_" and "b" share 14.
	const float xs[] = { 2, 8, 14, 14 };
	for (size_t i = 0; i < 4; ++i)
	{
		EXPECT_EQ(texts[i], editLine[i].text) << i;
		EXPECT_FLOAT_EQ(xs[i], editLine[i].x) << i;
		EXPECT_FLOAT_EQ(247.f, editLine[i].y) << i;
	}
	// Yellow has no blue and the ordinary text has full blue, so this one component tells the two
	// colours apart.
	EXPECT_EQ(0.f, editLine[0].b);
	EXPECT_EQ(1.f, editLine[1].b);
	EXPECT_EQ(0.8f, editLine[2].a);

	// The panel, its outline and the separator above the edit line.
	ASSERT_EQ(6u, r.rects.size());
	const FakeTextRenderer::Rect& panel = r.rects[0];
	EXPECT_EQ((std::array<float, 8>{ { 0, 240, 799, 599, 0, 0, 0.5f, 0.6f } }),
		(std::array<float, 8>{ { panel.x0, panel.y0, panel.x1, panel.y1, panel.r, panel.g, panel.b, panel.a } }));
	for (size_t i = 1; i < 5; ++i)
		EXPECT_EQ(0.5f, r.rects[i].r) << i;
	const FakeTextRenderer::Rect& separator = r.rects[5];
	// One pixel high and as wide as the screen, between the edit line at 247 and the newest
	// scroll-back line at 259.
	EXPECT_EQ((std::array<float, 4>{ { 0, 256, 800, 257 } }), (std::array<float, 4>{ { separator.x0, separator.y0, separator.x1, separator.y1 } }));

	// Scrolled back by two: the two newest lines are not drawn.
	console.InsertChar(SDLK_PAGEUP, 0);
	console.InsertChar(SDLK_PAGEUP, 0);
	r.texts.clear();
	console.Render();
	ASSERT_FALSE(r.texts.empty());
	EXPECT_EQ(L"line 37", r.texts[0].text);
	EXPECT_FLOAT_EQ(240.f + 7 + 12, r.texts[0].y);

	// Halfway through sliding out, the panel sits half a panel higher.
	console.SetVisible(false);
	console.Update(0.15f);
	r.texts.clear();
	console.Render();
	ASSERT_FALSE(r.texts.empty());
	// Half of the 360 pixel panel is 180, and the text moves up with the panel.
	EXPECT_FLOAT_EQ(240.f + 180 + 7 + 12, r.texts[0].y);
}

//------------------------------------------------------------------------
// Evaluation and the script object "Console"

namespace
{
	// The engine is shut down once, after the last test (shutting it down
	// twice does nothing, so other test files may do the same).
	class ScriptEngineShutdown : public testing::Environment
	{
	public:
		void TearDown() override { ScriptingHost::FinalShutdown(); }
	};
	testing::Environment* const g_ScriptEngineShutdown = testing::AddGlobalTestEnvironment(new ScriptEngineShutdown);

	InReaction s_OlderHandlerCalls = INPUT_PASS;
	int s_OlderHandlerCount = 0;
	// Stands in for the handlers installed before the console's: it counts the events that get
	// through to it and passes them on.
	InReaction OlderHandler(const SDL_Event*)
	{
		++s_OlderHandlerCount;
		return s_OlderHandlerCalls;
	}

	// A console with the GUI's scripting host and the "Console" class, as
	// start-up makes them.
	class ConsoleScriptTest : public ConsoleTest
	{
	protected:
		// ConsoleTest has already installed the console and the VFS at this point. The host has to
		// exist before init, which registers the script class with it.
		ConsoleScriptTest()
		{
			ThreadUtil::SetMainThread();
			m_Host = std::make_unique<ScriptingHost>();
			JSI_Console::init();
		}
		~ConsoleScriptTest() override
		{
			m_Host.reset();
			// The handler chain belongs to the process, so conInputHandler would otherwise stay in
			// it for later tests.
			in_reset_handlers();
		}

		// Runs a line as return would and gives what it added to the scroll-back, newest first.
		std::deque<std::wstring> Run(const wchar_t* line)
		{
			// The growth of the scroll-back is the number of lines printed, which holds as long as
			// the scroll-back is below its limit and drops nothing.
			const size_t before = m_Console.GetScrollBack().size();
			m_Console.ProcessBuffer(line);
			return Newest(m_Console, m_Console.GetScrollBack().size() - before);
		}

		TestLogger m_Logger;
		std::unique_ptr<ScriptingHost> m_Host;
	};
}

TEST_F(ConsoleScriptTest, KeyEventsThroughTheChainEvaluate)
{
	m_Console.SetVisible(false);
	in_reset_handlers();
	// The handler added last is asked first, so the console's goes in after the older one and can
	// keep events from it.
	in_add_handler(OlderHandler);
	in_add_handler(conInputHandler);
	s_OlderHandlerCount = 0;

	// Hidden: a key goes on to the older handler.
	const SDL_Event one = KeyDown('1', L'1');
	in_dispatch_event(&one);
	EXPECT_EQ(1, s_OlderHandlerCount);

	const SDL_Event toggle = HotkeyDown("console.toggle");
	in_dispatch_event(&toggle);
	ASSERT_TRUE(m_Console.IsVisible());

	// The third press is the '=' key with the character '+', and "1+1" comes out only if the
	// character and not the key is typed.
	const SDL_Event keys[] = { KeyDown('1', L'1'), KeyDown('=', L'+'), KeyDown('1', L'1'), KeyDown(SDLK_RETURN, 13) };
	for (const SDL_Event& ev : keys)
		in_dispatch_event(&ev);
	// Still the one event from before the console was shown: the toggle and the four keys were all
	// taken.
	EXPECT_EQ(1, s_OlderHandlerCount);

	EXPECT_EQ(L"2", m_Console.GetScrollBack().front());
	EXPECT_EQ(L"", std::wstring(m_Console.GetBuffer()));
	EXPECT_EQ((std::deque<std::wstring>{ L"1+1" }), m_Console.GetHistory());
}

TEST_F(ConsoleScriptTest, PrintsTheValueOfEachLine)
{
	struct Case
	{
		const wchar_t* line;
		std::deque<std::wstring> printed;	// newest first
	};
	// The lines share one global scope and run in order: "x * 2" needs the x set two lines
	// earlier. An undefined result prints nothing, which is why the declaration adds no line, and
	// strings and objects appear in source form, so a string has its quotes.
	const Case cases[] = {
		{ L"1+1", { L"2" } },
		{ L"var x = 3", {} },
		{ L"undefined", {} },
		{ L"x * 2", { L"6" } },
		{ L"'a' + 'b'", { L"\"ab\"" } },
		{ L"({a: [1, 2]})", { L"({a:[1, 2]})" } },
		{ L"null", { L"null" } },
		{ L"", {} },
	};
	for (const Case& c : cases)
		EXPECT_EQ(c.printed, Run(c.line)) << c.line;

	// A failed line: the logged error reaches the scroll-back, then the null result.
	const std::deque<std::wstring> printed = Run(L"nosuchfunction()");
	ASSERT_GE(printed.size(), 2u);
	EXPECT_EQ(L"null", printed.front());
	EXPECT_EQ(0u, printed.back().find(L"ERROR: JavaScript error: Console line 1")) << printed.back();
	bool namesTheProblem = false;
	for (const std::wstring& line : printed)
		namesTheProblem |= line.find(L"nosuchfunction") != std::wstring::npos;
	EXPECT_TRUE(namesTheProblem);
}

TEST_F(ConsoleScriptTest, ScriptObject)
{
	struct Case
	{
		const wchar_t* line;
		// A null pointer marks the line whose output comes from console.write and not from the
		// value of the expression.
		const wchar_t* printed;
	};
	// Assigned values are converted by truth, so 0 hides the console and 'yes' shows it. Each use
	// of "console" gives a new object, so a property such as foo can be read back only through the
	// same variable. Numbered elements read as null, even after an assignment. In the last line,
	// write leaves out the argument that cannot be converted and joins the others.
	const Case cases[] = {
		{ L"console.visible", L"true" },
		{ L"console.visible = 0; console.visible", L"false" },
		{ L"console.visible = 'yes'; console.visible", L"true" },
		{ L"console === console", L"false" },
		{ L"console[3]", L"null" },
		{ L"var c = console; c[3] = 5; c[3]", L"null" },
		{ L"var c = console; c.foo = 7; c.foo", L"7" },
		{ L"var keys = []; for (var k in console) keys.push(k); keys.indexOf('visible') >= 0", L"true" },
		{ L"console.write('a', 1, {toString() { throw 1; }}, null, 'b')", nullptr },
	};
	for (const Case& c : cases)
	{
		const std::deque<std::wstring> printed = Run(c.line);
		if (c.printed)
			EXPECT_EQ((std::deque<std::wstring>{ c.printed }), printed) << c.line;
		else
			EXPECT_EQ((std::deque<std::wstring>{ L"a1nullb" }), printed) << c.line;
	}

	// Hiding through the script starts the slide.
	m_Console.SetVisible(true);
	// Finishes any slide still under way, so that the one seen below can only come from the
	// script.
	m_Console.Update(1.f);
	Run(L"console.visible = false");
	EXPECT_FALSE(m_Console.IsVisible());
	EXPECT_TRUE(m_Console.IsAnimating());

	// Without a console the object still answers.
	g_Console = nullptr;
	JS::RootedValue v(m_Host->GetContext());
	// Runs through the host directly, since ProcessBuffer belongs to the console. With g_Console
	// null, write must not fail the script and visible reads as false.
	EXPECT_TRUE(m_Host->ExecuteScript(L"console.write('lost'); console.visible", L"test", &v));
	EXPECT_TRUE(v.isFalse());
}
