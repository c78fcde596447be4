// Speed of a skirmish: 4 skirmish bots with 250 soldiers each on a map of
// 512 m, headless, for 2,000 turns of 200 ms. A turn is run phase by phase
// as the simulation runs it, so that the time of the scripted turn (the
// Update broadcast, where the units' orders, fights and the victory check
// run, and the bots' capture, run and queue) and the script collector stand
// beside the engine's own phases (commands, movement, pathfinding,
// destruction).
//
//     bench_mainlib_skirmish [units] [turns] [threads]      (default 1000 2000)
//
// (threads: the worker pool's thread count, by default its own; four is a
// player's machine.)
//
// The figures that matter are those of the fight: the turns up to the last
// one in which a soldier died, which leaves out the idle turns after the
// battle that would dilute the mean and the percentiles (the mean over all
// turns is printed too). Of the worst turn every phase's share is shown.
//
// The script runtime is collected as the simulation does (a "maybe" every
// tenth turn, besides the engine's own collections, which are counted); with
// BENCH_FULL_GC=1 in the environment, fully after every turn instead, which
// shows what the collector's policy costs. The worst turn is shown phase by
// phase. There is no raw reference for a whole game: the figures are plain
// times and shares, and the one ratio is the turn's 200 ms over the worst
// turn's time (higher is better, like every ratio of the benchmarks).

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../../../../../tools/samplemaps/SampleScenario.h"
#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/file/vfs/vfs.h"
#include "lib/tex/tex_codec.h"
#include "lib/timer.h"
#include "lib/worker_pool.h"
#include "scriptinterface/ScriptEngine.h"
#include "jsapi.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpAIManager.h"
#include "simulation2/components/ICmpCommandQueue.h"
#include "simulation2/components/CCmpPathfinder_Common.h"
#include "simulation2/components/ICmpPathfinder.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/SimContext.h"

namespace
{

std::string Settings(int players)
{
	std::string data;
	for (int p = 1; p <= players; ++p)
		data += std::string(p > 1 ? ", " : "") + "{\"Name\": \"Bot " + std::to_string(p) + "\", \"Civ\": \"" +
			(p % 2 ? "north" : "south") + "\", \"AI\": \"skirmishbot\"}";
	return "{\"PlayerData\": [" + data + "]}";
}

}

int main(int argc, char* argv[])
{
	setlocale(LC_CTYPE, "C.UTF-8");
	timer_LatchStartTime();
	const int units = argc > 1 ? std::max(4, atoi(argv[1])) : 1000;
	const int turns = argc > 2 ? std::max(1, atoi(argv[2])) : 2000;
	const int players = 4;
	if (argc > 3)
		WorkerPool::SetThreads((size_t)std::max(1, atoi(argv[3])));

	char folderTemplate[] = "/tmp/velmora-bench-skirmish-XXXXXX";
	if (!mkdtemp(folderTemplate))
		return 1;
	const std::string folder = folderTemplate;
	CZezodoziz::Startup();
	g_VFS = CreateVfs(256 * 1024 * 1024);
	g_VFS->Mount(L"", Path(std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public/"));
	g_VFS->Mount(L"cache/", Path(folder + "/cache/"));
	tex_codec_register_all();
	{
		CTerrainTextureManager textures;
		textures.LoadTerrainTextures();
		const ssize_t patches = 8;
		const float mapSize = patches * PATCH_SIZE * TERRAIN_TILE_SIZE;
		CTerrain terrain;
		SampleScenario::BuildTerrain(terrain, patches);
		CSimulation2 sim(nullptr, &terrain);
		if (!sim.LoadDefaultScripts())
		{
			fprintf(stderr, "the sample mod's scripts failed\n");
			return 1;
		}
		sim.ResetState();
		// As a map's loading does: the world's bounds and passability follow
		// the terrain.
		CmpPtr<ICmpTerrain> cmpTerrain(sim, SYSTEM_ENTITY);
		if (cmpTerrain)
			cmpTerrain->ReloadTerrain();
		const std::string settings = Settings(players);
		sim.SetMapSettings(settings);
		sim.LoadPlayerSettings(true);
		// Each army in a block of its own corner.
		const wchar_t* const soldiers[] = { L"units/north_spearman", L"units/south_swordsman" };
		const int perPlayer = units / players, side = 16;
		for (int p = 1; p <= players; ++p)
		{
			const float cx = (p == 1 || p == 4) ? mapSize * 0.2f : mapSize * 0.8f;
			const float cz = (p <= 2) ? mapSize * 0.2f : mapSize * 0.8f;
			for (int i = 0; i < perPlayer; ++i)
				SampleScenario::Place(sim, soldiers[(p - 1) % 2], p, cx + 3.f * (i % side - side / 2),
					cz + 3.f * (i / side - side / 2), 0.f);
		}
		while (sim.ProgressiveLoad())
		{
		}
		sim.InitGame(CScriptVal(sim.GetScriptInterface().ParseJSON(settings).get()));

		CComponentManager& cm = sim.GetSimContext().GetComponentManager();
		CmpPtr<ICmpPathfinder> cmpPathfinder(sim, SYSTEM_ENTITY);
		CmpPtr<ICmpAIManager> cmpAIManager(sim, SYSTEM_ENTITY);
		CmpPtr<ICmpCommandQueue> cmpCommandQueue(sim, SYSTEM_ENTITY);
		const CFixed turnLength = CFixed::FromInt(1) / 5;
		cmpAIManager->StartComputation();

		const bool fullGC = getenv("BENCH_FULL_GC") != nullptr;
		// The phases of a turn, in the order they run.
		enum { PATHS, BOTS, COMMANDS, SCRIPTED, MOTION, COLLECTION, PHASES };
		const char* const phaseNames[PHASES] = { "long paths (asynchronous answers)", "bots (capture, run, queue)",
			"commands", "scripted turn (Update: orders, fights)", "movement (motion, same-turn paths)", "script collection" };
		double phases[PHASES] = {}, worstPhases[PHASES] = {};
		double total = 0, worst = 0;
		int worstTurn = -1;
		u32 collections = 0, worstCollections = 0;
		JSContext* cx = cm.GetScriptInterface().GetContext();
		// The soldiers are the entities with unit orders; the fight lasts
		// until the last turn in which their number fell.
		int unitAI = 0;
		sim.GetScriptInterface().Eval("IID_UnitAI", unitAI);
		size_t soldiersLeft = cm.GetEntitiesWithInterfaceUnordered((InterfaceId)unitAI).size();
		int lastDeathTurn = -1;
		std::vector<double> turnTimes;
		// The searches of each turn, long and short, for the worst one's.
		const CCmpPathfinder::SearchStats& stats = static_cast<CCmpPathfinder*>(cmpPathfinder.operator->())->m_Stats;
		CCmpPathfinder::SearchStats worstSearches;
		for (int turn = 0; turn < turns; ++turn)
		{
			const CCmpPathfinder::SearchStats searchesBefore = stats;
			double turnPhases[PHASES] = {};
			const u32 majorsBefore = JS_GetGCParameter(cx, JSGC_MAJOR_GC_NUMBER);
			const double start = timer_Time();
			double t = start;
			const auto lap = [&](int phase) {
				const double now = timer_Time();
				turnPhases[phase] += now - t;
				t = now;
			};
			cm.BroadcastMessage(CMessageTurnStart());
			cmpPathfinder->FinishAsyncRequests();
			lap(PATHS);
			cmpAIManager->PushCommands();
			lap(BOTS);
			cmpCommandQueue->FlushTurn({});
			cmpPathfinder->ProcessSameTurnMoves();
			lap(COMMANDS);
			cm.BroadcastMessage(CMessageUpdate(turnLength));
			lap(SCRIPTED);
			cm.BroadcastMessage(CMessageUpdate_MotionFormation(turnLength));
			cmpPathfinder->ProcessSameTurnMoves();
			cm.BroadcastMessage(CMessageUpdate_MotionUnit(turnLength));
			cm.BroadcastMessage(CMessageUpdate_Final(turnLength));
			cmpPathfinder->ProcessSameTurnMoves();
			cm.FlushDestroyedComponents();
			lap(MOTION);
			if (fullGC)
			{
				ScriptInterface::Request rq(cm.GetScriptInterface());
				JS_GC(rq.cx);
			}
			else if (turn % 10 == 0)
				cm.GetScriptInterface().MaybeGC();
			lap(COLLECTION);
			cmpAIManager->StartComputation();
			lap(BOTS);
			const double length = t - start;
			turnTimes.push_back(length);
			const size_t soldiers = cm.GetEntitiesWithInterfaceUnordered((InterfaceId)unitAI).size();
			if (soldiers < soldiersLeft)
				lastDeathTurn = turn;
			soldiersLeft = soldiers;
			const u32 turnCollections = JS_GetGCParameter(cx, JSGC_MAJOR_GC_NUMBER) - majorsBefore;
			collections += turnCollections;
			total += length;
			for (int p = 0; p < PHASES; ++p)
				phases[p] += turnPhases[p];
			if (length > worst)
			{
				worst = length;
				worstTurn = turn;
				worstCollections = turnCollections;
				std::copy(turnPhases, turnPhases + PHASES, worstPhases);
				worstSearches.longSearches = stats.longSearches - searchesBefore.longSearches;
				worstSearches.shortSearches = stats.shortSearches - searchesBefore.shortSearches;
				worstSearches.longSeconds = stats.longSeconds - searchesBefore.longSeconds;
				worstSearches.shortSeconds = stats.shortSeconds - searchesBefore.shortSeconds;
			}
		}

		std::string states;
		sim.GetScriptInterface().Eval("var c = {}; for (var e of Engine.GetEntitiesWithInterface(IID_UnitAI)) { var s = Engine.QueryInterface(e, IID_UnitAI).GetState(); c[s] = (c[s] || 0) + 1; } JSON.stringify(c)", states);
		std::string left;
		sim.GetScriptInterface().Eval("JSON.stringify([1, 2, 3, 4].map(p => Engine.GetEntitiesWithInterface(IID_UnitAI)"
			".filter(e => Engine.QueryInterface(e, IID_Ownership).GetOwner() == p).length))", left);
		printf("%d players, %d soldiers, %d turns of 200 ms, %d threads%s; soldiers left per player %s\n", players,
			perPlayer * players, turns, (int)WorkerPool::GetThreads(), fullGC ? ", full collection every turn" : "", left.c_str());
		printf("soldiers' orders at the end %s\n", states.c_str());
		// The fight's turns, sorted for the percentiles (the worst turn is
		// always among them: a turn after the last death that took longer
		// extends the fight to it).
		const int fightTurns = std::max(lastDeathTurn, worstTurn) + 1;
		std::vector<double> fight(turnTimes.begin(), turnTimes.begin() + fightTurns);
		double fightTotal = 0;
		for (double t : fight)
			fightTotal += t;
		std::sort(fight.begin(), fight.end());
		const auto percentile = [&](double p) { return fight[std::min(fight.size() - 1, (size_t)(p * fight.size()))]; };
		printf("%-44s %10d (up to the last death, turn %d)\n", "turns of the fight", fightTurns, lastDeathTurn);
		printf("%-44s %10.3f ms\n", "mean turn of the fight", fightTotal * 1000 / fightTurns);
		printf("%-44s %10.3f ms\n", "median turn of the fight", percentile(0.5) * 1000);
		printf("%-44s %10.3f ms\n", "p95 turn of the fight", percentile(0.95) * 1000);
		printf("%-44s %10.3f ms (turn %d, %u script collections in it)\n", "worst turn", worst * 1000, worstTurn, worstCollections);
		printf("%-44s %10.3f ms\n", "mean turn (all turns)", total * 1000 / turns);
		printf("%-44s %10s %10s %8s\n", "", "mean", "worst turn", "share");
		for (int p = 0; p < PHASES; ++p)
			printf("%-44s %7.3f ms %7.3f ms %7.1f%%\n", phaseNames[p], phases[p] * 1000 / turns, worstPhases[p] * 1000,
				worst > 0 ? 100 * worstPhases[p] / worst : 0.0);
		printf("%-44s %6u long (%.3f ms), %u short (%.3f ms)\n", "path searches of the worst turn", worstSearches.longSearches,
			worstSearches.longSeconds * 1000, worstSearches.shortSearches, worstSearches.shortSeconds * 1000);
		printf("%-44s %10u (every %.0f turns)\n", "script collections (the engine's and ours)", collections,
			collections ? (double)turns / collections : 0.0);
		const double script = phases[BOTS] + phases[SCRIPTED] + phases[COLLECTION];
		printf("%-44s %10.3f ms/turn\n", "script time (bots, scripted turn, collection)", script * 1000 / turns);
		printf("%-44s %10.3f ms/turn\n", "engine's own phases", (total - script) * 1000 / turns);
		printf("%-44s %9.1f%%\n", "engine's share of the turn", total > 0 ? 100 * (total - script) / total : 0.0);
		printf("%-44s %10.2f (1.0: the worst turn takes all of its 200 ms; higher is better)\n", "200 ms / worst turn",
			worst > 0 ? 0.2 / worst : 0.0);
	}
	g_VFS.reset();
	std::error_code ignored;
	std::filesystem::remove_all(folder, ignored);
	CZezodoziz::Terminate();
	ScriptInterface::ShutDown();
	return 0;
}
