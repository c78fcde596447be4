#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/Terrain.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "maths/Frustum.h"
#include "renderer/Renderer.h"
#include "renderer/WaterManager.h"
#include "renderer/WaterSurface.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpObstruction.h"
#include "simulation2/components/ICmpObstructionManager.h"
#include "simulation2/components/ICmpOwnership.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/components/ICmpWaterManager.h"
#include "simulation2/helpers/SceneCollector.h"
#include "simulation2/serialization/DebugSerializer.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/tests/ObstructionTestSupport.h"
#include "simulation2/tests/SimTestSetup.h"

namespace
{
	typedef ICmpObstructionManager OM;

	CFixed F(double v) { return CFixed::FromDouble(v); }

	// Hears the world's messages and writes them into the script global
	// "events".
	const char* const ListenerScript =
		"Engine.RegisterInterface('Listener');\n"
		"Engine.RegisterGlobal('events', []);\n"
		"function Listener() {}\n"
		"Listener.prototype.OnGlobalPositionChanged = function(m) {\n"
		"  events.push('pos ' + m.entity + ' ' + m.inWorld + ' ' + m.x + ' ' + m.z + ' ' + m.a); };\n"
		"Listener.prototype.OnGlobalOwnershipChanged = function(m) { events.push('own ' + m.entity + ' ' + m.from + ' ' + m.to); };\n"
		"Listener.prototype.OnGlobalTerrainChanged = function(m) { events.push('terrain ' + [m.i0, m.j0, m.i1, m.j1]); };\n"
		"Engine.RegisterComponentType(IID_Listener, 'Listener', Listener);\n";

}

// A world of patches x patches terrain patches (16 tiles each) with the
// obstruction manager, terrain and water on the system entity.
struct World
{
	explicit World(int patches, const std::vector<u16>& heights = std::vector<u16>())
	{
		terrain.Initialize(patches, heights.empty() ? NULL : heights.data());
		sim.context.m_Terrain = &terrain;
		CParamNode none;
		sim.man.AddComponent(SYSTEM_ENTITY, CID_ObstructionManager, none);
		sim.man.AddComponent(SYSTEM_ENTITY, CID_Terrain, none);
		sim.man.AddComponent(SYSTEM_ENTITY, CID_WaterManager, none);
		Terrain()->ReloadTerrain();
	}

	// For loading a saved state into: no components yet.
	World(int patches, bool)
	{
		terrain.Initialize(patches, NULL);
		sim.context.m_Terrain = &terrain;
	}

	void Listen()
	{
		ASSERT_TRUE(sim.man.GetScriptInterface().LoadScript(Path(L"listener.js"),
			std::wstring(ListenerScript, ListenerScript + strlen(ListenerScript))));
		CParamNode none;
		ASSERT_TRUE(sim.man.AddComponent(1000, sim.man.LookupCID("Listener"), none));
	}

	// The events heard since the last call.
	std::string Events()
	{
		std::string out = sim.EvalJson("events.splice(0)");
		return out;
	}

	entity_id_t Add(const wchar_t* name, double x, double z)
	{
		const entity_id_t ent = sim.man.AddEntity(name, sim.man.AllocateNewEntity());
		EXPECT_NE(INVALID_ENTITY, ent);
		Pos(ent)->MoveTo(F(x), F(z));
		return ent;
	}

	ICmpPosition* Pos(entity_id_t ent) { return CmpPtr<ICmpPosition>(sim.context, ent).get(); }
	ICmpObstruction* Obs(entity_id_t ent) { return CmpPtr<ICmpObstruction>(sim.context, ent).get(); }
	OM* Manager() { return CmpPtr<OM>(sim.context, SYSTEM_ENTITY).get(); }
	ICmpTerrain* Terrain() { return CmpPtr<ICmpTerrain>(sim.context, SYSTEM_ENTITY).get(); }
	ICmpWaterManager* Water() { return CmpPtr<ICmpWaterManager>(sim.context, SYSTEM_ENTITY).get(); }

	std::string State()
	{
		std::stringstream stream;
		EXPECT_TRUE(sim.man.SerializeState(stream));
		return stream.str();
	}

	std::string Hash()
	{
		std::string hash;
		EXPECT_TRUE(sim.man.ComputeStateHash(hash, false));
		return hash;
	}

	void Turn()
	{
		sim.man.BroadcastMessage(CMessageTurnStart());
		sim.man.BroadcastMessage(CMessageUpdate(F(0.2)));
		sim.man.FlushDestroyedComponents();
	}

	CTerrain terrain;
	TestSim sim;
	AcceptAllFilter all;
};

class WorldTest : public SimTest
{
protected:
	void SetUp() override
	{
		SimTest::SetUp();
		test_ClearDisplayedErrors();
	}
};

// A 16-tile map with a 10 x 6 building and units: the grid, lines through the
// units' shapes as they move, and tags that are never handed out twice.
TEST_F(WorldTest, BuildingsAndUnitsInTheObstructionManager)
{
	World w(1);
	const entity_id_t building = w.Add(L"world/building", 32, 32);
	const entity_id_t unit = w.Add(L"world/unit", 20, 50);
	EXPECT_EQ(3u, w.Obs(building)->GetObstruction());
	EXPECT_EQ(2u, w.Obs(unit)->GetObstruction());
	EXPECT_EQ(F(1), w.Obs(unit)->GetUnitRadius());
	EXPECT_EQ(CFixed(), w.Obs(building)->GetUnitRadius());

	// Bit 1 on the tiles whose centres the building covers, bit 2 on those
	// within 3.0 of it, 7 on the three-tile border; units here block neither.
	Grid<u8> grid(16, 16);
	ASSERT_TRUE(w.Manager()->Rasterise(grid));
	EXPECT_EQ(
		CentreBlockGrid16(), GridText(grid));

	// The unit's shape follows MoveTo; moving blocks nothing in the grid.
	EXPECT_TRUE(w.Manager()->TestLine(w.all, F(10), F(50), F(30), F(50), F(0.5)));
	w.Pos(unit)->MoveTo(F(50), F(50));
	EXPECT_FALSE(w.Manager()->TestLine(w.all, F(10), F(50), F(30), F(50), F(0.5)));
	EXPECT_TRUE(w.Manager()->TestLine(w.all, F(50), F(40), F(50), F(55), F(0.5)));
	EXPECT_FALSE(w.Manager()->Rasterise(grid));

	// Out of the world the shape goes; back in it gets a new tag.
	w.Pos(unit)->MoveOutOfWorld();
	EXPECT_EQ(0u, w.Obs(unit)->GetObstruction());
	EXPECT_FALSE(w.Manager()->TestLine(w.all, F(50), F(40), F(50), F(55), F(0.5)));
	w.Pos(unit)->MoveTo(F(50), F(50));
	EXPECT_EQ(4u, w.Obs(unit)->GetObstruction());
	EXPECT_TRUE(w.Manager()->TestLine(w.all, F(50), F(40), F(50), F(55), F(0.5)));

	// Construction collisions, with the world's edge first.
	w.Pos(unit)->MoveTo(F(35), F(33));
	EXPECT_EQ(std::vector<entity_id_t>{ unit }, w.Obs(building)->GetConstructionCollisions());
	w.Pos(building)->MoveTo(F(2), F(33));
	w.Pos(unit)->MoveTo(F(5), F(33));
	EXPECT_EQ((std::vector<entity_id_t>{ INVALID_ENTITY, unit }), w.Obs(building)->GetConstructionCollisions());
	EXPECT_EQ(std::vector<entity_id_t>{ building }, w.Obs(unit)->GetConstructionCollisions());

	OM::ObstructionSquare square;
	ASSERT_TRUE(w.Obs(building)->GetObstructionSquare(square));
	EXPECT_EQ(F(5), square.hw);
	EXPECT_EQ(F(3), square.hh);
	w.sim.man.DestroyComponentsSoon(building);
	w.sim.man.FlushDestroyedComponents();
	EXPECT_FALSE(w.Manager()->TestLine(w.all, F(1), F(30), F(10), F(30), F(0.5)));
}

TEST_F(WorldTest, ObstructionActivityFlagsAndGroups)
{
	World w(1);
	const entity_id_t building = w.Add(L"world/building", 32, 32);
	ICmpObstruction* obs = w.Obs(building);
	const SkipTagFlagsObstructionFilter pathfinding(0, OM::OBSTRUCTION_BLOCKS_PATHFINDING);
	const SkipTagFlagsObstructionFilter foundation(0, OM::OBSTRUCTION_BLOCKS_FOUNDATION);

	// Lifting movement and pathfinding blocking registers a new shape without
	// them; restoring brings back only what the template has.
	obs->SetDisableBlockMovementPathfinding(true);
	EXPECT_EQ(5u, obs->GetObstruction());
	EXPECT_FALSE(w.Manager()->TestUnitShape(pathfinding, F(32), F(32), F(1), NULL));
	EXPECT_TRUE(w.Manager()->TestUnitShape(foundation, F(32), F(32), F(1), NULL));
	EXPECT_TRUE(obs->GetBlockMovementFlag());
	obs->SetDisableBlockMovementPathfinding(false);
	EXPECT_EQ(7u, obs->GetObstruction());
	EXPECT_TRUE(w.Manager()->TestUnitShape(pathfinding, F(32), F(32), F(1), NULL));

	obs->SetActive(false);
	EXPECT_EQ(0u, obs->GetObstruction());
	w.Pos(building)->MoveTo(F(33), F(32));
	EXPECT_EQ(0u, obs->GetObstruction());
	obs->SetActive(true);
	obs->SetActive(true);
	EXPECT_EQ(9u, obs->GetObstruction());
	obs->SetControlGroup(5);
	std::vector<OM::ObstructionSquare> squares;
	w.Manager()->GetObstructionsInRange(w.all, CFixed(), CFixed(), F(64), F(64), squares);
	EXPECT_EQ(1u, squares.size());

	// An inactive template registers nothing until switched on.
	CParamNode position, obstruction;
	ASSERT_EQ(KTRETURN_OK, CParamNode::LoadXMLString(position,
		"<Position><Anchor>upright</Anchor><Altitude>0</Altitude><Floating>false</Floating><TurnRate>1</TurnRate></Position>"));
	ASSERT_EQ(KTRETURN_OK, CParamNode::LoadXMLString(obstruction,
		"<Obstruction><Unit radius='2'/><Active>false</Active><BlockMovement>true</BlockMovement>"
		"<BlockPathfinding>false</BlockPathfinding><BlockFoundation>false</BlockFoundation>"
		"<BlockConstruction>false</BlockConstruction><DisableBlockMovement>false</DisableBlockMovement>"
		"<DisableBlockPathfinding>false</DisableBlockPathfinding></Obstruction>"));
	ASSERT_TRUE(w.sim.man.AddComponent(60, CID_Position, position.GetChild("Position")));
	ASSERT_TRUE(w.sim.man.AddComponent(60, CID_Obstruction, obstruction.GetChild("Obstruction")));
	w.Obs(60)->SetActive(false);
	w.Pos(60)->MoveTo(F(10), F(50));
	EXPECT_EQ(0u, w.Obs(60)->GetObstruction());
	w.Obs(60)->SetMovingFlag(true);
	w.Obs(60)->SetActive(true);
	EXPECT_EQ(2u, w.Obs(60)->GetObstruction());
	// Moving units are skipped by movement filters that do not avoid them.
	EXPECT_FALSE(w.Manager()->TestUnitShape(ControlGroupMovementObstructionFilter(false, 1), F(10), F(50), F(1), NULL));
	EXPECT_TRUE(w.Manager()->TestUnitShape(ControlGroupMovementObstructionFilter(true, 1), F(10), F(50), F(1), NULL));
	w.Obs(60)->SetControlGroup(1);
	EXPECT_FALSE(w.Manager()->TestUnitShape(ControlGroupMovementObstructionFilter(true, 1), F(10), F(50), F(1), NULL));
}

TEST_F(WorldTest, PositionsInterpolateAndTurnTheShortWay)
{
	World w(1);
	w.Listen();
	const entity_id_t ent = w.sim.man.AddEntity(L"world/unit", 5);
	ICmpPosition* pos = w.Pos(ent);
	float x = -1, z = -1, rot = -1;

	// Coming into the world shows the entity at its point at once; a second
	// move interpolates from the first.
	pos->MoveTo(F(10), F(20));
	pos->GetInterpolatedPosition2D(0.5f, x, z, rot);
	EXPECT_EQ(10.f, x);
	EXPECT_EQ(20.f, z);
	pos->MoveTo(F(14), F(20));
	pos->GetInterpolatedPosition2D(0.5f, x, z, rot);
	EXPECT_EQ(12.f, x);
	EXPECT_EQ(F(4), pos->GetDistanceTravelled());
	w.sim.man.BroadcastMessage(CMessageTurnStart());
	pos->GetInterpolatedPosition2D(0.f, x, z, rot);
	EXPECT_EQ(14.f, x);
	EXPECT_EQ(CFixed(), pos->GetDistanceTravelled());

	// Out of the world and back: no slide from the old place.
	pos->MoveOutOfWorld();
	pos->MoveTo(F(40), F(40));
	pos->GetInterpolatedPosition2D(0.25f, x, z, rot);
	EXPECT_EQ(40.f, x);
	pos->JumpTo(F(50), F(40));
	pos->GetInterpolatedPosition2D(0.25f, x, z, rot);
	EXPECT_EQ(50.f, x);
	EXPECT_EQ(
		"[\"pos 5 true 10 20 0\",\"pos 5 true 14 20 0\",\"pos 5 false 0 0 0\",\"pos 5 true 40 40 0\","
		"\"pos 5 true 50 40 0\"]", w.Events());

	// From -3 to +3 the drawn heading turns the short way across the back
	// (about 0.28 radians at 6 a second) and lands exactly on the target.
	pos->SetYRotation(F(-3));
	pos->TurnTo(F(3));
	w.sim.man.BroadcastMessage(CMessageInterpolate(0.01f, 0.f));
	pos->GetInterpolatedPosition2D(0.f, x, z, rot);
	// Past +pi, that is the same as -3.06.
	EXPECT_NEAR(3.f + (6.2831855f - 6.f) - 0.06f, rot, 1e-5f);
	for (int i = 0; i < 5; ++i)
		w.sim.man.BroadcastMessage(CMessageInterpolate(0.01f, 0.f));
	pos->GetInterpolatedPosition2D(0.f, x, z, rot);
	EXPECT_FLOAT_EQ(3.f, rot);

	// The model transform: a turn by pi at heading 0, at the interpolated
	// point on the ground.
	pos->SetYRotation(CFixed());
	const CMatrix3D m = pos->GetInterpolatedTransform(1.f, false);
	EXPECT_FLOAT_EQ(-1.f, m(0, 0));
	EXPECT_FLOAT_EQ(-1.f, m(2, 2));
	EXPECT_FLOAT_EQ(1.f, m(1, 1));
	EXPECT_FLOAT_EQ(50.f, m(0, 3));
	EXPECT_FLOAT_EQ(0.f, m(1, 3));
	EXPECT_FLOAT_EQ(40.f, m(2, 3));
	// Drawn floating, it stands on the water (5.0).
	EXPECT_FLOAT_EQ(5.f, pos->GetInterpolatedTransform(1.f, true)(1, 3));

	// Turned and tilted: T(x, y, z) Ry(heading + pi) Rz(rot z) Rx(rot x).
	pos->SetYRotation(F(0.6));
	pos->SetXZRotation(F(0.3), F(-0.4));
	CMatrix3D t, ry, rz, rx;
	t.SetTranslation(50.f, 0.f, 40.f);
	ry.SetYRotation(F(0.6).ToFloat() + 3.1415927f);
	rz.SetZRotation(F(-0.4).ToFloat());
	rx.SetXRotation(F(0.3).ToFloat());
	const CMatrix3D expected = t * ry * rz * rx, turned = pos->GetInterpolatedTransform(1.f, false);
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			EXPECT_NEAR(expected(r, c), turned(r, c), 1e-5f) << r << "," << c;
}

TEST_F(WorldTest, HeightsOverGroundAndWater)
{
	// Ground rising to the east by one unit per tile.
	std::vector<u16> heights(17 * 17);
	for (int j = 0; j < 17; ++j)
		for (int i = 0; i < 17; ++i)
			heights[j * 17 + i] = (u16)(i * 732);
	World w(1, heights);
	w.Listen();
	const entity_id_t ball = w.sim.man.AddEntity(L"world/ball", 5);
	ICmpPosition* pos = w.Pos(ball);
	pos->MoveTo(F(8), F(8));
	EXPECT_TRUE(pos->IsFloating());
	// The water (5.0) is above the ground (2.0) here.
	EXPECT_EQ(F(5), pos->GetPosition().Y);
	pos->MoveTo(F(40), F(8));
	EXPECT_EQ(F(10), pos->GetPosition().Y);

	w.Water()->SetWaterLevel(F(12));
	w.Events();
	pos->SetHeightFixed(F(10));
	EXPECT_EQ("[]", w.Events());
	EXPECT_EQ(F(10), pos->GetPosition().Y);
	pos->SetHeightOffset(CFixed());
	EXPECT_EQ("[\"pos 5 true 40 8 0\"]", w.Events());
	EXPECT_EQ(F(12), pos->GetPosition().Y);
	EXPECT_EQ(F(12), w.Water()->GetWaterLevel(F(-100), F(3000)));
}

// Misuse from scripts: an entity out of the world, and numbers that are not
// finite, are answered with neutral values and a logged error.
TEST_F(WorldTest, ScriptMisuseGetsNeutralAnswers)
{
	World w(1);
	TestLogger logger;
	const entity_id_t ent = w.sim.man.AddEntity(L"world/unit", 5);
	ASSERT_EQ(5u, ent);
	EXPECT_EQ("{\"x\":0,\"y\":0,\"z\":0}", w.sim.EvalJson("Engine.QueryInterface(5, IID_Position).GetPosition()"));
	EXPECT_EQ("{\"x\":0,\"y\":0}", w.sim.EvalJson("Engine.QueryInterface(5, IID_Position).GetPosition2D()"));
	EXPECT_NE(std::string::npos, LogText(logger).find("CCmpPosition::GetPosition called on entity when IsInWorld is false"));
	EXPECT_NE(std::string::npos, LogText(logger).find("CCmpPosition::GetPosition2D called on entity when IsInWorld is false"));

	float x = 7, z = 7, rot = 7;
	w.Pos(ent)->GetInterpolatedPosition2D(0.5f, x, z, rot);
	EXPECT_EQ(7.f, x);
	EXPECT_EQ(CMatrix3D(), w.Pos(ent)->GetInterpolatedTransform(0.5f, false));
	EXPECT_EQ(CFixed(), w.Pos(ent)->GetDistanceTravelled());
	EXPECT_NE(std::string::npos, LogText(logger).find("GetInterpolatedTransform called on entity when IsInWorld is false"));

	EXPECT_EQ("{\"x\":0,\"y\":0}", w.sim.EvalJson(
		"var p = Engine.QueryInterface(5, IID_Position); p.MoveTo(NaN, Infinity); p.GetPosition2D()"));
	EXPECT_EQ("{\"x\":0,\"y\":0,\"z\":0}", w.sim.EvalJson(
		"p.SetXZRotation(-Infinity, NaN);\np.TurnTo(undefined); p.GetRotation()"));
	EXPECT_EQ(2u, w.Obs(ent)->GetObstruction());
	// Each non-finite argument is named with the line of the script that gave it.
	const std::string log = LogText(logger);
	const std::string tail = " where a fixed-point number was expected; 0 is used instead";
	EXPECT_EQ(2u, CountOf(log, "(eval):1: a script gave NaN" + tail)) << log;
	EXPECT_EQ(1u, CountOf(log, "(eval):1: a script gave Infinity" + tail)) << log;
	EXPECT_EQ(1u, CountOf(log, "(eval):1: a script gave -Infinity" + tail)) << log;
	EXPECT_EQ(1u, CountOf(log, "(eval):2: a script gave NaN" + tail)) << log;
}

TEST_F(WorldTest, TerrainSizesNormalsAndReloading)
{
	std::vector<u16> heights(257 * 257);
	for (int j = 0; j < 257; ++j)
		for (int i = 0; i < 257; ++i)
			heights[j * 257 + i] = (u16)((i % 17) * (i % 17) * 3 + j * 100);
	World w(16, heights);
	w.Listen();
	ICmpTerrain* terrain = w.Terrain();
	EXPECT_TRUE(terrain->IsLoaded());
	EXPECT_EQ(256, terrain->GetTilesPerSide());
	EXPECT_EQ(257, terrain->GetVerticesPerSide());
	EXPECT_EQ(&w.terrain, terrain->GetCTerrain());

	terrain->ReloadTerrain();
	EXPECT_EQ("[\"terrain 0,0,257,257\"]", w.Events());
	// The world is now 1024 a side.
	EXPECT_FALSE(w.Manager()->TestUnitShape(w.all, F(1023), F(1023), F(1), NULL));
	EXPECT_TRUE(w.Manager()->TestUnitShape(w.all, F(1023.5), F(1023), F(1), NULL));
	terrain->MakeDirty(1, 2, 3, 4);
	EXPECT_EQ("[\"terrain 1,2,3,4\"]", w.Events());

	// -0.25 rounds towards zero: vertex 0, not -1.
	CFixedVector3D expected;
	w.terrain.CalcNormalFixed(0, 2, expected);
	const CFixedVector3D n = terrain->CalcNormal(F(-1), F(10));
	EXPECT_EQ(expected.X, n.X);
	EXPECT_EQ(expected.Y, n.Y);
	EXPECT_EQ(expected.Z, n.Z);

	// Off the map: the height of the nearest edge point.
	EXPECT_EQ(terrain->GetGroundLevel(CFixed(), F(10)), terrain->GetGroundLevel(F(-50), F(10)));
	EXPECT_EQ(terrain->GetGroundLevel(F(1024), F(1024)), terrain->GetGroundLevel(F(2000), F(3000)));
	EXPECT_EQ(w.terrain.GetExactGroundLevelFixed(F(13), F(17)), terrain->GetGroundLevel(F(13), F(17)));
	EXPECT_FLOAT_EQ(w.terrain.GetExactGroundLevel(13.f, 17.f), terrain->GetExactGroundLevel(13.f, 17.f));
}

TEST_F(WorldTest, TerrainWithoutHeightmapIsReported)
{
	TestSim sim;
	CParamNode none;
	ASSERT_TRUE(sim.man.AddComponent(SYSTEM_ENTITY, CID_Terrain, none));
	ICmpTerrain* terrain = CmpPtr<ICmpTerrain>(sim.context, SYSTEM_ENTITY).get();
	EXPECT_FALSE(terrain->IsLoaded());
	EXPECT_EQ(CFixed(), terrain->GetGroundLevel(F(3), F(3)));
	EXPECT_EQ(0, terrain->GetTilesPerSide());
	EXPECT_TRUE(test_DisplayedErrorsContain(L"1 <= tiles && tiles <= 65535"));

	// Reloading it (and an empty heightmap, whose tile count is cut to 65535
	// and whose size wraps negative) leaves a world of no extent in which
	// shapes can still be added and tested, everything being off its edge.
	CTerrain empty;
	for (CTerrain* world : { (CTerrain*)NULL, &empty })
	{
		TestSim reloaded;
		reloaded.context.m_Terrain = world;
		ASSERT_TRUE(reloaded.man.AddComponent(SYSTEM_ENTITY, CID_ObstructionManager, none));
		ASSERT_TRUE(reloaded.man.AddComponent(SYSTEM_ENTITY, CID_Terrain, none));
		CmpPtr<ICmpTerrain>(reloaded.context, SYSTEM_ENTITY)->ReloadTerrain();
		CmpPtr<OM> manager(reloaded.context, SYSTEM_ENTITY);
		manager->AddUnitShape(5, F(3), F(3), F(1), OM::OBSTRUCTION_BLOCKS_MOVEMENT, 5);
		std::vector<entity_id_t> out;
		EXPECT_TRUE(manager->TestUnitShape(AcceptAllFilter(), F(3), F(3), F(1), &out));
		EXPECT_EQ((std::vector<entity_id_t>{ 0, 5 }), out);
	}
}

TEST_F(WorldTest, WaterLevelIsSavedAndDrawn)
{
	World w(1);
	EXPECT_EQ(F(5), w.Water()->GetWaterLevel(F(1), F(2)));
	// A new level makes the terrain's render data and bounds rebuilt.
	w.terrain.GetPatch(0, 0)->SetRenderData(new CRenderData);
	w.Water()->SetWaterLevel(F(12.5));
	EXPECT_EQ(2, w.terrain.GetPatch(0, 0)->GetRenderData()->m_UpdateFlags);
	EXPECT_EQ(12.5f, w.Water()->GetExactWaterLevel(0, 0));

	const std::string state = w.State();
	World loaded(1, true);
	std::istringstream stream(state);
	ASSERT_TRUE(loaded.sim.man.DeserializeState(stream));
	EXPECT_EQ(F(12.5), loaded.Water()->GetWaterLevel(CFixed(), CFixed()));

	// The terrain's water surface reads the loaded level; drawing follows on
	// the next frame, and without a renderer nothing happens.
	ASSERT_TRUE(GetWaterLevelSource());
	EXPECT_EQ(12.5f, GetWaterLevelSource()->GetWaterLevelAt(3.f, 4.f));
	CFrustum frustum;
	CRecordingSceneCollector collector;
	loaded.sim.man.BroadcastMessage(CMessageRenderSubmit(collector, frustum, false));
	{
		CRenderer renderer;
		loaded.sim.man.BroadcastMessage(CMessageRenderSubmit(collector, frustum, false));
		EXPECT_EQ(12.5f, renderer.m_WaterManager->m_WaterHeight);
	}
}

TEST_F(WorldTest, OwnershipChangesAreAnnouncedOnce)
{
	World w(1);
	w.Listen();
	const entity_id_t owned = w.sim.man.AddEntity(L"world/unit", 5);
	const entity_id_t unowned = w.sim.man.AddEntity(L"world/unit", 6);
	ICmpOwnership* own = CmpPtr<ICmpOwnership>(w.sim.context, owned).get();
	EXPECT_EQ(-1, own->GetOwner());
	own->SetOwner(2);
	own->SetOwner(2);
	EXPECT_EQ(2, own->GetOwner());
	EXPECT_EQ("[\"own 5 -1 2\"]", w.Events());
	EXPECT_EQ(2, w.sim.Eval<int>("Engine.QueryInterface(5, IID_Ownership).GetOwner()"));

	w.sim.man.DestroyComponentsSoon(owned);
	w.sim.man.DestroyComponentsSoon(unowned);
	w.sim.man.FlushDestroyedComponents();
	EXPECT_EQ("[\"own 5 2 -1\"]", w.Events());
}

// A local corpse waits, then sinks at rate t + accel t^2, and goes once below
// its depth; a synchronised one is refused.
TEST_F(WorldTest, CorpsesSinkAndDisappear)
{
	World w(1);
	// Without a visual, a corpse on the ground goes below 1.0, one standing
	// 3.0 above it below 4.0.
	struct { entity_id_t ent; double altitude; double gone; } corpses[] = {
		{ w.sim.man.AllocateNewLocalEntity(), 0, 3 },
		{ w.sim.man.AllocateNewLocalEntity(), 3, 4 },
	};
	for (auto& c : corpses)
	{
		ASSERT_EQ(c.ent, w.sim.man.AddEntity(L"world/corpse", c.ent));
		w.Pos(c.ent)->MoveTo(F(30), F(30));
		w.Pos(c.ent)->SetHeightOffset(F(c.altitude));
	}

	const struct { double time; double offset; } sinking[] = {
		{ 0.5, 0 }, { 1, 0 }, { 2, 0 }, { 2.5, -0.75 }, { 3, -2 }, { 3.5, -3.75 }, { 4, -6 },
	};
	double time = 0;
	for (const auto& s : sinking)
	{
		w.sim.man.BroadcastMessage(CMessageInterpolate((float)(s.time - time), 0.f));
		time = s.time;
		for (auto& c : corpses)
		{
			if (ICmpPosition* pos = w.Pos(c.ent))
			{
				EXPECT_EQ(s.offset == 0 ? F(c.altitude) : F(s.offset), pos->GetHeightOffset()) << time;
			}
		}
		w.sim.man.FlushDestroyedComponents();
		for (auto& c : corpses)
			EXPECT_EQ(time < c.gone, w.Pos(c.ent) != NULL) << time;
	}

	// Synchronised: reported, and it never sinks.
	std::string logged;
	entity_id_t synced;
	{
		TestLogger logger;
		synced = w.sim.man.AddEntity(L"world/corpse", w.sim.man.AllocateNewEntity(40));
		logged = LogText(logger);
	}
	EXPECT_NE(std::string::npos, logged.find("CCmpDecay must not be used on non-local (network-synchronised) entities")) << logged;
	EXPECT_FALSE(test_DisplayedErrorsContain(L"CCmpDecay")) << "a mod's data error, not a failed check";
	w.Pos(synced)->MoveTo(F(30), F(30));
	w.sim.man.BroadcastMessage(CMessageInterpolate(10.f, 0.f));
	w.sim.man.FlushDestroyedComponents();
	ASSERT_TRUE(w.Pos(synced));
	EXPECT_EQ(CFixed(), w.Pos(synced)->GetHeightOffset());

	// Out of the world there is nothing to sink: it goes at once.
	const entity_id_t lost = w.sim.man.AddEntity(L"world/corpse", w.sim.man.AllocateNewLocalEntity());
	w.sim.man.BroadcastMessage(CMessageInterpolate(0.1f, 0.f));
	w.sim.man.FlushDestroyedComponents();
	EXPECT_EQ(NULL, w.Pos(lost));
}

TEST_F(WorldTest, BallsRollDownhill)
{
	std::vector<u16> heights(17 * 17);
	for (int j = 0; j < 17; ++j)
		for (int i = 0; i < 17; ++i)
			heights[j * 17 + i] = (u16)((16 - i) * 732);
	World w(1, heights);
	const entity_id_t flat = w.sim.man.AddEntity(L"world/ball", w.sim.man.AllocateNewEntity(5));
	const entity_id_t slope = w.sim.man.AddEntity(L"world/ball", w.sim.man.AllocateNewEntity(6));
	w.Pos(flat)->MoveTo(F(30), F(30));
	w.Pos(slope)->MoveTo(F(30), F(30));
	w.terrain.SetHeightMap(std::vector<u16>(17 * 17, 1000).data());
	w.Turn();
	EXPECT_EQ(F(30), w.Pos(flat)->GetPosition2D().X);
	EXPECT_EQ(F(30), w.Pos(flat)->GetPosition2D().Y);

	w.terrain.SetHeightMap(heights.data());
	w.Turn();
	const CFixed x1 = w.Pos(slope)->GetPosition2D().X;
	EXPECT_GT(x1, F(30));
	EXPECT_EQ(F(30), w.Pos(slope)->GetPosition2D().Y);

	// The speed is saved: a loaded ball rolls on as the original does.
	const std::string state = w.State();
	World loaded(1, true);
	loaded.terrain.SetHeightMap(heights.data());
	std::istringstream stream(state);
	ASSERT_TRUE(loaded.sim.man.DeserializeState(stream));
	w.Turn();
	loaded.Turn();
	EXPECT_EQ(w.Pos(slope)->GetPosition2D().X, loaded.Pos(slope)->GetPosition2D().X);
	EXPECT_GT(w.Pos(slope)->GetPosition2D().X - x1, x1 - F(30));
}

// Saved at any point and loaded, the world writes the same bytes and hash and
// answers every query as the original; the same steps give the same hash.
TEST_F(WorldTest, SaveAndLoadKeepStateAndAnswers)
{
	auto build = [](World& w) {
		const entity_id_t b = w.Add(L"world/building", 32, 32);
		w.Pos(b)->SetYRotation(F(0.7));
		for (int i = 0; i < 12; ++i)
			w.Add(L"world/unit", 8 + 4 * i, 10 + 3 * (i % 5));
		w.Pos(4)->MoveOutOfWorld();
		w.Pos(5)->SetXZRotation(F(0.1), F(0.2));
		w.Obs(6)->SetMovingFlag(true);
		w.Manager()->SetPassabilityCircular(true);
		w.Pos(w.sim.man.AddEntity(L"world/corpse", w.sim.man.AllocateNewEntity()))->JumpTo(F(50), F(50));
		w.Turn();
		for (entity_id_t e = 6; e < 14; ++e)
			w.Pos(e)->MoveTo(w.Pos(e)->GetPosition2D().X + F(3), F(40));
	};

	World a(1), b(1);
	build(a);
	build(b);
	EXPECT_EQ(a.Hash(), b.Hash());

	const std::string state = a.State();
	World loaded(1, true);
	std::istringstream stream(state);
	ASSERT_TRUE(loaded.sim.man.DeserializeState(stream));
	EXPECT_EQ(state, loaded.State());
	EXPECT_EQ(a.Hash(), loaded.Hash());

	std::string dump;
	{
		std::ostringstream out;
		ASSERT_TRUE(loaded.sim.man.DumpDebugState(out));
		dump = out.str();
	}
	EXPECT_NE(std::string::npos, dump.find("pitch-roll"));
	EXPECT_NE(std::string::npos, dump.find("upright"));
	EXPECT_EQ(std::string::npos, state.find("upright"));

	// The drawn heading starts at the target after a load.
	float x, z, rot;
	loaded.Pos(2)->GetInterpolatedPosition2D(0.f, x, z, rot);
	EXPECT_EQ(F(0.7).ToFloat(), rot);

	// A fresh grid is redrawn, the same as the original's.
	Grid<u8> ga(16, 16), gl(16, 16);
	ASSERT_TRUE(a.Manager()->Rasterise(ga));
	ASSERT_TRUE(loaded.Manager()->Rasterise(gl));
	EXPECT_EQ(GridText(ga), GridText(gl));

	for (int i = 0; i < 40; ++i)
	{
		const CFixed x0 = F(3 + i * 1.4), z0 = F(2 + (i * 7) % 60), x1 = F(60 - i), z1 = F(30);
		EXPECT_EQ(a.Manager()->TestLine(a.all, x0, z0, x1, z1, F(0.5)),
			loaded.Manager()->TestLine(loaded.all, x0, z0, x1, z1, F(0.5))) << i;
		std::vector<entity_id_t> la, ll;
		a.Manager()->TestUnitShape(a.all, x0, z0, F(2), &la);
		loaded.Manager()->TestUnitShape(loaded.all, x0, z0, F(2), &ll);
		EXPECT_EQ(la, ll) << i;
		a.Manager()->TestStaticShape(a.all, x0, z0, F(i * 0.3), F(8), F(3), &la);
		loaded.Manager()->TestStaticShape(loaded.all, x0, z0, F(i * 0.3), F(8), F(3), &ll);
		EXPECT_EQ(la, ll) << i;
	}

	// Both go on alike.
	for (entity_id_t e = 6; e < 14; ++e)
	{
		a.Pos(e)->MoveTo(F(20), F(2 * e));
		loaded.Pos(e)->MoveTo(F(20), F(2 * e));
	}
	a.Obs(2)->SetDisableBlockMovementPathfinding(true);
	loaded.Obs(2)->SetDisableBlockMovementPathfinding(true);
	a.Turn();
	loaded.Turn();
	EXPECT_EQ(a.State(), loaded.State());
}

// The script faces reach the native components.
TEST_F(WorldTest, ScriptFacesOfTheWorldComponents)
{
	World w(1);
	CParamNode none;
	ASSERT_TRUE(w.sim.man.AddComponent(SYSTEM_ENTITY, CID_Pathfinder, none));
	// The flat terrain lies at 0: keep the water below it, so that only the
	// shapes decide where foundations may go.
	w.sim.Eval<bool>("Engine.QueryInterface(SYSTEM_ENTITY, IID_WaterManager).SetWaterLevel(-10); true");
	const entity_id_t building = w.Add(L"world/building", 32, 32);
	const entity_id_t unit = w.Add(L"world/unit", 35, 33);
	ASSERT_EQ(2u, building);
	ASSERT_EQ(3u, unit);
	w.Add(L"world/building", 40, 32);

	const struct { const char* code; const char* json; } cases[] = {
		{ "Engine.QueryInterface(3, IID_Obstruction).GetUnitRadius()", "1" },
		{ "Engine.QueryInterface(2, IID_Obstruction).GetConstructionCollisions()", "[3,4]" },
		// Only the other building blocks foundations.
		{ "Engine.QueryInterface(2, IID_Obstruction).CheckFoundation('default')", "false" },
		{ "Engine.QueryInterface(4, IID_Position).MoveTo(50, 50); Engine.QueryInterface(2, IID_Obstruction).CheckFoundation('default')", "true" },
		{ "Engine.QueryInterface(2, IID_Obstruction).GetBlockMovementFlag()", "true" },
		{ "var o = Engine.QueryInterface(3, IID_Obstruction); o.SetActive(false); o.SetControlGroup(9); "
			"o.SetDisableBlockMovementPathfinding(true); Engine.QueryInterface(2, IID_Obstruction).GetConstructionCollisions()", "[]" },
		{ "Engine.QueryInterface(3, IID_Position).GetPosition()", "{\"x\":35,\"y\":0,\"z\":33}" },
		{ "Engine.QueryInterface(2, IID_Position).TurnTo(1.5); Engine.QueryInterface(2, IID_Position).GetRotation().y", "1.5" },
		{ "Engine.QueryInterface(SYSTEM_ENTITY, IID_Terrain).GetGroundLevel(10, 10)", "0" },
		{ "Engine.QueryInterface(SYSTEM_ENTITY, IID_Terrain).CalcNormal(10, 10)", "{\"x\":0,\"y\":1,\"z\":0}" },
		{ "var wm = Engine.QueryInterface(SYSTEM_ENTITY, IID_WaterManager); wm.SetWaterLevel(7.25); wm.GetWaterLevel(1, 2)", "7.25" },
		{ "var om = Engine.QueryInterface(SYSTEM_ENTITY, IID_ObstructionManager); om.SetPassabilityCircular(true); om.SetDebugOverlay(true)", "null" },
		{ "Engine.QueryInterface(2, IID_Ownership).SetOwner(3); Engine.QueryInterface(2, IID_Ownership).GetOwner()", "3" },
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.json, w.sim.EvalJson(c.code)) << c.code;

	// The circular switch from script reached the grid.
	Grid<u8> grid(16, 16);
	ASSERT_TRUE(w.Manager()->Rasterise(grid));
	EXPECT_EQ(7, grid.get(0, 0));
	EXPECT_EQ(0, grid.get(3, 8));
}

// Each component writes its fields under their names and in their order, as
// a debug dump shows them (the binary state has the same order, unnamed).
TEST_F(WorldTest, StateFieldsInTheirOrder)
{
	World w(1);
	const entity_id_t building = w.Add(L"world/building", 32, 32);
	const entity_id_t unit = w.Add(L"world/unit", 20, 50);
	w.Pos(unit)->MoveTo(F(21), F(50));
	w.Pos(unit)->SetXZRotation(F(0.25), F(0.5));
	w.Pos(building)->SetYRotation(F(1.5));
	w.Obs(unit)->SetMovingFlag(true);
	w.Obs(unit)->SetControlGroup(9);
	CmpPtr<ICmpOwnership>(w.sim.context, unit)->SetOwner(3);
	const entity_id_t ball = w.sim.man.AddEntity(L"world/ball", w.sim.man.AllocateNewEntity());

	auto dump = [&](entity_id_t ent, int iid) {
		std::ostringstream out;
		CDebugSerializer ser(w.sim.man.GetScriptInterface(), out);
		w.sim.man.QueryInterface(ent, iid)->Serialize(ser);
		return out.str();
	};
	// The obstruction manager: both subdivisions (2 x 2 cells, the unit's
	// square in one cell, the turned building in all four), then the shapes
	// by id, the counters, the switch and the bounds.
	EXPECT_EQ(
		"div size: 32\nlength: 4\nlength: 0\nlength: 0\nlength: 1\ndivs: 1\nlength: 0\ndivs w: 2\ndivs h: 2\n"
		"div size: 32\nlength: 4\nlength: 1\ndivs: 1\nlength: 1\ndivs: 1\nlength: 1\ndivs: 1\nlength: 1\ndivs: 1\n"
		"divs w: 2\ndivs h: 2\n"
		"length: 1\nkey: 1\nentity: 3\nx: 21\nz: 50\nr: 1\nflags: 21\ngroup: 9\n"
		"length: 1\nkey: 1\nentity: 2\nx: 32\nz: 32\nu.x: 0.07076\nu.y: -0.99753\nv.x: 0.99753\nv.y: 0.07076\n"
		"hw: 5\nhh: 3\nflags: 15\n"
		"unit shape next: 2\nstatic shape next: 2\ncircular: false\n"
		"world x0: 0\nworld z0: 0\nworld x1: 64\nworld z1: 64\n",
		dump(SYSTEM_ENTITY, IID_ObstructionManager));
	EXPECT_EQ(
		"in world: true\nx: 21\nz: 50\nlast x: 20\nlast z: 50\nrot x: 0.25\nrot y: 0\nrot z: 0.5\naltitude: 0\n"
		"relative: true\nanchor: \"upright\"\nfloating: false\n",
		dump(unit, IID_Position));
	// Out of the world: no coordinates.
	EXPECT_EQ(
		"in world: false\nrot x: 0\nrot y: 0\nrot z: 0\naltitude: 0\nrelative: true\nanchor: \"upright\"\nfloating: true\n",
		dump(ball, IID_Position));
	EXPECT_EQ("active: true\nmoving: true\ncontrol group: 9\ntag: 2\nflags: 5\n", dump(unit, IID_Obstruction));
	EXPECT_EQ("height: 5\n", dump(SYSTEM_ENTITY, IID_WaterManager));
	EXPECT_EQ("owner: 3\n", dump(unit, IID_Ownership));
	EXPECT_EQ("speed x: 0\nspeed z: 0\n", dump(ball, IID_Motion));
}
