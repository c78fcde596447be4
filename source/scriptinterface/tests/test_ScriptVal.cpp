/*
 * Tests that the rooting helpers keep script values alive through garbage collection and follow
 * them when they move. Survival is measured by counting finalizer calls on a special class,
 * movement by comparing an object's address before and after a forced shrinking collection. In
 * both cases the ordinary stack roots must be cleared first, or they would keep the object alive
 * themselves. Misuse is checked through the error messages that the display hook records.
 */
#include "scriptinterface/tests/ScriptTestSetup.h"

#include "lib/tests/support/TestDisplayHook.h"

namespace
{
	// Shared by all tests here, so a test that counts must reset it first.
	int g_Finalized = 0;

	void FinalizeTracked(JS::GCContext*, JSObject*)
	{
		++g_Finalized;
	}

	// Objects whose collection the tests can count.
	const JSClassOps trackedOps = { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, FinalizeTracked, nullptr, nullptr, nullptr };
	// Foreground finalization runs the finalizer on the collecting thread, so the plain int is up
	// to date once the collection returns.
	const JSClass trackedClass = { "Tracked", JSCLASS_FOREGROUND_FINALIZE, &trackedOps, nullptr, nullptr, nullptr };

	// Matches a substring, so a test need only name the failed expression and not the whole
	// message.
	bool DisplayedErrorContains(const std::wstring& text)
	{
		for (const std::wstring& e : test_DisplayedErrors())
			if (e.find(text) != std::wstring::npos)
				return true;
		return false;
	}
}

class RootingTest : public ScriptTest
{
protected:
	// The returned value is not rooted; the caller must root it before anything else can trigger a
	// collection.
	JS::Value NewTracked(JSContext* cx)
	{
		JSObject* obj = JS_NewObject(cx, &trackedClass);
		EXPECT_TRUE(obj);
		return JS::ObjectValue(*obj);
	}

	// A new object {x: x}, made in the nursery (so the next collection moves it).
	JS::Value NewMovable(int x)
	{
		JSContext* cx = m_Script->GetContext();
		JS::RootedObject obj(cx, JS_NewPlainObject(cx));
		EXPECT_TRUE(js::gc::IsInsideNursery(obj.get()));
		// Rooted because setting the property may allocate and so collect.
		JS::RootedValue v(cx, JS::ObjectValue(*obj));
		EXPECT_TRUE(m_Script->SetProperty(v, "x", x));
		return v;
	}

	int PropertyX(JS::HandleValue obj)
	{
		// Starts at -1, which no test expects, so a failed read cannot pass for a real value.
		int x = -1;
		EXPECT_TRUE(m_Script->GetProperty(obj, "x", x));
		return x;
	}
};

TEST_F(RootingTest, RootedValueLivesWhileAnyCopyDoes)
{
	ScriptInterface::Request rq(*m_Script);
	g_Finalized = 0;
	CScriptValRooted first;
	{
		// This stack root ends with the block, leaving the CScriptValRooted as the only holder.
		JS::RootedValue v(rq.cx, NewTracked(rq.cx));
		first = CScriptValRooted(rq.cx, v);
	}
	CScriptValRooted copy = first;
	// Dropping the original must not release the object, since the copy still holds it.
	first = CScriptValRooted();
	ForceShrinkingGC(rq.cx);
	EXPECT_EQ(0, g_Finalized);
	EXPECT_TRUE(copy.get().isObject());

	copy = CScriptValRooted();
	ForceShrinkingGC(rq.cx);
	EXPECT_EQ(1, g_Finalized);
}

TEST_F(RootingTest, RootedValuesFollowMovingObjects)
{
	JSContext* cx = m_Script->GetContext();
	// An empty nursery, so that nothing below is tenured early.
	ForceShrinkingGC(cx);
	JS::RootedValue fresh(cx, NewMovable(42));
	CScriptValRooted rooted(cx, fresh);
	fresh = NewMovable(7);
	CScriptVal plain(fresh);
	// From here only the two wrappers keep the objects 42 and 7 alive.
	fresh.setUndefined();

	// Kept only to compare addresses; these pointers must not be dereferenced after the
	// collection.
	const JSObject* rootedBefore = &rooted.get().toObject();
	const JSObject* plainBefore = &plain.get().toObject();
	ASSERT_TRUE(js::gc::IsInsideNursery(rootedBefore) && js::gc::IsInsideNursery(plainBefore));
	ForceShrinkingGC(cx);
	// Both were in the nursery, so the collection moved them.
	EXPECT_NE(rootedBefore, &rooted.get().toObject());
	EXPECT_NE(plainBefore, &plain.get().toObject());
	EXPECT_EQ(42, PropertyX(rooted.get()));
	EXPECT_EQ(7, PropertyX(plain.get()));

	// Copies of a CScriptVal are roots of their own.
	CScriptVal copy(plain);
	plain.set(JS::UndefinedValue());
	ForceShrinkingGC(cx);
	EXPECT_EQ(7, PropertyX(copy.get()));
	EXPECT_TRUE(plain.undefined());
}

TEST_F(RootingTest, UninitialisedAndUndefined)
{
	CScriptValRooted none;
	EXPECT_TRUE(none.get().isUndefined());
	EXPECT_TRUE(none.undefined());
	EXPECT_TRUE(none.uninitialised());

	// Explicitly holding undefined counts as initialised, unlike a default-constructed value.
	CScriptValRooted undef(m_Script->GetContext(), JS::UndefinedHandleValue);
	EXPECT_TRUE(undef.undefined());
	EXPECT_FALSE(undef.uninitialised());

	test_ClearDisplayedErrors();
	// Called for the assertion it raises; the result is ignored.
	none.getRef();
	EXPECT_TRUE(DisplayedErrorContains(L"m_Val"));
	test_ClearDisplayedErrors();
}

TEST_F(RootingTest, AutoGCRooterKeepsAndUpdatesItsEntries)
{
	ScriptInterface::Request rq(*m_Script);
	g_Finalized = 0;
	ForceShrinkingGC(rq.cx);
	{
		AutoGCRooter rooter(*m_Script);
		rooter.Push(&NewTracked(rq.cx).toObject());
		JS::RootedValue v(rq.cx, NewMovable(3));
		// Values are indexed apart from object pointers: this is GetValue(0) although the tracked
		// object was pushed earlier, and 5 and null follow as 1 and 2.
		rooter.Push(v);
		rooter.Push(JS::Int32Value(5));
		rooter.Push(JS::NullValue());
		{
			// A nested rooter traces the outer one through its predecessor.
			AutoGCRooter inner(*m_Script);
			JS::RootedValue s(rq.cx, Evaluate("'a' + 'string'.repeat(3)"));
			inner.Push(s);
			const JSObject* before = &rooter.GetValue(0).toObject();
			ASSERT_TRUE(js::gc::IsInsideNursery(before));
			// Without the stack roots, only the rooters can keep the object and the string alive
			// and update their addresses.
			v.setUndefined();
			s.setUndefined();
			ForceShrinkingGC(rq.cx);
			EXPECT_NE(before, &rooter.GetValue(0).toObject());
			EXPECT_EQ(3, PropertyX(rooter.GetValue(0)));
			std::string text;
			EXPECT_TRUE(ScriptInterface::FromJSVal(rq.cx, inner.GetValue(0), text));
			EXPECT_EQ("astringstringstring", text);
		}
		// The tracked object is held solely by the outer rooter's object entry, so a count of 0
		// shows that entry was traced.
		EXPECT_EQ(0, g_Finalized);
		EXPECT_EQ(5, rooter.GetValue(1).toInt32());
		EXPECT_TRUE(rooter.GetValue(2).isNull());
	}
	ForceShrinkingGC(rq.cx);
	EXPECT_EQ(1, g_Finalized);
}

TEST_F(RootingTest, RootersOutOfOrderAreReported)
{
	test_ClearDisplayedErrors();
	// Allocated on the heap because scoped objects could not be destroyed outer first.
	AutoGCRooter* outer = new AutoGCRooter(*m_Script);
	AutoGCRooter* inner = new AutoGCRooter(*m_Script);
	delete outer;
	EXPECT_TRUE(DisplayedErrorContains(L"r == this"));
	test_ClearDisplayedErrors();
	// The stack stays sound: the inner one goes without complaint and a
	// collection finds nothing freed in it.
	delete inner;
	EXPECT_TRUE(test_DisplayedErrors().empty());
	ForceShrinkingGC(m_Script->GetContext());
	// The call hands back the previous top of the stack, so null means that no rooter is left on
	// it.
	EXPECT_EQ(nullptr, m_Script->ReplaceAutoGCRooter(nullptr));
}

TEST_F(RootingTest, IdArrays)
{
	ScriptInterface::Request rq(*m_Script);
	JS::RootedValue v(rq.cx, Evaluate("({a: 1, b: 2, 3: 'c'})"));
	JS::RootedObject obj(rq.cx, &v.toObject());
	AutoJSIdArray ids(rq.cx, obj);
	ASSERT_TRUE(ids.valid());
	ASSERT_EQ(3u, ids.length());
	// Collects between building the array and reading it, so the ids must survive inside it.
	ForceShrinkingGC(rq.cx);
	// Integer keys are listed before string keys, so 3 comes first although it was written last.
	EXPECT_TRUE(ids[0].isInt());
	EXPECT_TRUE(ids[1].isString());

	test_ClearDisplayedErrors();
	// Index 3 is one past the end: the access reports an assertion and yields a void id.
	EXPECT_TRUE(ids[3].isVoid());
	EXPECT_TRUE(DisplayedErrorContains(L"i < (size_t)m_IdArray->length"));
	test_ClearDisplayedErrors();
}
