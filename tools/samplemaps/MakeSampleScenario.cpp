// Writes the sample mod's scenarios "maps/scenarios/twin_hills" and
// "maps/scenarios/flat_fields" (.kmp and .xml) with the engine's own map
// writer:
//   make_sample_scenario <mod folder>
// (the Makefile's target "sample-maps" runs it on the bundled mod).

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "FlatScenario.h"
#include "SampleScenario.h"
#include "graphics/MapWriter.h"
#include "kt/CLogger.h"
#include "kt/Errors.h"
#include "kt/Filesystem.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/file/vfs/vfs.h"
#include "lib/tex/tex_codec.h"
#include "lib/timer.h"
#include "scriptinterface/ScriptInterface.h"

int main(int argc, char* argv[])
{
	if (argc != 2)
	{
		fprintf(stderr, "usage: %s <mod folder>\n", argv[0]);
		return 1;
	}
	setlocale(LC_CTYPE, "C.UTF-8");
	timer_LatchStartTime();
	CZezodoziz::Startup();
	g_VFS = CreateVfs(64 * 1024 * 1024);
	if (g_VFS->Mount(L"", Path(std::string(argv[1]) + "/")) != INFO::OK)
	{
		fprintf(stderr, "The mod folder %s cannot be mounted\n", argv[1]);
		return 1;
	}
	// The XML conversions go to a folder of the run's own, never into the mod.
	char cacheTemplate[] = "/tmp/velmora-samplemaps-XXXXXX";
	const char* cache = mkdtemp(cacheTemplate);
	if (!cache || g_VFS->Mount(L"cache/", Path(std::string(cache) + "/")) != INFO::OK)
	{
		fprintf(stderr, "No cache folder for the conversions\n");
		return 1;
	}
	tex_codec_register_all();
	int result = 0;
	{
		CTerrainTextureManager textures;
		textures.LoadTerrainTextures();

		const ssize_t patches = 4;
		const float mapSize = patches * PATCH_SIZE * TERRAIN_TILE_SIZE;
		CTerrain terrain;
		SampleScenario::BuildTerrain(terrain, patches);
		CSimulation2 sim(nullptr, &terrain);
		sim.LoadDefaultScripts();
		SampleScenario::BuildSimulation(sim, mapSize);
		CCamera camera;
		SampleScenario::PlaceCamera(camera, mapSize);
		CCinemaManager cinema(&camera);
		WaterManager waterMan;
		SkyManager skyMan;
		SampleScenario::SetWater(waterMan, skyMan);
		SampleScenario::AddPaths(cinema, mapSize);

		try
		{
			CMapWriter().SaveMap(L"maps/scenarios/twin_hills.kmp", terrain, &waterMan, &skyMan, SampleScenario::LightEnvironment(), &camera, &cinema, sim);
			printf("Wrote maps/scenarios/twin_hills.kmp and .xml in %s\n", argv[1]);
		}
		catch (const KTERROR& err)
		{
			fprintf(stderr, "The scenario could not be written: %s\n", err.what());
			result = 1;
		}
	}
	{
		CTerrainTextureManager textures;
		textures.LoadTerrainTextures();

		const float mapSize = FlatScenario::Patches * PATCH_SIZE * TERRAIN_TILE_SIZE;
		CTerrain terrain;
		FlatScenario::BuildTerrain(terrain);
		CSimulation2 sim(nullptr, &terrain);
		sim.LoadDefaultScripts();
		FlatScenario::BuildSimulation(sim);
		CCamera camera;
		SampleScenario::PlaceCamera(camera, mapSize);
		CCinemaManager cinema(&camera);
		WaterManager waterMan;
		SkyManager skyMan;
		SampleScenario::SetWater(waterMan, skyMan);
		FlatScenario::AddPaths(cinema, mapSize);

		try
		{
			CMapWriter().SaveMap(L"maps/scenarios/flat_fields.kmp", terrain, &waterMan, &skyMan, SampleScenario::LightEnvironment(), &camera, &cinema, sim);
			printf("Wrote maps/scenarios/flat_fields.kmp and .xml in %s\n", argv[1]);
		}
		catch (const KTERROR& err)
		{
			fprintf(stderr, "The scenario could not be written: %s\n", err.what());
			result = 1;
		}
	}
	g_VFS.reset();
	std::filesystem::remove_all(cache);
	CZezodoziz::Terminate();
	ScriptInterface::ShutDown();
	return result;
}
