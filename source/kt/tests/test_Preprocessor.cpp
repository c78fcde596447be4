/*
 * Checks the preprocessor from whole texts down to single tokens. The fixture runs texts through
 * one preprocessor, so that macros carry over from one to the next, and gathers success, output
 * and messages in an Outcome. Messages arrive through a static handler and a global pointer, both
 * set before a test and put back after it. Outputs are mostly compared exactly, line breaks
 * included, because a line that moved would make later line numbers wrong.
 */
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kt/Preprocessor.h"

namespace {

struct Outcome
{
	bool ok = false;
	std::string output;
	// "line N: message" or "line N: message: 'token'", in order.
	std::vector<std::string> errors;
};

// RecordError is a plain function without access to the fixture, so it finds the running test's
// list here. The pointer is valid only between SetUp and TearDown.
std::vector<std::string>* g_Errors = nullptr;

void RecordError(void*, int line, const char* error, const char* token, size_t tokenLength)
{
	std::string text = "line " + std::to_string(line) + ": " + error;
	// The token comes with a length and need not end in a zero byte, so the string is built from
	// both. Messages without a token pass null.
	if (token)
		text += ": '" + std::string(token, tokenLength) + "'";
	g_Errors->push_back(text);
}

// Runs texts through one preprocessor (as a program's vertex and fragment
// texts are), with the defines given; the outcome is that of the last text.
class PreprocessorTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// The handler is static and so shared by every preprocessor; the old one is kept for
		// TearDown to put back.
		m_OldHandler = CPreprocessor::ErrorHandler;
		CPreprocessor::ErrorHandler = RecordError;
		g_Errors = &m_Outcome.errors;
	}
	void TearDown() override
	{
		CPreprocessor::ErrorHandler = m_OldHandler;
		g_Errors = nullptr;
	}

	Outcome Run(const std::vector<std::string>& texts, const std::vector<std::pair<const char*, const char*>>& defines = {})
	{
		// Assigning to the member, instead of using a new object, keeps the address of the errors
		// list that g_Errors points to.
		m_Outcome = Outcome();
		CPreprocessor cpp;
		for (const auto& define : defines)
			cpp.Define(define.first, define.second);
		for (const std::string& text : texts)
		{
			size_t length = 0;
			char* output = cpp.Parse(text.data(), text.size(), length);
			// Success and output are overwritten by each text while errors add up, so the failure
			// of an earlier text shows only in the list of errors.
			m_Outcome.ok = output != nullptr;
			m_Outcome.output = output ? std::string(output, length) : std::string();
			// Parse returns either a pointer into the text it was given or an allocated buffer.
			// Only the second kind may be freed, so the address decides.
			if (output && !(output >= text.data() && output < text.data() + text.size()))
				free(output);
		}
		return m_Outcome;
	}
	Outcome Run(const std::string& text, const std::vector<std::pair<const char*, const char*>>& defines = {})
	{
		return Run(std::vector<std::string>{ text }, defines);
	}

	Outcome m_Outcome;
	CPreprocessor::ErrorHandlerFunc m_OldHandler = nullptr;
};

// Builds conditions that are all true when A is defined and B is not. The three kinds of directive
// take turns, so that each counts toward the nesting limit: Nested(2) is "#if 1", "#ifdef A", x
// and two "#endif".
std::string Nested(int depth)
{
	std::string text;
	for (int i = 0; i < depth; ++i)
		text += (i % 3 == 0 ? "#if 1\n" : i % 3 == 1 ? "#ifdef A\n" : "#ifndef B\n");
	text += "x\n";
	for (int i = 0; i < depth; ++i)
		text += "#endif\n";
	return text;
}

TEST_F(PreprocessorTest, OutputKeepsEveryLineAndTheText)
{
	struct Case
	{
		const char* what;
		const char* input;
		const char* output;
	};
	const Case cases[] = {
		{ "a disabled block", "#if 0\nfoo\nbar\n#endif\nX\n", "\n\n\n\nX\n" },
		{ "an #else block", "#ifdef NOPE\na\n#else\nb\n#endif\n", "\n\n\nb\n\n" },
		{ "a block comment over three lines", "a /* 1\n2\n3 */ b\nc\n", "a  \n\n b\nc\n" },
		{ "a line comment", "a // b\nc", "a \nc" },
		{ "a continuation", "a \\\nb\nc\n", "a b\n\nc\n" },
		{ "a directive over two lines", "#define X 1 \\\n + 2\nX\n", "\n\n1  + 2\n" },
		{ "a function-like call over two lines", "#define F(a,b) a-b\nF(1,\n2) z\n", "\n1-2\n z\n" },
		{ "CRLF line ends", "#if 0\r\nq\r\n#endif\r\nw\r\n", "\n\n\r\nw\r\n" },
		{ "#version and #pragma pass through", "#version 110\n#pragma x\nfoo", "#version 110\n#pragma x\nfoo" },
		{ "#if(1) is not #if", "#if(1)\nx", "#if(1)\nx" },
		{ "strings are not expanded", "#define A b\n\"A\" A", "\n\"A\" b" },
		{ "a continuation at the end", "a \\\n", "a \n" },
		{ "a macro whose value has a string over two lines", "#define S \"x\ny\"\nS\nz\n", "\n\n\"x y\"\nz\n" },
		{ "nested calls over two lines, used twice", "#define F(a) a+a\n#define G(b) b\nF(G(1\n) 2)\nz\n", "\n\n1  2+1  2\n\nz\n" },
	};
	auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
	for (const Case& c : cases)
	{
		const Outcome outcome = Run(c.input);
		EXPECT_TRUE(outcome.ok) << c.what;
		EXPECT_EQ(c.output, outcome.output) << c.what;
		// This tests the table as well: an expected output with a wrong number of lines fails
		// here.
		EXPECT_EQ(lines(c.input), lines(outcome.output)) << c.what;
		EXPECT_TRUE(outcome.errors.empty()) << c.what << ": " << (outcome.errors.empty() ? "" : outcome.errors[0]);
	}
}

TEST_F(PreprocessorTest, UnchangedTextIsNotCopied)
{
	const std::string text = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n";
	CPreprocessor cpp;
	size_t length = 0;
	char* output = cpp.Parse(text.data(), text.size(), length);
	// The pointers are compared, not the characters: an unchanged text comes back as the caller's
	// own memory, which must not be freed as a result.
	EXPECT_EQ(text.data(), output);
	EXPECT_EQ(text.size(), length);

	// An empty text has nowhere to point: the caller gets a buffer to free.
	output = cpp.Parse(text.data(), 0, length);
	ASSERT_NE(nullptr, output);
	EXPECT_EQ(0u, length);
	EXPECT_NE(text.data(), output);
	free(output);
}

TEST_F(PreprocessorTest, Macros)
{
	struct Case
	{
		const char* what;
		const char* input;
		const char* output;
	};
	// Missing arguments expand to nothing, so F(1) gives "1+". The first closing parenthesis ends
	// a call whatever was opened inside it: F((1,2),3) has the arguments "(1" and "2", and ",3)"
	// stays behind as plain text. A macro is not expanded again inside its own expansion, which is
	// what ends S and the pair P and Q.
	const Case cases[] = {
		{ "object-like", "#define A 1 + 2\nA*A", "\n1 + 2*1 + 2" },
		{ "a space before the list still makes parameters", "#define A (x)\n[A(5)]", "\n[]" },
		{ "no arguments", "#define H() h\nH()", "\nh" },
		{ "one argument", "#define I(a) <a>\nI( x y )", "\n<x y>" },
		{ "three arguments", "#define G(a,b,c) c b a\nG(1,2,3)", "\n3 2 1" },
		{ "fewer arguments than parameters", "#define F(a,b) a+b\nF(1)", "\n1+" },
		{ "a call without parentheses", "#define F(a,b) a+b\nF;", "\n+;" },
		{ "an empty call", "#define F(a,b) a+b\nF()", "\n+" },
		{ "parentheses are not counted", "#define F(a,b) a+b\nF((1,2),3)", "\n(1+2,3)" },
		{ "nested calls", "#define F(a,b) a+b\nF(F(1,2),3)", "\n1+2+3" },
		{ "a macro naming itself expands once", "#define S S+1\nS", "\nS+1" },
		{ "two macros naming each other", "#define P Q\n#define Q P\nP Q", "\n\nP Q" },
		{ "a redefinition hides, #undef uncovers", "#define X 1\n#define X 2\nX\n#undef X\nX\n#undef X\nX",
			"\n\n2\n\n1\n\nX" },
		{ "#undef in a disabled block removes nothing", "#define X 1\n#if 0\n#undef X\n#endif\nX", "\n\n\n\n1" },
		{ "#define in a disabled block defines nothing", "#if 0\n#define X 1\n#endif\nX", "\n\n\nX" },
	};
	for (const Case& c : cases)
	{
		const Outcome outcome = Run(c.input);
		EXPECT_TRUE(outcome.ok) << c.what << ": " << (outcome.errors.empty() ? "" : outcome.errors[0]);
		EXPECT_EQ(c.output, outcome.output) << c.what;
	}
}

TEST_F(PreprocessorTest, DefinesOfTheCallerAndOfEarlierTexts)
{
	EXPECT_EQ("MUL r, 2;", Run("MUL r, MODE;", { { "MODE", "2" } }).output);

	// The second text uses, then removes, a macro the first defined; the
	// macro owns its text, so the first text may be gone by then.
	const Outcome outcome = Run(std::vector<std::string>{ "#define X abc\n", "X\n#undef X\nX\n" });
	EXPECT_TRUE(outcome.ok);
	EXPECT_EQ("abc\n\nX\n", outcome.output);

	CPreprocessor cpp;
	// A macro defined from a number has to be readable as a number by #if.
	cpp.Define("N", 42L);
	const std::string text = "#if N == 42\nyes\n#endif\n";
	size_t length = 0;
	char* output = cpp.Parse(text.data(), text.size(), length);
	ASSERT_NE(nullptr, output);
	EXPECT_EQ("\nyes\n\n", std::string(output, length));
	// The directives were taken out, so the output is a buffer of its own and has to be freed.
	free(output);
	EXPECT_TRUE(cpp.Undef("N", 1));
	// The first call removed the only definition, so there is nothing left to find.
	EXPECT_FALSE(cpp.Undef("N", 1));
}

TEST_F(PreprocessorTest, Conditions)
{
	struct Case
	{
		const char* condition;
		bool expected;
	};
	// Operators group as in C: 3 & 6 is 2, ^ 1 makes 3 and | 8 makes 11, which is true.
	// Subtraction runs from the left, so 10 - 2 - 8 is 0; from the right it would be 16. A shift
	// count wraps at 64 bits, so 1 << 65 is 1 << 1 = 2, and adding 1 to the largest value wraps to
	// a negative one. An unknown name counts as false.
	const Case cases[] = {
		{ "010 == 8", true },
		{ "0x10 == 16", true },
		{ "-1 >> 1 == -1", true },
		{ "7 / 2 == 3", true },
		{ "-7 % 3 == -1", true },
		{ "defined(X) && X > 2", true },
		{ "defined(Y) && Y > 2", false },
		{ "defined ( X )", true },
		{ "!defined(Y)", true },
		{ "1 + 2 * 3 == 7", true },
		{ "(1 + 2) * 3 == 9", true },
		{ "10 - 2 - 3", true },
		{ "10 - 2 - 8", false },
		{ "1 << 65 == 2", true },
		{ "~0 == -1", true },
		{ "3 & 6 ^ 1 | 8", true },
		{ "UNDEFINED", false },
		{ "X == 3 || 0", true },
		{ "EXPR == 9", true },
		{ "9223372036854775807 + 1 < 0", true },
		{ "/* comment */ 1", true },
		{ "0 \\\n + 1", true },
	};
	for (const Case& c : cases)
	{
		const std::string text = std::string("#if ") + c.condition + "\ny\n#else\nn\n#endif\n";
		const Outcome outcome = Run(text, { { "X", "3" }, { "EXPR", "(1 + 2) * 3" } });
		EXPECT_TRUE(outcome.ok) << c.condition << ": " << (outcome.errors.empty() ? "" : outcome.errors[0]);
		const std::string expected = c.expected ? "y" : "n";
		EXPECT_NE(std::string::npos, outcome.output.find(expected)) << c.condition << " gave " << outcome.output;
		// Exactly one branch may come out. Looking for the other letter too catches a run that
		// keeps both.
		const std::string other = c.expected ? "n" : "y";
		EXPECT_EQ(std::string::npos, outcome.output.find(other)) << c.condition;
	}

	// A macro with an empty value is still defined.
	EXPECT_EQ("\ny\n\n", Run("#ifdef X\ny\n#endif\n", { { "X", "" } }).output);
	EXPECT_EQ("\n\n\n", Run("#ifndef X\ny\n#endif\n", { { "X", "" } }).output);
}

TEST_F(PreprocessorTest, ThirtyOneNestedConditionsAndNoMore)
{
	const Outcome ok = Run(Nested(31), { { "A", "1" } });
	EXPECT_TRUE(ok.ok);
	// Each of the 31 opening and 31 closing directives leaves an empty line around x.
	EXPECT_EQ(std::string(31, '\n') + "x\n" + std::string(31, '\n'), ok.output);

	const Outcome tooDeep = Run(Nested(32), { { "A", "1" } });
	EXPECT_FALSE(tooDeep.ok);
	// Parsing stops at the directive that is one too many, so the 31 conditions still open add no
	// message of their own.
	ASSERT_EQ(1u, tooDeep.errors.size());
	EXPECT_EQ("line 32: Too many embedded #if directives", tooDeep.errors[0]);
}

TEST_F(PreprocessorTest, ErrorsNameTheSourceLine)
{
	struct Case
	{
		const char* input;
		const char* error;
	};
	// Nesting this deep has to end in a message before the recursion uses up the stack. The table
	// keeps only a pointer to the characters, so this string has to outlive it.
	const std::string deepParens = "#if " + std::string(2000, '(') + "1" + std::string(2000, ')') + "\n#endif\n";
	std::string macroChain;
	// Each macro names the next one, M0 to M1 and so on up to M400, so expanding M0 nests 400 deep
	// without any macro naming itself.
	for (int i = 0; i < 400; ++i)
		macroChain += "#define M" + std::to_string(i) + " M" + std::to_string(i + 1) + "\n";
	// The chain has to be complete before the table takes its c_str(), since appending later could
	// move the characters.
	macroChain += "M0\n";
	const Case cases[] = {
		{ "#if 1 / 0\n#endif\n", "line 1: Division by zero" },
		{ "#if 5 % 0\n#endif\n", "line 1: Division by zero" },
		{ "#if (-9223372036854775807 - 1) / -1\n#endif\n", "line 1: Division overflow" },
		{ "#if (-9223372036854775807 - 1) % -1\n#endif\n", "line 1: Division overflow" },
		{ "#if defined X\n#endif\n", "line 1: The defined() function takes exactly one argument" },
		{ "\n#else\n", "line 2: #else without #if" },
		{ "x\n#endif\n", "line 2: #endif without #if" },
		{ "#if 1\nx\n", "line 3: Unclosed #if at end of source" },
		{ "#define\n", "line 1: Macro name expected after #define" },
		{ "#define B (1)\n", "line 1: Unexpected token: '1'" },
		{ "#ifdef 3\n#endif\n", "line 1: Expecting a macro name after #ifdef, got: '3'" },
		{ "#undef \"s\"\n", "line 1: Expecting a macro name after #undef, got: '\"s\"'" },
		{ "#if\n#endif\n", "line 1: Trying to evaluate an empty expression" },
		// A macro that expands to nothing is as empty, alone or in parentheses.
		{ "#define X\n#if X\n#endif\n", "line 2: Trying to evaluate an empty expression" },
		{ "#define X\n#define Y X\n#if (Y)\n#endif\n", "line 3: Trying to evaluate an empty expression" },
		{ "#if 1 2\n#endif\n", "line 1: Garbage after expression: '2'" },
		{ "#if 1 = 2\n#endif\n", "line 1: Expecting operator, got: '='" },
		{ "#if (1\n#endif\n", "line 1: Unclosed parenthesis in #if expression" },
		{ "#if -\"a\"\n#endif\n", "line 1: Unary '-' not applicable: '\"a\"'" },
		{ "#if \"a\" + 1\n#endif\n", "line 1: Left operand of '+' is not a number: '\"a\"'" },
		{ "#if 09\n#endif\n", "line 1: Not a numeric expression: '09'" },
		{ "#define F(a,b) a\nF(1,2,3)\n", "line 2: Macro `F' passed 3 arguments, but takes just 2" },
		// The argument count message is cut to 59 bytes.
		{ "#define A_MACRO_WITH_A_NAME_LONGER_THAN_THE_MESSAGE(a) a\nA_MACRO_WITH_A_NAME_LONGER_THAN_THE_MESSAGE(1,2)\n", "line 2: Macro `A_MACRO_WITH_A_NAME_LONGER_THAN_THE_MESSAGE' passed " },
		{ "#define F(a) a\nF(1\n", "line 3: Unfinished list of arguments" },
		{ "#define F(a) a\nF(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17)\n", "line 2: Too many arguments to macro" },
		{ "/* one\ntwo */\n// three\n#if 0\n#if 1\n#endif\n#endif\nA \\\nB\n#if 1 +\n#endif\n",
			"line 10: Right operand of '+' is not a number: ''" },
		{ "#if 0\n#if 1/0\n#endif\n#endif\n", "line 2: Division by zero" },
		{ deepParens.c_str(), "line 1: Expressions or macro expansions nested too deeply" },
		{ macroChain.c_str(), "line 1: Expressions or macro expansions nested too deeply" },
	};
	for (const Case& c : cases)
	{
		const Outcome outcome = Run(c.input);
		EXPECT_FALSE(outcome.ok) << c.input;
		ASSERT_FALSE(outcome.errors.empty()) << c.input;
		// The long generated inputs are cut to 60 characters in the failure message.
		EXPECT_EQ(c.error, outcome.errors[0]) << std::string(c.input).substr(0, 60);
		// The first error ends the parse, so no message may follow from it.
		EXPECT_EQ(1u, outcome.errors.size()) << c.input;
	}
}

// Each level multiplies the text by ten: ten levels of a line each would be
// ten gigabytes.
TEST_F(PreprocessorTest, ExpansionStopsAtItsAllowance)
{
	// M0 is ten letters long and each later macro is ten times the one before, which makes M5 a
	// million letters and M9 ten billion, plus the spaces between them.
	std::string bomb = "#define M0 xxxxxxxxxx\n";
	for (int i = 1; i < 10; ++i)
	{
		const std::string prev = "M" + std::to_string(i - 1);
		// One copy of the previous name is written here and the inner loop adds nine more.
		bomb += "#define M" + std::to_string(i) + " " + prev;
		for (int j = 1; j < 10; ++j)
			bomb += " " + prev;
		bomb += "\n";
	}
	// Plain text, the argument of a call and an #if condition each expand macros, and the limit
	// has to hold in all three.
	struct Case
	{
		const char* what;
		std::string text;
	} cases[] = {
		{ "in the text", bomb + "M9\n" },
		{ "in an argument", bomb + "#define F(a) a\nF(M9)\n" },
		{ "in an #if", bomb + "#if M9\n#endif\n" },
	};
	for (const Case& c : cases)
	{
		const Outcome outcome = Run(c.text);
		EXPECT_FALSE(outcome.ok) << c.what;
		ASSERT_EQ(1u, outcome.errors.size()) << c.what;
		EXPECT_NE(std::string::npos, outcome.errors[0].find("Macros expand to more than the text may hold")) << outcome.errors[0];
	}

	// Below the allowance it all comes out; after a failed text the next
	// Parse of the same preprocessor has an allowance of its own.
	const Outcome fits = Run({ bomb + "M9\n", "M5 M5\n" });
	// This speaks for the second text only; the first one, with M9, is over the limit.
	EXPECT_TRUE(fits.ok);
	// M5 is 1,000,000 letters and stands twice on the line.
	EXPECT_EQ(2000000, std::count(fits.output.begin(), fits.output.end(), 'x'));
}

TEST_F(PreprocessorTest, WarningsDoNotStop)
{
	const Outcome outcome = Run("#ifdef X junk\na\n#else more\n#endif done\n#undef X y\n", { { "X", "1" } });
	// Warnings go through the same handler as errors but do not make Parse fail.
	EXPECT_TRUE(outcome.ok);
	EXPECT_EQ("\na\n\n\n\n", outcome.output);
	const std::vector<std::string> expected = {
		"line 1: Warning: Ignoring garbage after directive: 'junk'",
		"line 3: Warning: Ignoring garbage after #else: 'more'",
		"line 4: Warning: Ignoring garbage after #endif: 'done'",
		"line 5: Warning: Ignoring garbage after directive: 'y'",
	};
	// Comparing the whole list also checks the order and that nothing else was reported.
	EXPECT_EQ(expected, outcome.errors);
}

TEST(PreprocessorToken, ValuesAndAppending)
{
	struct Case
	{
		const char* text;
		bool ok;
		long value;
	};
	// The token has to be a number as a whole. Spaces around it are allowed, but the sign must
	// touch its digits, and a leading 0 means octal, which is why 08 is refused and 017 is 15.
	const Case cases[] = {
		{ "42", true, 42 }, { " 0x1F ", true, 31 }, { "017", true, 15 }, { "0", true, 0 },
		{ "08", false, 0 }, { "1 2", false, 0 }, { "-1", true, -1 }, { "-", false, 0 }, { "- 1", false, 0 }, { "12a", false, 0 }, { "0xZ", false, 0 },
	};
	for (const Case& c : cases)
	{
		const CPreprocessor::Token token(CPreprocessor::Token::TK_TEXT, c.text, strlen(c.text));
		long value = -99;
		EXPECT_EQ(c.ok, token.GetValue(value)) << c.text;
		if (c.ok)
		{
			EXPECT_EQ(c.value, value) << c.text;
		}
	}

	const char text[] = "abcdef";
	CPreprocessor::Token token(CPreprocessor::Token::TK_TEXT);
	// Both pieces come from one array and the second begins where the first ends, so the token
	// only has to grow its length.
	token.Append(text, 3);
	token.Append(text + 3, 3);
	EXPECT_EQ(0u, token.Allocated) << "adjacent pieces are not copied";
	// Until something is copied the token points into the caller's text, which has to stay alive
	// that long.
	EXPECT_EQ(text, token.String);
	// This piece lies elsewhere in memory, so the token has to copy everything into a buffer of
	// its own: 7 bytes, for which 64 are allocated.
	token.Append("x", 1);
	EXPECT_EQ(64u, token.Allocated);
	// 7 + 100 = 107 bytes no longer fit into 64, so the buffer grows to 128.
	token.AppendNL(100);
	EXPECT_EQ(128u, token.Allocated);
	EXPECT_EQ(100, token.CountNL());
	// The line breaks went behind the text, and the larger buffer kept what was there.
	EXPECT_EQ("abcdefx", std::string(token.String, 7));
}

} // namespace
