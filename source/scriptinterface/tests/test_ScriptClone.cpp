/*
 * Checks that script values survive a direct clone, a structured clone and a trip through JSON.
 * CloneTest holds a source interface and a target on a second runtime; CloneToTarget evaluates
 * code in the source, clones the result and stores it as the target's global c, which Holds then
 * inspects from inside the target. Structured clones go through a buffer that can be read on
 * another thread, even after the writer is gone. The last test takes one object graph through a
 * file, a direct clone and a structured clone in turn.
 */
#include "scriptinterface/tests/ScriptTestSetup.h"

#include <thread>

#include "kt/Filesystem.h"
#include "lib/file/vfs/vfs.h"
#include "lib/path.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace
{
	int Add(void*, int a, int b)
	{
		return a + b;
	}

	// Evaluates a check in an interface; it must give true.
	::testing::AssertionResult Holds(ScriptInterface& si, const char* code)
	{
		bool result = false;
		if (!si.Eval(code, result))
			return ::testing::AssertionFailure() << "evaluation failed: " << code;
		if (!result)
			return ::testing::AssertionFailure() << "false: " << code;
		return ::testing::AssertionSuccess();
	}
}

class CloneTest : public ScriptTest
{
protected:
	CloneTest()
		: m_Target(std::make_unique<ScriptInterface>("Engine", "Target", m_OtherRuntime))
	{
		m_Script->Register("GC", ShrinkingGCNative, 0);
	}

	~CloneTest() override
	{
		// The target goes before the runtime it was created on, and both before the base class
		// drops the source interface.
		m_Target.reset();
		m_OtherRuntime.reset();
	}

	// Clones the value of code (evaluated in m_Script) into the global
	// "c" of m_Target.
	void CloneToTarget(const char* code)
	{
		JS::RootedValue source(m_Script->GetContext(), Evaluate(code));
		JS::RootedValue copy(m_Script->GetContext());
		m_Target->CloneValueFromOtherContext(*m_Script, source, &copy);
		ASSERT_TRUE(m_Target->SetProperty(m_Target->GetGlobalObject(), "c", CScriptVal(copy)));
	}

	// Declared before m_Target: members are initialised in this order, and the constructor passes
	// the runtime to the target.
	std::shared_ptr<ScriptRuntime> m_OtherRuntime = ScriptInterface::CreateRuntime();
	std::unique_ptr<ScriptInterface> m_Target;
};

TEST_F(CloneTest, SharingAndCyclesSurvivePrototypesDoNot)
{
	CloneToTarget(
		"function Unit(name) { this.name = name; }"
		"Unit.prototype.describe = function() { return this.name; };"
		"var shared = {v: 1};"
		"var u = new Unit('spearman'); u.a = shared; u.b = shared; u.self = u; u.list = [shared, u];"
		"u");
	EXPECT_TRUE(Holds(*m_Target, "c.a === c.b && c.list[0] === c.a && c.self === c && c.list[1] === c"));
	EXPECT_TRUE(Holds(*m_Target, "c.a.v === 1 && c.name === 'spearman'"));
	// Object here is the target's own, so this shows that the clone belongs to the target's global
	// and has lost Unit.prototype.
	EXPECT_TRUE(Holds(*m_Target, "c.describe === undefined && Object.getPrototypeOf(c) === Object.prototype"));
	EXPECT_TRUE(Holds(*m_Target, "Array.isArray(c.list) && Object.getPrototypeOf(c.list) === Array.prototype"));
	// Nothing of the source leaks through: changing the source changes no clone.
	ASSERT_TRUE(m_Script->Eval("shared.v = 2;"));
	EXPECT_TRUE(Holds(*m_Target, "c.a.v === 1"));
}

TEST_F(CloneTest, ValueKinds)
{
	CloneToTarget("[1, , 3]");
	// The hole stays a hole: length is 3 but index 1 does not exist, which is not the same as
	// holding undefined.
	EXPECT_TRUE(Holds(*m_Target, "c.length === 3 && !(1 in c) && c[0] === 1 && c[2] === 3"));

	CloneToTarget("var f = function() { return 1; }; f.tag = 'x'; f");
	// A function arrives as a plain object that keeps only its enumerable properties, here tag.
	EXPECT_TRUE(Holds(*m_Target, "typeof c === 'object' && c.tag === 'x' && Object.keys(c).length === 1"));

	CloneToTarget("({get computed() { return 6 * 7; }, hidden: 1, text: '\\u00e9\\ud83d\\ude00', n: null, u: undefined, b: true, d: 0.5})");
	// The getter ran in the source and its result, 6 * 7, became a plain data value; an accessor's
	// descriptor would have no value.
	EXPECT_TRUE(Holds(*m_Target, "Object.getOwnPropertyDescriptor(c, 'computed').value === 42"));
	EXPECT_TRUE(Holds(*m_Target, "c.text === '\\u00e9\\ud83d\\ude00' && c.n === null && 'u' in c && c.u === undefined && c.b === true && c.d === 0.5"));

	// Non-enumerable properties stay behind; symbols have no counterpart.
	CloneToTarget("var o = {seen: 1, s: Symbol('x')}; Object.defineProperty(o, 'unseen', {value: 2, enumerable: false}); o");
	EXPECT_TRUE(Holds(*m_Target, "c.seen === 1 && !('unseen' in c) && c.s === undefined"));

	JS::RootedValue prim(m_Script->GetContext(), JS::Int32Value(12));
	JS::RootedValue out(m_Script->GetContext());
	m_Target->CloneValueFromOtherContext(*m_Script, prim, &out);
	EXPECT_EQ(12, out.toInt32());
}

TEST_F(CloneTest, ProtoKeyStaysData)
{
	// A key "__proto__" (as JSON from the network may hold) must not become
	// the clone's prototype.
	CloneToTarget("JSON.parse('{\"__proto__\": {\"injected\": 1}, \"k\": 2}')");
	// injected would be visible through the prototype chain if the key had been applied as a
	// prototype; the next check finds it under an own property instead.
	EXPECT_TRUE(Holds(*m_Target, "Object.getPrototypeOf(c) === Object.prototype && c.injected === undefined && c.k === 2"));
	EXPECT_TRUE(Holds(*m_Target, "Object.getOwnPropertyDescriptor(c, '__proto__').value.injected === 1"));
}

TEST_F(CloneTest, LargeGraphWithAShrinkingGCInTheMiddle)
{
	JSContext* cx = m_Script->GetContext();
	// A nursery big enough for the whole graph, emptied first: every source
	// object is young when the clone starts, so the collection half way
	// moves every one of them, map keys included.
	JS_SetGCParameter(cx, JSGC_MAX_NURSERY_BYTES, 64 * 1024 * 1024);
	// With minimum and maximum equal, the nursery stays at 64 MiB instead of being sized by the
	// engine.
	JS_SetGCParameter(cx, JSGC_MIN_NURSERY_BYTES, 64 * 1024 * 1024);
	ForceShrinkingGC(cx);
	// Compared again once the graph is built: a collection in between would have moved objects out
	// of the nursery and voided the test.
	const uint32_t gcsBefore = JS_GetGCParameter(cx, JSGC_NUMBER);

	// 10,000 objects that all share one object, each linked to the next (a
	// chain 10,000 deep), and a getter half way that collects while the
	// clone is under way.
	JS::RootedValue source(cx, Evaluate(
		"function make(tag) { return {tag: tag}; }"
		"function node(i, shared) { return {i: i, name: 'n' + i, shared: shared, pair: [i, {half: i / 2}]}; }"
		"var shared = make('shared');"
		"var nodes = [];"
		"for (var i = 0; i < 10000; ++i) nodes.push(node(i, shared));"
		"for (var i = 0; i < 9999; ++i) nodes[i].next = nodes[i + 1];"
		"Object.defineProperty(nodes[5000], 'trigger', {enumerable: true, get: function() { Engine.GC(); return 'collected'; }});"
		"({head: nodes[0], nodes: nodes, shared: shared})"));
	ASSERT_EQ(gcsBefore, JS_GetGCParameter(cx, JSGC_NUMBER));
	// shared is made before the nodes and nodes[9999] is the last node, so finding both young
	// vouches for those made between them.
	JS::RootedValue shared(cx);
	ASSERT_TRUE(m_Script->GetProperty(source, "shared", &shared));
	JS::RootedValue last(cx);
	ASSERT_TRUE(m_Script->Eval("nodes[9999]", &last));
	ASSERT_TRUE(js::gc::IsInsideNursery(&shared.toObject()));
	ASSERT_TRUE(js::gc::IsInsideNursery(&last.toObject()));

	JS::RootedValue copy(cx);
	m_Target->CloneValueFromOtherContext(*m_Script, source, &copy);
	ASSERT_TRUE(m_Target->SetProperty(m_Target->GetGlobalObject(), "c", CScriptVal(copy)));
	// The rise shows that a collection ran during the clone, and the rooted shared now points to
	// its new place outside the nursery.
	EXPECT_GT(JS_GetGCParameter(cx, JSGC_NUMBER), gcsBefore);
	EXPECT_FALSE(js::gc::IsInsideNursery(&shared.toObject()));

	EXPECT_TRUE(Holds(*m_Target, "c.nodes.length === 10000 && c.head === c.nodes[0] && c.nodes[5000].trigger === 'collected'"));
	// The set counts distinct nodes: 10000 means that no two sources were merged into one clone,
	// and the comparisons with c.nodes[i + 1] and c.shared mean that a second reference leads to
	// the same clone.
	EXPECT_TRUE(Holds(*m_Target,
		"var ok = true; var seen = new Set();"
		"for (var i = 0; i < 10000; ++i) {"
		"  var n = c.nodes[i];"
		"  if (n.i !== i || n.name !== 'n' + i || n.shared !== c.shared || n.pair[0] !== i || n.pair[1].half !== i / 2) ok = false;"
		"  if (i < 9999 && n.next !== c.nodes[i + 1]) ok = false;"
		"  seen.add(n);"
		"}"
		"ok && seen.size === 10000 && c.nodes[9999].next === undefined && c.shared.tag === 'shared'"));
	// A second collection leaves the clone intact.
	ForceShrinkingGC(cx);
	EXPECT_TRUE(Holds(*m_Target, "c.nodes[9999].i === 9999 && c.nodes[1234].next === c.nodes[1235]"));
}

TEST_F(CloneTest, ThrowingGetterIsReportedAndTheRestIsCloned)
{
	// Drops errors displayed earlier, so that a match below comes from this clone.
	test_ClearDisplayedErrors();
	CloneToTarget("({before: 1, get bad() { throw new Error('getter failed'); }, after: 2})");
	EXPECT_NE(std::wstring::npos, Log().find(L"Error: getter failed")) << Log();
	bool shown = false;
	for (const std::wstring& e : test_DisplayedErrors())
		shown = shown || e.find(L"Internal error in CloneValueFromOtherContext: JS_GetPropertyById") != std::wstring::npos;
	EXPECT_TRUE(shown);
	test_ClearDisplayedErrors();
	EXPECT_TRUE(Holds(*m_Target, "c.before === 1"));
}

TEST_F(CloneTest, StructuredCloneCrossesThreads)
{
	std::shared_ptr<ScriptInterface::StructuredClone> clone;
	{
		// The inner scope ends this root before m_Target is reset; only the buffer outlives it.
		JS::RootedValue value(m_Target->GetContext());
		ASSERT_TRUE(m_Target->Eval("({list: [1, 'two', {three: 3}], text: '\\u20ac\\ud83d\\ude00', when: 0.25, nothing: null})", &value));
		clone = m_Target->WriteStructuredClone(value);
	}
	ASSERT_TRUE(clone);
	ASSERT_FALSE(clone->m_Data.empty());
	// The writing context and its runtime may go before the buffer is read.
	m_Target.reset();
	m_OtherRuntime.reset();

	std::string json;
	std::thread worker([&clone, &json] {
		// A runtime is used on the thread that made it, so the worker creates its own.
		std::shared_ptr<ScriptRuntime> runtime = ScriptInterface::CreateRuntime();
		ScriptInterface si("Engine", "Worker", runtime);
		JS::RootedValue copy(si.GetContext());
		// A failed ASSERT here returns from the lambda only; json then stays empty and the
		// comparison after the join fails as well.
		ASSERT_TRUE(si.ReadStructuredClone(clone, &copy));
		json = si.StringifyJSON(copy);
	});
	worker.join();
	// The surrogate pair d83d de00 is one character, U+1F600, and must come out as one four-byte
	// UTF-8 sequence, not as two of three bytes.
	EXPECT_EQ("{\"list\":[1,\"two\",{\"three\":3}],\"text\":\"\xE2\x82\xAC\xF0\x9F\x98\x80\",\"when\":0.25,\"nothing\":null}", json);

	// Functions cannot be written; an empty buffer cannot be read.
	JS::RootedValue func(m_Script->GetContext(), Evaluate("(function() {})"));
	EXPECT_FALSE(m_Script->WriteStructuredClone(func));
	EXPECT_NE(std::wstring::npos, Log().find(L"JavaScript error: TypeError: unsupported type for structured data")) << Log();
	// Starts as 1, so that undefined afterwards shows the failed read has overwritten it.
	JS::RootedValue out(m_Script->GetContext(), JS::Int32Value(1));
	EXPECT_FALSE(m_Script->ReadStructuredClone(nullptr, &out));
	EXPECT_TRUE(out.isUndefined());
	EXPECT_FALSE(m_Script->ReadStructuredClone(std::make_shared<ScriptInterface::StructuredClone>(), &out));
}

TEST_F(CloneTest, Json)
{
	JS::RootedValue value(m_Script->GetContext(), Evaluate("({a: [1, 2], s: '\\u00e9\\ud83d\\ude00'})"));
	EXPECT_EQ("{\"a\":[1,2],\"s\":\"\xC3\xA9\xF0\x9F\x98\x80\"}", m_Script->StringifyJSON(value));
	const std::string pretty = m_Script->StringifyJSON(value, true);
	EXPECT_EQ("{\n  \"a\": [\n    1,\n    2\n  ],\n  \"s\": \"\xC3\xA9\xF0\x9F\x98\x80\"\n}", pretty);

	// Non-BMP characters survive the round trip.
	CScriptValRooted parsed = m_Script->ParseJSON(pretty);
	ASSERT_FALSE(parsed.uninitialised());
	EXPECT_EQ(m_Script->StringifyJSON(value), m_Script->StringifyJSON(parsed.get()));

	for (const char* bad : { "{", "" })
	{
		// A logger for each input, so that the messages of one cannot satisfy the checks of the
		// next.
		TestLogger logger;
		EXPECT_TRUE(m_Script->ParseJSON(bad).uninitialised()) << bad;
		const std::wstring log = DecodedLog(logger);
		EXPECT_NE(std::wstring::npos, log.find(L"ERROR: JavaScript error: SyntaxError: JSON.parse: ")) << log;
		EXPECT_NE(std::wstring::npos, log.find(L"ERROR: ParseJSON failed to finish")) << log;
	}

	// The object holds itself, which JSON cannot express though the clones above can.
	JS::RootedValue cyclic(m_Script->GetContext(), Evaluate("var o = {}; o.o = o; o"));
	EXPECT_EQ("", m_Script->StringifyJSON(cyclic));
	EXPECT_NE(std::wstring::npos, Log().find(L"ERROR: StringifyJSON failed")) << Log();
	EXPECT_NE(std::wstring::npos, Log().find(L"cyclic")) << Log();
}

// The road of a value through the script layer: a registered function used
// by a script file, a clone into a second context of the same runtime, and a
// structured clone into a third runtime on another thread.
TEST(ScriptRoad, FromFileToCloneToThread)
{
	TestLogger logger;
	TempDir temp;
	{
		FILE* f = fopen((temp / "setup.js").c_str(), "wb");
		ASSERT_TRUE(f);
		const char script[] =
			"var total = Engine.Add(40, 2);\n"
			"function Building() { this.hp = total; }\n"
			"Building.prototype.repair = function() {};\n"
			"var shared = {owner: 1};\n"
			"var graph = new Building();\n"
			"graph.left = {owner: shared}; graph.right = {owner: shared}; graph.loop = graph;\n";
		// sizeof counts the terminating zero, which must not end up in the script file.
		fwrite(script, 1, sizeof(script) - 1, f);
		fclose(f);
	}
	// The temporary directory becomes the root of the file system, so setup.js is found by its
	// bare name.
	g_VFS = CreateVfs(1024 * 1024);
	ASSERT_EQ(INFO::OK, g_VFS->Mount(L"", Path(temp.Get() + "/")));

	std::shared_ptr<ScriptRuntime> runtime = ScriptInterface::CreateRuntime();
	{
		ScriptInterface first("Engine", "First", runtime);
		ScriptInterface second("Engine", "Second", runtime);
		first.RegisterNative<&Add>("Add");
		ASSERT_TRUE(first.LoadGlobalScriptFile(L"setup.js")) << DecodedLog(logger);

		JS::RootedValue graph(first.GetContext());
		ASSERT_TRUE(first.GetProperty(first.GetGlobalObject(), "graph", &graph));
		JS::RootedValue copy(second.GetContext());
		second.CloneValueFromOtherContext(first, graph, &copy);
		ASSERT_TRUE(second.SetGlobal("g", CScriptVal(copy)));
		// hp is an own property, 40 + 2, and survives; repair lives on Building.prototype and does
		// not.
		EXPECT_TRUE(Holds(second, "g.hp === 42 && g.left.owner === g.right.owner && g.loop === g && g.repair === undefined"));
		// Both interfaces share a runtime but not their Engine object: Add was registered on the
		// first only.
		EXPECT_TRUE(Holds(second, "typeof Engine.Add === 'undefined'"));

		std::shared_ptr<ScriptInterface::StructuredClone> clone = second.WriteStructuredClone(copy);
		ASSERT_TRUE(clone);
		int hp = 0;
		bool shared = false;
		std::thread([&clone, &hp, &shared] {
			std::shared_ptr<ScriptRuntime> third = ScriptInterface::CreateRuntime();
			ScriptInterface si("Engine", "Third", third);
			JS::RootedValue value(si.GetContext());
			ASSERT_TRUE(si.ReadStructuredClone(clone, &value));
			ASSERT_TRUE(si.SetGlobal("t", CScriptVal(value)));
			si.Eval("t.hp", hp);
			// The structured clone keeps sharing too.
			si.Eval("t.left.owner === t.right.owner && t.loop === t", shared);
		}).join();
		EXPECT_EQ(42, hp);
		EXPECT_TRUE(shared);
	}
	// The interfaces and the roots on their contexts ended with the scope above, before the
	// runtime is released.
	runtime.reset();
	g_VFS.reset();
	// No step of the whole road, teardown included, may have logged an error.
	EXPECT_EQ(std::wstring::npos, DecodedLog(logger).find(L"ERROR")) << DecodedLog(logger);
}
