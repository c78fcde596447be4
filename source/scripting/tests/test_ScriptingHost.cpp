/*
 * Tests ScriptingHost itself: registering custom types, running scripts from files and memory,
 * choosing the scope or global they run in, and converting values between script and C++. Failures
 * reach the C++ caller in two ways. RunScript and RunMemScript throw a KTERROR after the script
 * error has been logged, while ExecuteScript returns false and sets its result to null. The
 * conversion tests at the end pin down rounding, range limits and truncation, including that a
 * failed conversion leaves its output untouched.
 */
#include "scripting/tests/ScriptingTestSetup.h"

#include <climits>
#include <cmath>

#include "kt/Errors.h"
#include "lib/path.h"
#include "scripting/JSConversions.h"

namespace
{
	const JSClass class_Plain = { "Plain", JSCLASS_HAS_RESERVED_SLOTS(1), nullptr, nullptr, nullptr, nullptr };

	// Creates the object through the host, so that it gets the prototype registered for
	// class_Plain and with it the methods in plainMethods.
	bool Plain_ctor(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		JSObject* obj = ScriptingHost::GetSingleton().NewCustomObject(cx, &class_Plain);
		if (!obj)
			return false;
		args.rval().setObject(*obj);
		return true;
	}

	bool Plain_kind(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		args.rval().setString(JS_NewStringCopyZ(cx, "plain"));
		return true;
	}

	const JSFunctionSpec plainMethods[] = { JS_FN("kind", Plain_kind, 0, 0), JS_FS_END };
}

TEST_F(ScriptingTest, DefinesTypesOnceAndCreatesThem)
{
	Host().DefineCustomObjectType(&class_Plain, Plain_ctor, 0, nullptr, plainMethods, nullptr, nullptr);
	// The same name a second time is refused by an exception, not replaced.
	EXPECT_THROW(Host().DefineCustomObjectType(&class_Plain, Plain_ctor, 0, nullptr, plainMethods, nullptr, nullptr),
		KTERROR_Scripting_DefineType_AlreadyExists);
	EXPECT_THROW(Host().CreateCustomObject("NoSuchType"), KTERROR_Scripting_TypeDoesNotExist);

	ScriptInterface::Request rq(Script());
	JS::RootedObject obj(rq.cx, Host().CreateCustomObject("Plain"));
	ASSERT_TRUE(obj);
	EXPECT_EQ(&class_Plain, JS::GetClass(obj));
	JS::RootedValue objValue(rq.cx, JS::ObjectValue(*obj));
	Host().SetGlobal("made", objValue);
	// Objects made from C++ and objects made by "new" must share one prototype, which is why both
	// are put through instanceof.
	EXPECT_EQ("plain,true,true", RunString("[made.kind(), made instanceof Plain, new Plain() instanceof Plain].join()"));
}

TEST_F(ScriptingTest, RunScriptThrowsAfterLoggingTheError)
{
	WriteRealFile(RealPath("good.js"), "var fromFile = 'caf\xC3\xA9';\n");
	WriteRealFile(RealPath("bad.js"), "var a = 1;\nthrow new Error('broken here');\n");

	Host().RunScript(L"good.js");
	// The two bytes C3 A9 are read as UTF-8 and become the single character 233, so the length is
	// 4 and not 5.
	EXPECT_EQ("4,233", RunString("[fromFile.length, fromFile.charCodeAt(3)].join()"));

	EXPECT_THROW(Host().RunScript(L"missing.js"), KTERROR_Scripting_LoadFile_OpenFailed);
	EXPECT_THROW(Host().RunScript(L"bad.js"), KTERROR_Scripting_LoadFile_EvalErrors);
	EXPECT_NE(std::wstring::npos, Log().find(L"JavaScript error: bad.js line 2\nError: broken here"));

	const char text[] = "\n\nnot valid (";
	EXPECT_THROW(Host().RunMemScript(text, sizeof(text) - 1), KTERROR_Scripting_LoadFile_EvalErrors);
	EXPECT_NE(std::wstring::npos, Log().find(L"JavaScript error: unspecified file line 2"));
}

TEST_F(ScriptingTest, ExecuteScriptGivesNullOnFailure)
{
	ScriptInterface::Request rq(Script());
	JS::RootedValue out(rq.cx);
	EXPECT_TRUE(Host().ExecuteScript(L"6 * 7", L"Console", &out));
	EXPECT_EQ(42, out.toInt32());
	EXPECT_FALSE(Host().ExecuteScript(L"undefinedName.x", L"Console", &out));
	// The 42 of the first run must not remain in out after a failure.
	EXPECT_TRUE(out.isNull());
	EXPECT_NE(std::wstring::npos, Log().find(L"JavaScript error: Console line 1"));
}

TEST_F(ScriptingTest, ScopesForNamesAndGlobals)
{
	ScriptInterface::Request rq(Script());
	JS::RootedValue scopeValue(rq.cx);
	ASSERT_TRUE(Run("({ local: 5 })", &scopeValue));
	JS::RootedObject scope(rq.cx, &scopeValue.toObject());
	JS::RootedValue out(rq.cx);
	// The properties of the scope object can be used as plain names: local is 5, so the result is
	// 6.
	EXPECT_TRUE(Host().ExecuteScript(L"local + 1", L"test", &out, scope));
	EXPECT_EQ(6, out.toInt32());

	// Another global (as a GUI page's): its own names, the host's invisible.
	std::shared_ptr<ScriptRuntime> runtime = ScriptInterface::CreateRuntime();
	{
		ScriptInterface page("Engine", "Page", runtime);
		JS::RootedObject pageGlobal(rq.cx, &page.GetGlobalObject().toObject());
		const char code[] = "var onPage = 1; typeof Vector3D";
		// The variable is created on the global passed in, not on the host's, as the two checks
		// that follow confirm.
		Host().RunMemScript(code, sizeof(code) - 1, "page", 1, pageGlobal);
		JS::RootedValue typeOnPage(rq.cx);
		EXPECT_TRUE(page.Eval("onPage", &typeOnPage));
		EXPECT_EQ(1, typeOnPage.toInt32());
		EXPECT_EQ("undefined", RunString("typeof onPage"));
	}
}

TEST_F(ScriptingTest, ObjectPropertiesAsNumbersAndStrings)
{
	ScriptInterface::Request rq(Script());
	JS::RootedValue objValue(rq.cx);
	// The doubled backslash leaves the escape to the script parser. U+0100 does not fit in one
	// byte, so the string cannot be stored as Latin-1.
	ASSERT_TRUE(Run("({ n: '2.5', bad: {}, s: 'a\\u0100b' })", &objValue));
	JS::RootedObject obj(rq.cx, &objValue.toObject());

	EXPECT_EQ(2.5, Host().GetObjectProperty_Double(obj, "n"));
	// An empty object converts to NaN, which is returned as it is and not treated as a failure.
	EXPECT_TRUE(std::isnan(Host().GetObjectProperty_Double(obj, "bad")));
	Host().SetObjectProperty_Double(obj, "m", 7.25);
	EXPECT_EQ(7.25, Host().GetObjectProperty_Double(obj, "m"));

	JS::RootedValue s(rq.cx);
	Host().GetObjectProperty(obj, "s", &s);
	EXPECT_EQ(std::wstring(L"a\u0100b"), Host().ValueToUCString(s));

	// A conversion that throws in script stays the script's exception.
	JS::RootedValue throwing(rq.cx);
	ASSERT_TRUE(Run("({ toString: function() { throw 'no'; } })", &throwing));
	EXPECT_THROW(Host().ValueToUCString(throwing), KTERROR_Scripting_ConversionFailed);
	// The C++ exception leaves the script's own one pending on the context; it is cleared so that
	// later calls do not run into it.
	JS_ClearPendingException(rq.cx);
}

// The older layer's number conversions: each row is a script expression and
// the expected result (or nothing when the conversion must fail).
TEST_F(ScriptingTest, OlderLayerConversions)
{
	ScriptInterface::Request rq(Script());
	JS::RootedValue v(rq.cx);

	struct IntCase
	{
		const char* code;
		bool ok;
		int value;
	};
	// Halves are rounded upwards, not away from zero: 2.5 gives 3 but -2.5 gives -2. The values
	// just outside the range of int fail and do not wrap.
	const IntCase intCases[] = {
		{ "7", true, 7 },
		{ "2.5", true, 3 },
		{ "-2.5", true, -2 },
		{ "'12'", true, 12 },
		{ "2147483647", true, INT_MAX },
		{ "-2147483648", true, INT_MIN },
		{ "2147483648", false, 0 },
		{ "-2147483649", false, 0 },
		{ "NaN", false, 0 },
		{ "'abc'", false, 0 },
	};
	for (const IntCase& c : intCases)
	{
		ASSERT_TRUE(Run(c.code, &v)) << c.code;
		// A mark that no row expects as its result, so a failed conversion that still wrote to out
		// would be noticed.
		int out = -99;
		EXPECT_EQ(c.ok, ToPrimitive<int>(rq.cx, v, out)) << c.code;
		EXPECT_EQ(c.ok ? c.value : -99, out) << c.code;
	}

	unsigned int u = 5;
	ASSERT_TRUE(Run("-1", &v));
	EXPECT_FALSE(ToPrimitive<unsigned int>(rq.cx, v, u));
	EXPECT_EQ(5u, u);
	unsigned long ul = 0;
	// The types differ here: -1 is refused for unsigned int, but wraps to the largest value for
	// unsigned long.
	EXPECT_TRUE(ToPrimitive<unsigned long>(rq.cx, v, ul));
	EXPECT_EQ(ULONG_MAX, ul);

	double d = 1;
	for (const char* code : { "Infinity", "-Infinity", "NaN", "'x'" })
	{
		ASSERT_TRUE(Run(code, &v));
		EXPECT_FALSE(ToPrimitive<double>(rq.cx, v, d)) << code;
	}
	EXPECT_EQ(1, d);
	ASSERT_TRUE(Run("'x'", &v));
	EXPECT_THROW(ToPrimitive<float>(rq.cx, v), KTERROR_Scripting_ConversionFailed);
	EXPECT_THROW(ToPrimitive<float>(v), KTERROR_Scripting_ConversionFailed);
	ASSERT_TRUE(Run("0", &v));
	EXPECT_FALSE(ToPrimitive<bool>(v));

	// 2147483648 is one above INT_MAX; its 32 bits are kept and read as signed, which gives
	// INT_MIN.
	v = ToJSVal(0x80000000u);
	EXPECT_EQ(INT_MIN, v.toInt32());
	// Only the low 32 bits survive: the leading 0x12 is lost.
	v = ToJSVal(0x1234567890ul);
	EXPECT_EQ(0x34567890, v.toInt32());
	// The byte E9 is taken as the character U+00E9, so narrow strings are read as Latin-1 and not
	// as UTF-8.
	v = ToJSVal(CStr8("h\xE9"));
	EXPECT_EQ(std::wstring(L"h\u00E9"), Host().ValueToUCString(v));
	// Each wide character is cut to 16 bits and not split into a surrogate pair, so U+1F600
	// arrives as U+F600.
	v = ToJSVal(CStrW(L"\U0001F600"));
	EXPECT_EQ(std::wstring(L"\uF600"), Host().ValueToUCString(v));
}

TEST_F(ScriptingTest, GlobalPropertiesAreReadOnly)
{
	EXPECT_EQ("true,true", RunString("[renderer === null, gameView === null].join()"));
	// Outside strict code the assignment is ignored without an error; in strict code, on the next
	// line, it throws a TypeError.
	EXPECT_EQ("null", RunString("renderer = 5; String(renderer)"));
	EXPECT_EQ("TypeError", RunString("'use strict'; try { renderer = 5; 'no error' } catch (e) { e.name }"));
	// The property cannot be deleted either, so a script has no way to remove it and define its
	// own in its place.
	EXPECT_EQ("false", RunString("String(delete globalThis.renderer)"));
}
