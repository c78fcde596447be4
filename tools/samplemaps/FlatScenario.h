#ifndef INCLUDED_FLATSCENARIO
#define INCLUDED_FLATSCENARIO

// The sample mod's second scenario, "flat_fields": level ground of two
// terrain types (grass in the west half, dirt in the east), no water, the two
// players' bases and armies as on Twin Hills, the sky set "clear" and one
// cinematic path. The terrain tools are tested on it, where every height and
// tile is known. Needs what SampleScenario.h needs.

#include "SampleScenario.h"

namespace FlatScenario
{

const ssize_t Patches = 4;
const u16 Height = 4096;

inline const char* Settings()
{
	return "{\"Name\": \"Flat Fields\", \"Description\": \"Level grass and dirt, for trying the terrain tools.\","
		" \"PlayerData\": [{\"Name\": \"Aldric\", \"Civ\": \"north\"}, {\"Name\": \"Mirel\", \"Civ\": \"south\"}]}";
}

inline void BuildTerrain(CTerrain& terrain)
{
	terrain.Initialize(Patches, nullptr);
	const ssize_t vertices = terrain.GetVerticesPerSide();
	u16* heights = terrain.GetHeightMap();
	for (ssize_t i = 0; i < vertices * vertices; ++i)
		heights[i] = Height;
	CTerrainTextureManager& textures = CTerrainTextureManager::GetSingleton();
	CTerrainTextureEntry* grass = textures.FindTexture("grass");
	CTerrainTextureEntry* dirt = textures.FindTexture("dirt");
	const ssize_t tiles = terrain.GetTilesPerSide();
	for (ssize_t z = 0; z < tiles; ++z)
		for (ssize_t x = 0; x < tiles; ++x)
		{
			CMiniPatch* tile = terrain.GetTile(x, z);
			const bool west = x < tiles / 2;
			tile->Tex = west ? grass : dirt;
			tile->Priority = west ? 0 : 1;
		}
	terrain.MakeDirty(DIRTY_VERTICES | DIRTY_INDICES);
}

inline void BuildSimulation(CSimulation2& sim, float mapSize)
{
	sim.ResetState();
	sim.SetMapSettings(std::string(Settings()));
	sim.LoadPlayerSettings(true);
	for (int player = 1; player <= 2; ++player)
		SampleScenario::PlaceCivilCentre(sim, player, mapSize);
	for (int player = 1; player <= 2; ++player)
		SampleScenario::PlaceArmy(sim, player, mapSize);
	for (int player = 1; player <= 2; ++player)
		SampleScenario::PlaceHouse(sim, player, mapSize);
	CmpPtr<ICmpWaterManager> cmpWaterMan(sim, SYSTEM_ENTITY);
	if (cmpWaterMan)
		cmpWaterMan->SetWaterLevel(CFixed::FromInt(0));
}

// A slow pan along the border of the two fields.
inline void AddPaths(CCinemaManager& cinema, float mapSize)
{
	const CCinemaData data = SampleScenario::PathData();
	TNSpline spline;
	spline.AddNode(CVector3D(mapSize * 0.5f, 60.f, mapSize * 0.1f), CVector3D(35.f, 0.f, 0.f), 0.f);
	spline.AddNode(CVector3D(mapSize * 0.5f, 70.f, mapSize * 0.5f), CVector3D(40.f, 0.f, 0.f), 5.f);
	spline.AddNode(CVector3D(mapSize * 0.5f, 60.f, mapSize * 0.9f), CVector3D(35.f, 0.f, 0.f), 5.f);
	cinema.AddPath(CCinemaPath(data, spline), L"border");
}

}

#endif
