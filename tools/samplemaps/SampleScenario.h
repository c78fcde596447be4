#ifndef INCLUDED_SAMPLESCENARIO
#define INCLUDED_SAMPLESCENARIO

// The sample mod's scenario, built in a simulation and a terrain: what the
// generator writes into the mod and what the tests compare a loaded map
// with. Needs the VFS with the sample mod and a terrain texture manager.

#include <algorithm>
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

// Two players of the two civilisations, each at the foot of its hill with
// its civil centre, a house, four villagers and an army of six soldiers, and
// a pond in the sight of its base; the valley between the hills, trees
// around the ponds and in groves beside the bases, and a few gaia buildings.
inline const char* Settings()
{
	return "{\"Name\": \"Twin Hills\", \"Description\": \"Two players on either side of a shallow valley.\","
		" \"PlayerData\": [{\"Name\": \"Aldric\", \"Civ\": \"north\"}, {\"Name\": \"Mirel\", \"Civ\": \"south\"}]}";
}

// The ponds, in shares of the map's side: their centres (one south-east of
// player 1's base, its mirror image at player 2's) and their radius, inside
// which the trees around them stand back from the water.
const double PondX[2] = { 0.34, 0.66 }, PondZ = 0.38, PondRadius = 0.055;
// In world units.
const float WaterLevel = 8.f;
// The basin each pond lies in, wider than the pond: the ground falls gently
// from its rim to the water, which it meets about four fifths of the pond's
// radius out at a slope of some 17 degrees, and falls steeper under the water
// to a middle deeper than a walker may wade.
const double BasinRadius = 0.1, DeepRadius = 0.28;

// How far the ground dips at a point for a pond, 0 away from them.
inline double PondDip(double fx, double fz)
{
	double dip = 0;
	for (double px : PondX)
	{
		const double q = ((fx - px) * (fx - px) + (fz - PondZ) * (fz - PondZ)) / (BasinRadius * BasinRadius);
		if (q < 1)
			dip += 4100 * (1 - q) * (1 - q);
		const double deep = q / (DeepRadius * DeepRadius);
		if (deep < 1)
			dip += 3800 * (1 - deep) * (1 - deep);
	}
	return dip;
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
			// Two hills some 22 metres high north of the bases with a valley
			// between them, a gentle ripple, and the ponds' basins.
			const double hill = std::exp(-30 * ((fx - 0.25) * (fx - 0.25) + (fz - 0.7) * (fz - 0.7)))
				+ std::exp(-30 * ((fx - 0.75) * (fx - 0.75) + (fz - 0.7) * (fz - 0.7)));
			heights[x + z * vertices] = (u16)(8000 + 16000 * hill + 300 * std::sin(fx * 17) * std::cos(fz * 13) - PondDip(fx, fz));
		}
	CTerrainTextureManager& textures = CTerrainTextureManager::GetSingleton();
	CTerrainTextureEntry* grass = textures.FindTexture("grass");
	CTerrainTextureEntry* meadow = textures.FindTexture("meadow");
	CTerrainTextureEntry* dark = textures.FindTexture("grass.1");
	CTerrainTextureEntry* dirt = textures.FindTexture("dirt");
	CTerrainTextureEntry* shallow = textures.FindTexture("shallow");
	CTerrainTextureEntry* deep = textures.FindTexture("deep");
	const ssize_t tiles = terrain.GetTilesPerSide();
	for (ssize_t z = 0; z < tiles; ++z)
		for (ssize_t x = 0; x < tiles; ++x)
		{
			CMiniPatch* tile = terrain.GetTile(x, z);
			const bool valley = std::abs(x - tiles / 2) < tiles / 8;
			const bool edge = x < 2 || z < 2 || x >= tiles - 2 || z >= tiles - 2;
			tile->Tex = edge ? dark : valley ? meadow : grass;
			tile->Priority = edge ? 2 : valley ? 1 : 0;
			// The ponds' beds under the water and their wet shores of bare
			// earth, by the tile's lowest and highest corners: the shore is
			// the band where the ground meets the water.
			if (PondDip((x + 0.5) / tiles, (z + 0.5) / tiles) > 0)
			{
				u16 low = 65535, high = 0;
				for (ssize_t c = 0; c < 4; ++c)
				{
					const u16 h = heights[(x + c % 2) + (z + c / 2) * vertices];
					low = std::min(low, h);
					high = std::max(high, h);
				}
				const float lowest = low * HEIGHT_SCALE, highest = high * HEIGHT_SCALE;
				if (highest < WaterLevel - 1.5f)
				{
					tile->Tex = deep;
					tile->Priority = 5;
				}
				else if (highest < WaterLevel - 0.3f)
				{
					tile->Tex = shallow;
					tile->Priority = 4;
				}
				else if (lowest < WaterLevel + 0.2f)
				{
					tile->Tex = dirt;
					tile->Priority = 3;
				}
			}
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

// A grove behind each base and a ring of trees around each pond, clear of
// the way between the two bases.
inline void PlaceTrees(CSimulation2& sim, float mapSize)
{
	for (int side = 0; side < 2; ++side)
	{
		const float mirror = side == 0 ? 1.f : -1.f, middle = mapSize * 0.5f;
		for (int i = 0; i < 8; ++i)
			Place(sim, L"flora/tree", 0, middle - mirror * mapSize * (0.36f + 0.025f * (i % 3)), mapSize * (0.56f + 0.02f * i),
				0.6f * i);
		// Nine of twelve places: the gap in the north leaves the way past
		// the pond open.
		for (int i = 0; i < 12; ++i)
		{
			if (i >= 2 && i <= 4)
				continue;
			const double angle = 6.2831853 * i / 12;
			const double r = PondRadius * 1.3;
			Place(sim, L"flora/tree", 0, (float)(mapSize * (PondX[side] + r * std::cos(angle))),
				(float)(mapSize * (PondZ + r * std::sin(angle))), (float)angle);
		}
	}
}

// Where a player's base stands (player 1 in the west, 2 in the east, half
// way up the map) and which way its entities face: toward the other.
struct SBase
{
	float x, z, facing;
};

inline SBase Base(int player, float mapSize)
{
	return player == 1 ? SBase{ mapSize * 0.25f, mapSize * 0.5f, 1.5708f } : SBase{ mapSize * 0.75f, mapSize * 0.5f, -1.5708f };
}

// A player's civil centre with four villagers in a row behind it.
inline void PlaceCivilCentre(CSimulation2& sim, int player, float mapSize)
{
	const wchar_t* const civilCentres[] = { L"structures/north_civil_centre", L"structures/south_civil_centre" };
	const SBase base = Base(player, mapSize);
	Place(sim, civilCentres[player - 1], player, base.x, base.z, base.facing);
	for (int i = 0; i < 4; ++i)
		Place(sim, L"units/villager", player, base.x - 12 + 8 * i, base.z + 14, base.facing);
}

// A player's six soldiers in two ranks in front of its civil centre.
inline void PlaceArmy(CSimulation2& sim, int player, float mapSize)
{
	const wchar_t* const soldiers[] = { L"units/north_spearman", L"units/south_swordsman" };
	const SBase base = Base(player, mapSize);
	for (int i = 0; i < SoldiersPerPlayer; ++i)
		Place(sim, soldiers[player - 1], player, base.x - 10 + 4 * (i % 3), base.z - 14 - 4 * (i / 3), base.facing);
}

// A house on the far side of a player's civil centre.
inline void PlaceHouse(CSimulation2& sim, int player, float mapSize)
{
	const SBase base = Base(player, mapSize);
	Place(sim, L"structures/house", player, player == 1 ? base.x - 18 : base.x + 18, base.z + 2, base.facing);
}

// A simulation with its default scripts loaded: reset, players made from the
// settings, entities placed.
inline void BuildSimulation(CSimulation2& sim, float mapSize)
{
	sim.ResetState();
	sim.SetMapSettings(std::string(Settings()));
	sim.LoadPlayerSettings(true);
	for (int player = 1; player <= 2; ++player)
		PlaceCivilCentre(sim, player, mapSize);
	Place(sim, L"world/building", 0, mapSize * 0.5f, mapSize * 0.2f, 0.f);
	Place(sim, L"world/building", 0, mapSize * 0.5f, mapSize * 0.8f, 3.1416f);
	// The armies come last, so the entities above keep the ids that older
	// replays and tests name; the houses and trees after them for the same
	// reason.
	for (int player = 1; player <= 2; ++player)
		PlaceArmy(sim, player, mapSize);
	for (int player = 1; player <= 2; ++player)
		PlaceHouse(sim, player, mapSize);
	PlaceTrees(sim, mapSize);
	CmpPtr<ICmpWaterManager> cmpWaterMan(sim, SYSTEM_ENTITY);
	if (cmpWaterMan)
		cmpWaterMan->SetWaterLevel(CFixed::FromFloat(WaterLevel));
}

// A low afternoon sun from the south-west, across the camera's view: the
// sun's direction leans toward the zenith more than its elevation says (about
// 28 degrees above the horizon here), and a sun bright enough to saturate
// flat ground would light every slope turned toward it the same, so the sun
// and the terrain's ambient light leave level grass well below full light.
// The hills then show a brighter western and a darker eastern flank.
inline CLightEnv LightEnvironment()
{
	CLightEnv lightEnv;
	lightEnv.SetLightingModel("standard");
	lightEnv.SetElevation(0.35f);
	lightEnv.SetRotation(1.f);
	lightEnv.m_SunColor = CVector3D(1.05f, 1.f, 0.9f);
	lightEnv.m_TerrainAmbientColor = CVector3D(0.3f, 0.33f, 0.42f);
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
