// Speed of map loading and replays.
//
// A 512-tile scenario (32 patches per side) with 5,000 entities of two
// players, written by the map writer, is loaded by the scenario reader
// through the loader; beside it stand the raw parts the load is made of:
// reading both files, libxml2's parse of the XML text, and AddEntity (with
// placing and owner) for the same entities in a fresh simulation. ours/raw is
// throughput, the raw parts' time over our load's: 1.0 is parity, higher is
// better. Then the sample scenario is played live with two AI players and its
// replay is run again headless: turns per second of each, without a ratio,
// since the live game runs the bots and the replay loads the map and runs none.
//
//     bench_mainlib [turns]      (default 500)

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <libxml/parser.h>
#include <sstream>

#include "../../../../tools/samplemaps/SampleScenario.h"
#include "graphics/MapReader.h"
#include "graphics/MapWriter.h"
#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/Game.h"
#include "kt/Loader.h"
#include "kt/Replay.h"
#include "kt/ThreadUtil.h"
#include "kt/Velmora.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/file/vfs/vfs.h"
#include "lib/tex/tex_codec.h"
#include "lib/timer.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{

const ssize_t PATCHES = 32;
const int ENTITIES = 5000;

const wchar_t* TemplateOf(int i)
{
	return i % 50 == 0 ? L"world/building" : L"units/villager";
}

void PlaceEntities(CSimulation2& sim, float mapSize, std::vector<entity_id_t>* ids)
{
	for (int i = 0; i < ENTITIES; ++i)
	{
		const float x = 8 + (float)(i % 70) * (mapSize - 16) / 70, z = 8 + (float)(i / 70) * (mapSize - 16) / 72;
		const entity_id_t ent = SampleScenario::Place(sim, TemplateOf(i), 1 + i % 2, x, z, (float)(i % 7));
		if (ids)
			ids->push_back(ent);
	}
}

double LoadScenario(const Path& map)
{
	CTerrain terrain;
	CSimulation2 sim(nullptr, &terrain);
	sim.LoadDefaultScripts();
	const double t0 = timer_Time();
	CMapReader* reader = new CMapReader;
	LDR_BeginRegistering();
	reader->LoadMap(map, &terrain, nullptr, nullptr, &g_LightEnv, nullptr, nullptr, &sim, 1);
	LDR_EndRegistering();
	if (LDR_NonprogressiveLoad() != 0)
		fprintf(stderr, "the scenario did not load\n");
	return timer_Time() - t0;
}

double RawParts(const Path& map, double& readTime, double& parseTime, double& addTime)
{
	double t0 = timer_Time();
	std::shared_ptr<u8> kmp, xml;
	size_t kmpSize, xmlSize;
	g_VFS->Invalidate(map);
	g_VFS->Invalidate(map.ChangeExtension(L".xml"));
	g_VFS->LoadFile(map, kmp, kmpSize);
	g_VFS->LoadFile(map.ChangeExtension(L".xml"), xml, xmlSize);
	readTime = timer_Time() - t0;

	t0 = timer_Time();
	xmlDocPtr doc = xmlReadMemory((const char*)xml.get(), (int)xmlSize, "scenario.xml", nullptr, XML_PARSE_NONET);
	xmlFreeDoc(doc);
	parseTime = timer_Time() - t0;

	CTerrain terrain;
	CSimulation2 sim(nullptr, &terrain);
	sim.LoadDefaultScripts();
	sim.ResetState();
	sim.SetMapSettings(std::string(SampleScenario::Settings()));
	sim.LoadPlayerSettings(true);
	t0 = timer_Time();
	PlaceEntities(sim, PATCHES * PATCH_SIZE * TERRAIN_TILE_SIZE, nullptr);
	addTime = timer_Time() - t0;
	return readTime + parseTime + addTime;
}

// The sample scenario with two AI players; returns the seconds of turns and
// the replay's path.
double PlayLive(int turns, std::string& replayPath)
{
	std::unique_ptr<CGame> game(new CGame(true));
	replayPath = static_cast<CReplayLogger&>(game->GetReplayLogger()).GetPath();
	game->SetPlayerID(1);
	CSimulation2& sim = *game->GetSimulation2();
	game->StartGame(sim.GetScriptInterface().ParseJSON(
		"{\"mapType\": \"scenario\", \"map\": \"twin_hills\", \"settings\": {\"PlayerData\": [{\"AI\": \"testbot\"}, {\"AI\": \"testbot\"}]}}"));
	LDR_NonprogressiveLoad();
	game->ReallyStartGame();
	const double t0 = timer_Time();
	for (int turn = 0; turn < turns; ++turn)
		game->Update(0.2);
	return timer_Time() - t0;
}

}

int main(int argc, char* argv[])
{
	setlocale(LC_CTYPE, "C.UTF-8");
	// The replay profiles every turn, and the profiler belongs to the main thread.
	ThreadUtil::SetMainThread();
	timer_LatchStartTime();
	const int turns = argc > 1 ? atoi(argv[1]) : 500;
	char folderTemplate[] = "/tmp/velmora-bench-maps-XXXXXX";
	const std::string folder = mkdtemp(folderTemplate);
	ktSetLogDir(Path(folder + "/logs/"));

	CZezodoziz::Startup();
	g_VFS = CreateVfs(256 * 1024 * 1024);
	g_VFS->Mount(L"", Path(std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public/"));
	g_VFS->Mount(L"cache/", Path(folder + "/cache/"));
	g_VFS->Mount(L"maps/scenarios/bench/", Path(folder + "/maps/"));
	tex_codec_register_all();
	{
		CTerrainTextureManager textures;
		textures.LoadTerrainTextures();

		// The big scenario, written once.
		{
			CTerrain terrain;
			SampleScenario::BuildTerrain(terrain, PATCHES);
			CSimulation2 sim(nullptr, &terrain);
			sim.LoadDefaultScripts();
			sim.ResetState();
			sim.SetMapSettings(std::string(SampleScenario::Settings()));
			sim.LoadPlayerSettings(true);
			PlaceEntities(sim, PATCHES * PATCH_SIZE * TERRAIN_TILE_SIZE, nullptr);
			CMapWriter().SaveMap(L"maps/scenarios/bench/big.kmp", terrain, nullptr, nullptr, SampleScenario::LightEnvironment(), nullptr, nullptr, sim);
		}

		const Path map(L"maps/scenarios/bench/big.kmp");
		LoadScenario(map);	// warms the XML cache and the templates
		const int runs = 3;
		double ours = 0, raw = 0, read = 0, parse = 0, add = 0;
		for (int i = 0; i < runs; ++i)
		{
			ours += LoadScenario(map);
			double r, p, a;
			raw += RawParts(map, r, p, a);
			read += r;
			parse += p;
			add += a;
		}
		printf("%-44s %10s %10s %8s\n", "", "ours", "raw", "ours/raw");
		printf("%-44s %8.1f ms %8.1f ms %8.2f\n", "load 512 tiles, 5000 entities", ours / runs * 1e3, raw / runs * 1e3, raw / ours);
		printf("%-44s %8s    %8.1f ms\n", "  raw: read both files", "", read / runs * 1e3);
		printf("%-44s %8s    %8.1f ms\n", "  raw: libxml2 parse of the XML", "", parse / runs * 1e3);
		printf("%-44s %8s    %8.1f ms\n", "  raw: AddEntity, placed and owned", "", add / runs * 1e3);

		std::string replayPath;
		const double live = PlayLive(turns, replayPath);
		CReplayPlayer player;
		player.Load(replayPath);
		std::ostringstream out;
		const double t0 = timer_Time();
		player.Replay(out);
		const double replay = timer_Time() - t0;
		printf("%-44s %8.0f t/s\n", "live game, two AI players", turns / live);
		printf("%-44s %8.0f t/s\n", "its replay, headless, incl. its load", turns / replay);
	}
	g_VFS.reset();
	CZezodoziz::Terminate();
	ScriptInterface::ShutDown();
	return 0;
}
