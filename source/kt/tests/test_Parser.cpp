/*
 * Checks the line parser and the conversion of single values. A CParser is first given patterns,
 * each with a task type name; a CParserLine then matches a text against them and keeps the name of
 * the pattern that fitted and its arguments. A line can match only patterns added before it is
 * parsed, and their order decides which one wins. Failed conversions must leave the caller's
 * variable alone, which the tests check by filling it beforehand.
 */
#include <cmath>
#include <string>
#include <vector>

#include <limits>

#include <gtest/gtest.h>

#include "kt/Parser.h"

namespace
{

// The two task types the configuration files are read with.
void AddConfigTaskTypes(CParser& parser)
{
	// The repeating <...> group takes each value that has a comma after it, and the $value behind
	// the group takes the last one. $arg(_minus) leaves a marker that becomes the sign of the next
	// value, so -5 is read back as one argument. The optional tail accepts a comment or loose
	// text, which is why "key = a b" passes with a alone.
	ASSERT_TRUE(parser.InputTaskType("Assignment", "_$ident_=<_[-$arg(_minus)]_$value_,>_[-$arg(_minus)]_$value[[;]$rest]"));
	// Blank and comment lines have a type of their own, so that they count as parsed and not as
	// errors.
	ASSERT_TRUE(parser.InputTaskType("CommentOrBlank", "_[;[$rest]]"));
}

std::vector<std::string> Arguments(const CParserLine& line)
{
	std::vector<std::string> args;
	for (size_t i = 0; i < line.GetArgCount(); ++i)
	{
		std::string arg;
		EXPECT_TRUE(line.GetArgString(i, arg));
		args.push_back(arg);
	}
	return args;
}

} // namespace

TEST(Parser, ConfigurationLines)
{
	CParser parser;
	AddConfigTaskTypes(parser);

	struct Case
	{
		const char* line;
		bool ok;
		const char* taskType;
		std::vector<std::string> args;
	};
	// The key is the first argument. At least one value is required, and an empty quoted string
	// counts as one.
	const Case cases[] = {
		{ "key = -5", true, "Assignment", { "key", "-5" } },
		{ "a.b = 1, \"two words\", -3 ; note", true, "Assignment", { "a.b", "1", "two words", "-3" } },
		{ "key = a b", true, "Assignment", { "key", "a" } },
		{ "key=\"\"", true, "Assignment", { "key", "" } },
		{ "x = 1,2,3", true, "Assignment", { "x", "1", "2", "3" } },
		{ "key =", false, "", {} },
		{ "_x = 1", false, "", {} },
		{ "key = ,", false, "", {} },
		{ "   \t ", true, "CommentOrBlank", {} },
		{ "; anything", true, "CommentOrBlank", {} },
		{ "  ;", true, "CommentOrBlank", {} },
		{ "garbage here", false, "", {} },
	};
	for (const Case& c : cases)
	{
		CParserLine line;
		EXPECT_EQ(c.ok, line.ParseString(parser, c.line)) << c.line;
		if (!c.ok)
			continue;
		EXPECT_EQ(c.taskType, line.m_TaskTypeName) << c.line;
		EXPECT_EQ(c.args, Arguments(line)) << c.line;
	}
}

TEST(Parser, LinesThatFailBeforeMatchingKeepTheArguments)
{
	CParser parser;
	AddConfigTaskTypes(parser);
	CParserLine line;
	ASSERT_TRUE(line.ParseString(parser, "key = 1"));

	EXPECT_FALSE(line.ParseString(parser, "key = \"abc"));	// unterminated quote
	// The missing quote is noticed before any pattern is tried, so the arguments of the last good
	// line remain. This flag tells the caller that they are stale.
	EXPECT_FALSE(line.m_ParseOK);
	EXPECT_EQ(std::vector<std::string>({ "key", "1" }), Arguments(line));

	// A text of no characters fails, although a line of blanks parses as CommentOrBlank.
	EXPECT_FALSE(line.ParseString(parser, ""));
	EXPECT_EQ(std::vector<std::string>({ "key", "1" }), Arguments(line));
}

TEST(Parser, OptionalGroupAtTheEndRepeats)
{
	CParser parser;
	ASSERT_TRUE(parser.InputTaskType("start", "$ident[_=_$value_[$ident_=_$value_]]"));
	CParserLine line;
	ASSERT_TRUE(line.ParseString(parser, "a=1 b=2 c=3"));
	// The inner group closes the pattern, so it is tried again after each success: b=2 and c=3
	// both come from it.
	EXPECT_EQ(std::vector<std::string>({ "a", "1", "b", "2", "c", "3" }), Arguments(line));
	// A repeat that has begun must be complete; without its value the whole line fails.
	EXPECT_FALSE(line.ParseString(parser, "a=1 b="));
}

TEST(Parser, TaskTypesAreTriedInOrder)
{
	CParser parser;
	ASSERT_TRUE(parser.InputTaskType("first", "$value"));
	ASSERT_TRUE(parser.InputTaskType("second", "$ident"));
	ASSERT_TRUE(parser.InputTaskType("end", "/$ident"));
	CParserLine line;
	// "abc" fits both $value and $ident, and the type added first wins.
	ASSERT_TRUE(line.ParseString(parser, "abc"));
	EXPECT_EQ("first", line.m_TaskTypeName);
	ASSERT_TRUE(line.ParseString(parser, "/tag"));
	EXPECT_EQ("end", line.m_TaskTypeName);
	EXPECT_EQ(std::vector<std::string>({ "tag" }), Arguments(line));
}

TEST(Parser, LiteralEscapes)
{
	CParser parser;
	// Characters with a meaning in patterns are matched through names: $lbracket and $rbracket are
	// "<" and ">", $lbrace and $rbrace are "[" and "]".
	ASSERT_TRUE(parser.InputTaskType("", "$lbracket$value$rbracket$lbrace$rbrace$dollar"));
	CParserLine line;
	EXPECT_TRUE(line.ParseString(parser, "<x>[]$"));
	EXPECT_FALSE(line.ParseString(parser, "<x>[]"));
}

TEST(Parser, RejectedPatterns)
{
	// Unknown names, closing brackets that were never opened, and $arg without a complete,
	// non-empty pair of parentheses.
	const char* patterns[] = { "$foo", "a]", "$value>", "$arg", "$arg()", "$arg(x", "$", "[a]]" };
	for (const char* pattern : patterns)
	{
		CParser parser;
		EXPECT_FALSE(parser.InputTaskType("", pattern)) << pattern;
		// No half-built task type may stay behind, or later lines could match it.
		EXPECT_TRUE(parser.m_TaskTypes.empty()) << pattern;
	}

	// Open groups at the end are accepted.
	CParser parser;
	EXPECT_TRUE(parser.InputTaskType("", "$value[_$value"));

	// A rejected pattern is cached as a parser that matches nothing.
	CParser& cached = CParserCache::Get("$foo");
	EXPECT_EQ(&cached, &CParserCache::Get("$foo"));
	CParserLine line;
	EXPECT_FALSE(line.ParseString(cached, "foo"));
	EXPECT_FALSE(line.ParseString(cached, " "));
}

// Groups that complete without consuming anything would otherwise be
// entered again forever.
TEST(Parser, GroupsThatConsumeNothingTerminate)
{
	const char* patterns[] = { "a<_>", "a[_]", "a[]", "a<$arg(x)>", "[[_]]" };
	for (const char* pattern : patterns)
	{
		CParser parser;
		ASSERT_TRUE(parser.InputTaskType("", pattern)) << pattern;
		CParserLine line;
		// The results do not matter here: a parser that kept entering the group would never
		// return.
		line.ParseString(parser, "a");
		line.ParseString(parser, "a b");
	}

	CParser parser;
	ASSERT_TRUE(parser.InputTaskType("", "a<$arg(x)>"));
	CParserLine line;
	EXPECT_TRUE(line.ParseString(parser, "a"));
	// The group is passed through once and then left, so x is added a single time.
	EXPECT_EQ(std::vector<std::string>({ "x" }), Arguments(line));
}

TEST(Parser, GetDouble)
{
	struct Case
	{
		const char* text;
		bool ok;
		double value;
	};
	// A trailing f is taken only after a number with a point, and only once: "1.5f" passes, "2f"
	// and "1.5ff" do not. Spaces are refused on either side.
	const Case cases[] = {
		{ "12.50", true, 12.5 },
		{ "-.25", true, -0.25 },
		{ ".5", true, 0.5 },
		{ "1.", true, 1.0 },
		{ "1.5f", true, 1.5 },
		{ "007", true, 7.0 },
		{ "1e3", false, 0 },
		{ "+1", false, 0 },
		{ " 1", false, 0 },
		{ "1 ", false, 0 },
		{ "1.2.3", false, 0 },
		{ "2f", false, 0 },
		{ "1.5ff", false, 0 },
		{ "", false, 0 },
		{ "-", false, 0 },
		{ ".", false, 0 },
		{ "--1", false, 0 },
	};
	for (const Case& c : cases)
	{
		// No case gives 42, so a failed call that wrote to the variable would show.
		double d = 42.0;
		EXPECT_EQ(c.ok, CParserValue(c.text).GetDouble(d)) << c.text;
		EXPECT_EQ(c.ok ? c.value : 42.0, d) << c.text;
	}

	double negativeZero = 1.0;
	ASSERT_TRUE(CParserValue("-0").GetDouble(negativeZero));
	// -0.0 == 0.0 is true, so only the sign bit can show that the minus was kept.
	EXPECT_TRUE(std::signbit(negativeZero));
}

TEST(Parser, TypedGetters)
{
	int i = 0;
	// The fraction is cut toward zero: -1.9 gives -1, not -2.
	EXPECT_TRUE(CParserValue("-1.9").GetInt(i));
	EXPECT_EQ(-1, i);
	i = 5;
	EXPECT_FALSE(CParserValue("x").GetInt(i));
	EXPECT_EQ(5, i);

	unsigned long ul = 0;
	// This is 2^63, one more than a signed 64-bit long can hold, so a conversion by way of long
	// would lose it.
	EXPECT_TRUE(CParserValue("9223372036854775808").GetUnsignedLong(ul));
	EXPECT_EQ(9223372036854775808ul, ul);

	// Far beyond 64 bits (the digits add up to infinity): saturates instead of
	// being undefined.
	long l = 0;
	EXPECT_TRUE(CParserValue(std::string(400, '9')).GetLong(l));
	EXPECT_EQ(9223372036854775807l, l);

	// Beyond the type's range every getter saturates instead of keeping the
	// low bits or converting out of range.
	const std::string huge(400, '9');
	struct RangeCase
	{
		std::string text;
		int i;
		unsigned int u;
		short s;
		unsigned short us;
	};
	// 4294967297 is 2^32 + 1 and 65537 is 2^16 + 1, so keeping only the low bits would give 1 in
	// the narrower types. Negative values become 0 in the unsigned ones.
	const RangeCase rangeCases[] = {
		{ "4294967297", 2147483647, 4294967295u, 32767, 65535 },
		{ "65537", 65537, 65537u, 32767, 65535 },
		{ huge, 2147483647, 4294967295u, 32767, 65535 },
		{ "-" + huge, -2147483647 - 1, 0u, -32768, 0 },
		{ "-4294967297", -2147483647 - 1, 0u, -32768, 0 },
		{ "-1.5", -1, 0u, -1, 0 },
	};
	for (const RangeCase& c : rangeCases)
	{
		SCOPED_TRACE(c.text.substr(0, 20));
		const CParserValue value(c.text);
		int vi = 0;
		unsigned int vu = 0;
		short vs = 0;
		unsigned short vus = 0;
		ASSERT_TRUE(value.GetInt(vi) && value.GetUnsignedInt(vu) && value.GetShort(vs) && value.GetUnsignedShort(vus));
		EXPECT_EQ(c.i, vi);
		EXPECT_EQ(c.u, vu);
		EXPECT_EQ(c.s, vs);
		EXPECT_EQ(c.us, vus);
	}

	// 311 digits whose second is 0: 0 times an infinite power of ten is NaN,
	// which every getter refuses as it refuses any unreadable value.
	{
		const CParserValue nan("1" + std::string(310, '0'));
		double d = 1.0;
		float nf = 1.f;
		int ni = 1;
		unsigned int nu = 1;
		long nl = 1;
		unsigned long nul = 1;
		short ns = 1;
		unsigned short nus = 1;
		char nc = 1;
		// "||" goes on only while the getters return false, so this passes only when every one of
		// them was called and refused.
		EXPECT_FALSE(nan.GetDouble(d) || nan.GetFloat(nf) || nan.GetInt(ni) || nan.GetUnsignedInt(nu) || nan.GetLong(nl) ||
			nan.GetUnsignedLong(nul) || nan.GetShort(ns) || nan.GetUnsignedShort(nus) || nan.GetChar(nc));
		EXPECT_TRUE(d == 1.0 && nf == 1.f && ni == 1 && nu == 1 && nl == 1 && nul == 1 && ns == 1 && nus == 1 && nc == 1);
	}

	float f = 0.f;
	EXPECT_TRUE(CParserValue("0.25").GetFloat(f));
	EXPECT_EQ(0.25f, f);
	// 1 with 300 zeros fits a double but not a float; the result is the largest float, not
	// infinity.
	EXPECT_TRUE(CParserValue("1" + std::string(300, '0')).GetFloat(f));
	EXPECT_EQ(std::numeric_limits<float>::max(), f);
	EXPECT_TRUE(CParserValue("-1" + std::string(300, '0')).GetFloat(f));
	EXPECT_EQ(-std::numeric_limits<float>::max(), f);

	struct BoolCase
	{
		const char* text;
		bool ok;
		bool value;
	};
	// The words are matched in lower case only, and 0 and 1 are the only numbers taken.
	const BoolCase boolCases[] = {
		{ "true", true, true }, { "on", true, true }, { "1", true, true }, { "yes", true, true },
		{ "false", true, false }, { "off", true, false }, { "0", true, false }, { "no", true, false },
		{ "TRUE", false, false }, { "", false, false }, { "2", false, false },
	};
	for (const BoolCase& c : boolCases)
	{
		bool b = false;
		EXPECT_EQ(c.ok, CParserValue(c.text).GetBool(b)) << c.text;
		if (c.ok)
		{
			EXPECT_EQ(c.value, b) << c.text;
		}
	}
}

TEST(Parser, ArgumentGettersCheckTheIndex)
{
	CParser parser;
	ASSERT_TRUE(parser.InputTaskType("", "_[-$arg(_minus)]$value_[-$arg(_minus)]$value_"));
	CParserLine line;
	ASSERT_TRUE(line.ParseString(parser, "-3 4.5"));
	// The minus marker is not counted as an argument: "-3 4.5" has two, not three.
	ASSERT_EQ(2u, line.GetArgCount());
	int i = 0;
	EXPECT_TRUE(line.GetArgInt(0, i));
	EXPECT_EQ(-3, i);
	double d = 0;
	EXPECT_TRUE(line.GetArgDouble(1, d));
	EXPECT_EQ(4.5, d);
	// Index 2 is one past the last argument.
	EXPECT_FALSE(line.GetArgDouble(2, d));
	std::string s;
	EXPECT_FALSE(line.GetArgString(2, s));
}
