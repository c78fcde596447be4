/*
 * Checks the conversion of simulation messages to script values and back, the names of their
 * script handlers, and how one converted object is shared between receivers. The fixture owns a
 * simulation and borrows its script interface, and its two helpers reduce both directions to
 * strings, so that most checks are rows in a table of expected JSON. The later tests compare
 * object addresses instead, because sharing does not show in JSON.
 */
#include "simulation2/tests/SimTestSetup.h"

#include "simulation2/MessageTypes.h"

namespace
{
	// The test framework builds a new fixture for each test, so scripts and components added by
	// one test are gone in the next.
	class MessageTest : public testing::Test
	{
	protected:
		MessageTest() : sim(false), si(sim.man.GetScriptInterface()) {}

		// The script form of a message as JSON ("undefined" when it has none).
		std::string Form(const CMessage& msg)
		{
			ScriptInterface::Request rq(si);
			JS::RootedValue v(rq.cx);
			msg.ToJSVal(si, &v);
			// JSON has no form for undefined, so it is answered here before StringifyJSON is
			// reached.
			return v.isUndefined() ? "undefined" : si.StringifyJSON(v);
		}

		// The message of type mtid built from the script value of code, as
		// JSON of its own script form; "null" when none is built.
		std::string RoundTrip(int mtid, const char* code)
		{
			ScriptInterface::Request rq(si);
			JS::RootedValue v(rq.cx);
			// EXPECT rather than ASSERT, because a fatal assertion needs a function returning
			// void. A script that fails is reported with its source and the helper carries on.
			EXPECT_TRUE(si.Eval(code, &v)) << code;
			std::unique_ptr<CMessage> msg(CMessageFromJSVal(mtid, si, v));
			// A failed conversion can leave a script exception pending, as turning a Symbol into a
			// number does. It is cleared before the early return, so that it cannot disturb the
			// next row.
			JS_ClearPendingException(rq.cx);
			if (!msg)
				return "null";
			EXPECT_EQ(mtid, msg->GetType());
			return Form(*msg);
		}

		// Must stay declared before si: members are initialised in declaration order, and si is
		// bound to an object fetched from sim.
		TestSim sim;
		ScriptInterface& si;
	};
}

TEST_F(MessageTest, ScriptFormsOfTheNativeMessages)
{
	struct Case
	{
		// A reference to the base class, so that the virtual calls reach the real message. The
		// messages are named locals because they have to outlive the table.
		const CMessage& msg;
		int type;
		const char* handler;
		const char* json;
	};
	const CMessageTurnStart turnStart;
	// Fixed-point values have 16 fractional bits: 13107 / 65536 is exactly 0.1999969482421875, the
	// nearest step below 0.2. Likewise 98304 below gives 1.5, and 1 gives 0.0000152587890625, the
	// smallest step.
	const CMessageUpdate update(CFixed::FromInternalValue(13107));
	const CMessageUpdate_MotionFormation formation(CFixed::FromInt(1));
	const CMessageUpdate_MotionUnit unit(CFixed::FromInt(2));
	const CMessageUpdate_Final final_(CFixed::FromInt(3));
	const CMessageInterpolate interpolate(0.25f, 0.5f);
	const CMessageCreate create(7);
	const CMessageDestroy destroy(8);
	const CMessageOwnershipChanged ownership(5, 1, -1);
	const CMessagePositionChanged position(5, true, CFixed::FromInternalValue(98304), CFixed::FromInt(-2),
		CFixed::FromInternalValue(1));
	const CMessageMotionChanged motion(true, false);
	const CMessageRangeUpdate range(3, { 1, 2 }, {});
	const CMessageTerrainChanged terrain(0, 1, -2, 3);
	const CMessageTerritoriesChanged territories;
	const Case cases[] = {
		{ turnStart, MT_TurnStart, "TurnStart", "{}" },
		{ update, MT_Update, "Update", "{\"turnLength\":0.1999969482421875}" },
		{ formation, MT_Update_MotionFormation, "Update_MotionFormation", "{\"turnLength\":1}" },
		{ unit, MT_Update_MotionUnit, "Update_MotionUnit", "{\"turnLength\":2}" },
		{ final_, MT_Update_Final, "Update_Final", "{\"turnLength\":3}" },
		{ interpolate, MT_Interpolate, "Interpolate", "{\"frameTime\":0.25,\"offset\":0.5}" },
		{ create, MT_Create, "Create", "{\"entity\":7}" },
		{ destroy, MT_Destroy, "Destroy", "{\"entity\":8}" },
		{ ownership, MT_OwnershipChanged, "OwnershipChanged", "{\"entity\":5,\"from\":1,\"to\":-1}" },
		{ position, MT_PositionChanged, "PositionChanged",
			"{\"entity\":5,\"inWorld\":true,\"x\":1.5,\"z\":-2,\"a\":0.0000152587890625}" },
		{ motion, MT_MotionChanged, "MotionChanged", "{\"starting\":true,\"error\":false}" },
		{ range, MT_RangeUpdate, "RangeUpdate", "{\"tag\":3,\"added\":[1,2],\"removed\":[]}" },
		{ terrain, MT_TerrainChanged, "TerrainChanged", "{\"i0\":0,\"j0\":1,\"i1\":-2,\"j1\":3}" },
		{ territories, MT_TerritoriesChanged, "TerritoriesChanged", "{}" },
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(c.type, c.msg.GetType()) << c.handler;
		EXPECT_EQ(std::string("On") + c.handler, c.msg.GetScriptHandlerName());
		EXPECT_EQ(std::string("OnGlobal") + c.handler, c.msg.GetScriptGlobalHandlerName());
		EXPECT_EQ(c.json, Form(c.msg)) << c.handler;
	}

	// No script form: a warning each way.
	TestLogger logger;
	alignas(16) char placeholder[16] = {};
	const CMessageRenderSubmit render(*reinterpret_cast<SceneCollector*>(placeholder),
		*reinterpret_cast<const CFrustum*>(placeholder), true);
	bool progressed = false;
	int total = 0, progress = 0;
	const CMessageProgressiveLoad load(&progressed, &total, &progress);
	ICmpPathfinder::Path path;
	path.m_Waypoints.push_back({ CFixed::FromInt(1), CFixed::FromInt(2) });
	const CMessagePathResult pathResult(4, path);
	EXPECT_EQ(1u, pathResult.path.m_Waypoints.size());
	// The casts give the three different classes one pointer type, without which the braced list
	// has no element type to deduce.
	for (const CMessage* msg : { (const CMessage*)&render, (const CMessage*)&load, (const CMessage*)&pathResult })
	{
		EXPECT_EQ("undefined", Form(*msg));
		EXPECT_EQ("null", RoundTrip(msg->GetType(), "({})"));
	}
	// A range update converts to script, as the table shows, but not back: even an object with all
	// three fields builds no message.
	EXPECT_EQ("null", RoundTrip(MT_RangeUpdate, "({ tag: 1, added: [], removed: [] })"));
	const std::string log = LogText(logger);
	for (const char* text : { "CMessageRenderSubmit::ToJSVal not implemented", "CMessageRenderSubmit::FromJSVal not implemented",
		"CMessageProgressiveLoad::ToJSVal not implemented", "CMessageProgressiveLoad::FromJSVal not implemented",
		"CMessagePathResult::ToJSVal not implemented", "CMessagePathResult::FromJSVal not implemented",
		"CMessageRangeUpdate::FromJSVal not implemented" })
		EXPECT_NE(std::string::npos, log.find(text)) << text;
}

TEST_F(MessageTest, MessagesFromScriptValues)
{
	struct Case
	{
		int mtid;
		const char* code;
		const char* expected;
	};
	// Messages without fields accept whatever value they are given. The others need an object with
	// each field present and convertible: the string '2' becomes 2, while a missing field, a bare
	// number or a Symbol builds nothing. The last two rows use type numbers for which no message
	// is built.
	const Case cases[] = {
		{ MT_TurnStart, "undefined", "{}" },
		{ MT_TerritoriesChanged, "42", "{}" },
		{ MT_Update, "({ turnLength: 0.5 })", "{\"turnLength\":0.5}" },
		{ MT_Update, "({})", "null" },
		{ MT_Update, "0.5", "null" },
		{ MT_Update_Final, "({ turnLength: '2' })", "{\"turnLength\":2}" },
		{ MT_Interpolate, "({ frameTime: 1, offset: 0.25 })", "{\"frameTime\":1,\"offset\":0.25}" },
		{ MT_Interpolate, "({ frameTime: 1 })", "null" },
		{ MT_Create, "({ entity: 12 })", "{\"entity\":12}" },
		{ MT_Destroy, "({ entity: 13 })", "{\"entity\":13}" },
		{ MT_OwnershipChanged, "({ entity: 5, from: 1, to: -1 })", "{\"entity\":5,\"from\":1,\"to\":-1}" },
		{ MT_OwnershipChanged, "({ entity: 5, from: 1 })", "null" },
		{ MT_PositionChanged, "({ entity: 1, inWorld: false, x: 1.5, z: -1.5, a: 3 })",
			"{\"entity\":1,\"inWorld\":false,\"x\":1.5,\"z\":-1.5,\"a\":3}" },
		{ MT_MotionChanged, "({ starting: false, error: true })", "{\"starting\":false,\"error\":true}" },
		{ MT_TerrainChanged, "({ i0: 1, j0: 2, i1: 3, j1: 4 })", "{\"i0\":1,\"j0\":2,\"i1\":3,\"j1\":4}" },
		{ MT_TerrainChanged, "({ i0: 1, j0: 2, i1: 3, j1: Symbol() })", "null" },
		{ 50, "({})", "null" },
		{ 0, "({})", "null" },
	};
	TestLogger logger;
	for (const Case& c : cases)
		EXPECT_EQ(c.expected, RoundTrip(c.mtid, c.code)) << c.mtid << " " << c.code;
	// Shows that the "null" rows come from the value or the type number, and not from a message
	// class that lacks the conversion.
	EXPECT_EQ(std::string::npos, LogText(logger).find("not implemented"));
}

TEST_F(MessageTest, ConvertedOncePerMessage)
{
	ScriptInterface::Request rq(si);
	const CMessageCreate msg(3);
	JS::HandleValue first = msg.ToJSValCached(si);
	// Equal addresses prove that the second call returned the same object. Two separate
	// conversions would have the same JSON and pass a comparison of content.
	EXPECT_EQ(&first.toObject(), &msg.ToJSValCached(si).toObject());

	// A copy has its own script form.
	const CMessageRangeUpdate range(1, { 4 }, { 5 });
	const CMessageRangeUpdate copy(range);
	EXPECT_NE(&range.ToJSValCached(si).toObject(), &copy.ToJSValCached(si).toObject());
	// The objects differ but their content does not: both give tag 1, added [4] and removed [5].
	EXPECT_EQ(Form(range), Form(copy));

	// Two script components handling one broadcast get the same object: what
	// the first writes, the second reads.
	ASSERT_TRUE(si.LoadScript(Path(L"test.js"),
		L"Engine.RegisterInterface('S');\n"
		L"Engine.RegisterGlobal('seen', []);\n"
		L"function S() {}\n"
		L"S.prototype.OnTurnStart = function(msg) { seen.push(msg.count || 0); msg.count = (msg.count || 0) + 1; };\n"
		L"Engine.RegisterComponentType(IID_S, 'S', S);\n"));
	CParamNode noParam;
	// The component type can be looked up by name only once the script above has registered it.
	ASSERT_TRUE(sim.man.AddComponent(2, sim.man.LookupCID("S"), noParam));
	ASSERT_TRUE(sim.man.AddComponent(3, sim.man.LookupCID("S"), noParam));
	sim.man.BroadcastMessage(CMessageTurnStart());
	// The first handler finds no count, records 0 and sets it to 1; the second then records 1.
	// With an object for each receiver the result would be [0,0].
	EXPECT_EQ("[0,1]", sim.EvalJson("seen"));
}

TEST_F(MessageTest, ScriptedMessages)
{
	ScriptInterface::Request rq(si);
	JS::RootedValue data(rq.cx);
	ASSERT_TRUE(si.Eval("({ a: 1 })", &data));
	// Type and name are given at run time here, and both handler names are put together from
	// "Foo".
	const CMessageScripted msg(18, "Foo", CScriptValRooted(rq.cx, data));
	EXPECT_EQ(18, msg.GetType());
	EXPECT_STREQ("OnFoo", msg.GetScriptHandlerName());
	EXPECT_STREQ("OnGlobalFoo", msg.GetScriptGlobalHandlerName());
	EXPECT_EQ(&data.toObject(), &msg.ToJSValCached(si).toObject()) << "the sender's own object";
}
