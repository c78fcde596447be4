/*
 * Evaluates short script expressions, converts the results to native types and back, and compares
 * return values, raw fixed-point numbers, messages and JSON text. The fixture's From runs a piece
 * of code, converts its value and takes any pending script error off the context, so that one
 * failed case does not leak into the next. To goes the other way and turns the converted value
 * into JSON. The component test runs on a TestSim instead, because it needs a component manager to
 * hold its mock.
 */
#include "simulation2/tests/SimTestSetup.h"

#include <cmath>

#include "kt/Overlay.h"
#include "maths/FixedVector2D.h"
#include "maths/FixedVector3D.h"
#include "simulation2/helpers/Grid.h"
#include "simulation2/scripting/EngineScriptConversions.h"

namespace
{
	class ConversionTest : public testing::Test
	{
	protected:
		ConversionTest() : runtime(ScriptInterface::CreateRuntime()), si("Engine", "Test", runtime) {}

		// FromJSVal<T> of the value of code; error receives the message of
		// the script error it raised (empty when none).
		template<typename T>
		bool From(const char* code, T& out, std::string* error = nullptr)
		{
			ScriptInterface::Request rq(si);
			JS::RootedValue v(rq.cx);
			EXPECT_TRUE(si.Eval(code, &v)) << code;
			const bool ok = ScriptInterface::FromJSVal(rq.cx, v, out);
			std::string message;
			// A failed conversion can leave its error pending on the context. It is cleared before
			// its message is read, since GetProperty uses the script engine again.
			if (JS_IsExceptionPending(rq.cx))
			{
				JS::RootedValue exc(rq.cx);
				JS_GetPendingException(rq.cx, &exc);
				JS_ClearPendingException(rq.cx);
				si.GetProperty(exc, "message", message);
			}
			if (error)
				*error = message;
			return ok;
		}

		template<typename T>
		std::string To(const T& val)
		{
			ScriptInterface::Request rq(si);
			JS::RootedValue v(rq.cx);
			ScriptInterface::ToJSVal(rq.cx, &v, val);
			return si.StringifyJSON(v);
		}

		// Declared before si, because members are built in this order and si's constructor takes
		// the runtime; destruction runs in reverse, so si goes first.
		std::shared_ptr<ScriptRuntime> runtime;
		ScriptInterface si;
	};
}

TEST_F(ConversionTest, Fixed)
{
	// One row per script value. raw is compared only when ok is true, so the 0 in the Symbol() row
	// is not tested.
	struct Case
	{
		const char* code;
		bool ok;
		i32 raw;
		const char* logged; // the error logged, or null for none
	};
	// Raw values are the number times 65536: 1.5 gives 98304 and 1 / 65536 gives 1. NaN and
	// infinities still succeed, with 0 and a logged error, while 1e300 is clamped to INT32_MAX
	// without one.
	const Case cases[] = {
		{ "1.5", true, 98304, nullptr },
		{ "-1.5", true, -98304, nullptr },
		{ "'2'", true, 131072, nullptr },
		{ "NaN", true, 0, "ERROR: A script gave NaN where a fixed-point number was expected; 0 is used instead" },
		{ "-Infinity", true, 0, "ERROR: A script gave -Infinity where a fixed-point number was expected; 0 is used instead" },
		{ "undefined", true, 0, "ERROR: A script gave NaN where" },
		{ "1e300", true, INT32_MAX, nullptr },
		{ "true", true, 65536, nullptr },
		{ "1 / 65536", true, 1, nullptr },
		{ "Symbol()", false, 0, nullptr },
	};
	for (const Case& c : cases)
	{
		// A new logger for each row, so that an error from one row cannot satisfy or spoil the
		// check of the next.
		TestLogger logger;
		// Starts at 7, which no row expects, so a conversion that returns true without writing its
		// output is noticed.
		CFixed f = CFixed::FromInt(7);
		EXPECT_EQ(c.ok, From(c.code, f)) << c.code;
		if (c.ok)
		{
			EXPECT_EQ(c.raw, f.GetInternalValue()) << c.code;
		}
		const std::string log = utf8_from_wstring(logger.GetOutput());
		if (c.logged)
			EXPECT_NE(std::string::npos, log.find(c.logged)) << c.code << "\n" << log;
		else
			EXPECT_EQ(std::string::npos, log.find("ERROR")) << c.code << "\n" << log;
	}

	// The smallest step, 1 / 65536, comes out with all its digits, so the conversion to a script
	// number loses nothing.
	EXPECT_EQ("0.0000152587890625", To(CFixed::FromInternalValue(1)));
	EXPECT_EQ("-1.5", To(CFixed::FromInternalValue(-98304)));
	EXPECT_EQ("3", To(CFixed::FromInt(3)));
}

TEST_F(ConversionTest, FixedVectors)
{
	CFixedVector2D v2;
	EXPECT_TRUE(From("({ x: 1 })", v2)) << "a missing y reads as undefined, which is NaN, which is 0";
	EXPECT_EQ(65536, v2.X.GetInternalValue());
	EXPECT_EQ(0, v2.Y.GetInternalValue());

	// x is converted before y, so when y's valueOf throws, the call fails with X already at 2 *
	// 65536 = 131072. Callers cannot count on an untouched vector after a failure.
	v2 = CFixedVector2D();
	EXPECT_FALSE(From("({ x: 2, y: { valueOf() { throw 1; } } })", v2));
	EXPECT_EQ(131072, v2.X.GetInternalValue()) << "x stays written";
	// Adding '' turns the array into the string "1,2", which is not an object and is refused.
	EXPECT_FALSE(From("[1, 2] + ''", v2));

	CFixedVector3D v3;
	EXPECT_TRUE(From("({ x: 1, y: -0.5, z: '3' })", v3));
	EXPECT_EQ(CFixedVector3D(CFixed::FromInt(1), CFixed::FromInternalValue(-32768), CFixed::FromInt(3)), v3);
	EXPECT_FALSE(From("7", v3));

	EXPECT_EQ("{\"x\":1.5,\"y\":-2}", To(CFixedVector2D(CFixed::FromInternalValue(98304), CFixed::FromInt(-2))));
	EXPECT_EQ("{\"x\":1,\"y\":2,\"z\":3}", To(CFixedVector3D(CFixed::FromInt(1), CFixed::FromInt(2), CFixed::FromInt(3))));
}

TEST_F(ConversionTest, Colour)
{
	TestLogger logger;
	CColor c;
	EXPECT_TRUE(From("({ r: 1, g: 0.5, b: 0, a: 0.25 })", c));
	EXPECT_EQ(CColor(1.f, 0.5f, 0.f, 0.25f), c);

	// A missing alpha reads as undefined: converted (to NaN) after a warning.
	EXPECT_TRUE(From("({ r: 1, g: 1, b: 1 })", c));
	// NaN is unequal to itself, so comparing colours with EXPECT_EQ could not show this.
	EXPECT_TRUE(std::isnan(c.a));

	std::string error;
	EXPECT_FALSE(From("'red'", c, &error));
	EXPECT_EQ("jsval not an object", error);
	EXPECT_FALSE(From("({ r: 1, g: 1, b: 1, a: Symbol() })", c, &error));
	EXPECT_EQ("Failed to get property CColor.a", error);
	// The getter throws 1, but the error the caller sees is the conversion's own, naming the
	// property that failed.
	EXPECT_FALSE(From("({ get r() { throw 1; } })", c, &error));
	EXPECT_EQ("Failed to get property CColor.r", error);

	EXPECT_EQ("{\"r\":1,\"g\":0.5,\"b\":0,\"a\":0.25}", To(CColor(1.f, 0.5f, 0.f, 0.25f)));
}

TEST_F(ConversionTest, Grid)
{
	Grid<u16> grid(2, 3);
	for (int j = 0; j < 3; ++j)
		for (int i = 0; i < 2; ++i)
			grid.set(i, j, (u16)(10 * j + i));
	// Replaces the 21 written by the loop with the largest u16, which would show up as -1 in a
	// signed array.
	grid.set(1, 2, 65535);

	ScriptInterface::Request rq(si);
	JS::RootedValue v(rq.cx);
	ScriptInterface::ToJSVal(rq.cx, &v, grid);
	// Made a global so that script code can inspect it: plain JSON would not show that data is a
	// Uint16Array. Cell (i, j) lands at j * 2 + i, so (1, 2) is element 5, the last.
	ASSERT_TRUE(si.SetGlobal("grid", v));
	std::string json;
	EXPECT_TRUE(si.Eval("JSON.stringify([grid.width, grid.height, grid.data instanceof Uint16Array, Array.from(grid.data)])", json));
	EXPECT_EQ("[2,3,true,[0,1,10,11,20,65535]]", json);

	Grid<u16> empty;
	ScriptInterface::ToJSVal(rq.cx, &v, empty);
	EXPECT_EQ("{\"width\":0,\"height\":0,\"data\":{}}", si.StringifyJSON(v));
}

TEST_F(SimTest, ComponentConversions)
{
	TestSim sim;
	ScriptInterface& si = sim.man.GetScriptInterface();
	ScriptInterface::Request rq(si);
	JS::RootedValue v(rq.cx);

	IComponent* none = nullptr;
	ScriptInterface::ToJSVal(rq.cx, &v, none);
	EXPECT_TRUE(v.isNull());

	// A native component without a script class cannot be wrapped.
	class CUnscriptable : public IComponent
	{
	public:
		void Init(const CParamNode&) override {}
		void Deinit() override {}
		void Serialize(ISerializer&) override {}
		void Deserialize(const CParamNode&, IDeserializer&) override {}
	} unscriptable;
	sim.man.AddMockComponent(5, IID_Test1, unscriptable);
	EXPECT_EQ(&unscriptable, sim.man.QueryInterface(5, IID_Test1));
	TestLogger logger;
	// Held as IComponent*, so that the conversion is chosen for that type and not for the local
	// class.
	IComponent* cmp = &unscriptable;
	ScriptInterface::ToJSVal(rq.cx, &v, cmp);
	EXPECT_TRUE(v.isUndefined());
	EXPECT_NE(std::string::npos, LogText(logger).find("IComponent does not have a scriptable interface"));
	EXPECT_EQ("undefined", sim.Eval<std::string>("String(Engine.QueryInterface(5, IID_Test1))"));

	// The mock is forgotten, never freed, with its entity.
	sim.man.DestroyComponentsSoon(5);
	// The lookup below is made after the flush, which carries out the destruction asked for above.
	// The mock is a local variable, so deleting it here would be an error.
	sim.man.FlushDestroyedComponents();
	EXPECT_EQ(nullptr, sim.man.QueryInterface(5, IID_Test1));
}
