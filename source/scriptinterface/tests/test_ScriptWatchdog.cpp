#include "scriptinterface/tests/ScriptTestSetup.h"

#include "scriptinterface/ScriptWatchdog.h"

// A limited context (as the GUI's) beside one that must never be interrupted
// (as the simulation's): a native of the first runs scripts of the second,
// as Engine.GuiInterfaceCall does, and returns normally when they fail.
class ScriptWatchdogTest : public ScriptTest
{
protected:
	ScriptWatchdogTest()
		: m_SimRuntime(ScriptInterface::CreateRuntime()),
		  m_Sim(std::make_unique<ScriptInterface>("Engine", "Simulation", m_SimRuntime)),
		  m_TimeLimit(ScriptWatchdog::GetTimeLimit())
	{
		s_Sim = m_Sim.get();
		ScriptInterface::Request rq(*m_Script);
		JS::RootedObject global(rq.cx, rq.GetGlobal());
		EXPECT_TRUE(JS_DefineFunction(rq.cx, global, "Sim", &SimNative, 1, 0));
		// Sets a value, runs for the seconds given, sets another: a script
		// cut half-way leaves the first alone.
		EXPECT_TRUE(m_Sim->Eval(
			"var g_Started = 0, g_Ended = 0;"
			"function step(seconds) { ++g_Started; for (var end = Date.now() + seconds * 1000; Date.now() < end;) {} ++g_Ended; }"));
	}

	~ScriptWatchdogTest() override
	{
		ScriptWatchdog::SetTimeLimit(m_TimeLimit);
		ScriptWatchdog::SetMemoryLimit(0);
		s_Sim = nullptr;
		m_Sim.reset();
		m_SimRuntime.reset();
	}

	// Runs code in the limited context under a limit; false when it failed.
	bool RunLimited(const char* code)
	{
		ScriptInterface::Request rq(*m_Script);
		CScriptTimeLimit limit(rq.cx, &Describe, nullptr);
		return m_Script->Eval(code);
	}

	std::string StringOf(const char* code)
	{
		std::string s;
		EXPECT_TRUE(m_Script->Eval(code, s)) << code;
		return s;
	}

	int SimNumber(const char* name)
	{
		int n = -1;
		EXPECT_TRUE(m_Sim->Eval(name, n));
		return n;
	}

	static std::string Describe(const void*) { return "the test's script"; }

	static bool SimNative(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		std::string code;
		if (!ScriptInterface::FromJSVal(cx, args.get(0), code))
			return false;
		s_Sim->Eval(code.c_str());
		args.rval().setUndefined();
		return true;
	}

	static ScriptInterface* s_Sim;
	std::shared_ptr<ScriptRuntime> m_SimRuntime;
	std::unique_ptr<ScriptInterface> m_Sim;
	const double m_TimeLimit;
};

ScriptInterface* ScriptWatchdogTest::s_Sim = nullptr;

TEST_F(ScriptWatchdogTest, ScriptsOfAnotherContextRunToTheirEndAndTheLimitedOneStopsAfter)
{
	ScriptWatchdog::SetTimeLimit(0.3);
	// Each call into the other context runs longer than the whole limit.
	EXPECT_FALSE(RunLimited("var g_Calls = 0; for (var i = 0; i < 6; ++i) { ++g_Calls; Sim('step(0.4)'); }"));
	EXPECT_EQ(1, SimNumber("g_Started"));
	EXPECT_EQ(1, SimNumber("g_Ended"));
	EXPECT_EQ("1", StringOf("String(g_Calls)"));
	EXPECT_EQ(1u, LogCount(L"ran longer than 0.3 s and was stopped: the test's script")) << Log();
	EXPECT_EQ(0u, LogCount(L"step")) << Log();
}

TEST_F(ScriptWatchdogTest, OnceTheLimitPassedEveryCheckStopsUntilItsScopeEnds)
{
	ScriptWatchdog::SetTimeLimit(0.3);
	// Many short calls: the limit passes while the other context runs, and
	// the limited loop never runs a whole limit more.
	EXPECT_FALSE(RunLimited("for (var i = 0; i < 100; ++i) Sim('step(0.05)');"));
	EXPECT_EQ(SimNumber("g_Started"), SimNumber("g_Ended"));
	EXPECT_LE(SimNumber("g_Ended"), 8) << Log();
	EXPECT_EQ(1u, LogCount(L"and was stopped")) << Log();
	// The next limit has the whole time again.
	EXPECT_TRUE(RunLimited("Sim('step(0.1)'); var g_After = true;"));
	EXPECT_EQ("true", StringOf("String(g_After)"));
}

TEST_F(ScriptWatchdogTest, ALimitedScriptPastTheMemoryLimitIsStopped)
{
	ScriptWatchdog::SetTimeLimit(3);
	ScriptWatchdog::SetMemoryLimit(8 * 1024 * 1024);
	// Elements and buffers, each far past the limit, then a wait that only
	// the time limit would end.
	size_t stops = 0;
	for (const char* make : { "new Array(100000).fill(i + 0.5)", "new Float64Array(100000)", "new Uint8Array(new ArrayBuffer(800000))" })
	{
		++stops;
		const std::string code = std::string("var g_Kept = []; for (var i = 0; i < 80; ++i) g_Kept.push(") + make + "); for (;;) {}";
		EXPECT_FALSE(RunLimited(code.c_str()));
		EXPECT_EQ(stops, LogCount(L"MiB, more than the 8 MiB allowed, and was stopped: the test's script")) << make << "\n" << Log();
		EXPECT_EQ(0u, LogCount(L"ran longer")) << Log();
		EXPECT_TRUE(m_Script->Eval("g_Kept = null;"));
	}
	// The other context's memory is its own: not counted, not stopped.
	EXPECT_TRUE(RunLimited("Sim('var g_Big = []; for (var i = 0; i < 40; ++i) g_Big.push(new Float64Array(100000)); step(0.3);')"));
	EXPECT_EQ(1, SimNumber("g_Ended"));
}
