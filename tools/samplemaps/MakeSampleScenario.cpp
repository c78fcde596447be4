// Writes the sample mod's scenarios "maps/scenarios/twin_hills" and
// "maps/scenarios/flat_fields" (.kmp and .xml) with the engine's own map
// writer:
//   make_sample_scenario <mod folder>
// (the Makefile's target "sample-maps" runs it on the bundled mod).

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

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

namespace
{

// Builds one scenario of patches per side with build (terrain, simulation
// and paths; the camera, water, sky and light are the sample's) and writes
// it to maps/scenarios/<name>.kmp and .xml of the mounted mod.
bool WriteScenario(const char* name, ssize_t patches,
	const std::function<void(CTerrain&, CSimulation2&, CCinemaManager&, float)>& build, const char* folder)
{
	CTerrainTextureManager textures;
	textures.LoadTerrainTextures();

	const float mapSize = patches * PATCH_SIZE * TERRAIN_TILE_SIZE;
	CTerrain terrain;
	CSimulation2 sim(nullptr, &terrain);
	CCamera camera;
	SampleScenario::PlaceCamera(camera, mapSize);
	CCinemaManager cinema(&camera);
	build(terrain, sim, cinema, mapSize);
	WaterManager waterMan;
	SkyManager skyMan;
	SampleScenario::SetWater(waterMan, skyMan);

	const std::wstring path = L"maps/scenarios/" + std::wstring(name, name + strlen(name)) + L".kmp";
	try
	{
		CMapWriter().SaveMap(path, terrain, &waterMan, &skyMan, SampleScenario::LightEnvironment(), &camera, &cinema, sim);
		printf("Wrote maps/scenarios/%s.kmp and .xml in %s\n", name, folder);
		return true;
	}
	catch (const KTERROR& err)
	{
		fprintf(stderr, "The scenario %s could not be written: %s\n", name, err.what());
		return false;
	}
}

}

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
	const bool ok = WriteScenario("twin_hills", 4, [](CTerrain& terrain, CSimulation2& sim, CCinemaManager& cinema, float mapSize) {
		SampleScenario::BuildTerrain(terrain, 4);
		sim.LoadDefaultScripts();
		SampleScenario::BuildSimulation(sim, mapSize);
		SampleScenario::AddPaths(cinema, mapSize);
	}, argv[1]) && WriteScenario("flat_fields", FlatScenario::Patches, [](CTerrain& terrain, CSimulation2& sim, CCinemaManager& cinema, float mapSize) {
		FlatScenario::BuildTerrain(terrain);
		sim.LoadDefaultScripts();
		FlatScenario::BuildSimulation(sim, mapSize);
		FlatScenario::AddPaths(cinema, mapSize);
	}, argv[1]);
	const int result = ok ? 0 : 1;
	g_VFS.reset();
	std::filesystem::remove_all(cache);
	CZezodoziz::Terminate();
	ScriptInterface::ShutDown();
	return result;
}
