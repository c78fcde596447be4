/*
 * Tests how CJSObject binds a C++ class to script: accessors, methods, construction from script
 * and lifetime. CThing registers its properties and methods in ScriptingInit(), which must run
 * after a host exists and before the first instance asks for its script object. The fixture
 * publishes one engine-owned instance as the global "thing", and tests compare what a script sees
 * with that instance's fields. Script-owned instances come from "new Thing()" and are deleted by
 * the collector, which g_ThingsAlive makes visible.
 */
#include "scripting/tests/ScriptingTestSetup.h"

#include <stdexcept>

#include "maths/scripting/JSInterface_Vector3D.h"
#include "scripting/ScriptableObject.h"

namespace
{
	// The collection is full and not incremental, so it has run to its end on return. Shrinking
	// also lets the engine move surviving objects, which exposes a native that still holds an old
	// address.
	void ForceShrinkingGC(JSContext* cx)
	{
		JS::PrepareForFullGC(cx);
		JS::NonIncrementalGC(cx, JS::GCOptions::Shrink, JS::GCReason::API);
	}

	// Kept by CThing's constructor and destructor. The fixture's own instance counts as well, so
	// tests compare against a starting value or expect 1.
	int g_ThingsAlive = 0;

	// A bound class with every kind of accessor and a constructor for
	// script-owned instances.
	class CThing : public CJSObject<CThing, false>
	{
	public:
		// Local properties are bound to the addresses of this instance's members, so they hold for
		// this object alone. m_Local is offered twice, once writable and once read-only, and
		// "flag" deliberately shares its name with a class-wide property.
		CThing()
		{
			++g_ThingsAlive;
			AddLocalProperty(L"local", &m_Local);
			AddLocalProperty(L"fixedLocal", &m_Local, true);
			AddLocalProperty(L"flag", &m_Flag);
		}
		~CThing() override { --g_ThingsAlive; }

		static void ScriptingInit()
		{
			AddProperty(L"flag", &CThing::m_ClassFlag);
			AddProperty(L"count", &CThing::m_Count);
			AddProperty(L"fixedCount", &CThing::m_Count, true);
			AddProperty(L"ratio", &CThing::m_Ratio);
			AddProperty(L"twice", &CThing::GetTwice, &CThing::SetTwice);
			AddProperty(L"onlyGet", &CThing::GetTwice);
			AddProperty(L"explodes", &CThing::Explode, &CThing::SetExplode);
			AddProperty(L"strictRatio", &CThing::GetTwice, &CThing::SetStrictRatio);
			// The list is static and ScriptingInit() runs again for each new host, so without
			// clearing it the methods would pile up.
			m_Methods.clear();
			m_Methods.push_back({ "describe", CNativeFunction<CThing, false, CStr8, &CThing::Describe>::JSFunction, 0, 0 });
			m_Methods.push_back({ "isBig", CNativeFunction<CThing, false, bool, &CThing::IsBig>::JSFunction, 1, 0 });
			m_Methods.push_back({ "setStrictly", CNativeFunction<CThing, false, bool, &CThing::SetStrictly>::JSFunction, 1, 0 });
			CJSObject<CThing, false>::ScriptingInit("Thing", Construct, 0);
		}

		// Serves "new Thing()". Ownership is handed over before the script object is made; from
		// then on the collector decides when the native is deleted. If no script object could be
		// made, nothing else owns the native, so it is deleted here.
		static bool Construct(JSContext*, unsigned argc, JS::Value* vp)
		{
			JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
			CThing* thing = new CThing();
			thing->SetEngineOwned(false);
			JSObject* obj = thing->GetScript();
			if (!obj)
			{
				delete thing;
				return false;
			}
			args.rval().setObject(*obj);
			return true;
		}

		JS::Value GetTwice(JSContext*) { return ToJSVal(m_Count * 2); }
		// A failed conversion leaves m_Count alone and raises nothing. The division is an integer
		// one: 30 stores 15, and 7 would store 3.
		void SetTwice(JSContext* cx, JS::HandleValue value)
		{
			int n;
			if (ToPrimitive(cx, value, n))
				m_Count = n / 2;
		}
		JS::Value Explode(JSContext*) { throw std::runtime_error("accessor exploded"); }
		void SetExplode(JSContext*, JS::HandleValue) { throw std::runtime_error("setter exploded"); }

		// The throwing conversions of the older layer, as natives use them.
		void SetStrictRatio(JSContext* cx, JS::HandleValue value) { m_Ratio = ToPrimitive<float>(cx, value); }
		bool SetStrictly(JSContext* cx, uintN argc, JS::Value* argv)
		{
			// The count is checked first, since argv[0] may be read only if an argument was
			// passed.
			if (argc < 1)
				return false;
			m_Count = ToPrimitive<int>(cx, JS::HandleValue::fromMarkedLocation(&argv[0]));
			return true;
		}

		CStr8 Describe(JSContext*, uintN, JS::Value*) { return "thing " + CStr8::FromInt(m_Count); }
		// Only the presence of an argument matters, not its value; the answer depends on m_Count
		// being above 10.
		bool IsBig(JSContext*, uintN argc, JS::Value*) { return argc > 0 && m_Count > 10; }

		bool m_ClassFlag = true;
		int m_Count = 3;
		float m_Ratio = 0.5f;
		float m_Local = 1.5f;
		bool m_Flag = true;
	};

	class ScriptableObjectTest : public ScriptingTest
	{
	protected:
		ScriptableObjectTest()
		{
			JSI_Vector3D::init();
			CThing::ScriptingInit();
			m_Thing = std::make_unique<CThing>();
			ScriptInterface::Request rq(Script());
			JS::RootedValue thing(rq.cx, JS::ObjectValue(*m_Thing->GetScript()));
			Host().SetGlobal("thing", thing);
		}
		~ScriptableObjectTest() override
		{
			// Destroys the native while the host of the base fixture still exists.
			m_Thing.reset();
		}

		std::unique_ptr<CThing> m_Thing;
	};
}

TEST_F(ScriptableObjectTest, AccessorsReadAndWriteNativeValues)
{
	EXPECT_EQ("3,0.5,1.5,true,6", RunString("[thing.count, thing.ratio, thing.local, thing.flag, thing.twice].join()"));
	EXPECT_TRUE(Run("thing.count = 8; thing.ratio = '0.25'; thing.local = 4; thing.flag = 0"));
	EXPECT_EQ(8, m_Thing->m_Count);
	EXPECT_EQ(0.25f, m_Thing->m_Ratio);
	EXPECT_EQ(4.0f, m_Thing->m_Local);
	// The class-wide accessor wins over the instance's of the same name.
	EXPECT_FALSE(m_Thing->m_ClassFlag);
	EXPECT_TRUE(m_Thing->m_Flag);

	EXPECT_TRUE(Run("thing.twice = 30"));
	EXPECT_EQ(15, m_Thing->m_Count);
	EXPECT_EQ("thing 15,true", RunString("[thing.describe(), thing.isBig(1)].join()"));
}

TEST_F(ScriptableObjectTest, FailedConversionsAndReadOnlyWritesAreSilent)
{
	const std::wstring before = Log();
	// Also in strict code: none of these throws.
	EXPECT_TRUE(Run("'use strict'; thing.ratio = 'abc'; thing.count = 1e20; thing.local = NaN;"
		"thing.fixedCount = 99; thing.fixedLocal = 99; thing.onlyGet = 99;"));
	EXPECT_EQ(3, m_Thing->m_Count);
	EXPECT_EQ(0.5f, m_Thing->m_Ratio);
	EXPECT_EQ(1.5f, m_Thing->m_Local);
	EXPECT_EQ(before, Log());
	// A throwing valueOf is dropped as well: the value stays.
	EXPECT_TRUE(Run("thing.count = { valueOf: function() { throw new Error('no'); } }"));
	EXPECT_EQ(3, m_Thing->m_Count);
}

TEST_F(ScriptableObjectTest, ScriptAddedPropertiesLiveWithTheObject)
{
	EXPECT_TRUE(Run("thing.extra = { payload: 'kept' }; thing.list = [1, 2]; thing.describe2 = 'mine'"));
	ForceShrinkingGC(Cx());
	EXPECT_EQ("kept,2,mine", RunString("[thing.extra.payload, thing.list.length, thing.describe2].join()"));
	// Only names the script added are listed; bound properties such as count do not show up among
	// the object's keys.
	EXPECT_EQ("describe2,extra,list", RunString("Object.keys(thing).sort().join()"));
	EXPECT_EQ("true,false", RunString("['extra' in thing, 'nothing' in thing].join()"));
	EXPECT_EQ("undefined", RunString("typeof thing.nothing"));
	// Methods still come from the prototype.
	EXPECT_EQ("function", RunString("typeof thing.describe"));
}

TEST_F(ScriptableObjectTest, MethodsNeedAnObjectOfTheClass)
{
	const std::wstring before = Log();
	EXPECT_FALSE(Run("thing.describe.call({})"));
	// A Vector3D is backed by native code too, so being a native object is not enough: the class
	// itself has to match.
	EXPECT_FALSE(Run("thing.describe.call(new Vector3D())"));
	EXPECT_EQ(before, Log());
}

TEST_F(ScriptableObjectTest, NativeExceptionsBecomeScriptErrors)
{
	EXPECT_EQ("C++ exception in native function: accessor exploded",
		Thrown("thing.explodes"));
	EXPECT_EQ("C++ exception in native function: setter exploded",
		Thrown("thing.explodes = 1"));
	EXPECT_EQ("3", RunString("thing.count"));

	// The older layer's conversion exception, thrown inside an accessor or a
	// method, ends as a script error of that call and changes nothing.
	for (const char* code : { "thing.strictRatio = 'abc'", "thing.setStrictly(NaN)", "thing.setStrictly(1e12)" })
		EXPECT_EQ("C++ exception in native function: Scripting_ConversionFailed",
			Thrown(code)) << code;
	EXPECT_EQ(0.5f, m_Thing->m_Ratio);
	EXPECT_EQ(3, m_Thing->m_Count);
	// The failed calls leave the binding usable: the same method accepts '7' afterwards.
	EXPECT_EQ("true,7", RunString("[thing.setStrictly('7'), thing.count].join()"));
}

TEST_F(ScriptableObjectTest, ScriptOwnedObjectsGoWithTheCollector)
{
	const int before = g_ThingsAlive;
	// The object refers to itself, a cycle that counting references would not free. It is
	// unreachable once the function returns, yet its native lives until the collection below.
	EXPECT_EQ("thing 3", RunString("(function() { var t = new Thing(); t.self = t; return t.describe(); })()"));
	EXPECT_EQ(before + 1, g_ThingsAlive);
	ForceShrinkingGC(Cx());
	EXPECT_EQ(before, g_ThingsAlive);

	// Kept while a script holds it, moving or not.
	EXPECT_TRUE(Run("var kept = new Thing(); kept.count = 12;"));
	ForceShrinkingGC(Cx());
	EXPECT_EQ(before + 1, g_ThingsAlive);
	EXPECT_EQ("12,true", RunString("[kept.count, kept.isBig(1)].join()"));
	EXPECT_TRUE(Run("kept = null"));
	ForceShrinkingGC(Cx());
	EXPECT_EQ(before, g_ThingsAlive);
}

TEST_F(ScriptableObjectTest, EngineOwnedObjectsSurviveCollectionAndRelease)
{
	EXPECT_TRUE(Run("thing.note = 'a'"));
	ForceShrinkingGC(Cx());
	EXPECT_EQ("a", RunString("thing.note"));

	// Released: the old script object serves nothing any more.
	m_Thing->ReleaseScriptObject();
	// The script's global still refers to the old object, but neither the bound property nor the
	// one added by script can be read through it.
	EXPECT_EQ("undefined,undefined", RunString("[typeof thing.count, typeof thing.note].join()"));
	EXPECT_FALSE(Run("thing.describe()"));
	// Releasing the script object does not delete the native.
	EXPECT_EQ(1, g_ThingsAlive);
}

// A native that outlives the host lets go of its script object in time.
TEST(ScriptableObjectLifetime, NativeOutlivesTheHost)
{
	TestLogger logger;
	std::unique_ptr<CThing> thing;
	{
		// The host lives only in this inner block, so it is destroyed while thing still exists.
		ScriptingHost host;
		CThing::ScriptingInit();
		thing = std::make_unique<CThing>();
		ASSERT_TRUE(thing->GetScript());
	}
	EXPECT_EQ(3, thing->m_Count);
	// The destructor now runs without a host and must not reach for the script object any more.
	thing.reset();
}

