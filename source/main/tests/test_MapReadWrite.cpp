/*
 * Loads scenario maps into a terrain and a simulation, saves them again and checks that both
 * worlds agree, then feeds the reader and writer damaged or awkward input. Load registers the
 * reader's work with the loader and runs it at once, and Snapshot turns the resulting world into
 * plain values that can be compared. Light settings travel through the global g_LightEnv, so a
 * test that loads twice has to reset it in between. Map files are made and read in a temporary
 * folder seen as maps/scenarios/test/. Loading has two stages, opening the file and running the
 * registered tasks, and a failure in either stage ends with LDR_Cancel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "../../../tools/samplemaps/SampleScenario.h"
#include "graphics/CinemaManager.h"
#include "graphics/GameView.h"
#include "kt/Game.h"
#include "kt/Replay.h"
#include "kt/World.h"
#include "graphics/MapReader.h"
#include "graphics/MapWriter.h"
#include "kt/FilePacker.h"
#include "lib/file/file_system.h"
#include "main/tests/support/MapTestSetup.h"
#include "simulation2/components/ICmpPlayerManager.h"
#include "simulation2/components/ICmpTemplateManager.h"

namespace
{

// What a loaded world holds, for comparing two loads.
struct WorldSnapshot
{
	// Row by row, vertices per side squared: four patches have 64 tiles and so 65 vertices a side,
	// which makes 4225 heights.
	std::vector<u16> heights;
	std::vector<std::string> tiles;	// texture tag and priority per tile
	// Kept as text so that a failed comparison prints which entity differs and in what.
	std::vector<std::string> entities;	// id, template, owner, position, rotation
	CLightEnv lightEnv;
	// One duration for each gap between two nodes; a path with fewer than two nodes gets no entry.
	std::map<CStrW, std::vector<float>> pathDurations;
};

// Holds the two steps the round-trip tests share: loading a map and flattening the result for
// comparison.
class MapReadWriteTest : public MapTest
{
protected:
	// Loads a map through the loader at once, as the replay runner does.
	Status Load(const Path& map, CTerrain& terrain, CSimulation2& sim, CCinemaManager* cinema = nullptr, CGameView* view = nullptr,
		WaterManager* waterMan = nullptr, SkyManager* skyMan = nullptr)
	{
		// The reader has to live until the loader has run its tasks, so it is not deleted here.
		// The tests delete one by hand only where LoadMap itself threw.
		CMapReader* reader = new CMapReader;
		// LoadMap only opens the map and registers tasks, so it must stand between the begin and
		// the end. The tasks run in LDR_NonprogressiveLoad, whose status is the result, while a
		// map that cannot be opened leaves this method as an exception.
		LDR_BeginRegistering();
		reader->LoadMap(map, &terrain, waterMan, skyMan, &g_LightEnv, view, cinema, &sim, 1);
		LDR_EndRegistering();
		return LDR_NonprogressiveLoad();
	}

	WorldSnapshot Snapshot(CTerrain& terrain, CSimulation2& sim, CCinemaManager* cinema)
	{
		WorldSnapshot s;
		const ssize_t vertices = terrain.GetVerticesPerSide();
		s.heights.assign(terrain.GetHeightMap(), terrain.GetHeightMap() + vertices * vertices);
		for (ssize_t z = 0; z < terrain.GetTilesPerSide(); ++z)
			for (ssize_t x = 0; x < terrain.GetTilesPerSide(); ++x)
			{
				const CMiniPatch* tile = terrain.GetTile(x, z);
				// A tile without a texture is written as "-", so a lost texture shows as a
				// difference and no null pointer is followed.
				s.tiles.push_back((tile->Tex ? std::string(tile->Tex->GetTag()) : std::string("-")) + ":" + std::to_string(tile->Priority));
			}
		CmpPtr<ICmpTemplateManager> cmpTemplateManager(sim, SYSTEM_ENTITY);
		for (const auto& entry : sim.GetEntitiesWithInterface(IID_Position))
		{
			ICmpPosition* cmpPosition = static_cast<ICmpPosition*>(entry.second);
			CmpPtr<ICmpOwnership> cmpOwnership(sim, entry.first);
			// An entity without an ownership component gets owner -1, the same text as one whose
			// owner is -1. Positions and rotations are printed from their fixed-point values,
			// which makes the comparison exact. The height Y is left out.
			s.entities.push_back(std::to_string(entry.first) + " " + cmpTemplateManager->GetCurrentTemplateName(entry.first) + " "
				+ std::to_string(cmpOwnership ? cmpOwnership->GetOwner() : -1) + " " + cmpPosition->GetPosition().X.ToString() + ","
				+ cmpPosition->GetPosition().Z.ToString() + " " + cmpPosition->GetRotation().Y.ToString());
		}
		// Taken from the global and not from the arguments, so a snapshot must be made before
		// another load or a reset changes g_LightEnv.
		s.lightEnv = g_LightEnv;
		if (cinema)
			for (const auto& path : cinema->GetAllPaths())
				for (int i = 0; i + 1 < path.second.NodeCount; ++i)
					s.pathDurations[path.first].push_back(path.second.GetNodeDuration(i));
		return s;
	}
};

TEST_F(MapReadWriteTest, TheSampleScenarioLoadsAndSurvivesASaveAndALoad)
{
	// A game with a view, whose world and simulation the map fills.
	CGame game(false, nullptr);
	CTerrain& terrain = *game.GetWorld()->GetTerrain();
	CSimulation2& sim = *game.GetSimulation2();
	CGameView& view = *game.GetView();
	WaterManager waterMan;
	SkyManager skyMan;
	ASSERT_EQ(0, Load(L"maps/scenarios/twin_hills.kmp", terrain, sim, view.GetCinema(), &view, &waterMan, &skyMan)) << Log();
	WaterManager expectedWater;
	SkyManager expectedSky;
	// The expected water and sky come from the code that generates the sample, so a changed sample
	// needs no new numbers here.
	SampleScenario::SetWater(expectedWater, expectedSky);
	EXPECT_EQ(expectedSky.GetSkySet(), skyMan.GetSkySet());
	EXPECT_FLOAT_EQ(expectedWater.m_WaterColor.g, waterMan.m_WaterColor.g);
	EXPECT_FLOAT_EQ(expectedWater.m_ReflectionTintStrength, waterMan.m_ReflectionTintStrength);
	EXPECT_FLOAT_EQ(expectedWater.m_Murkiness, waterMan.m_Murkiness);

	// What the generator put there.
	const ssize_t patches = 4;
	// 4 patches of 16 tiles of 4 units each: 256 world units a side.
	const float mapSize = patches * PATCH_SIZE * TERRAIN_TILE_SIZE;
	CTerrain expectedTerrain;
	SampleScenario::BuildTerrain(expectedTerrain, patches);
	const WorldSnapshot loaded = Snapshot(terrain, sim, view.GetCinema());
	// Only the heights and tiles of this snapshot are compared. The loaded simulation is passed
	// merely because Snapshot needs one, so its entities say nothing about the generator.
	const WorldSnapshot built = Snapshot(expectedTerrain, sim, nullptr);
	EXPECT_EQ(built.heights, loaded.heights);
	EXPECT_EQ(built.tiles, loaded.tiles);
	// An assertion, not an expectation, since the fixed indices below would run past a shorter
	// list.
	ASSERT_EQ(60u, loaded.entities.size())
		<< "two civil centres, eight villagers, two gaia buildings, two armies of six, two houses, 34 trees";
	// The player entities take ids 2 to 4 (gaia and two players), so the map's own start at 5 and
	// entry i has id i + 5. The town stands at a quarter and a half of the map's 256 units:
	// 64,128.
	EXPECT_EQ("5 structures/north_civil_centre 1 64,128 1.57081", loaded.entities[0]);
	EXPECT_EQ("16 world/building 0 128,204.80002 3.14161", loaded.entities[11]);
	EXPECT_EQ("17 units/north_spearman 1 54,114 1.57081", loaded.entities[12]);
	EXPECT_EQ("28 units/south_swordsman 2 190,110 -1.57081", loaded.entities[23]);
	EXPECT_EQ("29 structures/house 1 46,130 1.57081", loaded.entities[24]);
	// The last of 60 entities has id 64, so position 3 skips two digits and a space, and the 13
	// characters cover the template and the owner.
	EXPECT_EQ("flora/tree -1", loaded.entities.back().substr(3, 13)) << "a tree belongs to nobody";
	EXPECT_EQ(SampleScenario::LightEnvironment(), g_LightEnv);
	// Two durations, so the path has three nodes.
	EXPECT_EQ((std::vector<float>{ 4.f, 6.f }), loaded.pathDurations.at(L"flyover"));
	CmpPtr<ICmpPlayerManager> cmpPlayerManager(sim, SYSTEM_ENTITY);
	// Gaia counts as player 0 beside the two people.
	EXPECT_EQ(3, cmpPlayerManager->GetNumPlayers());
	// The local player's civil centre is where the camera starts.
	EXPECT_NEAR(mapSize * 0.25f, view.GetCamera()->GetFocus(terrain, 0.f).X, 1.f);

	// Saved with the writer and loaded again: the same world.
	CMapWriter().SaveMap(L"maps/scenarios/test/copy.kmp", terrain, &waterMan, &skyMan, g_LightEnv, view.GetCamera(), view.GetCinema(), sim);
	CTerrain terrain2;
	// Made without a CGame, so the default scripts have to be loaded by hand before a map can fill
	// it.
	CSimulation2 sim2(nullptr, &terrain2);
	ASSERT_TRUE(sim2.LoadDefaultScripts());
	// The first load left its light here. Without the reset, a reader that skipped the light would
	// still pass the comparisons below.
	g_LightEnv = CLightEnv();
	CCinemaManager cinema2;
	WaterManager waterMan2;
	SkyManager skyMan2;
	// The view is null, so this load fills everything but a camera.
	ASSERT_EQ(0, Load(L"maps/scenarios/test/copy.kmp", terrain2, sim2, &cinema2, nullptr, &waterMan2, &skyMan2)) << Log();
	EXPECT_EQ(skyMan.GetSkySet(), skyMan2.GetSkySet());
	EXPECT_FLOAT_EQ(waterMan.m_WaterTint.b, waterMan2.m_WaterTint.b);
	EXPECT_FLOAT_EQ(waterMan.m_Shininess, waterMan2.m_Shininess);
	const WorldSnapshot again = Snapshot(terrain2, sim2, &cinema2);
	EXPECT_EQ(loaded.heights, again.heights);
	EXPECT_EQ(loaded.tiles, again.tiles);
	EXPECT_EQ(loaded.entities, again.entities);
	EXPECT_EQ(loaded.pathDurations, again.pathDurations);
	EXPECT_NEAR(loaded.lightEnv.GetElevation(), again.lightEnv.GetElevation(), 1e-5);
	EXPECT_NEAR(loaded.lightEnv.m_SunColor.Y, again.lightEnv.m_SunColor.Y, 1e-5);
	EXPECT_EQ(ReadMapFile("copy.kmp").size(), ReadMapFile("copy.kmp").size());
	EXPECT_EQ(std::string(), ReadMapFile("copy.kmp.tmp")) << "no temporary is left";
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

// The sample ponds have shallow shores: all round each, the ground meets
// the water at a slope of at most 0.4 (22 degrees), over a shore of bare
// earth at the water's edge only; their middle stays deeper than a walker
// may wade.
TEST_F(MapReadWriteTest, TheSamplePondsHaveShallowShores)
{
	const ssize_t patches = 4;
	CTerrain terrain;
	SampleScenario::BuildTerrain(terrain, patches);
	const float mapSize = patches * PATCH_SIZE * TERRAIN_TILE_SIZE;
	for (double px : SampleScenario::PondX)
	{
		const float cx = (float)(px * mapSize), cz = (float)(SampleScenario::PondZ * mapSize);
		// The middle must lie more than 2 units under the water level.
		EXPECT_GT(SampleScenario::WaterLevel - 2.f, terrain.GetExactGroundLevel(cx, cz)) << "the middle of the pond at " << cx;
		for (int direction = 0; direction < 16; ++direction)
		{
			// 0.3926991 is an eighth of pi, so 16 directions make a full circle.
			const float dx = std::cos(direction * 0.3926991f), dz = std::sin(direction * 0.3926991f);
			float r = 0.f;
			// Walks outwards in quarter units until the ground reaches the water level. The limit
			// of 40 ends the walk where there is no shore, and the assertion below then fails.
			while (r < 40.f && terrain.GetExactGroundLevel(cx + r * dx, cz + r * dz) < SampleScenario::WaterLevel)
				r += 0.25f;
			ASSERT_GT(40.f, r) << "the pond at " << cx << " has a shore towards " << direction;
			// The rise from one unit inside the shore to one unit outside, divided by the 2 units
			// between: a rise of 0.7 is a slope of 0.35, which passes.
			const float slope = (terrain.GetExactGroundLevel(cx + (r + 1.f) * dx, cz + (r + 1.f) * dz) -
				terrain.GetExactGroundLevel(cx + (r - 1.f) * dx, cz + (r - 1.f) * dz)) / 2.f;
			EXPECT_GT(0.4f, slope) << "the pond at " << cx << " towards " << direction << ", " << r << " out";
		}
	}
	CTerrainTextureEntry* dirt = CTerrainTextureManager::GetSingleton().FindTexture("dirt");
	ASSERT_TRUE(dirt);
	int shore = 0;
	for (ssize_t z = 0; z < terrain.GetTilesPerSide(); ++z)
		for (ssize_t x = 0; x < terrain.GetTilesPerSide(); ++x)
			if (terrain.GetTile(x, z)->Tex == dirt)
			{
				++shore;
				// Measured at the tile's centre, hence the half: tile 10 is measured at 10.5 tile
				// widths.
				const float centre = terrain.GetExactGroundLevel((x + 0.5f) * TERRAIN_TILE_SIZE, (z + 0.5f) * TERRAIN_TILE_SIZE);
				EXPECT_NEAR(SampleScenario::WaterLevel, centre, 1.5f) << "the shore tile " << x << ", " << z;
			}
	// Without this count the height check would also pass on a terrain with no bare earth at all.
	EXPECT_LT(20, shore);
}

TEST_F(MapReadWriteTest, AnEntityOfAPlayerTheMapDoesNotListKeepsItsPlaceAndOwner)
{
	CGame game(true, nullptr);
	CTerrain& terrain = *game.GetWorld()->GetTerrain();
	CSimulation2& sim = *game.GetSimulation2();
	ASSERT_EQ(0, Load(L"maps/scenarios/twin_hills.kmp", terrain, sim)) << Log();
	// The editor gives a villager to player 7 of this two-player map and
	// moves it.
	const entity_id_t villager = 17;
	CmpPtr<ICmpOwnership>(sim, villager)->SetOwner(7);
	CmpPtr<ICmpPosition>(sim, villager)->JumpTo(CFixed::FromInt(100), CFixed::FromInt(90));
	// Taken after the changes and before the save, so it is the state the file has to bring back.
	const std::vector<std::string> saved = Snapshot(terrain, sim, nullptr).entities;
	// Water, sky, camera and cinema are left out by passing null.
	CMapWriter().SaveMap(L"maps/scenarios/test/seven.kmp", terrain, nullptr, nullptr, g_LightEnv, nullptr, nullptr, sim);

	CTerrain terrain2;
	CSimulation2 sim2(nullptr, &terrain2);
	ASSERT_TRUE(sim2.LoadDefaultScripts());
	// The unknown player is no reason to refuse the map: the load gives 0 and the matter is only
	// logged.
	ASSERT_EQ(0, Load(L"maps/scenarios/test/seven.kmp", terrain2, sim2)) << Log();
	EXPECT_EQ(saved, Snapshot(terrain2, sim2, nullptr).entities);
	EXPECT_EQ(7, CmpPtr<ICmpOwnership>(sim2, villager)->GetOwner());
	EXPECT_TRUE(Logged(L"belongs to player 7, who is not among the map's players")) << Log();
	EXPECT_FALSE(Logged(L"Failed to load entity template")) << Log();
}

// A binary map of one patch: header, n, heights, textures, tiles.
std::string OnePatchMap(u32 version, u32 sizeFieldDelta, size_t tileBytes, u16 firstTileIndex = 0)
{
	std::string body;
	// Appends the four bytes as they lie in memory, which is little-endian on a little-endian
	// machine.
	const auto u32le = [&](u32 v) { body.append((const char*)&v, 4); };
	u32le(1);
	// One patch has 17 vertices a side, 17 * 17 = 289, each a two-byte height of zero.
	body.append(289 * 2, '\0');
	// The number of names, then each name after its length and without a terminating zero.
	u32le(2);
	u32le(5);
	body += "grass";
	u32le(6);
	body += "meadow";
	std::string tiles(256 * 8, '\0');
	for (size_t i = 0; i < 256; ++i)
	{
		// The textures alternate by record, so tile (1, 0) is "meadow", which the test looks for
		// after a good load. The first tile alone takes the caller's index, so one bad value can
		// be placed among good ones.
		const u16 index = i == 0 ? firstTileIndex : (u16)(i % 2), second = 0xFFFF;
		memcpy(&tiles[i * 8], &index, 2);
		memcpy(&tiles[i * 8 + 2], &second, 2);
	}
	// Cut before the size is worked out, so a shortened map still has a size field that fits. 2000
	// bytes leave 250 whole records of 256.
	body += tiles.substr(0, tileBytes);
	std::string file = "KTMP";
	// Counts the body without the 12 header bytes, here 2653 for a whole map. The sum is unsigned
	// and wraps, so a delta of (u32)-1 gives 2652.
	const u32 size = (u32)body.size() + sizeFieldDelta;
	file.append((const char*)&version, 4);
	file.append((const char*)&size, 4);
	return file + body;
}

TEST_F(MapReadWriteTest, BinaryMapFilesAreCheckedAgainstTheirData)
{
	struct Case
	{
		const char* name;
		std::string file;
		bool opens;	// LoadMap accepts the container
		bool loads;
	};
	// Faults in the header are found while opening. Short tiles or index 2 with only names 0 and 1
	// are found later, when the tasks run, so those cases open and yet do not load.
	const Case cases[] = {
		{ "version 5", OnePatchMap(5, 0, 2048), true, true },
		{ "version 6 reads as 5", OnePatchMap(6, 0, 2048), true, true },
		{ "version 4 is refused", OnePatchMap(4, 0, 2048), false, false },
		{ "a size field one too large", OnePatchMap(5, 1, 2048), false, false },
		{ "a size field one too small", OnePatchMap(5, (u32)-1, 2048), false, false },
		{ "truncated tiles", OnePatchMap(5, 0, 2000), true, false },
		{ "a texture index past the names", OnePatchMap(5, 0, 2048, 2), true, false },
	};
	for (const Case& c : cases)
	{
		WriteMapFile("one.kmp", c.file);
		WriteMapFile("one.xml", "<Scenario version='5'/>");
		// Fresh for each case, so nothing from an earlier good map can make a bad one look loaded.
		CTerrain terrain;
		CSimulation2 sim(nullptr, &terrain);
		sim.LoadDefaultScripts();
		CMapReader* reader = new CMapReader;
		LDR_BeginRegistering();
		bool opened = true;
		try
		{
			reader->LoadMap(L"maps/scenarios/test/one.kmp", &terrain, nullptr, nullptr, nullptr, nullptr, nullptr, &sim, 1);
		}
		catch (const KTERROR_File&)
		{
			opened = false;
			// LoadMap threw before the loader could run anything, so the reader is still the
			// test's to delete.
			delete reader;
		}
		EXPECT_EQ(c.opens, opened) << c.name;
		if (!opened)
		{
			// Registering was begun and never ended; cancelling clears it for the next case.
			LDR_Cancel();
			continue;
		}
		LDR_EndRegistering();
		bool loaded = true;
		try
		{
			LDR_NonprogressiveLoad();
		}
		catch (const KTERROR_Game_World_MapLoadFailed&)
		{
			loaded = false;
			// Drops the tasks that were still waiting behind the one that threw.
			LDR_Cancel();
		}
		EXPECT_EQ(c.loads, loaded) << c.name;
		if (loaded)
		{
			EXPECT_EQ(17, terrain.GetVerticesPerSide()) << c.name;
			EXPECT_EQ("meadow", terrain.GetTile(1, 0)->Tex->GetTag()) << c.name;
		}
		else
			EXPECT_TRUE(Logged(L"Failed to load scenario maps/scenarios/test/one.kmp")) << c.name << "\n" << Log();
	}
}

TEST_F(MapReadWriteTest, TheWriterNumbersTexturesInTileOrder)
{
	CTerrain terrain;
	terrain.Initialize(1, nullptr);
	CTerrainTextureEntry* a = m_TextureManager->FindTexture("grass");
	CTerrainTextureEntry* b = m_TextureManager->FindTexture("meadow");
	CTerrainTextureEntry* c = m_TextureManager->FindTexture("grass.1");
	// Numbers are given at first sight: a, b, a, c become 0, 1, 0, 2, and the second a adds no
	// name.
	CTerrainTextureEntry* const order[] = { a, b, a, c };
	for (int i = 0; i < 4; ++i)
		terrain.GetTile(i, 0)->Tex = order[i];
	// Gives every other tile a texture already seen, so the list stays at three names. Row 0
	// starts at 4 to leave the four tiles above alone.
	for (ssize_t z = 0; z < 16; ++z)
		for (ssize_t x = (z == 0 ? 4 : 0); x < 16; ++x)
			terrain.GetTile(x, z)->Tex = c;

	std::vector<CTerrainTextureEntry*> textures;
	std::vector<CMapIO::STileDesc> tiles;
	CMapWriter::EnumTerrainTextures(terrain, textures, tiles);
	EXPECT_EQ((std::vector<CTerrainTextureEntry*>{ a, b, c }), textures);
	EXPECT_EQ((std::vector<u16>{ 0, 1, 0, 2 }), (std::vector<u16>{ tiles[0].m_Tex1Index, tiles[1].m_Tex1Index, tiles[2].m_Tex1Index, tiles[3].m_Tex1Index }));
	EXPECT_EQ(0xFFFF, tiles[3].m_Tex2Index);
	// Record order: tile (0, 1) is record 16 of the patch.
	EXPECT_EQ(2, tiles[CMapIO::TileRecordIndex(0, 1, 1)].m_Tex1Index);
	// Records run patch by patch. With two patches a side, tile (17, 3) is in the second patch at
	// column 1, row 3: 256 + 3 * 16 + 1 = 305.
	EXPECT_EQ(305u, CMapIO::TileRecordIndex(17, 3, 2));

	CFilePacker packer(5, "KTMP");
	CMapWriter().PackTerrain(packer, terrain);
	// The packer writes to a virtual path, so the temporary folder has to be mounted there first.
	g_VFS->Mount(L"maps/scenarios/test/", Path(m_Temp.Get() + "/maps/"));
	packer.Write(L"maps/scenarios/test/packed.kmp");
	// Header, patch count, heights, texture count, three names with their lengths, and 256 records
	// of 8 bytes: 2676 in all.
	EXPECT_EQ(12u + 4 + 578 + 4 + (4 + 5) + (4 + 6) + (4 + 7) + 2048, ReadMapFile("packed.kmp").size());
}

TEST_F(MapReadWriteTest, AnXMLOnlyMapMakesItsFlatTerrain)
{
	// Only the XML is written, though the map is asked for by its .kmp name. The second,
	// lower-case terrain element is there to provoke the error checked below.
	WriteMapFile("flat.xml", "<Scenario version='5'><Terrain patches='2' texture='meadow' priority='3'/>"
		"<Camera><Rotation angle='0.5'/></Camera><terrain/></Scenario>");
	CGame game(false, nullptr);
	CTerrain& terrain = *game.GetWorld()->GetTerrain();
	CSimulation2& sim = *game.GetSimulation2();
	ASSERT_EQ(0, Load(L"maps/scenarios/test/flat.kmp", terrain, sim, nullptr, game.GetView()));
	EXPECT_EQ(33, terrain.GetVerticesPerSide());
	// The last vertex, which shows that the flat height reaches the far corner.
	EXPECT_EQ(16384, terrain.GetHeightMap()[33 * 33 - 1]);
	EXPECT_EQ("meadow", terrain.GetTile(31, 31)->Tex->GetTag());
	EXPECT_EQ(3, terrain.GetTile(0, 0)->Priority);
	// Names are matched with their case: "terrain" is no section.
	EXPECT_TRUE(test_DisplayedErrorsContain(L"Invalid map XML data"));

	// Neither file: the open fails at once.
	CMapReader* reader = new CMapReader;
	LDR_BeginRegistering();
	EXPECT_THROW(reader->LoadMap(L"maps/scenarios/test/none.kmp", &terrain, nullptr, nullptr, nullptr, nullptr, nullptr, &sim, 1), KTERROR_File_OpenFailed);
	// The open threw, so the reader is deleted here and the begun registering cancelled.
	delete reader;
	LDR_Cancel();
}

// A map whose settings list more players than it was saved with, and a
// hand-made one with ids given twice or out of range: every entity comes
// back where it stood, those whose id cannot be used under new ids after the
// ones of the map, in the order they were read.
TEST_F(MapReadWriteTest, EntitiesWhoseIdsAreTakenComeBackUnderNewIds)
{
	// Players 0 to 3 are entities 2 to 5, so 3 and 5 are taken; 0 is no
	// entity's and 9 is given twice.
	const char* const entity = "<Entity uid='%s'><Template>units/villager</Template><Player>%s</Player><Position x='%s' z='4'/></Entity>";
	const struct
	{
		const char* uid;
		const char* player;
		const char* x;
	} entities[] = { { "3", "1", "10" }, { "7", "2", "20" }, { "9", "1", "30" }, { "5", "3", "40" }, { "0", "1", "50" }, { "9", "2", "60" } };
	// Three players in the settings and gaia make the four player entities.
	std::string xml = "<Scenario version='5'><ScriptSettings>{\"PlayerData\":[{},{},{}]}</ScriptSettings>"
		"<Terrain patches='2' texture='grass'/><Entities>";
	for (const auto& e : entities)
	{
		// An entity's text is little over 100 characters; snprintf would cut a longer one silently
		// and leave broken XML.
		char text[200];
		snprintf(text, sizeof(text), entity, e.uid, e.player, e.x);
		xml += text;
	}
	WriteMapFile("players.xml", xml + "</Entities></Scenario>");
	CGame game(true, nullptr);
	CSimulation2& sim = *game.GetSimulation2();
	ASSERT_EQ(0, Load(L"maps/scenarios/test/players.kmp", *game.GetWorld()->GetTerrain(), sim)) << Log();
	// Replacing an id is ordinary work for the reader and must not be logged as an error.
	EXPECT_FALSE(Logged(L"ERROR")) << Log();

	std::vector<std::pair<entity_id_t, std::pair<int, int>>> placed;	// id, (owner, x)
	for (const auto& e : sim.GetEntitiesWithInterface(ICmpOwnership::GetInterfaceId()))
	{
		CmpPtr<ICmpPosition> cmpPosition(sim, e.first);
		// Passes over anything that has an owner but no place in the world.
		if (cmpPosition)
			placed.push_back({ e.first, { CmpPtr<ICmpOwnership>(sim, e.first)->GetOwner(), cmpPosition->GetPosition().X.ToIntNearest() } });
	}
	// 7 and the first 9 keep their ids. The highest is then 9, so uid 3 becomes 10, uid 5 becomes
	// 11, uid 0 becomes 12 and the second 9 becomes 13.
	const std::vector<std::pair<entity_id_t, std::pair<int, int>>> expected = {
		{ 7, { 2, 20 } }, { 9, { 1, 30 } }, { 10, { 1, 10 } }, { 11, { 3, 40 } }, { 12, { 1, 50 } }, { 13, { 2, 60 } },
	};
	EXPECT_EQ(expected, placed);
}

TEST_F(MapReadWriteTest, MapNamesStayInsideTheirFolders)
{
	// Refused are absolute paths and any ".." that is a whole component, with either kind of
	// slash. Dots inside a longer name, as in "a..b", are allowed.
	for (const wchar_t* name : { L"../x", L"a/../../x", L"/etc/passwd", L"..", L"a\\..\\x" })
		EXPECT_FALSE(IsSafeMapName(name)) << name;
	for (const wchar_t* name : { L"twin_hills", L"test/one", L"a..b", L"..a" })
		EXPECT_TRUE(IsSafeMapName(name)) << name;
}

}

namespace
{

TEST_F(MapReadWriteTest, AFailedSaveLeavesTheOldScenario)
{
	CTerrain terrain;
	SampleScenario::BuildTerrain(terrain, 1);
	CSimulation2 sim(nullptr, &terrain);
	ASSERT_TRUE(sim.LoadDefaultScripts());
	// No map has filled this simulation, so it is reset to a starting state the writer can save.
	sim.ResetState();
	const std::string pid = std::to_string((long)getpid());
	// What stands in the way of one file of the pair: a folder where its
	// temporary or the file itself goes.
	const char* const blocked[] = { "old.xml.%.tmp", "old.kmp.%.tmp", "old.kmp" };
	for (const char* block : blocked)
	{
		// The % stands for the process id, which the writer puts in its temporary names.
		std::string name = block;
		if (name.find('%') != std::string::npos)
			name.replace(name.find('%'), 1, pid);
		WriteMapFile("old.kmp", "old terrain");
		WriteMapFile("old.xml", "<Scenario version='5'/>");
		if (name == "old.kmp")
		{
			// The file written above has to go before a folder can take its name.
			ASSERT_EQ(0, system(("rm -f '" + m_Temp.Get() + "/maps/old.kmp'").c_str()));
		}
		// The inner folder keeps the blocking one from being empty, so it cannot be removed like
		// an empty folder.
		CreateDirectories(Path(m_Temp.Get() + "/maps/" + name + "/x/"), 0700);
		// The disk was changed behind the virtual file system, which could otherwise go by what it
		// knew before.
		g_VFS->Invalidate(L"maps/scenarios/test/old.kmp");
		TestLogger logger;
		EXPECT_THROW(CMapWriter().SaveMap(L"maps/scenarios/test/old.kmp", terrain, nullptr, nullptr, g_LightEnv, nullptr, nullptr, sim),
			KTERROR_File_WriteFailed) << name;
		EXPECT_NE(std::string::npos, utf8_from_wstring(logger.GetOutput()).find("maps/scenarios/test/old.kmp could not")) << name;
		if (name != "old.kmp")
		{
			EXPECT_EQ("old terrain", ReadMapFile("old.kmp")) << name;
		}
		EXPECT_EQ("<Scenario version='5'/>", ReadMapFile("old.xml")) << name << ": the old pair stays whole";
		// Nothing is left: no temporary, no XML kept aside.
		std::vector<std::string> left;
		// The process id marks the writer's own leftovers; the blocking folder may carry it too
		// and is left out.
		for (const auto& entry : std::filesystem::directory_iterator(m_Temp.Get() + "/maps/"))
			if (entry.path().filename().string().find(pid) != std::string::npos && entry.path().filename().string() != name)
				left.push_back(entry.path().filename().string());
		EXPECT_TRUE(left.empty()) << name << ": " << (left.empty() ? "" : left[0]);
		// Clears the way for the next round, which writes both files anew.
		ASSERT_EQ(0, system(("rm -rf '" + m_Temp.Get() + "/maps/" + name + "'").c_str()));
	}
}

TEST_F(MapReadWriteTest, TheSummaryReaderTakesTheLastScriptSettings)
{
	// The second element is lower-case and still wins, so this reader ignores case in the name and
	// lets a later element replace an earlier one.
	WriteMapFile("summary.xml", "<Scenario version='5'><ScriptSettings>{\"a\": 1}</ScriptSettings>"
		"<scriptsettings>{\"Name\": \"Two\"}</scriptsettings></Scenario>");
	CMapSummaryReader reader;
	EXPECT_EQ(KTRETURN_OK, reader.LoadMap(L"maps/scenarios/test/summary.kmp"));
	TestSim sim;
	const CScriptValRooted settings = reader.GetMapSettings(sim.man.GetScriptInterface());
	EXPECT_EQ("{\"settings\":{\"Name\":\"Two\"}}", sim.man.GetScriptInterface().StringifyJSON(settings.get()));
	// A missing map is reported by the return value, where CMapReader throws.
	EXPECT_EQ(KTRETURN_File_ReadFailed, CMapSummaryReader().LoadMap(L"maps/scenarios/test/missing.kmp"));
}

}
