/*
 * Tests the chain of input handlers with nine small handlers, each of which appends its letter to
 * a shared list and returns the answer the test has set for it. Dispatch empties the list, sends
 * one event and returns the letters, so a single string shows which handlers ran and in what
 * order. The chain outlives a test, so the fixture resets it before and after each one.
 */
#include <string>
#include <vector>

#include <SDL/SDL.h>

#include <gtest/gtest.h>

#include "lib/input.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace
{

// Which handlers saw the events, in order; each handler's answer is set per test.
std::vector<char> s_Calls;
// Kept as int so that a test can also store a value that is no known reaction, such as 0.
int s_Answer[9];

// A handler receives just the event, so its number comes from the template: Handler<2> logs C and
// returns s_Answer[2].
template<int N>
InReaction Handler(const SDL_Event* ev)
{
	EXPECT_EQ(SDL_KEYDOWN, ev->type);
	s_Calls.push_back((char)('A' + N));
	return (InReaction)s_Answer[N];
}

const InHandler s_Handlers[9] = {
	Handler<0>, Handler<1>, Handler<2>, Handler<3>, Handler<4>, Handler<5>, Handler<6>, Handler<7>, Handler<8>
};

class InputChain : public testing::Test
{
protected:
	void SetUp() override
	{
		in_reset_handlers();
		s_Calls.clear();
		for (int& answer : s_Answer)
			answer = INPUT_PASS;
		test_ClearDisplayedErrors();
		ev.type = SDL_KEYDOWN;
	}

	void TearDown() override
	{
		in_reset_handlers();
		test_ClearDisplayedErrors();
	}

	std::string Dispatch()
	{
		s_Calls.clear();
		in_dispatch_event(&ev);
		return std::string(s_Calls.begin(), s_Calls.end());
	}

	static bool DisplayedOnce(const wchar_t* text)
	{
		return test_DisplayedErrors().size() == 1 && test_DisplayedErrors()[0].find(text) != std::wstring::npos;
	}

	SDL_Event ev = {};
};

} // namespace

TEST_F(InputChain, NewestHandlerFirstUntilOneHandlesIt)
{
	in_add_handler(s_Handlers[0]);
	in_add_handler(s_Handlers[1]);
	in_add_handler(s_Handlers[2]);

	struct Case { const char* name; int answers[3]; const char* expected; };
	const Case cases[] = {
		{ "all pass", { INPUT_PASS, INPUT_PASS, INPUT_PASS }, "CBA" },
		{ "newest handles", { INPUT_PASS, INPUT_PASS, INPUT_HANDLED }, "C" },
		{ "middle handles", { INPUT_PASS, INPUT_HANDLED, INPUT_PASS }, "CB" },
		{ "oldest handles", { INPUT_HANDLED, INPUT_PASS, INPUT_PASS }, "CBA" },
	};
	for (const Case& c : cases)
	{
		// Answers are listed oldest handler first, while calls run newest first: "middle handles"
		// stops after C and B.
		for (int i = 0; i < 3; ++i)
			s_Answer[i] = c.answers[i];
		EXPECT_EQ(c.expected, Dispatch()) << c.name;
	}
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

TEST_F(InputChain, UnknownResultIsReportedAndPassesOn)
{
	in_add_handler(s_Handlers[0]);
	in_add_handler(s_Handlers[1]);
	// B runs first, so the A after it shows that the event went on.
	s_Answer[1] = 0;

	EXPECT_EQ("BA", Dispatch());
	EXPECT_TRUE(DisplayedOnce(L"Logic error in code"));

	// One report per event.
	test_ClearDisplayedErrors();
	EXPECT_EQ("BA", Dispatch());
	EXPECT_EQ(1u, test_DisplayedErrors().size());
}

TEST_F(InputChain, NinthHandlerIsRefused)
{
	for (int i = 0; i < 8; ++i)
		in_add_handler(s_Handlers[i]);
	EXPECT_TRUE(test_DisplayedErrors().empty());

	in_add_handler(s_Handlers[8]);
	EXPECT_TRUE(DisplayedOnce(L"Fixed limit exceeded"));

	// Exactly the eight registered ones still run, newest first.
	EXPECT_EQ("HGFEDCBA", Dispatch());
}

TEST_F(InputChain, BadArgumentsAndReset)
{
	in_add_handler(nullptr);
	EXPECT_TRUE(DisplayedOnce(L"handler"));
	test_ClearDisplayedErrors();

	in_add_handler(s_Handlers[0]);
	EXPECT_EQ("A", Dispatch());	// the null handler took no slot

	// Emptied by hand, as the next call bypasses Dispatch.
	s_Calls.clear();
	in_dispatch_event(nullptr);
	EXPECT_TRUE(DisplayedOnce(L"handler_stack[i] && ev"));
	EXPECT_TRUE(s_Calls.empty());

	in_reset_handlers();
	EXPECT_EQ("", Dispatch());

	// The chain is usable again after a reset.
	for (int i = 0; i < 8; ++i)
		in_add_handler(s_Handlers[i]);
	EXPECT_EQ("HGFEDCBA", Dispatch());
}
