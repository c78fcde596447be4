#ifndef INCLUDED_TESTDISPLAYHOOK
#define INCLUDED_TESTDISPLAYHOOK

#include <cstddef>
#include <string>
#include <vector>

// Installs an error display that records each error, prints it to stderr and
// answers Continue, so that tests never block on the console prompt.
void test_InstallDisplayHook();

// Errors shown since the last call to test_ClearDisplayedErrors (the full
// displayed text: message, location, call stack and errno lines).
const std::vector<std::wstring>& test_DisplayedErrors();
// Display flags of each recorded error, in the same order.
const std::vector<size_t>& test_DisplayedFlags();
void test_ClearDisplayedErrors();
// Whether some error shown since the last clear contains text.
bool test_DisplayedErrorsContain(const wchar_t* text);

// The answer of the display (an ErrorReactionInternal value). Continue unless a
// test sets another; TestDisplayReaction restores Continue when it goes.
void test_SetDisplayReaction(int reaction);

class TestDisplayReaction
{
public:
	explicit TestDisplayReaction(int reaction) { test_SetDisplayReaction(reaction); }
	~TestDisplayReaction();
	TestDisplayReaction(const TestDisplayReaction&) = delete;
	TestDisplayReaction& operator=(const TestDisplayReaction&) = delete;
};

#endif
