#ifndef INCLUDED_SAMPLESCENARIO
#define INCLUDED_SAMPLESCENARIO

// The sample mod's scenario, built in a simulation and a terrain: what the
// generator writes into the mod and what the tests compare a loaded map
// with. Needs the VFS with the sample mod and a terrain texture manager.

#include <cmath>
#include <string>

#include "graphics/Camera.h"
#include "graphics/CinemaManager.h"
#include "graphics/LightEnv.h"
#include "graphics/Terrain.h"
#include "graphics/TerrainTextureManager.h"
#include "maths/Fixed.h"
#include "renderer/SkyManager.h"
#include "renderer/WaterManager.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpOwnership.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpWaterManager.h"
#include "simulation2/system/CmpPtr.h"

namespace SampleScenario
{

// Two players of the two civilisations, each with its civil centre, four
// villagers and an army of six soldiers, and a few gaia buildings.
inline const char* Settings()
{
	return "{\"Name\": \"Twin Hills\", \"Description\": \"Two players on either side of a shallow valley.\","
		" \"PlayerData\": [{\"Name\": \"Aldric\", \"Civ\": \"north\"}, {\"Name\": \"Mirel\", \"Civ\": \"south\"}]}";
}

inline void BuildTerrain(CTerrain& terrain, ssize_t patches)
{
	terrain.Initialize(patches, nullptr);
	const ssize_t vertices = terrain.GetVerticesPerSide();
	u16* heights = terrain.GetHeightMap();
	for (ssize_t z = 0; z < vertices; ++z)
		for (ssize_t x = 0; x < vertices; ++x)
		{
			const double fx = (double)x / (vertices - 1), fz = (double)z / (vertices - 1);
			// Two hills with a valley between them, and a gentle ripple.
			const double hill = std::exp(-30 * ((fx - 0.25) * (fx - 0.25) + (fz - 0.5) * (fz - 0.5)))
				+ std::exp(-30 * ((fx - 0.75) * (fx - 0.75) + (fz - 0.5) * (fz - 0.5)));
			heights[x + z * vertices] = (u16)(6000 + 5000 * hill + 300 * std::sin(fx * 17) * std::cos(fz * 13));
		}
	CTerrainTextureManager& textures = CTerrainTextureManager::GetSingleton();
	CTerrainTextureEntry* grass = textures.FindTexture("grass");
	CTerrainTextureEntry* meadow = textures.FindTexture("meadow");
	CTerrainTextureEntry* dark = textures.FindTexture("grass.1");
	const ssize_t tiles = terrain.GetTilesPerSide();
	for (ssize_t z = 0; z < tiles; ++z)
		for (ssize_t x = 0; x < tiles; ++x)
		{
			CMiniPatch* tile = terrain.GetTile(x, z);
			const bool valley = std::abs(x - tiles / 2) < tiles / 8;
			const bool edge = x < 2 || z < 2 || x >= tiles - 2 || z >= tiles - 2;
			tile->Tex = edge ? dark : valley ? meadow : grass;
			tile->Priority = edge ? 2 : valley ? 1 : 0;
		}
	terrain.MakeDirty(DIRTY_VERTICES | DIRTY_INDICES);
}

const int SoldiersPerPlayer = 6;

inline entity_id_t Place(CSimulation2& sim, const wchar_t* templateName, int player, float x, float z, float rotation)
{
	const entity_id_t ent = sim.AddEntity(templateName);
	CmpPtr<ICmpPosition> cmpPosition(sim, ent);
	if (cmpPosition)
	{
		cmpPosition->JumpTo(CFixed::FromFloat(x), CFixed::FromFloat(z));
		cmpPosition->SetYRotation(CFixed::FromFloat(rotation));
	}
	CmpPtr<ICmpOwnership> cmpOwnership(sim, ent);
	if (cmpOwnership)
		cmpOwnership->SetOwner(player);
	return ent;
}

// A simulation with its default scripts loaded: reset, players made from the
// settings, entities placed.
inline void BuildSimulation(CSimulation2& sim, float mapSize)
{
	sim.ResetState();
	sim.SetMapSettings(std::string(Settings()));
	sim.LoadPlayerSettings(true);
	const wchar_t* const civilCentres[] = { L"structures/north_civil_centre", L"structures/south_civil_centre" };
	for (int player = 1; player <= 2; ++player)
	{
		const float cx = player == 1 ? mapSize * 0.25f : mapSize * 0.75f, cz = mapSize * 0.5f;
		const float facing = player == 1 ? 1.5708f : -1.5708f;
		Place(sim, civilCentres[player - 1], player, cx, cz, facing);
		for (int i = 0; i < 4; ++i)
			Place(sim, L"units/villager", player, cx - 12 + 8 * i, cz + 14, facing);
	}
	Place(sim, L"world/building", 0, mapSize * 0.5f, mapSize * 0.2f, 0.f);
	Place(sim, L"world/building", 0, mapSize * 0.5f, mapSize * 0.8f, 3.1416f);
	// The armies come last, so the entities above keep the ids that older
	// replays and tests name.
	const wchar_t* const soldiers[] = { L"units/north_spearman", L"units/south_swordsman" };
	for (int player = 1; player <= 2; ++player)
	{
		const float cx = player == 1 ? mapSize * 0.25f : mapSize * 0.75f, cz = mapSize * 0.5f;
		const float facing = player == 1 ? 1.5708f : -1.5708f;
		for (int i = 0; i < SoldiersPerPlayer; ++i)
			Place(sim, soldiers[player - 1], player, cx - 10 + 4 * (i % 3), cz - 14 - 4 * (i / 3), facing);
	}
	CmpPtr<ICmpWaterManager> cmpWaterMan(sim, SYSTEM_ENTITY);
	if (cmpWaterMan)
		cmpWaterMan->SetWaterLevel(CFixed::FromFloat(2.5f));
}

inline CLightEnv LightEnvironment()
{
	CLightEnv lightEnv;
	lightEnv.SetLightingModel("standard");
	lightEnv.SetElevation(0.65f);
	lightEnv.SetRotation(-0.8f);
	lightEnv.m_SunColor = CVector3D(1.25f, 1.2f, 1.05f);
	lightEnv.m_TerrainAmbientColor = CVector3D(0.33f, 0.38f, 0.5f);
	lightEnv.m_UnitsAmbientColor = CVector3D(0.52f, 0.5f, 0.47f);
	return lightEnv;
}

// A clear, slightly murky lake colour under the default sky.
inline void SetWater(WaterManager& waterMan, SkyManager& skyMan)
{
	waterMan.m_WaterColor = CColor(0.2f, 0.35f, 0.45f, 1.f);
	waterMan.m_WaterTint = CColor(0.25f, 0.3f, 0.4f, 1.f);
	waterMan.m_ReflectionTint = CColor(0.3f, 0.35f, 0.5f, 1.f);
	waterMan.m_Shininess = 120.f;
	waterMan.m_Waviness = 6.f;
	waterMan.m_Murkiness = 0.5f;
	waterMan.m_ReflectionTintStrength = 0.2f;
	skyMan.SetSkySet(L"clear");
}

// A camera looking down on the middle of the map from the south-west.
inline void PlaceCamera(CCamera& camera, float mapSize)
{
	camera.m_Orientation.SetXRotation(0.6f);
	camera.m_Orientation.RotateY(0.7854f);
	camera.m_Orientation.Translate(CVector3D(mapSize * 0.2f, 120.f, mapSize * 0.2f));
	camera.UpdateFrustum();
}

// The sample paths' easing: sine in and out, switching half way.
inline CCinemaData PathData()
{
	CCinemaData data;
	data.m_Mode = CCinemaPath::EM_INOUT;
	data.m_Style = CCinemaPath::ES_SINE;
	data.m_Switch = 0.5f;
	data.m_Growth = 2.f;
	data.m_Timescale = 1.f;
	return data;
}

// A fly-over from one civil centre to the other.
inline void AddPaths(CCinemaManager& cinema, float mapSize)
{
	const CCinemaData data = PathData();
	TNSpline spline;
	spline.AddNode(CVector3D(mapSize * 0.2f, 80.f, mapSize * 0.4f), CVector3D(30.f, 90.f, 0.f), 0.f);
	spline.AddNode(CVector3D(mapSize * 0.5f, 110.f, mapSize * 0.3f), CVector3D(40.f, 90.f, 0.f), 4.f);
	spline.AddNode(CVector3D(mapSize * 0.8f, 80.f, mapSize * 0.4f), CVector3D(30.f, 120.f, 0.f), 6.f);
	cinema.AddPath(CCinemaPath(data, spline), L"flyover");
}

}

#endif
