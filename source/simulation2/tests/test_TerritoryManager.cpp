/*
 * Places influence sources on a small flat map and checks which player owns each tile and whether
 * that ground is joined to a root. TerritoryWorld puts a stub terrain and pathfinder into the
 * simulation, adds the real territory manager, and turns its grid into text that the tests compare
 * with drawn maps. Sources, passability or the terrain's loaded flag change first; asking for the
 * grid, an owner or a turn then shows the result. Further tests cover change messages, explored
 * ground, saving and loading, border tracing on hand-made grids, and the calls scripts can make.
 */
#include "simulation2/tests/SimTestSetup.h"

#include <fstream>
#include <random>
#include <sstream>

#include "lib/file/file_system.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpObstruction.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/components/ICmpTerritoryManager.h"
#include "simulation2/components/TerritoryBoundary.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/tests/RangeTestWorld.h"
#include "simulation2/tests/support/NeutralPathfinder.h"

namespace
{
	// Level ground at height 0 with no CTerrain behind it. The map size and the loaded flag are
	// the two things a test can vary.
	class FlatTerrain : public ICmpTerrain
	{
	public:
		explicit FlatTerrain(u16 tiles) : m_Tiles(tiles), m_Loaded(true) {}
		void Init(const CParamNode&) override {}
		void Deinit() override {}
		void Serialize(ISerializer&) override {}
		void Deserialize(const CParamNode&, IDeserializer&) override {}
		bool IsLoaded() override { return m_Loaded; }
		CFixedVector3D CalcNormal(const CFixed&, const CFixed&) override { return CFixedVector3D(CFixed(), CFixed::FromInt(1), CFixed()); }
		CFixed GetGroundLevel(const CFixed&, const CFixed&) override { return CFixed(); }
		float GetExactGroundLevel(float, float) override { return 0.f; }
		u16 GetTilesPerSide() override { return m_Tiles; }
		// Vertices are tile corners, so there is one more per side than tiles: 17 for 16 tiles,
		// which is the size of the vision pictures further down.
		u16 GetVerticesPerSide() override { return m_Tiles + 1; }
		CTerrain* GetCTerrain() override { return nullptr; }
		void ReloadTerrain() override {}
		void MakeDirty(i32, i32, i32, i32) override {}
		u16 m_Tiles;
		// Cleared by a test to hold the territories back; while it is false the manager hands out
		// a grid of width 0.
		bool m_Loaded;
	};

	// Classes "default" (bit 2) and "unrestricted" (bit 3).
	class ClassPathfinder : public NeutralPathfinder
	{
	public:
		// Tests block a tile by writing the same bits into m_Grid: 1 << 2 stops the first class
		// only, 1 << 3 the second only.
		std::map<std::string, u16> GetPassabilityClasses() override
		{
			return { { "default", 1 << 2 }, { "unrestricted", 1 << 3 } };
		}
	};

	// A square obstruction of half size hw around (x, z), axis-aligned.
	class SquareObstruction : public ICmpObstruction
	{
	public:
		SquareObstruction(int x, int z, int hw) : m_X(x), m_Z(z), m_HW(hw) {}
		void Init(const CParamNode&) override {}
		void Deinit() override {}
		void Serialize(ISerializer&) override {}
		void Deserialize(const CParamNode&, IDeserializer&) override {}
		ICmpObstructionManager::tag_t GetObstruction() override { return ICmpObstructionManager::tag_t(); }
		// The axes are unit vectors along x and z, so hw and hh are plain world distances: centre
		// 26 with half size 5 covers 21 to 31, which touches the 4-unit tiles 5, 6 and 7.
		bool GetObstructionSquare(ICmpObstructionManager::ObstructionSquare& out) override
		{
			out.x = CFixed::FromInt(m_X);
			out.z = CFixed::FromInt(m_Z);
			out.u = CFixedVector2D(CFixed::FromInt(1), CFixed());
			out.v = CFixedVector2D(CFixed(), CFixed::FromInt(1));
			out.hw = out.hh = CFixed::FromInt(m_HW);
			return true;
		}
		CFixed GetUnitRadius() override { return CFixed(); }
		bool CheckFoundation(const std::string&) override { return true; }
		std::vector<entity_id_t> GetConstructionCollisions() override { return std::vector<entity_id_t>(); }
		void SetActive(bool) override {}
		void SetMovingFlag(bool) override {}
		void SetDisableBlockMovementPathfinding(bool) override {}
		bool GetBlockMovementFlag() override { return false; }
		void SetControlGroup(entity_id_t) override {}
		int m_X, m_Z, m_HW;
	};

	// A range world with a territory manager over a flat map.
	struct TerritoryWorld : RangeTestWorld
	{
		// The stubs are in place before the territory manager is added. Its settings are read
		// during this construction, so a test with its own settings file has to mount it before
		// making the world.
		explicit TerritoryWorld(u16 tiles) : RangeTestWorld(tiles), terrain(tiles)
		{
			// One cell per tile, all 0 and so passable to both classes until a test sets bits.
			pathfinder.m_Grid = Grid<u16>(tiles, tiles);
			sim.man.AddMockComponent(SYSTEM_ENTITY, IID_Terrain, terrain);
			sim.man.AddMockComponent(SYSTEM_ENTITY, IID_Pathfinder, pathfinder);
			CParamNode noParam;
			sim.man.AddComponent(SYSTEM_ENTITY, CID_TerritoryManager, noParam);
			tm = CmpPtr<ICmpTerritoryManager>(sim.context, SYSTEM_ENTITY).get();
		}

		// An influence source at the centre of tile (i, j).
		void Source(entity_id_t ent, int owner, int i, int j, int weight, int radius, bool root, int cost = -1)
		{
			// A negative cost leaves the element out altogether; 0 cannot serve as the "none"
			// value because it is a real cost, that of free passage.
			std::string xml = "<TerritoryInfluence>";
			if (cost >= 0)
				xml += "<OverrideCost>" + std::to_string(cost) + "</OverrideCost>";
			xml += std::string("<Root>") + (root ? "true" : "false") + "</Root><Weight>" + std::to_string(weight) +
				"</Weight><Radius>" + std::to_string(radius) + "</Radius></TerritoryInfluence>";
			sim.man.AddComponent(ent, CID_TerritoryInfluence, Param(xml, "TerritoryInfluence"));
			// Tiles are 4 world units wide, so the centre of tile (9, 6) is at (38, 26).
			Unit(ent, owner, 0, 4 * i + 2, 4 * j + 2);
		}

		// One character per tile, the row of greatest j first: '.' no owner,
		// the owner's digit when connected, a letter ('a' for 1) when not.
		std::string Text()
		{
			// With the greatest j first and a newline after each row, row j starts at character
			// (m_H - 1 - j) * (m_W + 1).
			const Grid<u8>& grid = tm->GetTerritoryGrid();
			std::string text;
			for (int j = grid.m_H - 1; j >= 0; --j)
			{
				for (int i = 0; i < grid.m_W; ++i)
				{
					// The low bits hold the owner and a separate flag the connection, so 0x81
					// prints as '1' and 0x01 as 'a'.
					const u8 cell = grid.get(i, j);
					const int owner = cell & ICmpTerritoryManager::TERRITORY_PLAYER_MASK;
					text += owner == 0 ? '.' : (cell & ICmpTerritoryManager::TERRITORY_CONNECTED_MASK) ? (char)('0' + owner) : (char)('a' + owner - 1);
				}
				text += '\n';
			}
			return text;
		}

		bool AddChangeCounter(entity_id_t ent)
		{
			CParamNode noParam;
			// The script has to be loaded before its component type can be looked up; && keeps
			// that order and skips the lookup when loading fails. Call it once per world, as it
			// registers the type each time.
			return sim.man.GetScriptInterface().LoadScript(Path(L"counter.js"),
				L"Engine.RegisterInterface('ChangeCounter');\n"
				L"function ChangeCounter() {}\n"
				L"ChangeCounter.prototype.Init = function() { this.changes = 0; };\n"
				L"ChangeCounter.prototype.OnTerritoriesChanged = function() { ++this.changes; };\n"
				L"Engine.RegisterComponentType(IID_ChangeCounter, 'ChangeCounter', ChangeCounter);\n") &&
				sim.man.AddComponent(ent, sim.man.LookupCID("ChangeCounter"), noParam);
		}

		// Reading also sets the count back to 0, so each call tells how many messages came since
		// the previous one.
		int Changes(entity_id_t ent)
		{
			const std::string cmp = "Engine.QueryInterface(" + std::to_string(ent) + ", IID_ChangeCounter)";
			return sim.Eval<int>(("(function(c) { var n = c.changes; c.changes = 0; return n; })(" + cmp + ")").c_str());
		}

		// The simulation uses these very objects, so setting m_Loaded or a cell of m_Grid later in
		// a test takes effect without adding them again.
		FlatTerrain terrain;
		ClassPathfinder pathfinder;
		// Owned by the simulation and valid only as long as it is.
		ICmpTerritoryManager* tm;
	};

	CFixed F(int n) { return CFixed::FromInt(n); }
}

// Player 2's source comes first and has the lower entity id, so player 1 winning the tied column
// shows that the player number decides, not the order of adding. On that column both have 100 - 3
// * 20 = 40 left.
TEST_F(SimTest, TerritoriesSplitTheMapWithTiesToTheLowerPlayer)
{
	TerritoryWorld w(12);
	EXPECT_EQ(std::string(12, '.') + "\n", w.Text().substr(0, 13)) << "no sources, no owners";
	w.Source(10, 2, 9, 6, 100, 20, true);
	w.Source(11, 1, 3, 6, 100, 20, true);
	// Falloff 100 / 5 = 20 per step, 28 diagonally; column 6 is three steps
	// from both centres.
	EXPECT_EQ(
		"............\n"
		".11111.22222\n"
		"111111122222\n"
		"111111122222\n"
		"111111122222\n"
		"111111122222\n"
		"111111122222\n"
		"111111122222\n"
		"111111122222\n"
		".11111.22222\n"
		"............\n"
		"............\n", w.Text());
	EXPECT_EQ(1, w.tm->GetOwner(F(4 * 6 + 1), F(4 * 6 + 3)));
	// A coordinate on a tile border belongs to the tile that starts there: 28 / 4 is column 7,
	// while 25 / 4 above rounds down to column 6.
	EXPECT_EQ(2, w.tm->GetOwner(F(4 * 7), F(4 * 6)));
	EXPECT_TRUE(w.tm->IsConnected(F(10), F(26)));
	// Off the map: the nearest border tile.
	EXPECT_EQ(1, w.tm->GetOwner(F(-50), F(26)));
	// This ends up on the corner tile (11, 11), which nobody owns, so being moved to the border
	// does not by itself give an owner.
	EXPECT_EQ(0, w.tm->GetOwner(F(500), F(500)));
}

TEST_F(SimTest, TerritoriesFlagPartsNotJoinedToARoot)
{
	TerritoryWorld w(12);
	// Radius 12 is three tiles, so influence is used up on the third step: this root holds columns
	// 0 to 4 and the outpost 7 to 11, leaving a gap between them.
	w.Source(10, 1, 2, 6, 60, 12, true);     // 20 per step
	w.Source(11, 1, 9, 6, 60, 12, false);    // an outpost, apart from the root
	w.Source(12, 2, 9, 1, 40, 4, true);      // player 2's root ...
	// Radius 8 is two tiles and costs 50 per step, so 50 arrives on tile (9, 1), against the 40
	// that player 2's root has there.
	w.Source(13, 1, 9, 0, 100, 8, false);    // ... outweighed on its tile by 1
	EXPECT_TRUE(w.tm->IsConnected(F(10), F(26)));
	EXPECT_EQ(1, w.tm->GetOwner(F(38), F(26)));
	EXPECT_FALSE(w.tm->IsConnected(F(38), F(26)));
	// The root on another's ground joins nothing, and owns nothing.
	EXPECT_EQ(1, w.tm->GetOwner(F(38), F(6)));
	EXPECT_FALSE(w.tm->IsConnected(F(38), F(6)));
	EXPECT_EQ(std::string::npos, w.Text().find_first_of("2b"));
	EXPECT_NE(std::string::npos, w.Text().find('a'));
}

TEST_F(SimTest, TerritoryCostsShapeTheSpread)
{
	// Weight 100, radius 16: 25 per plain step, so three steps of reach.
	struct Case
	{
		const char* what;
		u16 passability;   // of column 5
		int overrideCost;  // of a 3-wide square over columns 5 to 7 (-1 none)
		const char* row;   // row 6, from column 0
	};
	const Case cases[] = {
		{ "plain ground", 0, -1, ".1111111...." },
		{ "impassable for walkers", 1 << 2, -1, ".1111......." },
		{ "impassable for everyone", 1 << 3, -1, ".1111......." },
		{ "free under an obstruction", 0, 0, ".1111111111." },
	};
	for (const Case& c : cases)
	{
		TerritoryWorld w(12);
		// The whole column is set so that influence cannot pass around the obstacle through
		// another row.
		for (int j = 0; j < 12; ++j)
			w.pathfinder.m_Grid.set(5, j, c.passability);
		SquareObstruction square(4 * 6 + 2, 4 * 6 + 2, 5);
		if (c.overrideCost >= 0)
		{
			w.sim.man.AddMockComponent(20, IID_Obstruction, square);
			// Weight and radius 0 claim no ground; this source only lends its cost to the tiles
			// under its obstruction. With cost 0 there, the full 100 reaches column 7, then 75, 50
			// and 25 are left on columns 8 to 10.
			w.Source(20, 1, 6, 6, 0, 0, false, c.overrideCost);
		}
		w.Source(10, 1, 4, 6, 100, 16, true);
		// Row 6 of 12 is the sixth line from the top, and each line has 12 characters and a
		// newline, hence offset 5 * 13.
		EXPECT_EQ(std::string(c.row) + "\n", w.Text().substr(5 * 13, 13)) << c.what;
	}
}

TEST_F(SimTest, TerritoryImpassableCostOutsideAByteIsReported)
{
	// 300 is reported and its low byte (44) is used: with a falloff of 1 per
	// plain step, crossing a column that walkers cannot cross costs 44.
	const std::string path = m_Temp.Get() + "/overlay/simulation/data/territorymanager.xml";
	CreateDirectories(Path(path).Parent(), 0700);
	std::ofstream(path) << "<TerritoryManager><ImpassableCost>300</ImpassableCost>"
		"<BorderThickness>1</BorderThickness><BorderSeparation>0</BorderSeparation></TerritoryManager>";
	// The file is written before mounting and mounted before the world is made, or the manager
	// would start with other settings.
	MountOverlay();
	// Cleared so that the check below can only find an error raised while this world is built.
	test_ClearDisplayedErrors();
	TerritoryWorld w(12);
	EXPECT_TRUE(test_DisplayedErrorsContain(L"0 <= impassableCost && impassableCost <= 255"));
	test_ClearDisplayedErrors();
	for (int j = 0; j < 12; ++j)
		w.pathfinder.m_Grid.set(6, j, 1 << 2);
	// Radii 400 and 236 are 100 and 59 tiles, so both sources lose 1 per plain step. The weights
	// put the border one point from moving: a cost of 43 would tie column 7 at 55 to 55, and ties
	// go to player 1.
	w.Source(10, 1, 4, 6, 100, 400, true);
	w.Source(11, 2, 11, 6, 59, 236, true);
	// On column 6 player 1 has 100 - 1 - 44 = 55 and player 2 59 - 4 - 44;
	// on column 7 player 1 has 54 and player 2 55.
	EXPECT_EQ("111111122222\n", w.Text().substr(5 * 13, 13));
}

TEST_F(SimTest, TerritoryRadiusBelowOneTileKeepsToItsTile)
{
	// A radius of 1 to 3 has no whole tile: it falls off over a single step.
	for (int radius = 1; radius <= 4; ++radius)
	{
		TerritoryWorld w(5);
		// Radius 4 is the first to span a whole tile. It loses all 50 on the first step and so
		// gives the same picture as the smaller ones.
		w.Source(10, 1, 2, 2, 50, radius, true);
		EXPECT_EQ(".....\n.....\n..1..\n.....\n.....\n", w.Text()) << radius;
	}
}

TEST_F(SimTest, TerritoryOwnersBeyondTheGridAreLoggedAndIgnored)
{
	TestLogger logger;
	TerritoryWorld w(5);
	w.Source(10, 200, 2, 2, 50, 20, true);
	w.Source(11, 127, 0, 0, 10, 4, true);
	// Owner 127 fills the seven owner bits and the connected flag 0x80 makes it 0xFF. Owner 200
	// needs an eighth bit, which would run into that flag.
	EXPECT_EQ(0xFF, w.tm->GetTerritoryGrid().get(0, 0));
	EXPECT_EQ(127, w.tm->GetOwner(F(1), F(1)));
	EXPECT_EQ(0, w.tm->GetOwner(F(10), F(10)));
	EXPECT_NE(std::string::npos, LogText(logger).find("CCmpTerritoryManager: Invalid owner 200 of territory influence 10"));
}

TEST_F(SimTest, TerritoryChangesAreAnnouncedOnceAndFollowedByCounters)
{
	TerritoryWorld w(12);
	ASSERT_TRUE(w.AddChangeCounter(3));
	w.Source(10, 1, 3, 3, 60, 12, true);
	w.Unit(11, 1, 0, 10, 10);

	// Each reader keeps a counter of its own; NeedUpdate compares it with the manager's state and
	// brings it up to date, so it answers true once per change and reader.
	size_t counter = 0;
	EXPECT_TRUE(w.tm->NeedUpdate(&counter));
	EXPECT_FALSE(w.tm->NeedUpdate(&counter));
	w.Turn();
	EXPECT_EQ(1, w.Changes(3));
	w.Turn();
	EXPECT_EQ(0, w.Changes(3));

	// An entity without influence moves: nothing to recompute.
	w.tm->GetTerritoryGrid();
	// Entity 11 has a position and an owner but no influence component, so neither change may
	// cause a message or a new count.
	w.Move(11, 30, 30);
	CmpPtr<ICmpOwnership>(w.sim.context, 11)->SetOwner(2);
	w.Turn();
	EXPECT_EQ(0, w.Changes(3));
	EXPECT_FALSE(w.tm->NeedUpdate(&counter));

	// Two changes in one turn: one message, and every reader sees it once.
	size_t other = 0;
	EXPECT_TRUE(w.tm->NeedUpdate(&other));
	w.Move(10, 4 * 8 + 2, 4 * 8 + 2);
	CmpPtr<ICmpOwnership>(w.sim.context, 10)->SetOwner(2);
	w.Turn();
	EXPECT_EQ(1, w.Changes(3));
	EXPECT_TRUE(w.tm->NeedUpdate(&counter));
	EXPECT_TRUE(w.tm->NeedUpdate(&other));
	EXPECT_FALSE(w.tm->NeedUpdate(&counter));
	EXPECT_EQ(2, w.tm->GetOwner(F(34), F(34)));

	// No turn passes before the check: the message alone is enough to make the territories count
	// as changed.
	w.sim.man.BroadcastMessage(CMessageTerrainChanged(0, 0, 1, 1));
	EXPECT_TRUE(w.tm->NeedUpdate(&counter));
}

TEST_F(SimTest, TerritoriesWaitForTheTerrainAndCountAsExplored)
{
	TerritoryWorld w(16);
	// Set before anything asks for the grid, so the manager never sees this terrain as ready until
	// the flag is turned on below.
	w.terrain.m_Loaded = false;
	w.Source(10, 1, 8, 8, 40, 8, true);
	EXPECT_EQ(0, w.tm->GetOwner(F(34), F(34)));
	EXPECT_FALSE(w.tm->IsConnected(F(34), F(34)));
	EXPECT_EQ(0, w.tm->GetTerritoryGrid().m_W);
	// The range manager's first update reads the empty grid.
	w.Turn();
	EXPECT_EQ(0, w.rm->GetPercentMapExplored(1));

	w.terrain.m_Loaded = true;
	// Setting the flag sends nothing by itself; this message tells the components that there is
	// terrain to read.
	w.sim.man.BroadcastMessage(CMessageTerrainChanged(0, 0, 16, 16));
	// Three tiles in a row have four corners, vertices 7 to 10, so a 4 by 4 block is explored in
	// the picture of 17 by 17 vertices.
	w.Turn();
	// Tiles (7..9, 7..9) (20 per step, 28 diagonally) explore their
	// corners, without any vision.
	EXPECT_EQ(
		".................\n"
		".................\n"
		".................\n"
		".................\n"
		".................\n"
		".................\n"
		".......++++......\n"
		".......++++......\n"
		".......++++......\n"
		".......++++......\n"
		".................\n"
		".................\n"
		".................\n"
		".................\n"
		".................\n"
		".................\n"
		".................\n", w.LosText(1));
}

TEST_F(SimTest, TerritoriesAreTheSameAfterSaveAndLoad)
{
	TerritoryWorld w(16);
	w.Placed(10, L"structures/civic_centre", 1, 18, 18);
	w.Placed(11, L"structures/civic_centre", 2, 46, 38);
	w.Placed(12, L"structures/outpost", 1, 58, 6);
	w.Turn();
	const std::string before = w.Text();
	EXPECT_NE(std::string::npos, before.find('a'));

	std::stringstream state;
	ASSERT_TRUE(w.sim.man.SerializeState(state));
	// Not a TerritoryWorld, which would add a territory manager itself: here the manager has to
	// come out of the saved state.
	RangeTestWorld loaded(16, false);
	FlatTerrain terrain(16);
	ClassPathfinder pathfinder;
	pathfinder.m_Grid = Grid<u16>(16, 16);
	// The listener's type has to be known before the state naming it is read. The stubs and the
	// component pointers follow after loading, which is what creates the components.
	ASSERT_TRUE(loaded.AddListenerType());
	ASSERT_TRUE(loaded.sim.man.DeserializeState(state));
	loaded.sim.man.AddMockComponent(SYSTEM_ENTITY, IID_Terrain, terrain);
	loaded.sim.man.AddMockComponent(SYSTEM_ENTITY, IID_Pathfinder, pathfinder);
	loaded.rm = CmpPtr<ICmpRangeManager>(loaded.sim.context, SYSTEM_ENTITY).get();
	ICmpTerritoryManager* tm = CmpPtr<ICmpTerritoryManager>(loaded.sim.context, SYSTEM_ENTITY).get();
	ASSERT_TRUE(tm);

	const Grid<u8>& a = w.tm->GetTerritoryGrid();
	const Grid<u8>& b = tm->GetTerritoryGrid();
	ASSERT_EQ(a.m_W, b.m_W);
	// Whole bytes are compared, so the connected flags must agree as well as the owners.
	EXPECT_EQ(0, memcmp(a.m_Data, b.m_Data, (size_t)a.m_W * a.m_H));
	EXPECT_EQ(w.tm->GetOwner(F(58), F(6)), tm->GetOwner(F(58), F(6)));
	// Both worlds take the same further turn, so the hashes also cover what is worked out after
	// loading and not just the values read back.
	loaded.Turn();
	w.Turn();
	for (int p = 1; p <= 2; ++p)
	{
		EXPECT_EQ(w.LosText(p), loaded.LosText(p));
		EXPECT_EQ(w.rm->GetPercentMapExplored(p), loaded.rm->GetPercentMapExplored(p));
	}
	std::string ha, hb;
	EXPECT_TRUE(w.sim.man.ComputeStateHash(ha, false));
	EXPECT_TRUE(loaded.sim.man.ComputeStateHash(hb, false));
	EXPECT_EQ(ha, hb);
	EXPECT_EQ(before, w.Text());
}

TEST(TerritoryBoundaries, OuterBordersOfEachRegion)
{
	Grid<u8> one(3, 3);
	one.set(1, 1, 0x81);
	const std::vector<TerritoryBoundary> single = ComputeTerritoryBoundaries(one);
	ASSERT_EQ(1u, single.size());
	EXPECT_TRUE(single[0].connected);
	EXPECT_EQ(1, single[0].owner);
	// The points are the middles of the tile's edges, in world units: the tile spans 4 to 8, and
	// the walk goes from the edge of lowest y to the right, the top and the left.
	const std::vector<CVector2D> expected = { CVector2D(6, 4), CVector2D(8, 6), CVector2D(6, 8), CVector2D(4, 6) };
	ASSERT_EQ(expected.size(), single[0].points.size());
	for (size_t n = 0; n < expected.size(); ++n)
		EXPECT_TRUE(expected[n].X == single[0].points[n].X && expected[n].Y == single[0].points[n].Y) << n;

	// A ring of 1 around a 2, and a diagonal pair of 3 in a corner: the ring
	// has only its outer border; the diagonal pair is one region.
	Grid<u8> ring(5, 5);
	for (int j = 0; j < 3; ++j)
		for (int i = 0; i < 3; ++i)
			ring.set(i, j, 1);
	// Overwrites the middle of the 3 by 3 block, which leaves the ring. Its outside has 3 * 4 = 12
	// edges and so 12 points; edges around the hole would add to that count.
	ring.set(1, 1, 2);
	ring.set(3, 3, 3);
	ring.set(4, 4, 3);
	const std::vector<TerritoryBoundary> borders = ComputeTerritoryBoundaries(ring);
	ASSERT_EQ(3u, borders.size());
	EXPECT_EQ(1, borders[0].owner);
	EXPECT_FALSE(borders[0].connected);
	EXPECT_EQ(12u, borders[0].points.size());
	EXPECT_EQ(2, borders[1].owner);
	EXPECT_EQ(4u, borders[1].points.size());
	EXPECT_EQ(3, borders[2].owner);
	for (const CVector2D& p : borders[0].points)
		EXPECT_TRUE(p.X >= 0 && p.X <= 12 && p.Y >= 0 && p.Y <= 12);

	// Random grids: every walk ends, and every owned tile has a region.
	std::mt19937 random(7);
	for (int round = 0; round < 200; ++round)
	{
		// Sides run from 1 to 9 tiles, which includes single rows and columns where every tile
		// lies on the map's edge.
		Grid<u8> grid(1 + random() % 9, 1 + random() % 9);
		bool any = false;
		for (int j = 0; j < grid.m_H; ++j)
			for (int i = 0; i < grid.m_W; ++i)
			{
				grid.set(i, j, (u8)(random() % 3 == 0 ? 0 : 1 + random() % 2));
				any = any || grid.get(i, j) != 0;
			}
		const std::vector<TerritoryBoundary> b = ComputeTerritoryBoundaries(grid);
		EXPECT_EQ(any, !b.empty());
		// A tile has four edges, so a walk that passes each edge at most once cannot collect more
		// than four points per tile; a longer one would be going round in circles.
		for (const TerritoryBoundary& boundary : b)
			EXPECT_LE(boundary.points.size(), (size_t)4 * grid.m_W * grid.m_H);
	}
}

TEST_F(SimTest, ScriptFacesOfRangesVisionAndTerritories)
{
	TerritoryWorld w(32);
	w.Placed(10, L"structures/civic_centre", 1, 34, 34);
	w.Placed(11, L"structures/outpost", 2, 40, 34);
	w.Placed(12, L"units/watchman", 2, 110, 110);
	w.Turn();
	// Entity 11 stands 6 units from entity 10 and entity 12 about 107, so a range of 20 finds just
	// the first, while -1 sets no upper limit and finds both. The cases share one world, so those
	// that create a query or reveal the map undo it before they end.
	const struct { const char* code; const char* json; } cases[] = {
		{ "Engine.QueryInterface(SYSTEM_ENTITY, IID_RangeManager).ExecuteQuery(10, 0, 20, [2], 0)", "[11]" },
		{ "var rm = Engine.QueryInterface(SYSTEM_ENTITY, IID_RangeManager); var t = rm.CreateActiveQuery(10, 0, -1, [1, 2], IID_Vision); "
			"rm.EnableActiveQuery(t); rm.DisableActiveQuery(t); var r = rm.ResetActiveQuery(t); rm.DestroyActiveQuery(t); r", "[11,12]" },
		{ "Engine.QueryInterface(SYSTEM_ENTITY, IID_RangeManager).GetEntitiesByPlayer(2)", "[11,12]" },
		{ "Engine.QueryInterface(SYSTEM_ENTITY, IID_RangeManager).GetLosVisibility(11, 1)", "\"visible\"" },
		{ "Engine.QueryInterface(SYSTEM_ENTITY, IID_RangeManager).GetLosVisibility(12, 1)", "\"hidden\"" },
		{ "var rm = Engine.QueryInterface(SYSTEM_ENTITY, IID_RangeManager); rm.SetLosRevealAll(1, true); var v = rm.GetLosVisibility(12, 1); "
			"rm.SetLosRevealAll(1, false); v", "\"visible\"" },
		{ "Engine.QueryInterface(SYSTEM_ENTITY, IID_RangeManager).GetPercentMapExplored(1) > 0", "true" },
		{ "var rm = Engine.QueryInterface(SYSTEM_ENTITY, IID_RangeManager); rm.SetDebugOverlay(false); rm.GetLosCircular()", "false" },
		{ "var v = Engine.QueryInterface(11, IID_Vision); [v.GetRange(), v.GetRetainInFog(), v.GetAlwaysVisible()]", "[20,true,false]" },
		{ "var tm = Engine.QueryInterface(SYSTEM_ENTITY, IID_TerritoryManager); [tm.GetOwner(34, 34), tm.IsConnected(34, 34), tm.GetOwner(110, 110)]", "[1,true,0]" },
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.json, w.sim.EvalJson(c.code)) << c.code;
}
