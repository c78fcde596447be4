// Speed of the script boundary: calls of a registered native from script,
// calls of a script method from native code through CallFunction, and the
// throughput of CloneValueFromOtherContext and of structured clones (in MB
// of the value's JSON text per second). Plain script-to-script calls stand
// beside the native calls as a figure; CallFunction is compared with the
// engine's own call by name doing the same call, ours/raw as throughput
// (1.0 is parity, higher is better).
//
//     bench_scriptinterface [scale]      (default 1)

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "lib/timer.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{
	int Add(void*, int a, int b)
	{
		return a + b;
	}

	// Processor time of this thread: other work on a busy machine then
	// changes the figures much less than wall time would.
	double ThreadSeconds()
	{
		timespec ts;
		clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
		return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
	}

	// Seconds taken by f, best of five runs.
	template<typename F>
	double Time(F f)
	{
		double best = 1e300;
		for (int run = 0; run < 5; ++run)
		{
			const double start = ThreadSeconds();
			f();
			const double t = ThreadSeconds() - start;
			if (t < best)
				best = t;
		}
		return best;
	}

	// Best seconds of f and of g, run in turn nine times each, so that a
	// change of the machine's load meets both sides of a ratio alike.
	template<typename F, typename G>
	std::pair<double, double> TimePair(F f, G g)
	{
		double bestF = 1e300, bestG = 1e300;
		for (int run = 0; run < 9; ++run)
		{
			double start = ThreadSeconds();
			f();
			bestF = std::min(bestF, ThreadSeconds() - start);
			start = ThreadSeconds();
			g();
			bestG = std::min(bestG, ThreadSeconds() - start);
		}
		return { bestF, bestG };
	}

	void Rate(const char* what, double count, double seconds)
	{
		printf("%-44s %10.0f calls in %7.3f s  %12.0f calls/s\n", what, count, seconds, count / seconds);
	}

	void Throughput(const char* what, double bytes, double seconds)
	{
		printf("%-44s %10.1f MB in %7.3f s  %12.1f MB/s\n", what, bytes / (1024.0 * 1024.0), seconds, bytes / (1024.0 * 1024.0) / seconds);
	}
}

int main(int argc, char** argv)
{
	const int scale = argc > 1 ? std::max(1, atoi(argv[1])) : 1;
	timer_LatchStartTime();
	ScriptInterface::StartUp();
	{
		std::shared_ptr<ScriptRuntime> runtime = ScriptInterface::CreateRuntime(64 * 1024 * 1024);
		std::shared_ptr<ScriptRuntime> otherRuntime = ScriptInterface::CreateRuntime(64 * 1024 * 1024);
		ScriptInterface si("Engine", "Bench", runtime);
		ScriptInterface target("Engine", "Target", otherRuntime);
		si.RegisterNative<&Add>("Add");

		const int calls = 2000000 * scale;
		si.SetGlobal("calls", calls);
		si.Eval("function add(a, b) { return a + b; }");
		Rate("script -> script function", calls, Time([&] { si.Eval("var s = 0; for (var i = 0; i < calls; ++i) s = add(s, 1);"); }));
		Rate("script -> registered native (Engine.Add)", calls, Time([&] { si.Eval("var s = 0; for (var i = 0; i < calls; ++i) s = Engine.Add(s, 1);"); }));

		CScriptValRooted obj;
		si.Eval("({add: function(a, b) { return a + b; }})", obj);
		const int nativeCalls = 500000 * scale;
		// Ours from native code outside any request, as the engine's callers
		// make it; the raw call is the engine's own call by name with the same
		// conversions, in the realm entered once for all its calls.
		const std::pair<double, double> times = TimePair(
			[&] {
				int sum = 0;
				for (int i = 0; i < nativeCalls; ++i)
					si.CallFunction(obj.get(), "add", sum, 1, sum);
			},
			[&] {
				ScriptInterface::Request rq(si);
				JS::RootedObject target(rq.cx, &obj.get().toObject());
				JS::RootedValueArray<2> args(rq.cx);
				JS::RootedValue ret(rq.cx);
				int sum = 0;
				for (int i = 0; i < nativeCalls; ++i)
				{
					args[0].setInt32(sum);
					args[1].setInt32(1);
					if (JS_CallFunctionName(rq.cx, target, "add", args, &ret))
						JS::ToInt32(rq.cx, ret, &sum);
				}
			});
		const double tCall = times.first, tRawCall = times.second;
		Rate("native -> script (CallFunction, 2 args)", nativeCalls, tCall);
		Rate("native -> script (JS_CallFunctionName)", nativeCalls, tRawCall);
		printf("%-44s ours/raw %5.2f\n", "CallFunction (raw: JS_CallFunctionName)", tRawCall / tCall);

		// A simulation-like state: entities with numbers, strings, arrays and
		// shared sub-objects.
		CScriptValRooted state;
		si.Eval(
			"(function() {"
			"  var templates = [];"
			"  for (var t = 0; t < 50; ++t) templates.push({name: 'units/template_' + t, cost: {food: t, wood: 2 * t}});"
			"  var entities = [];"
			"  for (var i = 0; i < 20000; ++i)"
			"    entities.push({id: i, owner: i % 8, position: {x: i * 1.5, z: i * 0.5}, template: templates[i % 50], queue: [i, i + 1, 'item' + i]});"
			"  return {entities: entities, templates: templates, turn: 1234};"
			"})()",
			state);
		const double bytes = (double)si.StringifyJSON(state.get()).size();
		const int clones = 5 * scale;
		Throughput("CloneValueFromOtherContext", bytes * clones, Time([&] {
			for (int i = 0; i < clones; ++i)
			{
				ScriptInterface::Request rq(target);
				JS::RootedValue copy(rq.cx);
				target.CloneValueFromOtherContext(si, state.get(), &copy);
			}
		}));
		Throughput("structured clone (write + read, other runtime)", bytes * clones, Time([&] {
			for (int i = 0; i < clones; ++i)
			{
				std::shared_ptr<ScriptInterface::StructuredClone> data = si.WriteStructuredClone(state.get());
				ScriptInterface::Request rq(target);
				JS::RootedValue copy(rq.cx);
				target.ReadStructuredClone(data, &copy);
			}
		}));
		Throughput("StringifyJSON + ParseJSON", bytes * clones, Time([&] {
			for (int i = 0; i < clones; ++i)
				target.ParseJSON(si.StringifyJSON(state.get()));
		}));
	}
	ScriptInterface::ShutDown();
	return 0;
}
