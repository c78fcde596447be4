/*
 * Runs ScriptInterface against the real script engine: runtimes and their heap limits, evaluation
 * and loading, properties, calls into script, and the text and tree checks on values. The tests
 * work on the fixture's m_Script and m_Runtime and create further interfaces or runtimes where
 * they need a second global, compartment or heap. Many outcomes are read from Log(), which grows
 * during a test, so a check that nothing was logged has to stand before the step that logs
 * something. The context belongs to the thread, so the tests that need an exact heap limit run on
 * a thread of their own and report back through captured variables.
 */
#include <cstring>
#include "scriptinterface/tests/ScriptTestSetup.h"

#include <thread>

#include <boost/random/linear_congruential.hpp>

#include "kt/Filesystem.h"
#include "lib/file/vfs/vfs.h"
#include "lib/path.h"
#include "lib/tests/support/TempDir.h"

namespace
{
	// Converts in the realm of the given interface. A failure is recorded but does not end the
	// test, since the function has to return a string.
	std::string StringOf(ScriptInterface& si, JS::HandleValue v)
	{
		ScriptInterface::Request rq(si);
		std::string s;
		EXPECT_TRUE(ScriptInterface::FromJSVal(rq.cx, v, s));
		return s;
	}
}

//------------------------------------------------------------------------
// Runtimes and contexts

TEST_F(ScriptTest, RuntimesOfOneThreadShareItsContext)
{
	// 0x6000000 is 96 MiB. The new runtime keeps this limit for itself, although it gets the
	// context that m_Runtime already uses.
	std::shared_ptr<ScriptRuntime> big = ScriptInterface::CreateRuntime(0x6000000);
	EXPECT_EQ(m_Runtime->GetContext(), big->GetContext());
	EXPECT_EQ(DEFAULT_RUNTIME_SIZE, m_Runtime->GetHeapLimit());
	EXPECT_EQ(0x6000000, big->GetHeapLimit());
	// The shared context takes the largest limit asked for.
	EXPECT_EQ(0x6000000u, JS_GetGCParameter(m_Runtime->GetContext(), JSGC_MAX_BYTES));

	JSContext* other = nullptr;
	// Another thread gets another context. Joining at once orders the write to other before the
	// reads below, where the pointer is only compared, as its runtime is gone by then.
	std::thread([&other] {
		std::shared_ptr<ScriptRuntime> rt = ScriptInterface::CreateRuntime();
		other = rt->GetContext();
		ScriptInterface si("Engine", "Worker", rt);
		EXPECT_TRUE(si.Eval("1"));
	}).join();
	EXPECT_NE(nullptr, other);
	EXPECT_NE(m_Runtime->GetContext(), other);
}

TEST_F(ScriptTest, ARuntimesHeapComesBackWhenItGoes)
{
	// Games and AI workers come and go while the GUI's runtime keeps the
	// thread's context: without anyone asking for a collection, what each
	// one held must not add up to the shared heap's limit.
	JSContext* cx = m_Runtime->GetContext();
	JS::RootedValue kept(cx);
	ASSERT_TRUE(m_Script->Eval("({ name: 'kept', items: [1, 2, 3] })", &kept));
	// Measured after kept was made, so that the baseline includes it and only what the games leave
	// behind counts as growth.
	const uint32_t before = JS_GetGCParameter(cx, JSGC_BYTES);
	for (int i = 0; i < 40; ++i)
	{
		// Declared before the two interfaces, so at the end of each round they are destroyed first
		// and this reference to their runtime last.
		std::shared_ptr<ScriptRuntime> game = ScriptInterface::CreateRuntime(0x1000000);
		ScriptInterface si("Engine", "Game", game);
		ScriptInterface second("Engine", "AI", game);
		ASSERT_TRUE(si.Eval("var units = []; for (let i = 0; i < 20000; ++i) units.push({ id: i, hp: [i, i] }); 0"))
			<< "game " << i << ": " << CStrW(Log()).ToUTF8();
	}
	// If nothing came back, 40 games of 2 MiB would add about 80 MiB. The 4 MiB allowed leave room
	// for a little garbage not yet collected, but not for more than about two games.
	EXPECT_LT(JS_GetGCParameter(cx, JSGC_BYTES), before + 4 * 1024 * 1024) << "40 games of 2 MiB each left behind";

	JS::RootedValue v(cx);
	ASSERT_TRUE(m_Script->SetGlobal_("kept", kept, false));
	ASSERT_TRUE(m_Script->Eval("kept.name + kept.items.length", &v));
	EXPECT_EQ("kept3", StringOf(*m_Script, v)) << "the runtime that stays keeps its values";
}

// Interfaces of one runtime have separate realms, and so separate globals, inside one compartment.
// Another runtime means another compartment, whose objects can be reached only through wrappers.
TEST_F(ScriptTest, InterfacesOfOneRuntimeShareACompartment)
{
	ScriptInterface second("Engine", "Second", m_Runtime);
	std::shared_ptr<ScriptRuntime> otherRuntime = ScriptInterface::CreateRuntime();
	ScriptInterface third("Engine", "Third", otherRuntime);

	// These pointers are not rooted, so no script may run and nothing may be allocated until the
	// comparisons below are done.
	JSObject* g1 = &m_Script->GetGlobalObject().toObject();
	JSObject* g2 = &second.GetGlobalObject().toObject();
	JSObject* g3 = &third.GetGlobalObject().toObject();
	EXPECT_EQ(JS::GetCompartment(g1), JS::GetCompartment(g2));
	EXPECT_NE(JS::GetCompartment(g1), JS::GetCompartment(g3));
	EXPECT_NE(JS::GetObjectRealmOrNull(g1), JS::GetObjectRealmOrNull(g2));

	// Each has its own global with the standard functions and namespace.
	JS::RootedValue v(second.GetContext());
	ASSERT_TRUE(second.Eval("typeof Engine.ProfileStart + typeof print + typeof deepcopy + (global === this)", &v));
	EXPECT_EQ("functionfunctionfunctiontrue", StringOf(second, v));
	ASSERT_TRUE(m_Script->Eval("var onlyInFirst = 1;"));
	ASSERT_TRUE(second.Eval("typeof onlyInFirst", &v));
	EXPECT_EQ("undefined", StringOf(second, v));
}

// GetContext does more than return a pointer: it also makes the realm of its interface current,
// and that decides where an object made on the bare context belongs.
TEST_F(ScriptTest, BareContextBuildsInTheInterfaceAskedForLast)
{
	ScriptInterface second("Engine", "Second", m_Runtime);
	JSContext* cx = second.GetContext();
	JS::RootedObject obj(cx, JS_NewPlainObject(cx));
	EXPECT_EQ(JS::GetObjectRealmOrNull(&second.GetGlobalObject().toObject()), JS::GetObjectRealmOrNull(obj));

	// The context is the same one as before. The call is needed for its effect, without which the
	// next object would still be built in the second interface.
	cx = m_Script->GetContext();
	obj = JS_NewPlainObject(cx);
	EXPECT_EQ(JS::GetObjectRealmOrNull(&m_Script->GetGlobalObject().toObject()), JS::GetObjectRealmOrNull(obj));

	// A request enters its interface whatever was current before, and restores it.
	{
		ScriptInterface::Request rq(second);
		obj = JS_NewPlainObject(rq.cx);
		EXPECT_EQ(JS::GetObjectRealmOrNull(&second.GetGlobalObject().toObject()), JS::GetObjectRealmOrNull(obj));
		EXPECT_EQ(&second, ScriptInterface::GetScriptInterface(rq.cx));
	}
	EXPECT_EQ(m_Script.get(), ScriptInterface::GetScriptInterface(cx));
}

//------------------------------------------------------------------------
// Evaluation, loading and the "use strict" line

TEST_F(ScriptTest, EvalTypedResults)
{
	float f = 0;
	EXPECT_TRUE(m_Script->Eval("1.5", f));
	EXPECT_EQ(1.5f, f);
	std::wstring w;
	EXPECT_TRUE(m_Script->Eval(L"'ab' + 'c'", w));
	EXPECT_EQ(L"abc", w);
	CScriptValRooted obj;
	EXPECT_TRUE(m_Script->Eval("({})", obj));
	EXPECT_TRUE(obj.get().isObject());

	// A failed evaluation leaves the result untouched.
	f = 7;
	// The lone bracket is a syntax error, so there is no result to convert. The log names code
	// without a file "(eval)".
	EXPECT_FALSE(m_Script->Eval("(", f));
	EXPECT_EQ(7.f, f);
	EXPECT_NE(std::wstring::npos, Log().find(L"JavaScript error: (eval) line 1\nSyntaxError")) << Log();
}

TEST_F(ScriptTest, ErrorOnFirstLineOfAFileIsLineOne)
{
	struct Case
	{
		const char* name;
		bool global;
	};
	for (const Case& c : { Case{ "local", false }, Case{ "global", true } })
	{
		TestLogger logger;
		const Path file(std::string("maps/") + c.name + ".js");
		const std::wstring code = L"nope();\n";
		EXPECT_FALSE(c.global ? m_Script->LoadGlobalScript(file, code) : m_Script->LoadScript(file, code)) << c.name;
		const std::wstring log = DecodedLog(logger);
		// The name is widened character by character, which is enough for ASCII.
		EXPECT_NE(std::wstring::npos, log.find(L"JavaScript error: maps/" + std::wstring(c.name, c.name + strlen(c.name)) + L".js line 1\nReferenceError: nope is not defined\n  @maps/" + std::wstring(c.name, c.name + strlen(c.name)) + L".js:1:1")) << log;
		// The prefix itself never warns.
		EXPECT_EQ(std::wstring::npos, log.find(L"WARNING")) << log;
	}
}

TEST_F(ScriptTest, LoadedScriptsRunStrict)
{
	EXPECT_FALSE(m_Script->LoadScript(L"a.js", L"undeclared = 1;"));
	EXPECT_NE(std::wstring::npos, Log().find(L"a.js line 1\nReferenceError: assignment to undeclared variable undeclared")) << Log();
	EXPECT_FALSE(m_Script->LoadGlobalScript(L"b.js", L"\n\nalsoUndeclared = 1;"));
	EXPECT_NE(std::wstring::npos, Log().find(L"b.js line 3\n")) << Log();
}

TEST_F(ScriptTest, TopLevelVarIsLocalToLoadScriptOnly)
{
	// LoadScript runs the code as a function body, so its var and function declarations vanish
	// with the call, while LoadGlobalScript declares them on the global.
	ASSERT_TRUE(m_Script->LoadScript(L"local.js", L"var x = 5; function f() {}"));
	ASSERT_TRUE(m_Script->LoadGlobalScript(L"global.js", L"var y = 5;"));
	std::string types;
	ASSERT_TRUE(m_Script->Eval("typeof x + ' ' + typeof f + ' ' + typeof y", types));
	EXPECT_EQ("undefined undefined number", types);
	// `this` of a loaded script is undefined (strict function called without one).
	EXPECT_TRUE(m_Script->LoadScript(L"this.js", L"if (this !== undefined) throw new Error('this');"));
	// The code is a function body: it may return early, and a file that is no
	// function body fails as a whole instead of running partly in the global scope.
	EXPECT_TRUE(m_Script->LoadScript(L"return.js", L"return;\nthrow new Error('not reached');"));
	// Text simply pasted into a wrapper function would close it here, declare leaked globally and
	// open another function. Parsed as a body on its own, the stray bracket is a syntax error
	// before anything runs.
	EXPECT_FALSE(m_Script->LoadScript(L"braces.js", L"}); var leaked = 1; (function() {"));
	ASSERT_TRUE(m_Script->Eval("typeof leaked", types));
	EXPECT_EQ("undefined", types);
	EXPECT_NE(std::wstring::npos, Log().find(L"JavaScript error: braces.js line 1\nSyntaxError")) << Log();
}

TEST_F(ScriptTest, ThrownErrorReportsFileLineMessageAndIndentedStack)
{
	EXPECT_FALSE(m_Script->LoadGlobalScript(L"simulation/test.js", L"function inner() {\n\tthrow new Error('boom');\n}\nfunction outer() { inner(); }\nouter();\n"));
	const std::wstring log = Log();
	EXPECT_NE(std::wstring::npos, log.find(L"JavaScript error: simulation/test.js line 2\nError: boom\n  inner@simulation/test.js:2:8\n  outer@simulation/test.js:4:20\n  @simulation/test.js:5:1</p>")) << log;

	// A value that is not an Error still reports where it was thrown.
	EXPECT_FALSE(m_Script->Eval("throw 'plain';"));
	EXPECT_NE(std::wstring::npos, Log().find(L"uncaught exception: plain\n  @(eval):1:1")) << Log();
}

TEST_F(ScriptTest, OutOfHeapIsReportedAndTheContextRecovers)
{
	// Every string stays reachable through hog, so collecting cannot help and the limit is really
	// reached.
	EXPECT_FALSE(m_Script->Eval("var hog = []; for (;;) hog.push('x'.repeat(1000) + hog.length);"));
	EXPECT_NE(std::wstring::npos, Log().find(L"JavaScript error: uncaught exception: out of memory")) << Log();

	// hog is a global and would keep all its strings alive. It has to be dropped before the
	// collection can free them.
	ASSERT_TRUE(m_Script->Eval("hog = null;"));
	JS_GC(m_Script->GetContext());
	int n = 0;
	EXPECT_TRUE(m_Script->Eval("var a = []; for (var i = 0; i < 1000; ++i) a.push({i: i}); a.length", n));
	EXPECT_EQ(1000, n);
}

// A game makes garbage every turn, many times its heap limit over a game,
// while little of it stays alive, in several zones of one context (the
// simulation's and the AI's runtimes on the main thread): the heap must hold
// however the garbage is spread, with the collection offered every tenth
// turn as the simulation does. Run on a thread of its own, so that the
// context has exactly the 16 MiB limit asked for.
TEST_F(ScriptTest, GarbageManyTimesTheLimitInTwoZonesNeverRunsOutOfHeap)
{
	// Written by the worker and read here only after the join. An empty text means success, and
	// anything else ends the loop over the turns.
	std::string failure;
	std::thread([&failure] {
		std::shared_ptr<ScriptRuntime> simRuntime = ScriptInterface::CreateRuntime(16 * 1024 * 1024);
		std::shared_ptr<ScriptRuntime> aiRuntime = ScriptInterface::CreateRuntime(16 * 1024 * 1024);
		ScriptInterface sim("Engine", "Simulation", simRuntime);
		ScriptInterface ai("Engine", "AI", aiRuntime);
		// In each about 1.5 MiB alive (a table of 10,000 units, each replaced
		// every turn by a fresh one), as much garbage a turn: 1.2 GiB in all.
		for (ScriptInterface* si : { &sim, &ai })
			if (!si->Eval("var units = []; function Turn(n) {"
				" for (var i = 0; i < 10000; ++i) units[i] = { id: i, hp: n, order: 'walk' + (i % 7), path: [i, n, i + n] }; }"))
				failure = "setup";
		for (int turn = 0; turn < 400 && failure.empty(); ++turn)
		{
			// Each Turn overwrites all 10,000 units, so those of the turn before become garbage in
			// the zones of both runtimes.
			for (ScriptInterface* si : { &sim, &ai })
				if (!si->Eval(("Turn(" + std::to_string(turn) + ")").c_str()))
					failure = "turn " + std::to_string(turn);
			// Only one interface is asked, although garbage gathers in both zones. With 400 turns
			// this happens 40 times, at turns 0, 10 and so on up to 390.
			if (turn % 10 == 0)
				sim.MaybeGC();
		}
		for (ScriptInterface* si : { &sim, &ai })
		{
			int alive = 0;
			// Turns count from 0, so the last one wrote 399. All 10,000 units must carry it, which
			// shows that the collections took nothing still in use.
			if (failure.empty() && (!si->Eval("units.filter(u => u.hp == 399).length", alive) || alive != 10000))
				failure = "the last turn's units";
		}
	}).join();
	EXPECT_EQ("", failure) << Log();
	EXPECT_EQ(std::wstring::npos, Log().find(L"out of memory")) << Log();
}

// The engine makes atoms without collecting first, even at the heap's limit:
// with the heap full of garbage a new name failed where any other
// allocation would have collected it. Atomize collects and tries again.
TEST_F(ScriptTest, NewNamesAreMadeInAHeapFullOfGarbage)
{
	// -1 means that the loop was not reached. If the setup fails and the thread returns early,
	// both expectations at the end fail.
	int rawFailed = -1, failed = -1;
	std::thread([&] {
		std::shared_ptr<ScriptRuntime> runtime = ScriptInterface::CreateRuntime(16 * 1024 * 1024);
		ScriptInterface si("Engine", "Garbage", runtime);
		ScriptInterface::Request rq(si);
		JSContext* cx = rq.cx;
		// Collecting everything first means that what fills the heap afterwards is mainly the
		// garbage made by the next script.
		JS::PrepareForFullGC(cx);
		JS::NonIncrementalGC(cx, JS::GCOptions::Normal, JS::GCReason::API);
		// The array is local to a function that has returned, so all 20,000 objects are
		// unreachable but still take up space.
		if (!si.Eval("(function() { var g = []; for (var i = 0; i < 20000; ++i) g.push({i: i, s: [i]}); })()"))
			return;
		// The heap is full: its limit is what it holds now, garbage and all.
		const u32 limit = JS_GetGCParameter(cx, JSGC_MAX_BYTES);
		// With the limit equal to the present use, growing is impossible, and room can come only
		// from collecting.
		JS_SetGCParameter(cx, JSGC_MAX_BYTES, JS_GetGCParameter(cx, JSGC_BYTES));
		auto name = [](const char* prefix, int i) {
			const std::string text = prefix + std::to_string(i);
			return std::u16string(text.begin(), text.end());
		};
		rawFailed = 0;
		// The first names may still fit into space the heap already holds, so new ones are made
		// until one is refused. Each has its own number, because an existing atom would need no
		// memory.
		for (int i = 0; i < 20000 && !rawFailed; ++i)
		{
			const std::u16string n = name("raw", i);
			if (!JS_AtomizeUCStringN(cx, n.data(), n.size()))
			{
				rawFailed = 1;
				// The refusal leaves an exception pending, which would get in the way of the
				// second loop.
				JS_ClearPendingException(cx);
			}
		}
		failed = 0;
		// Rooted because Atomize may collect, and the string is still read after the call.
		JS::RootedString atom(cx);
		for (int i = 0; i < 20000 && !failed; ++i)
		{
			const std::u16string n = name("name", i);
			atom = ScriptInterface::Atomize(cx, n.data(), n.size());
			if (!atom || JS_GetStringLength(atom) != n.size())
				failed = 1;
		}
		JS_ClearPendingException(cx);
		// Put back while the interface still exists, so that its teardown does not have to work
		// with a full heap.
		JS_SetGCParameter(cx, JSGC_MAX_BYTES, limit);
	}).join();
	// This is what gives the next check its meaning: had the engine's own call succeeded
	// throughout, the heap would not have been full and Atomize would have proved nothing.
	EXPECT_EQ(1, rawFailed) << "the engine's own call should refuse at the limit";
	EXPECT_EQ(0, failed);
}

// Gives the tests a virtual file system whose root is a temporary directory, so a file made with
// Write can be loaded by its bare name.
class ScriptFileTest : public ScriptTest
{
protected:
	void SetUp() override
	{
		g_VFS = CreateVfs(1024 * 1024);
		ASSERT_EQ(INFO::OK, g_VFS->Mount(L"", Path(m_Temp.Get() + "/")));
	}
	// The file system is global and is dropped here, before the fixture's members, and with them
	// the mounted directory, are destroyed.
	void TearDown() override { g_VFS.reset(); }

	void Write(const std::string& name, const std::string& content)
	{
		// Binary mode keeps the bytes as given, which matters for the UTF-8 contents and the line
		// ends.
		FILE* f = fopen((m_Temp / name).c_str(), "wb");
		// In a helper a failed ASSERT leaves only the helper. The calling test would go on and
		// fail when it loads the file.
		ASSERT_TRUE(f);
		fwrite(content.data(), 1, content.size(), f);
		fclose(f);
	}

	TempDir m_Temp;
};

TEST_F(ScriptFileTest, LoadGlobalScriptFileDecodesUtf8)
{
	Write("script.js", "var text = '\xC3\xA9\xF0\x9F\x98\x80';\n");
	ASSERT_TRUE(m_Script->LoadGlobalScriptFile(L"script.js"));
	int length = 0;
	// Packs two results into one number: 3 units give 300, and the first unit 0xE9 adds 233, so
	// 533 is expected.
	ASSERT_TRUE(m_Script->Eval("text.length * 100 + text.charCodeAt(0)", length));
	// U+00E9 and one character outside the BMP (two units).
	EXPECT_EQ(3 * 100 + 0xE9, length);

	EXPECT_FALSE(m_Script->LoadGlobalScriptFile(L"missing.js"));
	EXPECT_NE(std::wstring::npos, Log().find(L"ERROR: File 'missing.js' does not exist")) << Log();
}

TEST_F(ScriptFileTest, ReadJSONFile)
{
	Write("data.json", "{\"a\": [1, 2], \"b\": \"\xE2\x82\xAC\"}");
	Write("bad.json", "{\"a\": ");
	// Both ways to fail, a missing file and broken JSON, return an uninitialised value and log an
	// error, so callers have to test for it before using the result.
	CScriptValRooted data = m_Script->ReadJSONFile(L"data.json");
	ASSERT_FALSE(data.uninitialised());
	std::wstring b;
	EXPECT_TRUE(m_Script->GetProperty(data.get(), "b", b));
	EXPECT_EQ(L"\u20AC", b);

	EXPECT_TRUE(m_Script->ReadJSONFile(L"bad.json").uninitialised());
	EXPECT_NE(std::wstring::npos, Log().find(L"ERROR: ParseJSON failed to finish")) << Log();
	EXPECT_TRUE(m_Script->ReadJSONFile(L"none.json").uninitialised());
	EXPECT_NE(std::wstring::npos, Log().find(L"ERROR: File 'none.json' does not exist")) << Log();
}

//------------------------------------------------------------------------
// The functions every context offers

TEST_F(ScriptTest, PrintWritesWithoutSeparators)
{
	testing::internal::CaptureStdout();
	EXPECT_TRUE(m_Script->Eval("print('a', 1); print(); print(true, '\\u00e9')"));
	// There is no separator, no line end, and nothing at all from print() without arguments. The
	// last character comes out as the single byte 0xE9, not as UTF-8.
	EXPECT_EQ("a1true\xE9", testing::internal::GetCapturedStdout());
}

TEST_F(ScriptTest, LogWarnError)
{
	EXPECT_TRUE(m_Script->Eval("log('m1'); warn('w1'); error('e1'); log();"));
	const std::wstring log = Log();
	EXPECT_NE(std::wstring::npos, log.find(L"<p>m1</p>")) << log;
	EXPECT_NE(std::wstring::npos, log.find(L"WARNING: w1")) << log;
	EXPECT_NE(std::wstring::npos, log.find(L"ERROR: e1")) << log;
	std::string type;
	// Without an argument log succeeds and returns undefined.
	EXPECT_TRUE(m_Script->Eval("typeof log()", type));
	EXPECT_EQ("undefined", type);
	// Text of other values: converted, with the conversion warning; a failed
	// conversion makes the call fail.
	EXPECT_TRUE(m_Script->Eval("log({toString: function() { return 'obj'; }}); log('\\ud83d\\ude00');"));
	EXPECT_NE(std::wstring::npos, Log().find(L"<p>obj</p>")) << Log();
	// One character (the log files keep the BMP only, so it shows as U+FFFD),
	// not two surrogate halves.
	EXPECT_NE(std::wstring::npos, Log().find(L"<p>\uFFFD</p>")) << Log();
	EXPECT_NE(std::wstring::npos, Log().find(L"JSVAL_IS_STRING(v) || JSVAL_IS_NUMBER(v) (got type object)")) << Log();
	// The text of the thrown error is lost: the report carries the converter's message instead of
	// "no text".
	EXPECT_FALSE(m_Script->Eval("log({toString: function() { throw new Error('no text'); }})"));
	EXPECT_NE(std::wstring::npos, Log().find(L"Error: Argument must be convertible to a string")) << Log();
}

TEST_F(ScriptTest, DeepcopyIsIndependent)
{
	int n = 0;
	// The original gives 1 * 10 + 2 = 12. If the inner array were shared, the changes made through
	// b would give 5 * 10 + 6 = 56.
	EXPECT_TRUE(m_Script->Eval("var a = {x: [1, {y: 2}]}; var b = deepcopy(a); b.x[0] = 5; b.x[1].y = 6; a.x[0] * 10 + a.x[1].y", n));
	EXPECT_EQ(12, n);
	// A function cannot be copied, so the call throws and the evaluation fails.
	EXPECT_FALSE(m_Script->Eval("deepcopy(function() {})"));
	std::string type;
	EXPECT_TRUE(m_Script->Eval("typeof deepcopy()", type));
	EXPECT_EQ("undefined", type);
}

TEST_F(ScriptTest, MathRandomFollowsRand48)
{
	// Both interfaces draw from this one generator instead of copying it, so it has to live as
	// long as their scripts may call Math.random.
	boost::random::rand48 rng(12345);
	m_Script->ReplaceNondeterministicFunctions(rng);

	// The 48-bit generator by hand: state = seed << 16 | 0x330E, then
	// x = (0x5DEECE66D x + 11) mod 2^48, and each number is (x >> 17) / 2^31.
	uint64_t x = (12345ull << 16) | 0x330E;
	auto next = [&x]() {
		// The product may overflow 64 bits, which does no harm: unsigned arithmetic wraps at 2^64,
		// and the mask keeps the low 48 bits, which the wrap leaves intact.
		x = (0x5DEECE66Dull * x + 11) & ((1ull << 48) - 1);
		// The shift leaves 31 bits, so the largest result is (2^31 - 1) / 2^31, just below 1.
		// Dividing by a power of two is exact, which permits the comparison for equality below.
		return (double)(x >> 17) / 2147483648.0;
	};

	ScriptInterface second("Engine", "Second", m_Runtime);
	second.ReplaceNondeterministicFunctions(rng);
	for (int i = 0; i < 6; ++i)
	{
		// Both contexts draw from the one sequence.
		double r = -1;
		// Even draws come from the first interface and odd ones from the second. With separate
		// generators the second draw would repeat the first.
		ASSERT_TRUE((i % 2 ? second : *m_Script).Eval("Math.random()", r));
		EXPECT_EQ(next(), r) << "draw " << i;
		EXPECT_LT(r, 1.0);
	}
}

//------------------------------------------------------------------------
// Properties

TEST_F(ScriptTest, SetGlobalOnlyOnceUnlessReplacing)
{
	EXPECT_TRUE(m_Script->SetGlobal("answer", 42));
	// The second call is refused and reported, and the first value stays.
	EXPECT_FALSE(m_Script->SetGlobal("answer", 43));
	EXPECT_NE(std::wstring::npos, Log().find(L"SetGlobal \"answer\" called multiple times")) << Log();
	// The replacing form also works for a name that does not exist yet.
	EXPECT_TRUE(m_Script->SetGlobal("other", std::string("x"), true));
	int n = 0;
	EXPECT_TRUE(m_Script->Eval("answer", n));
	EXPECT_EQ(42, n);
	// Read-only, even for strict scripts that try.
	EXPECT_FALSE(m_Script->LoadGlobalScript(L"set.js", L"answer = 1;"));

	// Replacing (as hot-loading does) defines the value again.
	EXPECT_TRUE(m_Script->SetGlobal("answer", 44, true));
	EXPECT_TRUE(m_Script->Eval("answer", n));
	EXPECT_EQ(44, n);
}

TEST_F(ScriptTest, PropertyAttributes)
{
	CScriptValRooted obj;
	ASSERT_TRUE(m_Script->Eval("({})", obj));
	// The first flag makes the property constant, the second enumerable. Constant takes away both
	// writable and configurable, so script can neither assign to the property nor redefine it.
	EXPECT_TRUE(m_Script->SetProperty(obj.get(), "plain", 1, false, false));
	EXPECT_TRUE(m_Script->SetProperty(obj.get(), "enumerable", 2, false, true));
	EXPECT_TRUE(m_Script->SetProperty(obj.get(), "constant", 3, true, false));
	EXPECT_TRUE(m_Script->SetProperty(obj.get(), "all", 4, true, true));
	// Without flags the property is enumerable, writable and configurable, which the description
	// below shows as "7:ewc".
	EXPECT_TRUE(m_Script->SetPropertyInt(obj.get(), 7, std::wstring(L"seven")));
	ASSERT_TRUE(m_Script->SetGlobal("o", obj));

	std::string description;
	// Turns the attributes into letters: e for enumerable, w for writable, c for configurable. A
	// name with nothing behind its colon has none of them.
	ASSERT_TRUE(m_Script->Eval(
		"['plain', 'enumerable', 'constant', 'all', '7'].map(function(k) {"
		"  var d = Object.getOwnPropertyDescriptor(o, k);"
		"  return k + ':' + (d.enumerable ? 'e' : '') + (d.writable ? 'w' : '') + (d.configurable ? 'c' : '');"
		"}).join(' ')",
		description));
	EXPECT_EQ("plain:wc enumerable:ewc constant: all:e 7:ewc", description);

	int n = 0;
	EXPECT_TRUE(m_Script->GetProperty(obj.get(), "all", n));
	EXPECT_EQ(4, n);
	std::wstring seven;
	EXPECT_TRUE(m_Script->GetPropertyInt(obj.get(), 7, seven));
	EXPECT_EQ(L"seven", seven);
	// toString comes from Object.prototype, so inherited properties count as present.
	EXPECT_TRUE(m_Script->HasProperty(obj.get(), "toString"));
	EXPECT_FALSE(m_Script->HasProperty(obj.get(), "missing"));

	// Values that are not objects fail quietly.
	JS::RootedValue number(m_Script->GetContext(), JS::Int32Value(3));
	EXPECT_FALSE(m_Script->SetProperty(number, "x", 1));
	EXPECT_FALSE(m_Script->GetProperty(JS::UndefinedHandleValue, "x", n));
	EXPECT_FALSE(m_Script->HasProperty(JS::NullHandleValue, "x"));
	EXPECT_EQ(std::wstring::npos, Log().find(L"ERROR")) << Log();
}

TEST_F(ScriptTest, FreezeAndPrototype)
{
	CScriptValRooted obj, proto;
	ASSERT_TRUE(m_Script->Eval("({inner: {x: 1}})", obj));
	ASSERT_TRUE(m_Script->Eval("({greet: function() { return 'hi'; }})", proto));
	// Has to come before the freeze, because the prototype of a frozen object can no longer be
	// changed.
	EXPECT_TRUE(m_Script->SetPrototype(obj.get(), proto.get()));
	EXPECT_TRUE(m_Script->FreezeObject(obj.get(), true));
	ASSERT_TRUE(m_Script->SetGlobal("o", obj));
	std::string result;
	// Evaluated code is not strict, so the write to the frozen inner object is ignored instead of
	// throwing, and x stays 1.
	EXPECT_TRUE(m_Script->Eval("o.inner.x = 2; o.greet() + Object.isFrozen(o) + Object.isFrozen(o.inner) + o.inner.x", result));
	EXPECT_EQ("hitruetrue1", result);
}

TEST_F(ScriptTest, PrefixedNamesAreFoundOncePerName)
{
	CScriptValRooted obj;
	ASSERT_TRUE(m_Script->Eval(
		"function Base() {}"
		"Base.prototype.OnUpdate = function() {};"
		"Base.prototype.OnDestroy = function() {};"
		"function Derived() {}"
		"Derived.prototype = Object.create(Base.prototype);"
		"Derived.prototype.OnUpdate = function() {};"
		"Derived.prototype.Other = 1;"
		"var d = new Derived(); d.OnOwn = 1; d.O = 2; d",
		obj));
	std::vector<std::string> names = { "already" };
	EXPECT_TRUE(m_Script->EnumeratePropertyNamesWithPrefix(obj.get(), "On", names));
	// Names are appended, those of the object itself first and then those up the prototype chain.
	// OnUpdate is defined at two levels but listed once, and "O" is shorter than the prefix and
	// does not match.
	EXPECT_EQ((std::vector<std::string>{ "already", "OnOwn", "OnUpdate", "OnDestroy" }), names);
	EXPECT_FALSE(m_Script->EnumeratePropertyNamesWithPrefix(JS::UndefinedHandleValue, "On", names));
}

//------------------------------------------------------------------------
// Calls into script

TEST_F(ScriptTest, CallFunctionConvertsArgumentsAndResult)
{
	CScriptValRooted obj;
	ASSERT_TRUE(m_Script->Eval(
		"({ base: 10,"
		"   add: function(a, b, c, d) { return this.base + a + b + c + d; },"
		"   join: function(s, w) { return s + '|' + w; },"
		"   touch: function() { this.touched = true; },"
		"   fail: function() { throw new Error('failed call'); } })",
		obj));

	int sum = 0;
	// The last argument receives the result, and those before it are converted and passed on: 10 +
	// 1 + 2 + 3.5 + 4.5 = 21. The 10 comes from base, so this is the object.
	EXPECT_TRUE(m_Script->CallFunction(obj.get(), "add", 1, 2u, 3.5, 4.5f, sum));
	EXPECT_EQ(21, sum);
	std::string joined;
	EXPECT_TRUE(m_Script->CallFunction(obj.get(), "join", "narrow", std::wstring(L"wide"), joined));
	EXPECT_EQ("narrow|wide", joined);
	EXPECT_TRUE(m_Script->CallFunctionVoid(obj.get(), "touch"));
	bool touched = false;
	EXPECT_TRUE(m_Script->GetProperty(obj.get(), "touched", touched));
	EXPECT_TRUE(touched);

	JS::RootedValue raw(m_Script->GetContext());
	// A pointer to a rooted value takes the result without converting it.
	EXPECT_TRUE(m_Script->CallFunction(obj.get(), "join", 1, 2, &raw));
	EXPECT_TRUE(raw.isString());

	// A missing method is false without a report; a throwing one is reported.
	EXPECT_FALSE(m_Script->CallFunctionVoid(obj.get(), "missing"));
	// Calling on a value that is no object counts as a missing method.
	EXPECT_FALSE(m_Script->CallFunctionVoid(JS::UndefinedHandleValue, "add"));
	EXPECT_EQ(std::wstring::npos, Log().find(L"ERROR")) << Log();
	EXPECT_FALSE(m_Script->CallFunctionVoid(obj.get(), "fail", 1));
	EXPECT_NE(std::wstring::npos, Log().find(L"Error: failed call")) << Log();

	// Methods of primitives work through their wrapper objects.
	JS::RootedValue text(m_Script->GetContext());
	ScriptInterface::ToJSVal(m_Script->GetContext(), &text, std::string("abc"));
	std::string upper;
	EXPECT_TRUE(m_Script->CallFunction(text, "toUpperCase", upper));
	EXPECT_EQ("ABC", upper);

	// Names are remembered by address: one buffer holding another name later
	// must name the new method.
	char name[8] = "add";
	EXPECT_TRUE(m_Script->CallFunction(obj.get(), name, 1, 1, 1, 1, sum));
	// 10 + 1 + 1 + 1 + 1. This call ties the address of the buffer to "add" before the contents
	// change.
	EXPECT_EQ(14, sum);
	strcpy(name, "join");
	EXPECT_TRUE(m_Script->CallFunction(obj.get(), name, "a", "b", joined));
	EXPECT_EQ("a|b", joined);
}

// Objects and arguments of another compartment are wrapped into the calling
// interface's; those of its own are passed as they are.
TEST_F(ScriptTest, CallFunctionWrapsValuesOfOtherCompartments)
{
	// A second runtime is what puts these objects into another compartment. A second interface on
	// m_Runtime would share the first one's and need no wrapping.
	std::shared_ptr<ScriptRuntime> otherRuntime = ScriptInterface::CreateRuntime();
	ScriptInterface other("Engine", "Other", otherRuntime);
	CScriptValRooted foreign, foreignArg, own;
	ASSERT_TRUE(other.Eval("({ sum: function(o) { return o.a + o.b; } })", foreign));
	ASSERT_TRUE(other.Eval("({ a: 2, b: 3 })", foreignArg));
	// own has the method as well as a and b, so it can serve both as the object called and as the
	// argument.
	ASSERT_TRUE(m_Script->Eval("({ sum: function(o) { return o.a + o.b; }, a: 4, b: 5 })", own));

	int sum = 0;
	// Sums tell which argument arrived: 2 + 3 for the foreign one and 4 + 5 for our own. The calls
	// cover a foreign object and a foreign argument, separately and together.
	EXPECT_TRUE(m_Script->CallFunction(foreign.get(), "sum", foreignArg.get(), sum));
	EXPECT_EQ(5, sum);
	EXPECT_TRUE(m_Script->CallFunction(own.get(), "sum", foreignArg.get(), sum));
	EXPECT_EQ(5, sum);
	EXPECT_TRUE(m_Script->CallFunction(foreign.get(), "sum", own.get(), sum));
	EXPECT_EQ(9, sum);
	EXPECT_TRUE(other.CallFunction(foreign.get(), "sum", own.get(), sum));
	EXPECT_EQ(9, sum);
}

TEST_F(ScriptTest, CallFunctionByKeyBehavesAsByName)
{
	CScriptValRooted obj, indexed;
	// P is a global, so that later script can replace the method its instance inherits.
	ASSERT_TRUE(m_Script->Eval(
		"var P = function() {};"
		"P.prototype.inc = function(x) { return x + 1; };"
		"P.prototype.undef = undefined;"
		"P.prototype.num = 3;"
		"new P()",
		obj));
	ASSERT_TRUE(m_Script->Eval("({ 7: function() { return 'seven'; } })", indexed));
	JSContext* cx = m_Script->GetContext();
	JS::RootedId inc(cx), missing(cx), seven(cx);
	ASSERT_TRUE(m_Script->GetPropertyKey("inc", &inc));
	ASSERT_TRUE(m_Script->GetPropertyKey("missing", &missing));
	// The text "7" has to give the same key as the index 7 under which the function is stored.
	ASSERT_TRUE(m_Script->GetPropertyKey("7", &seven));
	// Rooted keys and objects survive moving.
	ForceShrinkingGC(cx);

	JS::RootedValue arg(cx, JS::Int32Value(1));
	JS::RootedValue ret(cx);
	EXPECT_TRUE(m_Script->CallFunction_(obj.get(), inc, JS::HandleValueArray(arg), &ret));
	EXPECT_EQ(2, ret.toInt32());
	// The method is looked up at each call: a replaced one is found.
	Evaluate("P.prototype.inc = function(x) { return x * 10; }");
	EXPECT_TRUE(m_Script->CallFunction_(obj.get(), inc, JS::HandleValueArray(arg), &ret));
	// The key names the property and not the function found earlier: 1 * 10 gives 10, where the
	// old method would have returned 2.
	EXPECT_EQ(10, ret.toInt32());
	std::string text;
	EXPECT_TRUE(m_Script->CallFunction_(indexed.get(), seven, JS::HandleValueArray::empty(), &ret));
	EXPECT_TRUE(ScriptInterface::FromJSVal(cx, ret, text));
	EXPECT_EQ("seven", text);

	EXPECT_FALSE(m_Script->CallFunction_(obj.get(), missing, JS::HandleValueArray::empty(), &ret));
	EXPECT_FALSE(m_Script->CallFunction_(JS::UndefinedHandleValue, inc, JS::HandleValueArray::empty(), &ret));
	EXPECT_EQ(std::wstring::npos, Log().find(L"ERROR")) << Log();

	// A method that is present but no function fails with the report the
	// call by name gives.
	for (const char* name : { "undef", "num" })
	{
		JS::RootedId key(cx);
		ASSERT_TRUE(m_Script->GetPropertyKey(name, &key));
		// The log keeps growing, so each report is cut out by position: the first starts here, the
		// second right behind it.
		const size_t start = Log().size();
		EXPECT_FALSE(m_Script->CallFunction_(obj.get(), name, JS::HandleValueArray::empty(), &ret));
		const std::wstring byName = Log().substr(start);
		EXPECT_FALSE(m_Script->CallFunction_(obj.get(), key, JS::HandleValueArray::empty(), &ret));
		const std::wstring byKey = Log().substr(start + byName.size());
		EXPECT_NE(std::wstring::npos, byName.find(L"ERROR")) << name << ": " << byName;
		EXPECT_EQ(byName, byKey) << name;
	}
}

TEST_F(ScriptTest, ConstructorsAndPrototypes)
{
	CScriptValRooted thing, ctor;
	ASSERT_TRUE(m_Script->Eval("(function Thing(n) { this.n = n; this.ran = true; })", thing));
	ASSERT_TRUE(m_Script->Eval("0", ctor));
	JS::RootedValue made(m_Script->GetContext());
	JS::RootedValue arg(m_Script->GetContext(), JS::Int32Value(5));
	// Runs the constructor with its argument, so n becomes 5. NewObjectFromConstructor below only
	// takes over the prototype and does not run it.
	EXPECT_TRUE(m_Script->CallConstructor(thing.get(), arg, &made));
	int n = 0;
	EXPECT_TRUE(m_Script->GetProperty(made, "n", n));
	EXPECT_EQ(5, n);

	EXPECT_FALSE(m_Script->CallConstructor(ctor.get(), arg, &made));
	// made held an object until now, so undefined shows that a failed call resets the result.
	EXPECT_TRUE(made.isUndefined());
	EXPECT_NE(std::wstring::npos, Log().find(L"ERROR: CallConstructor: ctor is not an object")) << Log();

	JS::RootedValue bare(m_Script->GetContext());
	m_Script->NewObjectFromConstructor(thing.get(), &bare);
	ASSERT_TRUE(bare.isObject());
	// ran is set in the constructor's body, so its absence proves that the body was skipped, while
	// instanceof below still holds through the prototype.
	EXPECT_FALSE(m_Script->HasProperty(bare, "ran"));
	ASSERT_TRUE(m_Script->SetGlobal("bare", CScriptVal(bare)));
	ASSERT_TRUE(m_Script->SetGlobal("Thing", thing));
	bool isThing = false;
	EXPECT_TRUE(m_Script->Eval("bare instanceof Thing", isThing));
	EXPECT_TRUE(isThing);

	CScriptValRooted noPrototype;
	ASSERT_TRUE(m_Script->Eval("({prototype: 3})", noPrototype));
	m_Script->NewObjectFromConstructor(noPrototype.get(), &bare);
	// bare still held the object from before, so this failure clears the result as well.
	EXPECT_TRUE(bare.isUndefined());
	EXPECT_NE(std::wstring::npos, Log().find(L"NewObjectFromConstructor: prototype is not an object")) << Log();
}

//------------------------------------------------------------------------
// Other operations

TEST_F(ScriptTest, ToStringForms)
{
	// undefined has no JSON text, so asking for the indented form gives the same source text.
	EXPECT_EQ(L"(void 0)", m_Script->ToString(JS::UndefinedHandleValue));
	EXPECT_EQ(L"(void 0)", m_Script->ToString(JS::UndefinedHandleValue, true));

	JS::RootedValue v(m_Script->GetContext());
	ASSERT_TRUE(m_Script->Eval("({a: [1, 2], s: '\\u00e9\\ud83d\\ude00'})", &v));
	// The source form escapes what is not ASCII, with one escape for each unit. The JSON form
	// below keeps the characters and joins the surrogate pair into one U+1F600.
	EXPECT_EQ(L"({a:[1, 2], s:\"\\xE9\\uD83D\\uDE00\"})", m_Script->ToString(v));
	EXPECT_EQ(L"{\n  \"a\": [\n    1,\n    2\n  ],\n  \"s\": \"\u00e9\U0001F600\"\n}", m_Script->ToString(v, true));

	// A cycle has no JSON text: the source form is used, with nothing logged.
	ASSERT_TRUE(m_Script->Eval("var c = {x: 1}; c.self = c; c", &v));
	const std::wstring cyclic = m_Script->ToString(v, true);
	// Only the beginning is compared, which leaves open how the engine writes the repeated object.
	EXPECT_EQ(0u, cyclic.find(L"({x:1, self:")) << cyclic;
	ASSERT_TRUE(m_Script->Eval("(function f() { return 1; })", &v));
	EXPECT_NE(std::wstring::npos, m_Script->ToString(v, true).find(L"return 1")) << m_Script->ToString(v, true);
	EXPECT_EQ(L"null", m_Script->ToString(JS::NullHandleValue));
	ASSERT_TRUE(m_Script->Eval("Symbol('q')", &v));
	EXPECT_EQ(L"Symbol(\"q\")", m_Script->ToString(v, true));
	EXPECT_EQ(std::wstring::npos, Log().find(L"ERROR")) << Log();
}

TEST_F(ScriptTest, BoundedStringIsToStringWhileNoObjectRepeats)
{
	const char* cases[] = {
		"1", "-0", "'a\\u00e9\\n\"'", "null", "true", "Symbol('q')", "[]", "({})",
		"({a: [1, 2], s: '\\u00e9\\ud83d\\ude00', n: {m: {}}})",
		"({'a b': 1, 0: 2, 'if': 3, x1: [null, , 'z'], 'q\\'\"\\n': 4})",
		"[1, , ]", "[[], [[]], {a: []}]", "(function f() { return 1; })", "({d: new Date(0)})",
	};
	JS::RootedValue v(m_Script->GetContext());
	for (const char* code : cases)
	{
		ASSERT_TRUE(m_Script->Eval(code, &v)) << code;
		// The bound of 1000 is longer than any of these texts. SIZE_MAX stands for no bound at
		// all, and a sum such as the bound plus the length of the dots would wrap around with it.
		EXPECT_EQ(m_Script->ToString(v), m_Script->ToBoundedString(v, 1000)) << code;
		EXPECT_EQ(m_Script->ToString(v), m_Script->ToBoundedString(v, SIZE_MAX)) << code;
	}
	EXPECT_EQ(L"(void 0)", m_Script->ToBoundedString(JS::UndefinedHandleValue, 10));
	// Cut as any other text where it is longer than the bound.
	EXPECT_EQ(L"(vo...", m_Script->ToBoundedString(JS::UndefinedHandleValue, 3));
	EXPECT_EQ(L"...", m_Script->ToBoundedString(JS::UndefinedHandleValue, 0));
}

// An object met again is marked #1= where it first appears and written as #1# afterwards. Numbers
// follow the order of first appearance, and objects that appear once get none. A getter is shown
// as (accessor) and not run.
TEST_F(ScriptTest, BoundedStringWritesRepeatedObjectsOnceAndStopsAtItsLength)
{
	struct Case
	{
		const char* code;
		size_t maxLength;
		const wchar_t* expected;
	} cases[] = {
		{ "var c = {x: 1}; c.self = c; c", 100, L"(#1={x:1, self:#1#})" },
		{ "var o = {k: 1}; [o, [o], {p: o}]", 100, L"[#1={k:1}, [#1#], {p:#1#}]" },
		{ "var o = {}, p = []; ({a: o, b: p, c: o, d: p})", 100, L"({a:#1={}, b:#2=[], c:#1#, d:#2#})" },
		{ "({get g() { throw 1; }, v: 2})", 100, L"({g:(accessor), v:2})" },
		{ "({abc: 'defghij'})", 8, L"({abc:\"d..." },
		{ "'x'.repeat(1e6)", 5, L"\"xxxx..." },
		{ "[1, 2, 3]", 0, L"..." },
	};
	JS::RootedValue v(m_Script->GetContext());
	for (const Case& c : cases)
	{
		ASSERT_TRUE(m_Script->Eval(c.code, &v)) << c.code;
		EXPECT_EQ(c.expected, m_Script->ToBoundedString(v, c.maxLength)) << c.code;
	}

	// Thirty levels of {a: child, b: child}: its toSource text would be 2^30
	// times as long as a leaf.
	ASSERT_TRUE(m_Script->Eval("var x = {}; for (var i = 0; i < 30; ++i) x = {a: x, b: x}; x", &v));
	// Each level holds the one below twice. Since the second time is only a reference, the text
	// grows with the number of levels instead of doubling at each.
	const std::wstring text = m_Script->ToBoundedString(v, 1000);
	EXPECT_EQ(0u, text.find(L"({a:#1={a:#2={a:#3={a:")) << text;
	// The closing part is found too, so all thirty levels fit within the bound without a cut.
	EXPECT_NE(std::wstring::npos, text.find(L"b:#1#})")) << text;
	// 1000 characters and the three dots.
	EXPECT_LE(text.size(), 1003u);

	// A million elements, cut: the walk stops with the text.
	ASSERT_TRUE(m_Script->Eval("new Array(1e6).fill(7)", &v));
	EXPECT_EQ(L"[7, 7, 7...", m_Script->ToBoundedString(v, 8));
	EXPECT_EQ(std::wstring::npos, Log().find(L"ERROR")) << Log();
}

// Text longer than the room left is cut before it is copied: a quoted string
// of control characters is four times its length, and a key is copied as it
// stands. A copy of the whole once wrote past the buffer (under ASan a
// heap-buffer-overflow; without it, a corrupted heap at the next free).
TEST_F(ScriptTest, BoundedStringCopiesOnlyWhatFits)
{
	// Builds the expected result. The text given must be longer than maxLength, because resize
	// would otherwise pad it with nulls.
	const auto cut = [](std::wstring text, size_t maxLength) {
		text.resize(maxLength);
		return text + L"...";
	};
	// An opening quote followed by far more escapes than any bound used here. The exact length
	// does not matter, as only the beginning is compared.
	std::wstring escaped = L"\"";
	while (escaped.size() < 100000)
		escaped += L"\\x01";
	const std::wstring keys(20000, L'k');

	// The bound of 19999 is one less than the 20,000 characters of the string or key. A string
	// with that many control characters takes 80,001 characters when quoted, so its unescaped
	// length says little about the room it needs.
	struct Case
	{
		std::string code;
		size_t maxLength;
		std::wstring expected;
	} cases[] = {
		{ "'\\u0001'.repeat(20000)", 1000, cut(escaped, 1000) },
		{ "'\\u0001'.repeat(20000)", 19999, cut(escaped, 19999) },
		{ "({s: '\\u0001'.repeat(20000)})", 1000, cut(L"({s:" + escaped, 1000) },
		{ "var o = {}; o['k'.repeat(20000)] = 1; o", 1000, cut(L"({" + keys, 1000) },
		{ "var o = {}; o['k'.repeat(20000)] = 1; [o]", 19999, cut(L"[{" + keys, 19999) },
	};
	JS::RootedValue v(m_Script->GetContext());
	for (const Case& c : cases)
	{
		ASSERT_TRUE(m_Script->Eval(c.code.c_str(), &v)) << c.code;
		EXPECT_EQ(c.expected, m_Script->ToBoundedString(v, c.maxLength)) << c.code << " cut at " << c.maxLength;
	}
}

// Repeated objects are refused, with some tolerance for small arrays of plain values: [1] may
// appear twice, but [{}], [[]] and a Date may not, nor may [1, 2, 3] appear four times. Functions,
// dates and accessors pass when they appear once, and the getter is not run.
TEST_F(ScriptTest, IsTreeRefusesSharedCyclicTooDeepTooManyValuesHolesAndNonFiniteNumbers)
{
	struct Case
	{
		const char* code;
		bool tree;
	} cases[] = {
		{ "1", true },
		{ "'s'", true },
		{ "({type: 'walk', entities: [1, 2, 3], x: 1.5, q: {a: [[]], b: null}})", true },
		{ "[[1], [1], {}]", true },
		{ "({f: function() {}, d: new Date(0)})", true },
		{ "({get g() { throw 1; }})", true },
		{ "var o = {}; ({a: o, b: o})", false },
		{ "var a = [1]; [a, [a]]", true },
		{ "var a = [1, 'two', 3.5]; ({x: a, y: a})", true },
		{ "var a = [1, 2, 3]; [a, a, a, a]", false },
		{ "var a = [{}]; [a, a]", false },
		{ "var a = [[]]; [a, a]", false },
		{ "var d = new Date(0); [d, d]", false },
		{ "[1, , 3]", false },
		{ "var a = []; a[5] = 1; a", false },
		{ "var a = [1]; a[1048572] = 1; ({type: 'echo', x: a})", false },
		{ "NaN", false },
		{ "[1, Infinity]", false },
		{ "({amount: -Infinity})", false },
		{ "({x: -0.5, y: 1e300})", true },
		{ "var c = {}; c.self = c; c", false },
		{ "var c = []; c.push({up: c}); c", false },
		{ "var x = {}; for (var i = 0; i < 40; ++i) x = {a: x, b: x}; x", false },
		{ "var x = 1; for (var i = 0; i < 8; ++i) x = [x]; x", true },
		{ "var x = 1; for (var i = 0; i < 9; ++i) x = [x]; x", false },
		{ "new Array(101).fill(0)", false },
		{ "new Array(100).fill(0)", true },
		{ "new Array(100)", false },
	};
	JS::RootedValue v(m_Script->GetContext());
	for (const Case& c : cases)
	{
		ASSERT_TRUE(m_Script->Eval(c.code, &v)) << c.code;
		// At most 8 levels and 101 values: eight nested arrays pass and nine do not. The array
		// itself counts, so 100 filled elements make exactly 101 and pass, while 101 elements are
		// one too many.
		EXPECT_EQ(c.tree, m_Script->IsTree(v, 8, 101)) << c.code;
	}
}

// The objects seen are found again after a collection has moved them: a
// leaf's own toSource collects between an object and its repetition.
TEST_F(ScriptTest, BoundedStringFindsItsObjectsAfterTheyMoved)
{
	JSContext* cx = m_Script->GetContext();
	m_Script->Register("GC", ShrinkingGCNative, 0);
	// A large nursery keeps the new objects there until the script itself asks for a collection,
	// which then has to move them. The maximum is raised first because the minimum may not exceed
	// it.
	JS_SetGCParameter(cx, JSGC_MAX_NURSERY_BYTES, 64 * 1024 * 1024);
	JS_SetGCParameter(cx, JSGC_MIN_NURSERY_BYTES, 64 * 1024 * 1024);
	// Empties the nursery before the test's own objects are made in it.
	ForceShrinkingGC(cx);
	JS::RootedValue v(cx);
	// The array objects stands before and after d, whose toSource collects. The walk therefore
	// meets it first at its old address and again at its new one.
	ASSERT_TRUE(m_Script->Eval(
		"var d = new Date(0); d.toSource = function() { Engine.GC(); return 'D'; };"
		"var objects = []; for (var i = 0; i < 50; ++i) objects.push({i: i});"
		"[objects, d, objects]", &v));
	// A precondition of the test: an object already outside the nursery would not be sure to move,
	// and the rest would prove little.
	ASSERT_TRUE(js::gc::IsInsideNursery(&v.toObject()));
	const std::wstring text = m_Script->ToBoundedString(v, 1000);
	EXPECT_FALSE(js::gc::IsInsideNursery(&v.toObject())) << "the collection ran";
	EXPECT_EQ(0u, text.find(L"[#1=[{i:0}, {i:1}, ")) << text;
	// #1# shows that the array was recognised after the move. A lookup by its old address would
	// have written all fifty elements again.
	EXPECT_NE(std::wstring::npos, text.find(L"{i:49}], D, #1#]")) << text;
}

TEST_F(ScriptTest, CallbackDataBelongsToEachInterface)
{
	ScriptInterface second("Engine", "Second", m_Runtime);
	int first = 1, other = 2;
	m_Script->SetCallbackData(&first);
	second.SetCallbackData(&other);
	{
		ScriptInterface::Request rq(second);
		// Both interfaces share one context, so the data cannot hang on the context alone: the
		// interface entered last decides which pointer comes back.
		EXPECT_EQ(&other, ScriptInterface::GetCallbackData(rq.cx));
		ScriptInterface::Request inner(*m_Script);
		EXPECT_EQ(&first, ScriptInterface::GetCallbackData(inner.cx));
	}
}
