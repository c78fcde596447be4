// Speed of the AI players: 8 test bots over 2,000 counting units of the
// sample mod for 200 turns. Per turn, the AI step (reading the captured
// state into the AI runtime, running every bot, queueing the commands) and
// the state capture (the AI view built by script, the passability classes,
// the structured clone), beside a bare structured clone of the same view.
// The bare clone is the raw engine's part of the capture, so it is a floor
// rather than the same work: ours/raw is throughput (the clone's time over the
// capture's; 1.0 would mean building the view costs nothing, higher is better).
//
//     bench_simulation2_ai [entities] [turns]      (default 2000 200)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "kt/Filesystem.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/file/vfs/vfs.h"
#include "lib/path.h"
#include "lib/timer.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpAIInterface.h"
#include "simulation2/components/ICmpAIManager.h"
#include "simulation2/components/ICmpCommandQueue.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/SimContext.h"

int main(int argc, char** argv)
{
	const int entities = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
	const int turns = argc > 2 ? std::max(1, atoi(argv[2])) : 200;
	const int players = 8;

	timer_LatchStartTime();
	ScriptInterface::StartUp();
	CZezodoziz::Startup();
	g_VFS = CreateVfs(64 * 1024 * 1024);
	// The XML cache goes to a folder of the run's own: never into the mod.
	char cacheDir[] = "/tmp/bench_ai_cache_XXXXXX";
	if (!mkdtemp(cacheDir) || g_VFS->Mount(L"", Path(std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public/")) != INFO::OK ||
		g_VFS->Mount(L"cache/", Path(std::string(cacheDir) + "/")) != INFO::OK)
	{
		fprintf(stderr, "cannot mount the sample mod and a cache folder\n");
		return 1;
	}
	{
		CSimulation2 sim(nullptr, nullptr);
		if (!sim.LoadDefaultScripts())
		{
			fprintf(stderr, "the sample mod's scripts failed\n");
			return 1;
		}
		sim.ResetState();
		while (sim.ProgressiveLoad())
		{
		}
		for (int i = 0; i < entities; ++i)
			sim.AddEntity(L"unit");

		CmpPtr<ICmpAIManager> cmpAIManager(sim, SYSTEM_ENTITY);
		CmpPtr<ICmpAIInterface> cmpAIInterface(sim, SYSTEM_ENTITY);
		CmpPtr<ICmpCommandQueue> cmpCommandQueue(sim, SYSTEM_ENTITY);
		for (int p = 1; p <= players; ++p)
			cmpAIManager->AddPlayer(L"testbot", p);

		ScriptInterface& si = sim.GetScriptInterface();
		CComponentManager& cm = sim.GetSimContext().GetComponentManager();
		const CFixed turnLength = CFixed::FromInt(1) / 5;
		double aiStep = 0, capture = 0, bareClone = 0;
		size_t cloneBytes = 0;
		cmpAIManager->StartComputation();
		for (int turn = 0; turn < turns; ++turn)
		{
			double start = timer_Time();
			cmpAIManager->PushCommands();
			aiStep += timer_Time() - start;

			cmpCommandQueue->FlushTurn({});
			cm.BroadcastMessage(CMessageTurnStart());
			cm.BroadcastMessage(CMessageUpdate(turnLength));

			start = timer_Time();
			cmpAIManager->StartComputation();
			capture += timer_Time() - start;

			// The raw engine's work on the same view: one structured clone.
			ScriptInterface::Request rq(si);
			JS::RootedValue state(rq.cx, cmpAIInterface->GetRepresentation().get());
			start = timer_Time();
			std::shared_ptr<ScriptInterface::StructuredClone> clone = si.WriteStructuredClone(state);
			bareClone += timer_Time() - start;
			cloneBytes = clone ? clone->m_Data.size() : 0;
		}

		printf("%d AI players, %d entities, %d turns; state clone %zu bytes\n", players, entities, turns, cloneBytes);
		printf("%-40s %10.3f ms/turn\n", "AI step (read state, run, queue)", aiStep * 1000 / turns);
		printf("%-40s %10.3f ms/turn  raw (bare structured clone of the view) %8.3f ms/turn  ours/raw %5.2f\n",
			"state capture", capture * 1000 / turns, bareClone * 1000 / turns, capture > 0 ? bareClone / capture : 0.0);
	}
	g_VFS.reset();
	std::filesystem::remove_all(cacheDir);
	CZezodoziz::Terminate();
	ScriptInterface::ShutDown();
	return 0;
}
