// The text input's rows, word moves and deletions, with 6-pixel characters.

#include "gui/tests/support/GUITestSetup.h"

#include <random>

#include "gui/CInput.h"
#include "gui/GUIutil.h"
#include "kt/Globals.h"

// Inputs made in one test share the page, and the latest one made has the focus. Key and hotkey
// events go straight to the given input, not through the page.
class TextInputTest : public GUITest
{
protected:
	// An input of the given width (text area = width, no buffer zone).
	CInput* MakeInput(float width, bool multiline, const wchar_t* caption)
	{
		CInput* input = new CInput();
		input->SetName("input" + CStr8::FromInt(m_Count++));
		input->SetSetting("font", L"sans-10");
		input->SetSetting("multiline", multiline ? L"true" : L"false");
		input->SetSetting("size", (L"0 0 " + CStrW::FromInt((int)width) + L" 100").c_str());
		input->SetSetting("caption", caption);
		m_Page.AddObject(input);
		m_Page.SetFocusedObject(input);
		return input;
	}

	std::vector<std::wstring> RowTexts(CInput* input)
	{
		std::vector<std::wstring> rows;
		// One m_CharX entry stands for one character of the row. The blank or line feed at which a
		// row breaks belongs to neither row.
		for (const CInput::SRow& row : input->GetRows())
			rows.push_back(input->GetCaption().substr(row.m_FirstChar, row.m_CharX.size()));
		return rows;
	}

	InReaction Key(CInput* input, SDLKey key, wchar_t c = 0)
	{
		SDL_Event ev = KeyDown(key, c);
		return input->ManuallyHandleEvent(&ev);
	}

	InReaction Hotkey(CInput* input, const char* name)
	{
		SDL_Event ev = HotkeyDown(name);
		return input->ManuallyHandleEvent(&ev);
	}

	CGUI m_Page;
	int m_Count = 0;
};

TEST_F(TextInputTest, RowsWrapAtWordsAndCutLongWords)
{
	// "aaa b" is 30 pixels: it overflows a 30-pixel row.
	CInput* input = MakeInput(30, true, L"aaa bbb");
	EXPECT_EQ((std::vector<std::wstring>{ L"aaa", L"bbb" }), RowTexts(input));
	EXPECT_EQ(4, input->GetRows()[1].m_FirstChar);

	input->SetSetting("caption", L"abcdefgh ij");
	// A fifth character would end at 30, which already overflows, so the word is cut after four.
	EXPECT_EQ((std::vector<std::wstring>{ L"abcd", L"efgh", L"ij" }), RowTexts(input));

	input->SetSetting("caption", L"ab\n\ncd");
	EXPECT_EQ((std::vector<std::wstring>{ L"ab", L"", L"cd" }), RowTexts(input));

	// A click right of the first row's end puts the caret at its end.
	input->SetSetting("caption", L"aaa bbb");
	m_Page.SetMousePos(CPos(29, 2));
	EXPECT_EQ(3, input->GetMouseHoveringTextPosition());
}

TEST_F(TextInputTest, SingleLineScrollsToTheCaret)
{
	CInput* input = MakeInput(24, false, L"abcdef");
	input->SetCaret(6);
	input->UpdateAutoScroll();
	// The caret stands at 6 x 6 = 36, so a view 24 wide must start at 12 to show it.
	EXPECT_EQ(12.f, input->GetScrollX());
	input->SetCaret(0);
	input->UpdateAutoScroll();
	EXPECT_EQ(0.f, input->GetScrollX());
}

// Any edit's partial layout equals a full layout of the new caption.
TEST_F(TextInputTest, PartialLayoutEqualsFullLayout)
{
	// The fixed seed replays the same edits on each run.
	std::mt19937 random(1234);
	const std::wstring alphabet = L"ab  cd\n-xyz";
	for (float width : { 30.f, 45.f, 200.f })
	{
		// Edits pile up in input, while reference is given the resulting caption whole at each
		// step.
		CInput* input = MakeInput(width, true, L"the quick brown fox\njumps over the lazy dog");
		CInput* reference = MakeInput(width, true, L"");
		for (int step = 0; step < 400; ++step)
		{
			const int length = (int)input->GetCaption().length();
			const int from = length ? (int)(random() % (length + 1)) : 0;
			const int to = std::min(length, from + (int)(random() % 4));
			const int kind = (int)(random() % 3);
			// Kind 0 selects the characters between from and to, with the caret at to; -1 sets no
			// selection. When from equals to, kind 0 ends in the Backspace branch below.
			input->SetCaret(kind == 0 ? to : from, kind == 0 ? from : -1);
			if (kind == 0 && from != to)
				Key(input, SDLK_DELETE);
			else if (kind == 1)
				Key(input, SDLK_UNKNOWN, alphabet[random() % alphabet.size()]);
			else
				Key(input, SDLK_BACKSPACE);

			GUI<CStrW>::SetSetting(reference, "caption", input->GetCaption());
			ASSERT_EQ(reference->GetRows(), input->GetRows())
				<< "width " << width << " step " << step << ": \"" << input->GetCaption().ToUTF8() << "\"";
		}
	}
}

TEST_F(TextInputTest, WordMovesAndDeletions)
{
	// Deleting left takes trailing blanks together with the word before them, but a comma by
	// itself. Deleting right takes the blank after the word too. Moving left from 5 in "foo, bar"
	// passes the blank and the comma in one go, to 3.
	const struct
	{
		const wchar_t* text;
		int caret;
		const char* hotkey;
		const wchar_t* result;
		int caretAfter;
	} cases[] = {
		{ L"foo bar  ", 9, "text.delete.left", L"foo ", 4 },
		{ L"a,", 2, "text.delete.left", L"a", 1 },
		{ L"   ", 3, "text.delete.left", L"", 0 },
		{ L"foo bar", 0, "text.delete.right", L"bar", 0 },
		{ L"foo  bar", 0, "text.move.right", L"foo  bar", 5 },
		{ L"foo, bar", 8, "text.move.left", L"foo, bar", 5 },
		{ L"foo, bar", 5, "text.move.left", L"foo, bar", 3 },
	};
	for (const auto& c : cases)
	{
		CInput* input = MakeInput(400, false, c.text);
		input->SetCaret(c.caret);
		EXPECT_EQ(INPUT_HANDLED, Hotkey(input, c.hotkey));
		EXPECT_EQ(c.result, input->GetCaption()) << c.hotkey << " on \"" << CStrW(c.text).ToUTF8() << "\"";
		EXPECT_EQ(c.caretAfter, input->GetCaret()) << c.hotkey << " on \"" << CStrW(c.text).ToUTF8() << "\"";
	}
	CInput* input = MakeInput(400, false, L"x");
	EXPECT_EQ(INPUT_PASS, Hotkey(input, "unknown"));
}

TEST_F(TextInputTest, DoubleClickSelectsWords)
{
	// A comma counts with the word after it, which gives 7 to 11. On a single blank the next word
	// is chosen; inside a run of blanks, the words on both sides are.
	const struct
	{
		const wchar_t* text;
		int at;
		int start, end;
	} cases[] = {
		{ L"foo bar,baz", 5, 4, 7 },
		{ L"foo bar,baz", 10, 7, 11 },
		{ L"foo   bar", 4, 0, 9 },
		{ L"foo bar", 3, 4, 7 },
	};
	for (const auto& c : cases)
	{
		CInput* input = MakeInput(400, false, c.text);
		// 2 pixels into a 6-pixel character is nearest to the position before it: at 5, x is 32
		// and the position is 5.
		m_Page.SetMousePos(CPos(c.at * 6.f + 2.f, 5));
		SGUIMessage dbl(MSG_MOUSE_DBLCLICK_LEFT);
		input->HandleMessage(dbl);
		EXPECT_EQ(c.start, input->GetCaret()) << CStrW(c.text).ToUTF8() << " at " << c.at;
		EXPECT_EQ(c.end, input->GetAnchor()) << CStrW(c.text).ToUTF8() << " at " << c.at;
	}
}

TEST_F(TextInputTest, VerticalMovesKeepTheColumn)
{
	// Rows of 10, 40 and 40 characters; the caret starts in column 30.
	CInput* input = MakeInput(600, true,
		L"0123456789012345678901234567890123456789\n0123456789\n0123456789012345678901234567890123456789");
	input->SetCaret(30);
	Key(input, SDLK_DOWN);
	// The rows hold 40, 10 and 40 characters in that order and start at 0, 41 and 52. The second
	// has no column 30, so the caret stops at its end, 41 + 10 = 51, yet the next move returns to
	// column 30.
	EXPECT_EQ(51, input->GetCaret());
	Key(input, SDLK_DOWN);
	EXPECT_EQ(52 + 30, input->GetCaret());

	// Return in a single-line input presses; Backspace at 0 changes nothing.
	CInput* line = MakeInput(100, false, L"ab");
	line->SetCaret(0);
	// Handled even though there is nothing to delete; F1 below, which the input does not use, is
	// passed on.
	EXPECT_EQ(INPUT_HANDLED, Key(line, SDLK_BACKSPACE));
	EXPECT_EQ(L"ab", line->GetCaption());
	EXPECT_EQ(INPUT_HANDLED, Key(line, SDLK_RETURN));
	EXPECT_EQ(L"ab", line->GetCaption());
	EXPECT_EQ(INPUT_PASS, Key(line, SDLK_F1));
}
