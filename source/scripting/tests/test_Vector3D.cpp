/*
 * Exercises the script class Vector3D from both sides: script snippets construct, read and write
 * vectors, and native code converts to and from CVector3D. Results are compared as text, so the
 * number formatting of script counts in the expected strings. Script globals such as v last from
 * one snippet to the next within a test, which makes the order of the lines matter.
 */
#include "scripting/tests/ScriptingTestSetup.h"

#include "maths/Vector3D.h"
#include "maths/scripting/JSInterface_Vector3D.h"
#include "scripting/JSConversions.h"

namespace
{
	class Vector3DTest : public ScriptingTest
	{
	protected:
		// The base constructor has run by now, and init() comes before any snippet that uses
		// Vector3D.
		Vector3DTest() { JSI_Vector3D::init(); }
	};
}

TEST_F(Vector3DTest, ConstructionAndText)
{
	EXPECT_EQ("[object Vector3D: ( 0.000000, 0.000000, 0.000000 )]", RunString("String(new Vector3D())"));
	EXPECT_EQ("[object Vector3D: ( 1.000000, -2.500000, 3.000000 )]", RunString("new Vector3D(1, '-2.5', 3).toString()"));
	EXPECT_EQ("true", RunString("new Vector3D() instanceof Vector3D"));

	// A wrong count is logged and gives null, whereas three arguments with one that is not a
	// finite number throw, as the loop below shows.
	EXPECT_EQ("null", RunString("String(new Vector3D(1, 2))"));
	EXPECT_EQ(1u, LogCount(L"Invalid parameter(s) or count"));

	for (const char* call : { "new Vector3D(1, 'a', 3)", "new Vector3D(1, 2, Infinity)", "new Vector3D(NaN, 2, 3)" })
		EXPECT_EQ("Invalid parameters to Vector3D constructor",
			Thrown(call)) << call;
}

TEST_F(Vector3DTest, ComponentsAndElements)
{
	EXPECT_TRUE(Run("var v = new Vector3D(1, 2, 3)"));
	EXPECT_EQ("1,2,3,true,true", RunString("[v[0], v[1], v[2], v[1] === v.y, v[0] === v.x].join()"));
	// Indices work as aliases but are not enumerated, so a for-in loop meets each component once.
	EXPECT_EQ("x,y,z", RunString("var keys = []; for (var k in v) keys.push(k); keys.join()"));

	EXPECT_EQ("2.5,7,9", RunString("v.x = '2.5'; v[1] = 7; v.z = v.z * 3; [v.x, v.y, v.z].join()"));
	EXPECT_EQ("Vector3D components must be finite numbers", Thrown("v.x = 'abc'"));
	EXPECT_EQ("Vector3D components must be finite numbers", Thrown("v[2] = NaN"));
	// Both refused writes left the old values in place.
	EXPECT_EQ("2.5,7,9", RunString("[v.x, v.y, v.z].join()"));

	// Past z: writing does nothing, reading stops the script without a message.
	EXPECT_EQ("2.5,7,9", RunString("v[5] = 1; [v.x, v.y, v.z].join()"));
	// The catch block cannot intercept this stop, so Run still fails. The log is compared whole to
	// show that nothing was added.
	const std::wstring before = Log();
	EXPECT_FALSE(Run("try { v[3]; } catch (e) {}"));
	EXPECT_EQ(before, Log());

	// Named properties other than the components behave as on any object.
	EXPECT_EQ("tag", RunString("v.name = 'tag'; v.name"));
}

TEST_F(Vector3DTest, NativeConversions)
{
	ScriptInterface::Request rq(Script());
	JS::RootedValue v(rq.cx, ToJSVal(CVector3D(4.0f, 5.0f, 6.0f)));
	ASSERT_TRUE(v.isObject());
	CVector3D* native = ToNative<CVector3D>(rq.cx, &v.toObject());
	ASSERT_TRUE(native);
	EXPECT_EQ(CVector3D(4.0f, 5.0f, 6.0f), *native);

	Host().SetGlobal("fromNative", v);
	EXPECT_TRUE(Run("fromNative.y = -1"));
	// The pointer leads to the data the script object itself uses, so the script's write shows
	// through it.
	EXPECT_EQ(-1.0f, native->Y);

	JS::RootedValue other(rq.cx);
	// Having x, y and z is not enough: a plain object is refused, and so is the prototype, both
	// with null.
	ASSERT_TRUE(Run("({ x: 1, y: 2, z: 3 })", &other));
	EXPECT_EQ(nullptr, ToNative<CVector3D>(rq.cx, &other.toObject()));
	ASSERT_TRUE(Run("Vector3D.prototype", &other));
	EXPECT_EQ(nullptr, ToNative<CVector3D>(rq.cx, &other.toObject()));

	CVector3D copy(7.0f, 8.0f, 9.0f);
	JS::RootedObject script(rq.cx, ToScript(&copy));
	ASSERT_TRUE(script);
	// Changing the source afterwards shows that ToScript made its own copy: the script object
	// keeps 7.
	copy.X = 0.0f;
	EXPECT_EQ(7.0f, ToNative<CVector3D>(rq.cx, script)->X);
}
