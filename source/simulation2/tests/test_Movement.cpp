// The pathfinder, unit motion and footprint components in a small world: the
// passability grid, the request queues and budget, spawn points, a walk
// across a map with a lake, steep ground and a wall of buildings, and the
// determinism of a crowd crossing the map.

#include "simulation2/tests/SimTestSetup.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>

#include "maths/Frustum.h"
#include "simulation2/components/CCmpPathfinder_Common.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpAIManager.h"
#include "simulation2/components/ICmpFootprint.h"
#include "simulation2/components/ICmpOwnership.h"
#include "simulation2/components/ICmpRangeManager.h"
#include "simulation2/helpers/SceneCollector.h"
#include "lib/worker_pool.h"
#include "simulation2/tests/support/PathfinderWorld.h"

namespace
{
	CFixed F(int n) { return CFixed::FromInt(n); }
	CFixed F(double d) { return CFixed::FromDouble(d); }

	std::string Hex(const std::string& bytes)
	{
		std::string hex;
		for (unsigned char c : bytes)
		{
			char buf[3];
			snprintf(buf, sizeof buf, "%02x", c);
			hex += buf;
		}
		return hex;
	}

	ICmpPathfinder::Goal PointGoal(CFixed x, CFixed z)
	{
		ICmpPathfinder::Goal goal;
		goal.x = x;
		goal.z = z;
		return goal;
	}

	// Heights of the 64 x 64-tile fixture map: flat at 8.0, a basin for the
	// lake around tile (20, 44), and a steep ridge along tile column 40 from
	// row 8 to row 30.
	u16 FixtureHeight(ssize_t i, ssize_t j)
	{
		const u16 flat = 8 * 732;
		const ssize_t di = i - 20, dj = j - 44;
		if (di * di + dj * dj < 64)
			return 2 * 732;
		if (i == 40 && j >= 8 && j <= 30)
			return 30 * 732;
		return flat;
	}

	class MovementTest : public SimTest
	{
	protected:
		// The fixture map: water at 6.0 (over the basin's floor at 2.0), the
		// ridge, and a wall of buildings along z = 128 from x = 96 to 184.
		void BuildFixtureMap(PathfinderWorld& world)
		{
			world.SetWaterLevel(F(6));
			for (int x = 96; x <= 184; x += 8)
				ASSERT_NE(0u, world.Add(L"structures/wall_block", F(x), F(128)));
		}

		CCmpPathfinder& Pathfinder(PathfinderWorld& world)
		{
			return *static_cast<CCmpPathfinder*>(world.Pathfinder().operator->());
		}

		// A script component on ent that records its MT_MotionChanged messages
		// in g_MotionLog as "starting/error" pairs.
		void AddMotionLog(PathfinderWorld& world, entity_id_t ent)
		{
			if (world.man.LookupCID("MotionLog") == CID__Invalid)
			{
				ASSERT_TRUE(world.man.GetScriptInterface().LoadScript(Path(L"motionlog.js"),
					L"globalThis.g_MotionLog = [];\n"
					L"Engine.RegisterInterface('MotionLog');\n"
					L"function MotionLog() {}\n"
					L"MotionLog.prototype.Init = function() {};\n"
					L"MotionLog.prototype.OnMotionChanged = function(msg) {\n"
					L"  globalThis.g_MotionLog.push((msg.starting ? 'start' : 'move') + (msg.error ? ' failed' : ' ok'));\n"
					L"};\n"
					L"Engine.RegisterComponentType(IID_MotionLog, 'MotionLog', MotionLog);\n"));
			}
			CParamNode noParam;
			ASSERT_TRUE(world.man.AddComponent(ent, world.man.LookupCID("MotionLog"), noParam));
		}

		std::string MotionLog(PathfinderWorld& world)
		{
			ScriptInterface::Request rq(world.man.GetScriptInterface());
			JS::RootedValue v(rq.cx);
			world.man.GetScriptInterface().Eval("globalThis.g_MotionLog.join(', ')", &v);
			std::string s;
			world.man.GetScriptInterface().FromJSVal(rq.cx, v, s);
			return s;
		}
	};
}

TEST_F(MovementTest, PassabilityGridFromTerrainWaterAndShapes)
{
	PathfinderWorld world(4, FixtureHeight);
	BuildFixtureMap(world);
	CmpPtr<ICmpPathfinder> cmpPathfinder = world.Pathfinder();
	const u16 walk = cmpPathfinder->GetPassabilityClass("default");
	const u16 ship = cmpPathfinder->GetPassabilityClass("ship");
	const u16 building = cmpPathfinder->GetPassabilityClass("building-land");

	const Grid<u16>& grid = cmpPathfinder->GetPassabilityGrid();
	ASSERT_EQ(64, grid.m_W);
	EXPECT_EQ(ship, grid.get(5, 5) & (walk | ship)) << "dry land: only ships are blocked";
	EXPECT_EQ(walk, grid.get(20, 44) & (walk | ship)) << "the lake's middle is deep water";
	EXPECT_NE(0, grid.get(40, 20) & walk) << "the ridge is too steep";
	EXPECT_NE(0, grid.get(24, 128 / 4) & PASS_OBSTRUCTION_PATHFINDING) << "the wall";
	EXPECT_EQ(0, grid.get(5, 5) & building);
	EXPECT_NE(0, grid.get(20, 35) & building) << "next to the shore";
	EXPECT_EQ(0, grid.get(20, 35) & walk);

	// A shape that only blocks movement changes nothing; one that blocks
	// pathfinding sets bit 0 at the next query, without a full rebuild.
	const size_t dirty = grid.m_DirtyID;
	world.Add(L"units/walker", F(10), F(10));
	EXPECT_EQ(dirty, cmpPathfinder->GetPassabilityGrid().m_DirtyID);
	world.Add(L"structures/wall_block", F(22), F(22));
	EXPECT_EQ(dirty + 1, cmpPathfinder->GetPassabilityGrid().m_DirtyID);
	EXPECT_NE(0, cmpPathfinder->GetPassabilityGrid().get(5, 5) & PASS_OBSTRUCTION_PATHFINDING);

	// Points beyond the map's edges fall on its border tiles.
	EXPECT_EQ(F(1), cmpPathfinder->GetMovementSpeed(F(-20), F(5000), cmpPathfinder->GetCostClass("infantry")));
}

TEST_F(MovementTest, MisuseIsLoggedAndAnsweredNeutrally)
{
	TestLogger logger;
	PathfinderWorld world(1);
	CmpPtr<ICmpPathfinder> cmpPathfinder = world.Pathfinder();
	EXPECT_EQ(0, cmpPathfinder->GetPassabilityClass("swimmer"));
	EXPECT_EQ(cmpPathfinder->GetCostClass("default"), cmpPathfinder->GetCostClass("submarine"));
	EXPECT_EQ(F(1), cmpPathfinder->GetMovementSpeed(F(5), F(5), 200));
	ICmpPathfinder::Path path;
	cmpPathfinder->ComputePath(F(2), F(2), PointGoal(F(50), F(50)), 4, 200, path);
	EXPECT_TRUE(path.m_Waypoints.empty());
	const std::string log = LogText(logger);
	EXPECT_NE(std::string::npos, log.find("Invalid passability class name 'swimmer'"));
	EXPECT_NE(std::string::npos, log.find("Invalid unit cost class name 'submarine'"));
	EXPECT_NE(std::string::npos, log.find("invalid unit cost class 200"));

	// Before the terrain exists: an empty grid and empty paths.
	TestSim sim;
	CParamNode noParam;
	ASSERT_TRUE(sim.man.AddComponent(SYSTEM_ENTITY, CID_Pathfinder, noParam));
	CmpPtr<ICmpPathfinder> noTerrain(sim.context, SYSTEM_ENTITY);
	EXPECT_EQ(0, noTerrain->GetPassabilityGrid().m_W);
	noTerrain->ComputePath(F(2), F(2), PointGoal(F(50), F(50)), 4, 0, path);
	EXPECT_TRUE(path.m_Waypoints.empty());
	EXPECT_NE(std::string::npos, LogText(logger).find("before the terrain exists"));
}

TEST_F(MovementTest, RequestsWithinTheBudgetAndTickets)
{
	PathfinderWorld world(1);
	CCmpPathfinder& pathfinder = Pathfinder(world);
	pathfinder.m_Classes.m_MaxSameTurnMoves = 2;
	const ICmpPathfinder::Goal goal = PointGoal(F(40), F(40));

	std::vector<u32> tickets;
	for (int n = 0; n < 3; ++n)
		tickets.push_back(pathfinder.ComputePathAsync(F(2), F(2), goal, 4, 0, 0));
	tickets.push_back(pathfinder.ComputeShortPathAsync(F(2), F(2), F(1), F(40), goal, 4, true, 0, 0));
	EXPECT_EQ((std::vector<u32>{ 1, 2, 3, 4 }), tickets);

	// The queues and the next ticket survive a save and load.
	const std::string saved = world.State();
	PathfinderWorld loaded(1);
	ASSERT_TRUE(loaded.Load(saved));
	CCmpPathfinder& reloaded = Pathfinder(loaded);
	EXPECT_EQ(3u, reloaded.m_AsyncLongPathRequests.size());
	ASSERT_EQ(1u, reloaded.m_AsyncShortPathRequests.size());
	EXPECT_EQ(4u, reloaded.m_AsyncShortPathRequests[0].ticket);
	EXPECT_EQ(F(40), reloaded.m_AsyncShortPathRequests[0].goal.x);
	EXPECT_EQ(world.Hash(), loaded.Hash());
	EXPECT_EQ(5u, reloaded.ComputePathAsync(F(2), F(2), goal, 4, 0, 0));

	// Budget 2: the two oldest long requests now, nothing short.
	pathfinder.ProcessSameTurnMoves();
	ASSERT_EQ(1u, pathfinder.m_AsyncLongPathRequests.size());
	EXPECT_EQ(3u, pathfinder.m_AsyncLongPathRequests[0].ticket);
	EXPECT_EQ(1u, pathfinder.m_AsyncShortPathRequests.size());
	pathfinder.ProcessSameTurnMoves();
	EXPECT_EQ(1u, pathfinder.m_AsyncLongPathRequests.size()) << "the budget is spent until the turn starts";

	// The next turn answers the rest.
	world.man.BroadcastMessage(CMessageTurnStart());
	pathfinder.FinishAsyncRequests();
	EXPECT_TRUE(pathfinder.m_AsyncLongPathRequests.empty());
	EXPECT_TRUE(pathfinder.m_AsyncShortPathRequests.empty());

	// With a budget of 0 nothing is answered within a turn.
	pathfinder.m_Classes.m_MaxSameTurnMoves = 0;
	pathfinder.ComputeShortPathAsync(F(2), F(2), F(1), F(40), goal, 4, true, 0, 0);
	pathfinder.ProcessSameTurnMoves();
	EXPECT_EQ(1u, pathfinder.m_AsyncShortPathRequests.size());
}

TEST_F(MovementTest, SpawnPointsAroundSquaresAndCircles)
{
	PathfinderWorld world(4);
	const entity_id_t barracks = world.Add(L"structures/barracks", F(100), F(100));
	const entity_id_t unit = world.Add(L"units/walker", F(10), F(10));
	CmpPtr<ICmpFootprint> cmpFootprint(world.context, barracks);
	ASSERT_TRUE(cmpFootprint);

	struct Expected
	{
		double x, z;
	};
	// The middle of the front side, then one step (2.0) either way; each
	// found point is then taken by a scout.
	const Expected square[] = { { 100, 106 }, { 102, 106 }, { 98, 106 } };
	for (const Expected& e : square)
	{
		const CFixedVector3D p = cmpFootprint->PickSpawnPoint(unit);
		EXPECT_EQ(F(e.x), p.X);
		EXPECT_EQ(F(0), p.Y);
		EXPECT_EQ(F(e.z), p.Z);
		world.Add(L"units/scout", p.X, p.Z);
	}

	const entity_id_t tower = world.Add(L"structures/round_tower", F(200), F(100));
	const entity_id_t scout = world.Add(L"units/scout", F(10), F(40));
	const CFixedVector3D p = CmpPtr<ICmpFootprint>(world.context, tower)->PickSpawnPoint(scout);
	EXPECT_EQ(F(200), p.X);
	EXPECT_EQ(F(107.5), p.Z);

	// No unit motion on the spawned entity: no point.
	const CFixedVector3D none = cmpFootprint->PickSpawnPoint(barracks);
	EXPECT_EQ(F(-1), none.X);
	EXPECT_EQ(F(-1), none.Z);
}

TEST_F(MovementTest, WalkAcrossTheFixtureMap)
{
	PathfinderWorld world(4, FixtureHeight);
	BuildFixtureMap(world);
	const entity_id_t unit = world.Add(L"units/walker", F(140), F(40));
	AddMotionLog(world, unit);

	world.Pathfinder()->SetDebugOverlay(true);
	CmpPtr<ICmpUnitMotion> cmpUnitMotion(world.context, unit);
	cmpUnitMotion->SetDebugOverlay(true);

	// Already within range: no move, no message.
	EXPECT_FALSE(cmpUnitMotion->MoveToPointRange(F(145), F(40), F(0), F(10)));

	// Behind the wall, across the ridge's line and past the lake.
	ASSERT_TRUE(cmpUnitMotion->MoveToPointRange(F(60), F(200), F(0), F(8)));
	bool overlaySeen = false;
	for (int turn = 0; turn < 400 && MotionLog(world).find("move") == std::string::npos; ++turn)
	{
		world.Turn();
		if (!overlaySeen)
		{
			CRecordingSceneCollector collector;
			CFrustum frustum;
			world.man.BroadcastMessage(CMessageRenderSubmit(collector, frustum, false));
			overlaySeen = !collector.m_Lines.empty();
		}
	}
	EXPECT_EQ("start ok, move ok", MotionLog(world));
	const CFixed distance = (world.Position(unit) - CFixedVector2D(F(60), F(200))).Length();
	EXPECT_LE(distance, F(8)) << distance.ToString();
	EXPECT_TRUE(overlaySeen) << "path lines reach the collector";

	// It never stood in the lake or on the wall's tiles.
	const Grid<u16>& grid = world.Pathfinder()->GetPassabilityGrid();
	u16 i, j;
	NearestTile(world.Position(unit).X, world.Position(unit).Y, 64, i, j);
	EXPECT_EQ(0, grid.get(i, j) & (world.Pathfinder()->GetPassabilityClass("default") | PASS_OBSTRUCTION_PATHFINDING));
}

TEST_F(MovementTest, NearTargetsStoppingAndStaleAnswers)
{
	PathfinderWorld world(2);
	const entity_id_t unit = world.Add(L"units/walker", F(20), F(20));
	const entity_id_t target = world.Add(L"units/walker", F(30), F(20));
	AddMotionLog(world, unit);
	CmpPtr<ICmpUnitMotion> cmpUnitMotion(world.context, unit);

	// A target within 16.0 in plain sight: walked to at once, without a
	// search and without a start message.
	EXPECT_TRUE(cmpUnitMotion->IsInTargetRange(target, F(0), F(-1)));
	EXPECT_FALSE(cmpUnitMotion->IsInTargetRange(target, F(0), F(4)));
	ASSERT_TRUE(cmpUnitMotion->MoveToTargetRange(target, F(0), F(4)));
	EXPECT_TRUE(Pathfinder(world).m_AsyncLongPathRequests.empty());
	for (int turn = 0; turn < 20 && MotionLog(world).empty(); ++turn)
		world.Turn();
	EXPECT_EQ("move ok", MotionLog(world));
	EXPECT_TRUE(cmpUnitMotion->IsInTargetRange(target, F(0), F(4)));

	// Stopping while the first path is awaited: the next phase reports the
	// stop, and the answer to the old ticket changes nothing.
	ASSERT_TRUE(cmpUnitMotion->MoveToPointRange(F(100), F(100), F(0), F(0)));
	ASSERT_EQ(1u, Pathfinder(world).m_AsyncLongPathRequests.size());
	cmpUnitMotion->StopMoving();
	const CFixedVector2D stopped = world.Position(unit);
	for (int turn = 0; turn < 5; ++turn)
		world.Turn();
	EXPECT_EQ("move ok, move ok", MotionLog(world));
	EXPECT_EQ(stopped, world.Position(unit));
}

TEST_F(MovementTest, DebugOverlayShowsTheLastSearch)
{
	PathfinderWorld world(4, FixtureHeight);
	BuildFixtureMap(world);
	CCmpPathfinder& pathfinder = Pathfinder(world);
	const u16 walk = pathfinder.GetPassabilityClass("default");
	const u8 infantry = pathfinder.GetCostClass("infantry");

	// Without the overlay nothing is kept.
	pathfinder.SetDebugPath(F(140), F(40), PointGoal(F(140), F(200)), walk, infantry);
	EXPECT_FALSE(pathfinder.m_DebugPath);
	EXPECT_EQ(PathfinderOverlay::NONE, pathfinder.GetDebugTileState(35, 10));

	pathfinder.SetDebugOverlay(true);
	pathfinder.SetDebugPath(F(140), F(40), PointGoal(F(140), F(200)), walk, infantry);
	ASSERT_TRUE(pathfinder.m_DebugPath);
	EXPECT_FALSE(pathfinder.m_DebugPath->m_Waypoints.empty());
	EXPECT_EQ(PathfinderOverlay::CLOSED, pathfinder.GetDebugTileState(35, 10)) << "the start";
	EXPECT_EQ(PathfinderOverlay::BLOCKED, pathfinder.GetDebugTileState(35, 32)) << "the wall";
	EXPECT_EQ(PathfinderOverlay::BLOCKED, pathfinder.GetDebugTileState(20, 44)) << "the lake";

	pathfinder.ResetDebugPath();
	EXPECT_EQ(PathfinderOverlay::NONE, pathfinder.GetDebugTileState(35, 10));
	pathfinder.SetDebugOverlay(false);
	EXPECT_EQ(PathfinderOverlay::NONE, pathfinder.GetDebugTileState(35, 32));
}

TEST_F(MovementTest, FormationMembersFollowTheirSlots)
{
	PathfinderWorld world(4);
	const entity_id_t controller = world.Add(L"units/formation_controller", F(40), F(40));
	const entity_id_t member = world.Add(L"units/walker", F(30), F(30));
	AddMotionLog(world, member);
	CmpPtr<ICmpUnitMotion> cmpController(world.context, controller);
	CmpPtr<ICmpUnitMotion> cmpMember(world.context, member);

	// The slot 4.0 behind the controller, which faces +z.
	cmpMember->MoveToFormationOffset(controller, F(0), F(-4));
	ASSERT_TRUE(cmpController->MoveToPointRange(F(40), F(160), F(0), F(0)));
	for (int turn = 0; turn < 120; ++turn)
		world.Turn();

	const CFixedVector2D slot = world.Position(controller) + CFixedVector2D(F(0), F(-4));
	EXPECT_LE((world.Position(member) - slot).Length(), F(2)) << world.Position(member).Y.ToString();
	EXPECT_GT(world.Position(controller).Y, F(150));
	// A member whose route is walked does not stop: no end of its move.
	EXPECT_EQ(std::string::npos, MotionLog(world).find("move"));
}

TEST_F(MovementTest, NoSpeedMeansNoProgress)
{
	PathfinderWorld world(2);
	const entity_id_t unit = world.Add(L"units/walker", F(20), F(20));
	CmpPtr<ICmpUnitMotion> cmpUnitMotion(world.context, unit);
	cmpUnitMotion->SetSpeed(F(0));
	ASSERT_TRUE(cmpUnitMotion->MoveToPointRange(F(100), F(20), F(0), F(0)));
	for (int turn = 0; turn < 5; ++turn)
		world.Turn();
	EXPECT_EQ(F(20), world.Position(unit).X);

	cmpUnitMotion->SetSpeed(F(9));
	for (int turn = 0; turn < 5; ++turn)
		world.Turn();
	EXPECT_GT(world.Position(unit).X, F(20));
}

TEST_F(MovementTest, CrowdCrossingIsDeterministic)
{
	// 200 units cross the fixture map for 300 turns; two runs, and one saved
	// and loaded at turn 150, end in the same state.
	const int units = 200, turns = 300, saveAt = 150;
	auto run = [&](bool reload) {
		std::unique_ptr<PathfinderWorld> world(new PathfinderWorld(4, FixtureHeight));
		BuildFixtureMap(*world);
		std::vector<entity_id_t> ents;
		for (int n = 0; n < units; ++n)
		{
			const entity_id_t ent = world->Add(L"units/walker", F(8 + (n % 20) * 6), F(8 + (n / 20) * 5));
			ents.push_back(ent);
			CmpPtr<ICmpUnitMotion>(world->context, ent)->MoveToPointRange(F(240 - (n % 20) * 6), F(240 - (n / 20) * 4), F(0), F(4));
		}
		for (int turn = 0; turn < turns; ++turn)
		{
			if (reload && turn == saveAt)
			{
				const std::string state = world->State();
				world.reset(new PathfinderWorld(4, FixtureHeight));
				EXPECT_TRUE(world->Load(state));
			}
			world->Turn();
		}
		int moved = 0;
		for (size_t n = 0; n < ents.size(); ++n)
			moved += world->Position(ents[n]).Y > F(120) ? 1 : 0;
		EXPECT_GT(moved, units / 2) << "most of the crowd got across the wall";
		return world->Hash();
	};

	const std::string first = run(false);
	EXPECT_EQ(first, run(false));
	EXPECT_EQ(first, run(true));

	// The determinism scripts compare this figure between builds.
	printf("crowd state hash: %s\n", Hex(first).c_str());
}

TEST_F(MovementTest, SearchesOnWorkersGiveTheStateOfOneThread)
{
	// A turn of orders and the walk after it, with the searches of each turn
	// on one thread and on four: the same state after every turn.
	auto run = [&](size_t threads) {
		WorkerPool::SetThreads(threads);
		PathfinderWorld world(4, FixtureHeight);
		BuildFixtureMap(world);
		for (int n = 0; n < 100; ++n)
		{
			const entity_id_t ent = world.Add(n % 4 ? L"units/walker" : L"units/scout", F(8 + (n % 10) * 5), F(8 + (n / 10) * 5));
			CmpPtr<ICmpUnitMotion>(world.context, ent)->MoveToPointRange(F(200 - (n % 10) * 7), F(240 - (n / 10) * 3), F(0), F(2));
		}
		std::vector<std::string> hashes;
		for (int turn = 0; turn < 40; ++turn)
		{
			world.Turn();
			hashes.push_back(world.Hash());
		}
		WorkerPool::SetThreads(0);
		return hashes;
	};
	const std::vector<std::string> one = run(1), four = run(4);
	for (size_t turn = 0; turn < one.size(); ++turn)
		ASSERT_EQ(one[turn], four[turn]) << "turn " << turn;
}

// Run by tools/check-movement-determinism.sh (too long for the suite): a 3,000-turn
// game of walkers and lookouts of two players with two AI players, new orders
// every 150 turns, saved and loaded at turn 1,500. The hashes it prints are
// compared with the ones recorded beside the script.
TEST_F(MovementTest, DISABLED_LongGameWithAIPlayers)
{
	const int units = 120, turns = 3000, saveAt = 1500, orderEvery = 150;
	CTerrain terrain;
	{
		const ssize_t n = 8 * 16 + 1;
		std::vector<u16> heights((size_t)(n * n));
		for (ssize_t j = 0; j < n; ++j)
			for (ssize_t i = 0; i < n; ++i)
				heights[(size_t)(j * n + i)] = FixtureHeight(i % 64, j % 64);
		terrain.Initialize(8, heights.data());
	}
	auto newGame = [&](const std::string* state) {
		std::unique_ptr<CSimulation2> sim(new CSimulation2(nullptr, &terrain));
		EXPECT_TRUE(sim->LoadDefaultScripts());
		if (state)
		{
			std::stringstream stream(*state);
			EXPECT_TRUE(sim->DeserializeState(stream));
		}
		else
			sim->ResetState();
		while (sim->ProgressiveLoad())
		{
		}
		if (!state)
		{
			CmpPtr<ICmpTerrain>(*sim, SYSTEM_ENTITY)->ReloadTerrain();
			CmpPtr<ICmpWaterManager>(*sim, SYSTEM_ENTITY)->SetWaterLevel(F(6));
			CmpPtr<ICmpTerrain>(*sim, SYSTEM_ENTITY)->MakeDirty(0, 0, 129, 129);
			for (int b = 0; b < 40; ++b)
			{
				const entity_id_t ent = sim->AddEntity(L"structures/wall_block");
				CmpPtr<ICmpPosition>(*sim, ent)->JumpTo(F(64 + (b % 8) * 48), F(96 + (b / 8) * 72));
			}
			for (int n = 0; n < units; ++n)
			{
				const entity_id_t ent = sim->AddEntity(n % 3 ? L"units/walker" : L"units/lookout");
				CmpPtr<ICmpPosition>(*sim, ent)->JumpTo(F(8 + (n % 24) * 4), F(8 + (n / 24) * 4));
				CmpPtr<ICmpOwnership> cmpOwnership(*sim, ent);
				if (cmpOwnership)
					cmpOwnership->SetOwner(1 + n % 2);
			}
		}
		// The AI players are no part of the state (see the game tests).
		CmpPtr<ICmpAIManager> cmpAIManager(*sim, SYSTEM_ENTITY);
		cmpAIManager->AddPlayer(L"testbot", 1);
		cmpAIManager->AddPlayer(L"testbot", 2);
		if (state)
			cmpAIManager->StartComputation();
		return sim;
	};
	auto order = [&](CSimulation2& sim, int turn) {
		u32 seed = (u32)turn * 2654435761u;
		for (const std::pair<entity_id_t, IComponent*>& unit : sim.GetEntitiesWithInterface(IID_UnitMotion))
		{
			seed = seed * 1664525u + 1013904223u;
			const int x = 8 + (int)((seed >> 8) % 496), z = 8 + (int)((seed >> 20) % 496);
			static_cast<ICmpUnitMotion*>(unit.second)->MoveToPointRange(F(x), F(z), F(0), F(4));
		}
	};
	auto hash = [](CSimulation2& sim) {
		std::string h;
		EXPECT_TRUE(sim.ComputeStateHash(h, false));
		return Hex(h);
	};

	std::unique_ptr<CSimulation2> sim = newGame(nullptr);
	std::string saved, atSave;
	for (int turn = 0; turn < turns; ++turn)
	{
		if (turn == saveAt)
		{
			std::stringstream stream;
			ASSERT_TRUE(sim->SerializeState(stream));
			saved = stream.str();
			atSave = hash(*sim);
			sim = newGame(&saved);
			EXPECT_EQ(atSave, hash(*sim)) << "the loaded game is the saved one";
		}
		if (turn % orderEvery == 0)
			order(*sim, turn);
		ASSERT_TRUE(sim->Update(200));
	}
	int away = 0;
	for (const std::pair<entity_id_t, IComponent*>& unit : sim->GetEntitiesWithInterface(IID_UnitMotion))
	{
		const CFixedVector2D p = CmpPtr<ICmpPosition>(*sim, unit.first)->GetPosition2D();
		away += p.X > F(120) || p.Y > F(60) ? 1 : 0;
	}
	EXPECT_GT(away, units / 2) << "the units went where they were ordered";
	const std::vector<u16> counts = CmpPtr<ICmpRangeManager>(*sim, SYSTEM_ENTITY)->GetLosCounts(1);
	EXPECT_TRUE(std::any_of(counts.begin(), counts.end(), [](u16 c) { return c > 0; })) << "the lookouts see";
	printf("game at turn %d state hash: %s\n", saveAt, atSave.c_str());
	printf("game at turn %d state hash: %s\n", turns, hash(*sim).c_str());
}
