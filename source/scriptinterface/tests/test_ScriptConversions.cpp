/*
 * Checks how values cross between native code and script in both directions: the coercions, the
 * warnings they log and the errors they leave pending. The fixture does the common work: From
 * evaluates an expression, converts the result and, when that fails, moves the text of the pending
 * error to m_LastError, while UnitsOf turns a native value into a script string and reads its
 * units back. A successful conversion does not touch m_LastError, so it says something only
 * straight after a From that returned false. Tests that call ToJSVal themselves first open a
 * Request and root the value it fills.
 */
#include "scriptinterface/tests/ScriptTestSetup.h"

#include <cmath>
#include <functional>

#include "kt/CStr.h"
#include "lib/path.h"
#include "scriptinterface/Entity.h"

namespace
{
	// Start of the conversion warnings. The tests append the failed condition and the type found,
	// as in "JSVAL_IS_NUMBER(v) (got type undefined)".
	const std::wstring WARNING = L"Script value conversion check failed: ";

	// The message of the pending script error, which is cleared.
	std::string TakePendingError(JSContext* cx)
	{
		// Rooted because turning the error into text below can run script and so collect garbage.
		JS::RootedValue exn(cx);
		// With nothing pending the caller gets "(none)", so a conversion that failed without
		// raising an error shows up in the comparison of m_LastError.
		if (!JS_GetPendingException(cx, &exn))
			return "(none)";
		// Cleared before the conversion, which may call the error's toString: script must not run
		// while an exception is pending, and a leftover would disturb the next evaluation.
		JS_ClearPendingException(cx);
		std::string text;
		ScriptInterface::FromJSVal(cx, exn, text);
		return text;
	}
}

class ConversionTest : public ScriptTest
{
public:
	// Converts the value of a script expression to T.
	template<typename T>
	bool From(const char* code, T& out)
	{
		// One request covers the evaluation, the conversion and the fetching of the error, so all
		// three happen in the realm of m_Script.
		ScriptInterface::Request rq(*m_Script);
		JS::RootedValue v(rq.cx, Evaluate(code));
		// The target is passed on as the caller filled it. Its old contents therefore matter: a
		// vector is appended to, and a failed conversion can leave a part behind.
		bool ok = ScriptInterface::FromJSVal(rq.cx, v, out);
		if (!ok)
			m_LastError = TakePendingError(rq.cx);
		return ok;
	}

	// The units of the script string made from a native value.
	template<typename T>
	std::u16string UnitsOf(const T& value)
	{
		ScriptInterface::Request rq(*m_Script);
		JS::RootedValue v(rq.cx);
		ScriptInterface::ToJSVal(rq.cx, &v, value);
		EXPECT_TRUE(v.isString());
		// The expectation above records a failure but goes on, and toString must not be called on
		// another type. An ASSERT cannot be used here because the function returns a value.
		if (!v.isString())
			return u"";
		JS::RootedString str(rq.cx, v.toString());
		// The buffer gets its full size first, as the copy fills a given range and adds no
		// terminator. The length counts embedded nulls, so "x\0y" gives 3 units.
		std::u16string units(JS_GetStringLength(str), u'\0');
		EXPECT_TRUE(JS_CopyStringChars(rq.cx, mozilla::Range<char16_t>(units.data(), units.size()), str));
		return units;
	}

	std::string m_LastError;
};

// Values of another type are still converted by the script language's own rules, but with a
// warning. Numbers out of range wrap without one: 4294967297 is 2^32 + 1 and becomes 1.
TEST_F(ConversionTest, NumbersAndBooleansFromScript)
{
	struct Case
	{
		const char* name;
		// True only if the conversion succeeds and gives the right value. Each check starts from a
		// different value than it expects (9 where 0 should come out), so an untouched target
		// fails too.
		std::function<bool(ConversionTest&)> check;
		const wchar_t* warning;	// null: no warning expected
	};
	const Case cases[] = {
		{ "int from undefined", [](ConversionTest& t) { int n = 9; return t.From("undefined", n) && n == 0; }, L"JSVAL_IS_NUMBER(v) (got type undefined)" },
		{ "int from string", [](ConversionTest& t) { int n = 0; return t.From("'12'", n) && n == 12; }, L"JSVAL_IS_NUMBER(v) (got type string)" },
		{ "int wraps ToInt32", [](ConversionTest& t) { int n = 0; return t.From("4294967297", n) && n == 1; }, nullptr },
		{ "int truncates", [](ConversionTest& t) { int n = 0; return t.From("-2.7", n) && n == -2; }, nullptr },
		{ "int from null", [](ConversionTest& t) { int n = 9; return t.From("null", n) && n == 0; }, L"JSVAL_IS_NUMBER(v) (got type object)" },
		{ "unsigned from -1", [](ConversionTest& t) { unsigned n = 0; return t.From("-1", n) && n == 0xFFFFFFFFu; }, nullptr },
		{ "u16 from -1", [](ConversionTest& t) { unsigned short n = 0; return t.From("-1", n) && n == 65535; }, nullptr },
		{ "u16 from 65537", [](ConversionTest& t) { unsigned short n = 0; return t.From("65537", n) && n == 1; }, nullptr },
		{ "double from boolean", [](ConversionTest& t) { double d = 0; return t.From("true", d) && d == 1.0; }, L"JSVAL_IS_NUMBER(v) (got type boolean)" },
		{ "double NaN from function", [](ConversionTest& t) { double d = 0; return t.From("(function() {})", d) && std::isnan(d); }, L"JSVAL_IS_NUMBER(v) (got type function)" },
		{ "float narrows", [](ConversionTest& t) { float f = 0; return t.From("0.1", f) && f == 0.1f; }, nullptr },
		{ "bool from 0", [](ConversionTest& t) { bool b = true; return t.From("0", b) && !b; }, L"JSVAL_IS_BOOLEAN(v) (got type number)" },
		{ "bool from object", [](ConversionTest& t) { bool b = false; return t.From("({})", b) && b; }, L"JSVAL_IS_BOOLEAN(v) (got type object)" },
		{ "bool from true", [](ConversionTest& t) { bool b = false; return t.From("true", b) && b; }, nullptr },
	};
	for (const Case& c : cases)
	{
		// A new logger for each case, so that the warning of one case cannot be found by the next.
		TestLogger logger;
		EXPECT_TRUE(c.check(*this)) << c.name;
		const std::wstring log = DecodedLog(logger);
		// The closing tag in the searched text makes the message end right after the type. Cases
		// without a warning refuse the word anywhere in the log.
		if (c.warning)
			EXPECT_NE(std::wstring::npos, log.find(L"WARNING: JavaScript warning: " + WARNING + c.warning + L"</p>")) << c.name << "\n" << log;
		else
			EXPECT_EQ(std::wstring::npos, log.find(L"WARNING")) << c.name << "\n" << log;
	}
}

// Reading a number from an object calls its valueOf. If that throws, the conversion fails with the
// script's own error and the target keeps its 5.
TEST_F(ConversionTest, ThrowingValueOfFails)
{
	int n = 5;
	EXPECT_FALSE(From("({valueOf: function() { throw new Error('no number'); }})", n));
	EXPECT_EQ(5, n);
	EXPECT_EQ("Error: no number", m_LastError);
}

// Narrow strings carry one byte for each unit, with no UTF-8 step either way: U+20AC is cut to its
// low byte 0xAC, and the two bytes C3 A9 become two units, not one U+00E9.
TEST_F(ConversionTest, NarrowStringsAreBytes)
{
	std::string s;
	EXPECT_TRUE(From("'\\u00e9'", s));
	EXPECT_EQ("\xE9", s);
	EXPECT_TRUE(From("'\\u20ac'", s));
	EXPECT_EQ("\xAC", s);
	EXPECT_TRUE(From("'a\\u0000b'", s));
	// The explicit length is needed, because a string built from the bare literal would end at the
	// null.
	EXPECT_EQ(std::string("a\0b", 3), s);
	EXPECT_EQ(u"\u00C3\u00A9", UnitsOf(std::string("\xC3\xA9")));
	EXPECT_EQ(std::u16string(u"x\0y", 3), UnitsOf(std::string("x\0y", 3)));
	EXPECT_EQ(u"\u00FF", UnitsOf(CStr8("\xFF")));
	EXPECT_EQ(u"abc", UnitsOf(static_cast<const char*>("abc")));

	// Numbers convert silently; other values with the warning.
	TestLogger logger;
	EXPECT_TRUE(From("1.5", s));
	EXPECT_EQ("1.5", s);
	// Has to come before the next conversion, whose warning goes to the same logger.
	EXPECT_EQ(std::wstring::npos, DecodedLog(logger).find(L"WARNING"));
	EXPECT_TRUE(From("undefined", s));
	EXPECT_EQ("undefined", s);
	EXPECT_NE(std::wstring::npos, DecodedLog(logger).find(WARNING + L"JSVAL_IS_STRING(v) || JSVAL_IS_NUMBER(v) (got type undefined)"));

	// A symbol has no implicit text. The converter's own message is what the caller sees, not the
	// engine's type error.
	EXPECT_FALSE(From("Symbol('s')", s));
	EXPECT_EQ("Error: Argument must be convertible to a string", m_LastError);
}

// Wide strings carry one wchar_t for each unit, so 0x1F600 is cut to 0xF600 on the way to script.
// The braced list needs a wchar_t wider than 16 bits to hold that value at all.
TEST_F(ConversionTest, WideStringsAreUnits)
{
	std::wstring w;
	EXPECT_TRUE(From("'\\u20ac\\ud83d\\ude00'", w));
	// Surrogate pairs stay two characters.
	EXPECT_EQ((std::wstring{ 0x20AC, 0xD83D, 0xDE00 }), w);
	// Characters beyond 16 bits are cut.
	EXPECT_EQ(u"\u20AC\uF600", UnitsOf(std::wstring{ 0x20AC, 0x1F600 }));
	EXPECT_EQ(u"path/x.js", UnitsOf(Path(L"path/x.js")));
	EXPECT_EQ(u"w", UnitsOf(static_cast<const wchar_t*>(L"w")));
	EXPECT_EQ(u"cw", UnitsOf(CStrW(L"cw")));

	Path p;
	EXPECT_TRUE(From("'a/b.xml'", p));
	EXPECT_EQ(L"a/b.xml", p.string());
	CStrW cw;
	EXPECT_TRUE(From("'\\u00e9'", cw));
	EXPECT_EQ(L"\u00e9", cw);
	CStr8 c8;
	EXPECT_TRUE(From("42", c8));
	EXPECT_EQ("42", c8);
}

TEST_F(ConversionTest, NumbersToScript)
{
	ScriptInterface::Request rq(*m_Script);
	JS::RootedValue v(rq.cx);
	// 0x80000000 is one more than the largest int32 and has to become a double, while 0x7FFFFFFF
	// below still fits. Stored as an int32 the first would turn negative.
	ScriptInterface::ToJSVal(rq.cx, &v, 0x80000000u);
	EXPECT_TRUE(v.isDouble());
	EXPECT_EQ(2147483648.0, v.toNumber());
	ScriptInterface::ToJSVal(rq.cx, &v, 0x7FFFFFFFu);
	EXPECT_TRUE(v.isInt32());
	ScriptInterface::ToJSVal(rq.cx, &v, (unsigned short)65535);
	// toInt32 may be called only on a value held as an int32, so this relies on the representation
	// as well as on the number.
	EXPECT_EQ(65535, v.toInt32());
	ScriptInterface::ToJSVal(rq.cx, &v, -3);
	EXPECT_EQ(-3, v.toInt32());
	// 0.5 is exact in both float and double, which is why plain equality works after the widening.
	ScriptInterface::ToJSVal(rq.cx, &v, 0.5f);
	EXPECT_EQ(0.5, v.toNumber());
	ScriptInterface::ToJSVal(rq.cx, &v, std::nan(""));
	EXPECT_TRUE(std::isnan(v.toNumber()));
	ScriptInterface::ToJSVal(rq.cx, &v, true);
	EXPECT_TRUE(v.isTrue());
}

TEST_F(ConversionTest, VectorsAppend)
{
	std::vector<int> ints = { 7, 8 };
	// Elements follow the rules for single values, '2' giving 2 and 3.9 giving 3, and land behind
	// the 7 and 8 already there.
	EXPECT_TRUE(From("[1, '2', 3.9]", ints));
	EXPECT_EQ((std::vector<int>{ 7, 8, 1, 2, 3 }), ints);

	std::vector<int> fromTyped;
	EXPECT_TRUE(From("new Float32Array([1.5, -2.5, 3.75])", fromTyped));
	EXPECT_EQ((std::vector<int>{ 1, -2, 3 }), fromTyped);

	std::vector<int> none;
	EXPECT_FALSE(From("5", none));
	EXPECT_EQ("Error: Argument must be an array", m_LastError);
	// Having a length and indexed properties is not enough: typed arrays are accepted, array-like
	// objects are not.
	EXPECT_FALSE(From("({length: 2, 0: 1, 1: 2})", none));
	EXPECT_EQ("Error: Argument must be an array", m_LastError);

	// A failing element leaves the ones before it appended.
	EXPECT_FALSE(From("[1, {valueOf: function() { throw new Error('bad element'); }}, 3]", none));
	// A single element also shows that the two refusals above added nothing and that the 3 after
	// the failure was not reached.
	EXPECT_EQ((std::vector<int>{ 1 }), none);
	EXPECT_EQ("Error: bad element", m_LastError);

	std::vector<std::wstring> words;
	EXPECT_TRUE(From("['a', 'b']", words));
	EXPECT_EQ((std::vector<std::wstring>{ L"a", L"b" }), words);
	std::vector<unsigned short> shorts;
	EXPECT_TRUE(From("[-1, 2]", shorts));
	EXPECT_EQ((std::vector<unsigned short>{ 65535, 2 }), shorts);
	std::vector<CScriptValRooted> values;
	EXPECT_TRUE(From("[{}, 1]", values));
	ASSERT_EQ(2u, values.size());
	EXPECT_TRUE(values[0].get().isObject());

	ScriptInterface::Request rq(*m_Script);
	JS::RootedValue v(rq.cx);
	ScriptInterface::ToJSVal(rq.cx, &v, std::vector<std::string>{ "x", "y", "z" });
	std::string joined;
	// The script's own join reads the elements back, which shows that a real array of strings was
	// made. The last argument receives the result.
	ASSERT_TRUE(m_Script->CallFunction(v, "join", "-", joined));
	EXPECT_EQ("x-y-z", joined);
	ScriptInterface::ToJSVal(rq.cx, &v, std::vector<unsigned int>{ 0xFFFFFFFFu });
	// Read as a double because an int would wrap 4294967295 to -1.
	double big = 0;
	ASSERT_TRUE(m_Script->GetPropertyInt(v, 0, big));
	EXPECT_EQ(4294967295.0, big);
}

// The error names the first property missing in reading order: ({}) lacks them all and reports
// player, ({player: 1}) reports name. The other object cases leave out just one.
TEST_F(ConversionTest, MapEntities)
{
	std::vector<Entity> entities;
	ASSERT_TRUE(From("[{player: 1, name: 'units/a', id: 10, x: 1.5, z: 2.5, orientation: 3}]", entities));
	ASSERT_EQ(1u, entities.size());
	EXPECT_EQ(L"units/a", entities[0].templateName);
	EXPECT_EQ(10, entities[0].entityID);
	EXPECT_EQ(1, entities[0].playerID);
	EXPECT_EQ(1.5f, entities[0].positionX);
	EXPECT_EQ(2.5f, entities[0].positionZ);
	EXPECT_EQ(3.f, entities[0].orientationY);

	struct Case
	{
		const char* code;
		const char* error;
	};
	const Case cases[] = {
		{ "({})", "Error: Failed to read Entity.player property" },
		{ "({player: 1})", "Error: Failed to read Entity.name property" },
		{ "({player: 1, name: 'n', x: 1, z: 1, orientation: 0})", "Error: Failed to read Entity.id property" },
		{ "({player: 1, name: 'n', id: 2, z: 1, orientation: 0})", "Error: Failed to read Entity.x property" },
		{ "({player: 1, name: 'n', id: 2, x: 1, orientation: 0})", "Error: Failed to read Entity.z property" },
		{ "({player: 1, name: 'n', id: 2, x: 1, z: 1})", "Error: Failed to read Entity.orientation property" },
		{ "3", "Error: Argument must be an object" },
	};
	for (const Case& c : cases)
	{
		Entity e;
		EXPECT_FALSE(From(c.code, e)) << c.code;
		EXPECT_EQ(c.error, m_LastError) << c.code;
	}
	// The fields before the failing one are set.
	Entity partial;
	EXPECT_FALSE(From("({player: 4, name: 'kept'})", partial));
	EXPECT_EQ(4, partial.playerID);
	EXPECT_EQ(L"kept", partial.templateName);
}

TEST_F(ConversionTest, ValueHolders)
{
	CScriptValRooted rooted;
	EXPECT_TRUE(From("({k: 1})", rooted));
	EXPECT_TRUE(rooted.get().isObject());
	CScriptVal plain;
	EXPECT_TRUE(From("'s'", plain));
	EXPECT_TRUE(plain.get().isString());

	ScriptInterface::Request rq(*m_Script);
	JS::RootedValue v(rq.cx);
	// A holder that was given no value turns into undefined.
	ScriptInterface::ToJSVal(rq.cx, &v, CScriptValRooted());
	EXPECT_TRUE(v.isUndefined());
	ScriptInterface::ToJSVal(rq.cx, &v, rooted);
	// Compared by address: the holder hands back the same object, not a copy.
	EXPECT_EQ(&rooted.get().toObject(), &v.toObject());
}
