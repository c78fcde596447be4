// Speed of the simulation state: saving, loading and hashing a state of
// 10,000 entities with four components each (three native, one script
// component with nested data), in MB of state bytes per second beside plain
// MD5 over the same bytes, and the time of one turn with every entity
// subscribed to MT_Update (native and script handlers).
//
//     bench_simulation2 [entities]      (default 10000)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "lib/path.h"
#include "lib/timer.h"
#include "maths/MD5.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/Simulation2.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

namespace
{
	// Seconds taken by f, best of five runs.
	template<typename F>
	double Time(F f)
	{
		double best = 1e300;
		for (int run = 0; run < 5; ++run)
		{
			const double start = timer_Time();
			f();
			best = std::min(best, timer_Time() - start);
		}
		return best;
	}

	void Throughput(const char* what, double bytes, double seconds)
	{
		printf("%-40s %8.2f MB in %8.4f s  %9.1f MB/s\n", what, bytes / (1024.0 * 1024.0), seconds,
			bytes / (1024.0 * 1024.0) / seconds);
	}

	const wchar_t* const BENCH_SCRIPT =
		L"Engine.RegisterInterface('Bench');\n"
		L"function BenchData() {}\n"
		L"BenchData.prototype.Init = function() {\n"
		L"	this.hp = 100 + this.entity % 50;\n"
		L"	this.pos = [this.entity * 1.5, this.entity % 97];\n"
		L"	this.orders = [{type: 'walk', target: this.entity + 1}, {type: 'gather', resource: 'wood'}];\n"
		L"	this.name = 'unit ' + this.entity;\n"
		L"};\n"
		L"BenchData.prototype.OnUpdate = function(msg) { this.hp -= msg.turnLength; };\n"
		L"Engine.RegisterComponentType(IID_Bench, 'BenchData', BenchData);\n";
}

int main(int argc, char** argv)
{
	const int entities = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
	timer_LatchStartTime();
	ScriptInterface::StartUp();
	{
		CSimulation2 sim(nullptr, nullptr);
		sim.ResetState(true, true);
		CComponentManager& cm = sim.GetSimContext().GetComponentManager();
		if (!sim.GetScriptInterface().LoadScript(L"bench.js", BENCH_SCRIPT))
		{
			fprintf(stderr, "bench script failed\n");
			return 1;
		}
		const ComponentTypeId benchData = cm.LookupCID("BenchData");
		const CParamNode node;
		for (int i = 0; i < entities; ++i)
		{
			const entity_id_t ent = cm.AllocateNewEntity();
			cm.AddComponent(ent, CID_Test1A, node);
			cm.AddComponent(ent, CID_Test2A, node);
			cm.AddComponent(ent, CID_Position, node);
			cm.AddComponent(ent, benchData, node);
		}

		std::string state;
		const double tSave = Time([&] {
			std::stringstream stream;
			sim.SerializeState(stream);
			state = stream.str();
		});
		const double bytes = (double)state.size();
		printf("%d entities, state of %.0f bytes\n", entities, bytes);
		Throughput("SerializeState", bytes, tSave);

		u8 digest[MD5::DIGESTSIZE];
		const double tMD5 = Time([&] {
			MD5 md5;
			md5.Update((const u8*)state.data(), state.size());
			md5.Final(digest);
		});
		Throughput("MD5 of the same bytes", bytes, tMD5);

		std::string hash;
		const double tHash = Time([&] { sim.ComputeStateHash(hash, false); });
		Throughput("ComputeStateHash (full)", bytes, tHash);
		const double tQuick = Time([&] { sim.ComputeStateHash(hash, true); });
		printf("%-40s %8.4f s\n", "ComputeStateHash (quick)", tQuick);

		const double tLoad = Time([&] {
			std::istringstream in(state);
			sim.DeserializeState(in);
		});
		Throughput("DeserializeState", bytes, tLoad);

		const double tUpdate = Time([&] { sim.Update(200); });
		printf("%-40s %8.4f s  (%d entities subscribed to MT_Update, a native and a script handler each)\n", "Update (one turn)", tUpdate, entities);
	}
	ScriptInterface::ShutDown();
	return 0;
}
