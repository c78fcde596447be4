/*
 * Exercises the wrappers that let scripts call C++ functions and methods: converting arguments and
 * results, turning native failures into script errors, and checking the object a method is called
 * on. The fixture registers small natives on the Engine object of one interface; the tests call
 * them from evaluated script and compare the result, the log and g_Calls, which tells whether a
 * counting native was entered. The interface itself is the callback data unless a test replaces
 * it, because Fail casts that pointer back.
 */
#include "scriptinterface/tests/ScriptTestSetup.h"

#include <cstring>
#include <stdexcept>

#include "kt/Profile.h"
#include "kt/ThreadUtil.h"

namespace
{
	int g_Calls = 0;

	int Add(void*, int a, int b)
	{
		return a + b;
	}

	// Each argument has its own decimal digit, so 1 to 5 in order give 54321 and a swapped or lost
	// argument shows in the result.
	int Five(void*, int a, int b, int c, int d, int e)
	{
		++g_Calls;
		return a + 10 * b + 100 * c + 1000 * d + 10000 * e;
	}

	struct Owner
	{
		int id;
	};

	int OwnerId(void* cbdata)
	{
		return static_cast<Owner*>(cbdata)->id;
	}

	std::wstring Describe(void*, std::wstring name, std::vector<int> numbers, CScriptVal value)
	{
		return name + L":" + std::to_wstring(numbers.size()) + L":" + (value.get().isObject() ? L"object" : L"other");
	}

	// Reports and then returns normally; the tests expect the script to see a thrown error all the
	// same.
	void Fail(void* cbdata)
	{
		static_cast<ScriptInterface*>(cbdata)->ReportError("failed on purpose");
	}

	int Throws(void*)
	{
		throw std::runtime_error("native boom");
	}

	void NoResult(void*)
	{
		++g_Calls;
	}

	class Counter
	{
	public:
		int Add(int n)
		{
			m_Count += n;
			return m_Count;
		}
		int Get() const { return m_Count; }
		void Throw(std::string what) { throw std::logic_error(what); }

	private:
		int m_Count = 0;
	};

	// The two classes are alike but for name and address, so only a check of the class itself can
	// tell their objects apart.
	const JSClassOps counterOps = {};
	const JSClass class_Counter = { "Counter", JSCLASS_HAS_RESERVED_SLOTS(1), &counterOps, nullptr, nullptr, nullptr };
	const JSClass class_Other = { "Other", JSCLASS_HAS_RESERVED_SLOTS(1), &counterOps, nullptr, nullptr, nullptr };

	const JSFunctionSpec counterMethods[] = {
		JS_FN("add", (ScriptInterface::callMethod<&class_Counter, &Counter::Add>), 1, 0),
		JS_FN("get", (ScriptInterface::callMethod<&class_Counter, &Counter::Get>), 0, 0),
		JS_FN("throwIt", (ScriptInterface::callMethod<&class_Counter, &Counter::Throw>), 1, 0),
		JS_FS_END
	};
}

class NativeWrapperTest : public ScriptTest
{
protected:
	NativeWrapperTest()
	{
		// The count is global and would otherwise carry over from the test before.
		g_Calls = 0;
		m_Script->SetCallbackData(m_Script.get());
		m_Script->RegisterNative<&Add>("Add");
		m_Script->RegisterNative<&Five>("Five");
		m_Script->RegisterNative<&Describe>("Describe");
		m_Script->RegisterNative<&Fail>("Fail");
		m_Script->RegisterNative<&Throws>("Throws");
		m_Script->RegisterNative<&NoResult>("NoResult");
	}

	template<typename T>
	T Eval(const char* code)
	{
		// Value-initialised, so that a failed evaluation still returns a defined value to compare.
		T out{};
		EXPECT_TRUE(m_Script->Eval(code, out)) << code << "\n" << Log();
		return out;
	}
};

TEST_F(NativeWrapperTest, RegisteredFunctionsConvertArgumentsAndResult)
{
	EXPECT_EQ(5, Eval<int>("Engine.Add(2, 3)"));
	// length counts the script's arguments only: the leading void* is left out, so Add has 2 and
	// Five has 5.
	EXPECT_EQ("2 5 0 function", Eval<std::string>("Engine.Add.length + ' ' + Engine.Five.length + ' ' + Engine.NoResult.length + ' ' + typeof Engine.Add"));
	EXPECT_EQ(L"units:3:object", Eval<std::wstring>("Engine.Describe('units', [1, 2, 3], {})"));
	EXPECT_EQ("undefined", Eval<std::string>("typeof Engine.NoResult()"));
	EXPECT_EQ(1, g_Calls);
	// Read-only, permanent and enumerable on the namespace object.
	EXPECT_EQ("true false", Eval<std::string>("var d = Object.getOwnPropertyDescriptor(Engine, 'Add'); d.enumerable + ' ' + (d.writable || d.configurable)"));
}

TEST_F(NativeWrapperTest, MissingArgumentsConvertFromUndefined)
{
	// 1 + 20 + 300: the missing fourth and fifth arguments arrive as 0, with one warning each.
	EXPECT_EQ(321, Eval<int>("Engine.Five(1, 2, 3)"));
	EXPECT_EQ(2u, LogCount(L"JavaScript warning: (eval) line 1\nScript value conversion check failed: JSVAL_IS_NUMBER(v) (got type undefined)")) << Log();
	// Extra arguments are ignored.
	EXPECT_EQ(54321, Eval<int>("Engine.Five(1, 2, 3, 4, 5, 6, 7)"));
	EXPECT_EQ(2, g_Calls);
}

TEST_F(NativeWrapperTest, FailedConversionStopsBeforeTheCall)
{
	// The first argument's valueOf throws during its conversion; the script's own error must come
	// out and Five must not run.
	EXPECT_EQ("stopped", Eval<std::string>(
		"try { Engine.Five({valueOf: function() { throw new Error('stopped'); }}); 'called' } catch (e) { e.message }"));
	EXPECT_EQ(0, g_Calls);
	// One warning for the object, none for the arguments after it.
	EXPECT_EQ(1u, LogCount(L"got type object")) << Log();
	EXPECT_EQ(0u, LogCount(L"got type undefined")) << Log();

	EXPECT_EQ("Error: Argument must be an array", Eval<std::string>("try { Engine.Describe('x', 5); } catch (e) { String(e) }"));
}

TEST_F(NativeWrapperTest, ReportErrorMakesTheCallThrow)
{
	EXPECT_EQ("failed on purpose", Eval<std::string>("try { Engine.Fail(); 'no error' } catch (e) { e.message }"));
	EXPECT_FALSE(m_Script->Eval("Engine.Fail()"));
	// Column 8 is the F of Fail in "Engine.Fail()".
	EXPECT_NE(std::wstring::npos, Log().find(L"JavaScript error: (eval) line 1\nError: failed on purpose\n  @(eval):1:8")) << Log();
}

TEST_F(NativeWrapperTest, ReportErrorMakesTheCallThrowWhenTheCallerHeldNoRequest)
{
	// The GUI calls its handlers on the bare context, holding no request:
	// the error must still reach the script's own catch.
	JSContext* cx = m_Script->GetContext();
	// Both roots are declared outside the request because they are used after it has ended.
	JS::RootedValue handler(cx);
	JS::RootedObject global(cx);
	{
		ScriptInterface::Request rq(*m_Script);
		ASSERT_TRUE(m_Script->Eval("(function() { try { Engine.Fail(); return 'no error'; } catch (e) { return e.message; } })", &handler));
		global = rq.GetGlobal();
	}
	// Only the realm is entered here, without a Request, which is the situation under test.
	JSAutoRealm realm(cx, global);
	JS::RootedValue result(cx);
	ASSERT_TRUE(JS_CallFunctionValue(cx, nullptr, handler, JS::HandleValueArray::empty(), &result));
	std::string message;
	ASSERT_TRUE(ScriptInterface::FromJSVal(cx, result, message));
	EXPECT_EQ("failed on purpose", message);
	EXPECT_EQ(std::wstring::npos, Log().find(L"JavaScript error")) << Log();
}

TEST_F(NativeWrapperTest, CppExceptionsBecomeScriptErrors)
{
	EXPECT_EQ("C++ exception in native function: native boom", Eval<std::string>("try { Engine.Throws(); 'no error' } catch (e) { e.message }"));
	// The context is sound afterwards.
	EXPECT_EQ(3, Eval<int>("Engine.Add(1, 2)"));
}

TEST_F(NativeWrapperTest, MethodsCheckTheirObject)
{
	Counter counter;
	JSContext* cx = m_Script->GetContext();
	JS::RootedObject obj(cx, JS_NewObject(cx, &class_Counter));
	ASSERT_TRUE(obj);
	ScriptInterface::SetPrivate(obj, &counter);
	ASSERT_TRUE(JS_DefineFunctions(cx, obj, counterMethods));
	JS::RootedObject other(cx, JS_NewObject(cx, &class_Other));
	// It gets the same valid Counter, so a refusal below can only come from its class.
	ScriptInterface::SetPrivate(other, &counter);
	JS::RootedValue v(cx, JS::ObjectValue(*obj));
	ASSERT_TRUE(m_Script->SetGlobal("counter", CScriptVal(v)));
	v.setObject(*other);
	ASSERT_TRUE(m_Script->SetGlobal("other", CScriptVal(v)));

	EXPECT_EQ(7, Eval<int>("counter.add(3); counter.add(4)"));
	EXPECT_EQ(7, Eval<int>("counter.get()"));
	EXPECT_EQ(7, counter.Get());
	EXPECT_EQ("C++ exception in native function: from a method", Eval<std::string>("try { counter.throwIt('from a method'); } catch (e) { e.message }"));

	// Another class: the call fails, uncatchably and without a message.
	EXPECT_FALSE(m_Script->Eval("try { counter.add.call(other, 1); } catch (e) { 'caught' }"));
	// A primitive this is refused in the same way; the counter stays at 3 + 4 = 7 through both
	// calls.
	EXPECT_FALSE(m_Script->Eval("counter.get.call(5)"));
	EXPECT_EQ(std::wstring::npos, Log().find(L"ERROR")) << Log();
	EXPECT_EQ(7, counter.Get());

	// An object whose native went away reports it.
	ScriptInterface::SetPrivate(obj, nullptr);
	// Unlike the wrong class, a null native gives an error the script can catch.
	EXPECT_EQ("Method called on a destroyed native object", Eval<std::string>("try { counter.get(); } catch (e) { e.message }"));
}

TEST_F(NativeWrapperTest, CallbackDataOfTheCalledInterface)
{
	// Two interfaces on one runtime register the same function, so the ids 1 and 2 show that each
	// call gets the data of its own interface.
	Owner first{ 1 }, second{ 2 };
	ScriptInterface other("Engine", "Other", m_Runtime);
	m_Script->SetCallbackData(&first);
	other.SetCallbackData(&second);
	m_Script->RegisterNative<&OwnerId>("OwnerId");
	other.RegisterNative<&OwnerId>("OwnerId");
	EXPECT_EQ(1, Eval<int>("Engine.OwnerId()"));
	int id = 0;
	EXPECT_TRUE(other.Eval("Engine.OwnerId()", id));
	EXPECT_EQ(2, id);
}

TEST_F(NativeWrapperTest, ProfileRegionsOnTheMainThread)
{
	ThreadUtil::SetMainThread();
	CProfileManager profiler;
	// The nested starts are matched by two stops, which must bring the profiler back to its root.
	EXPECT_TRUE(m_Script->Eval("Engine.ProfileStart('scripted'); Engine.ProfileStart(); Engine.ProfileStop(); Engine.ProfileStop();"));
	const CProfileNode* root = profiler.GetRoot();
	ASSERT_EQ(1u, root->GetScriptChildren().size());
	const CProfileNode* scripted = root->GetScriptChildren()[0];
	EXPECT_STREQ("scripted", scripted->GetName());
	ASSERT_EQ(1u, scripted->GetScriptChildren().size());
	// A start without a name gets this fixed label.
	EXPECT_STREQ("(ProfileStart)", scripted->GetScriptChildren()[0]->GetName());
	EXPECT_EQ(root, profiler.GetCurrent());
}
