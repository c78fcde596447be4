#include <gtest/gtest.h>

#include <sstream>

#include <js/GCAPI.h>
#include <js/SliceBudget.h>

#include "kt/Game.h"
#include "kt/Hexify.h"
#include "kt/Velmora.h"
#include "main/tests/support/MapTestSetup.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpAIManager.h"
#include "simulation2/components/ICmpCommandQueue.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"

namespace
{

// The sample scenario as a skirmish: its two armies, each under the
// skirmish bot, in 200 ms turns, watched through the GUI interface.
class SkirmishTest : public MapTest
{
protected:
	// The games write their replays into the test's folder.
	void SetUp() override
	{
		MapTest::SetUp();
		m_OldLogDir = ktLogDir();
		ktSetLogDir(Path(m_Temp.Get() + "/logs/"));
	}

	void TearDown() override
	{
		ktSetLogDir(m_OldLogDir);
		MapTest::TearDown();
	}

	// A started game; without start, the map is loaded but the game not yet
	// started, as a saved game is loaded over it.
	std::unique_ptr<CGame> NewSkirmish(bool start = true, bool bots = true)
	{
		std::unique_ptr<CGame> game(new CGame(true));
		game->SetPlayerID(1);
		CSimulation2& sim = *game->GetSimulation2();
		game->StartGame(sim.GetScriptInterface().ParseJSON(bots ?
			"{\"mapType\": \"scenario\", \"map\": \"twin_hills\", \"settings\": {\"PlayerData\": "
			"[{\"AI\": \"skirmishbot\"}, {\"AI\": \"skirmishbot\"}]}}" :
			"{\"mapType\": \"scenario\", \"map\": \"twin_hills\", \"settings\": {\"PlayerData\": [{}, {}]}}"));
		EXPECT_EQ(0, LDR_NonprogressiveLoad()) << Log();
		if (start)
		{
			EXPECT_EQ(0, game->ReallyStartGame());
		}
		return game;
	}

	std::unique_ptr<CGame> LoadSkirmish(const std::string& state)
	{
		std::unique_ptr<CGame> game = NewSkirmish(false);
		CSimulation2& sim = *game->GetSimulation2();
		std::stringstream stream(state);
		EXPECT_TRUE(sim.DeserializeState(stream));
		while (sim.ProgressiveLoad())
		{
		}
		// The bots are no part of the state: the loaded game starts its own.
		CmpPtr<ICmpAIManager> cmpAIManager(sim, SYSTEM_ENTITY);
		cmpAIManager->AddPlayer(L"skirmishbot", 1);
		cmpAIManager->AddPlayer(L"skirmishbot", 2);
		cmpAIManager->StartComputation();
		return game;
	}

	static std::string Hash(CGame& game)
	{
		std::string hash;
		EXPECT_TRUE(game.GetSimulation2()->ComputeStateHash(hash, false));
		return Hexify(hash);
	}

	static std::string Save(CGame& game)
	{
		std::stringstream stream;
		EXPECT_TRUE(game.GetSimulation2()->SerializeState(stream));
		return stream.str();
	}

	// What a GUI call answers, as JSON.
	static std::string GuiCall(CGame& game, const std::string& call)
	{
		CSimulation2& sim = *game.GetSimulation2();
		std::string json;
		EXPECT_TRUE(sim.GetScriptInterface().Eval(("JSON.stringify(Engine.QueryInterface(SYSTEM_ENTITY, IID_GuiInterface)"
			".ScriptCall(1, " + call + "))").c_str(), json)) << call;
		return json;
	}

	template<typename T>
	static T Eval(CGame& game, const std::string& code)
	{
		T ret = T();
		EXPECT_TRUE(game.GetSimulation2()->GetScriptInterface().Eval(code.c_str(), ret)) << code;
		return ret;
	}

	// The living soldiers of a player, and how many hitpoints they have lost.
	static int Soldiers(CGame& game, int player)
	{
		return Eval<int>(game, "Engine.GetEntitiesWithInterface(IID_UnitAI).filter(e => "
			"Engine.QueryInterface(e, IID_Ownership).GetOwner() == " + std::to_string(player) + ").length");
	}

	static int Wounds(CGame& game, int player)
	{
		return Eval<int>(game, "Engine.GetEntitiesWithInterface(IID_UnitAI).filter(e => "
			"Engine.QueryInterface(e, IID_Ownership).GetOwner() == " + std::to_string(player) + ").reduce((s, e) => "
			"s + Engine.QueryInterface(e, IID_Health).GetMaxHitpoints() - Engine.QueryInterface(e, IID_Health).GetHitpoints(), 0)");
	}

	// The local player's command, as the session page posts it.
	static void Post(CGame& game, const std::string& command)
	{
		CSimulation2& sim = *game.GetSimulation2();
		ScriptInterface::Request rq(sim.GetScriptInterface());
		JS::RootedValue cmd(rq.cx);
		ASSERT_TRUE(sim.GetScriptInterface().Eval(("(" + command + ")").c_str(), &cmd)) << command;
		CmpPtr<ICmpCommandQueue>(sim, SYSTEM_ENTITY)->PostNetworkCommand(CScriptVal(cmd));
	}

	static std::string Position(CGame& game, entity_id_t ent)
	{
		return Eval<std::string>(game, "var p = Engine.QueryInterface(" + std::to_string(ent) +
			", IID_Position).GetPosition2D(); Math.round(p.x) + ',' + Math.round(p.y)");
	}

	static int Winner(CGame& game)
	{
		return Eval<int>(game, "Engine.QueryInterface(SYSTEM_ENTITY, IID_EndGameManager).GetWinner()");
	}

	// A fresh skirmish played for TURNS turns: the full hash after each, and
	// the state saved after turn SAVE_AFTER with both sides' wounds then.
	static const int TURNS = 300, SAVE_AFTER = 90;
	struct SRecord
	{
		std::vector<std::string> hashes;
		std::string saved;
		int woundsAtSave = 0;
	};
	SRecord Record()
	{
		SRecord record;
		std::unique_ptr<CGame> game = NewSkirmish();
		for (int turn = 1; turn <= TURNS; ++turn)
		{
			game->Update(0.2);
			record.hashes.push_back(Hash(*game));
			if (turn == SAVE_AFTER)
			{
				record.saved = Save(*game);
				record.woundsAtSave = Wounds(*game, 1) + Wounds(*game, 2);
			}
		}
		return record;
	}

	Path m_OldLogDir;
};

const int MAX_TURNS = 1500;

TEST_F(SkirmishTest, TheBotsArmiesMeetFightAndOneSideWins)
{
	std::unique_ptr<CGame> game = NewSkirmish();
	ASSERT_EQ(6, Soldiers(*game, 1));
	ASSERT_EQ(6, Soldiers(*game, 2));

	int firstBlood = 0, victory = 0;
	for (int turn = 1; turn <= MAX_TURNS && !victory; ++turn)
	{
		ASSERT_TRUE(game->Update(0.2));
		if (!firstBlood && Wounds(*game, 1) + Wounds(*game, 2) > 0)
			firstBlood = turn;
		if (Winner(*game))
			victory = turn;
	}
	ASSERT_NE(0, firstBlood) << "the armies never met";
	ASSERT_NE(0, victory) << "no side won in " << MAX_TURNS << " turns";
	EXPECT_GT(firstBlood, 40) << "the bots gather first, a long way from the enemy";

	const int winner = Winner(*game), loser = 3 - winner;
	EXPECT_EQ(0, Soldiers(*game, loser));
	EXPECT_LT(0, Soldiers(*game, winner));
	EXPECT_TRUE(Soldiers(*game, winner) < 6 || Wounds(*game, winner) > 0) << "the winner took no blow";

	const std::string state = GuiCall(*game, "'GetSimulationState'");
	EXPECT_NE(std::string::npos, state.find("\"winner\":" + std::to_string(winner))) << state;
	const std::string states = Eval<std::string>(*game, "JSON.stringify(Engine.QueryInterface(SYSTEM_ENTITY, IID_GuiInterface)"
		".ScriptCall(1, 'GetSimulationState').players.map(p => p.state))");
	EXPECT_EQ(winner == 1 ? "[\"active\",\"won\",\"defeated\"]" : "[\"active\",\"defeated\",\"won\"]", states);

	// Once decided, the game stays decided while the winners stand around.
	for (int turn = 0; turn < 20; ++turn)
		game->Update(0.2);
	EXPECT_EQ(winner, Winner(*game));
	EXPECT_EQ(states, Eval<std::string>(*game, "JSON.stringify(Engine.QueryInterface(SYSTEM_ENTITY, IID_GuiInterface)"
		".ScriptCall(1, 'GetSimulationState').players.map(p => p.state))"));
}

// The AI players' view lists every entity with hitpoints that stands in the
// world, one row per entity in ascending id order, each column holding what
// the entity's own components say; after a state loaded over the running
// game the view and the fights use the components made anew.
TEST_F(SkirmishTest, TheAIViewAndTheFightsReadTheEntitiesOwnComponentsAlsoAfterALoadOverTheGame)
{
	const std::string check =
		"var units = Engine.QueryInterface(SYSTEM_ENTITY, IID_AIInterface).GetRepresentation().units, bad = [];"
		"var all = Engine.GetEntitiesWithInterface(IID_Health).filter(e => Engine.QueryInterface(e, IID_Position).IsInWorld());"
		"if (units.count != all.length || units.id.length != all.length) bad.push('count ' + units.count + ' of ' + all.length);"
		"for (var i = 0; i < all.length; ++i) {"
		"  var e = all[i], pos = Engine.QueryInterface(e, IID_Position).GetPosition2D(), ai = Engine.QueryInterface(e, IID_UnitAI);"
		"  var row = [units.id[i], units.owner[i], units.x[i], units.z[i], units.hitpoints[i],"
		"    units.classLists[units.classes[i]].join(' '), units.orders[units.order[i]]].join();"
		"  var want = [e, Engine.QueryInterface(e, IID_Ownership).GetOwner(), pos.x, pos.y,"
		"    Engine.QueryInterface(e, IID_Health).GetHitpoints(), Engine.QueryInterface(e, IID_Identity).GetClassesList().join(' '),"
		"    ai ? ai.GetState() : ''].join();"
		"  if (row != want) bad.push(row + ' not ' + want); }"
		"bad.slice(0, 3).join('; ')";
	std::unique_ptr<CGame> game = NewSkirmish();
	for (int turn = 0; turn < 45; ++turn)
		ASSERT_TRUE(game->Update(0.2));
	EXPECT_EQ("", Eval<std::string>(*game, check));
	// The soldiers have their orders by now: the view shows them doing
	// something besides standing.
	EXPECT_LT(1, Eval<int>(*game, "Engine.QueryInterface(SYSTEM_ENTITY, IID_AIInterface).GetRepresentation().units.orders.length"));

	// A state loaded over the running game (as a rewind does) makes every
	// component anew: the view reads the new ones.
	const std::string saved = Save(*game);
	for (int turn = 0; turn < 5; ++turn)
		ASSERT_TRUE(game->Update(0.2));
	std::stringstream stream(saved);
	ASSERT_TRUE(game->GetSimulation2()->DeserializeState(stream));
	EXPECT_EQ("", Eval<std::string>(*game, check));

	// The fights go on from there as in a game loaded afresh.
	CmpPtr<ICmpAIManager> cmpAIManager(*game->GetSimulation2(), SYSTEM_ENTITY);
	cmpAIManager->AddPlayer(L"skirmishbot", 1);
	cmpAIManager->AddPlayer(L"skirmishbot", 2);
	cmpAIManager->StartComputation();
	std::unique_ptr<CGame> fresh = LoadSkirmish(saved);
	for (int turn = 0; turn < 60; ++turn)
	{
		ASSERT_TRUE(game->Update(0.2));
		ASSERT_TRUE(fresh->Update(0.2));
	}
	EXPECT_EQ(Hash(*fresh), Hash(*game));
	EXPECT_LT(0, Wounds(*game, 1) + Wounds(*game, 2)) << "the armies have fought";
	EXPECT_EQ(std::wstring::npos, Log().find(L"ERROR")) << Log();
}

// A unit whose entity gains its attack after the unit first looked around
// fights with it, as on a machine that loaded the game then: the unit's own
// components are asked for each time.
TEST_F(SkirmishTest, AUnitFightsWithAnAttackItsEntityGainedLater)
{
	std::unique_ptr<CGame> game = NewSkirmish(true, false);
	CSimulation2& sim = *game->GetSimulation2();
	CComponentManager& man = sim.GetSimContext().GetComponentManager();
	const entity_id_t ent = sim.AddEntity(L"units/lookout");
	ASSERT_NE(INVALID_ENTITY, ent);
	const std::string unit = std::to_string(ent);
	Eval<bool>(*game, "var p = Engine.QueryInterface(23, IID_Position).GetPosition2D();"
		"Engine.QueryInterface(" + unit + ", IID_Position).JumpTo(p.x + 6, p.y);"
		"Engine.QueryInterface(" + unit + ", IID_Ownership).SetOwner(1); true");
	CParamNode components;
	ASSERT_EQ(KTRETURN_OK, CParamNode::LoadXMLString(components, "<Entity><UnitAI><AutoEngage>24</AutoEngage></UnitAI>"
		"<Attack><Melee><Damage>9</Damage><Range>2.5</Range><RepeatTime>1.0</RepeatTime></Melee></Attack></Entity>"));
	ASSERT_TRUE(man.AddComponent(ent, man.LookupCID("UnitAI"), components.GetChild("Entity").GetChild("UnitAI")));
	for (int turn = 0; turn < 8; ++turn)
		ASSERT_TRUE(game->Update(0.2));
	ASSERT_TRUE(man.AddComponent(ent, man.LookupCID("Attack"), components.GetChild("Entity").GetChild("Attack")));
	EXPECT_TRUE(Eval<bool>(*game, "Engine.QueryInterface(" + unit + ", IID_UnitAI).Attack(23)"));
	for (int turn = 0; turn < 2; ++turn)
		ASSERT_TRUE(game->Update(0.2));
	EXPECT_EQ("attacking", Eval<std::string>(*game, "Engine.QueryInterface(" + unit + ", IID_UnitAI).GetState()"));
}

// Entities 17-22 are player 1's spearmen, 23-28 player 2's swordsmen.
TEST_F(SkirmishTest, OrdersReachOnlyTheCommandersOwnUnits)
{
	std::unique_ptr<CGame> game = NewSkirmish(true, false);
	const std::string enemyAt = Position(*game, 23), civilCentreState = GuiCall(*game, "'GetEntityState', 5");

	// Malformed orders change nothing and break nothing; the enemy's unit and
	// a building in an order are passed over.
	for (const char* bad : { "{type: 'walk', entities: 17, x: 10, z: 10}", "{type: 'walk', entities: [17], x: 'a', z: 10}",
		     "{type: 'walk', entities: [17], x: 1/0, z: 10}", "{type: 'attack', entities: [17], target: 'x'}",
		     "{type: 'attack', entities: [17], target: 6}", "{type: 'teleport', entities: [17]}", "{type: 'stop'}" })
		Post(*game, bad);
	Post(*game, "{type: 'walk', entities: [23, 5, 18, 18], x: 100, z: 150}");
	// A count reaches only a Counter of the commander's, by an integer in
	// range; the log keeps a short name of each command.
	const std::string counters = "[5, 10].map(e => { var c = Engine.QueryInterface(e, IID_Counter); return c.updates - c.step * "
		"Engine.QueryInterface(SYSTEM_ENTITY, IID_Timer).GetTurns(); }).join()";
	const std::string countersBefore = Eval<std::string>(*game, counters);
	for (const char* count : { "{type: 'count', entity: 10, amount: 1}", "{type: 'count', entity: 5, amount: 'x'.repeat(1000)}",
		     "{type: 'count', entity: 5, amount: [1, 2]}", "{type: 'count', entity: 5, amount: 1.5}",
		     "{type: 'count', entity: 5, amount: 1e300}", "{type: 'count', entity: '5', amount: 1}", "{type: 'count', entity: 5.5, amount: 1}",
		     "{type: 'count', entity: 5, amount: 7, from: 'y'.repeat(10000)}" })
		Post(*game, count);
	for (int turn = 0; turn < 60; ++turn)
		ASSERT_TRUE(game->Update(0.2));
	const std::vector<std::string> before = { countersBefore.substr(0, countersBefore.find(',')),
		countersBefore.substr(countersBefore.find(',') + 1) };
	EXPECT_EQ(std::to_string(std::stoi(before[0]) + 7) + "," + before[1], Eval<std::string>(*game, counters))
		<< "only player 1's own Counter gained, by the one good amount";
	EXPECT_GE(40, Eval<int>(*game, "Math.max(...g_CommandLog.map(l => l.length))"));
	EXPECT_EQ(enemyAt, Position(*game, 23)) << "player 1 moved player 2's unit";
	EXPECT_EQ(civilCentreState, GuiCall(*game, "'GetEntityState', 5"));
	EXPECT_EQ("100,150", Position(*game, 18));
	EXPECT_EQ("54,114", Position(*game, 17)) << "untouched by the malformed orders";
	EXPECT_EQ("{\"state\":\"idle\",\"target\":0}", Eval<std::string>(*game,
		"JSON.stringify(Engine.QueryInterface(SYSTEM_ENTITY, IID_GuiInterface).ScriptCall(1, 'GetEntityState', 17).unitAI)"));

	// Attacked, the enemy fights back until one of them dies; the dead one
	// has no state any more, and losing one unit of six defeats nobody.
	Post(*game, "{type: 'attack', entities: [18], target: 23}");
	int turn = 0;
	while (turn < 400 && Soldiers(*game, 1) + Soldiers(*game, 2) == 12)
	{
		ASSERT_TRUE(game->Update(0.2));
		++turn;
	}
	ASSERT_EQ(11, Soldiers(*game, 1) + Soldiers(*game, 2)) << "no one died in " << turn << " turns";
	const entity_id_t dead = Soldiers(*game, 1) == 5 ? 18 : 23;
	EXPECT_EQ("null", GuiCall(*game, "'GetEntityState', " + std::to_string(dead)));
	EXPECT_EQ(0, Winner(*game));
	EXPECT_EQ("[\"active\",\"active\",\"active\"]", Eval<std::string>(*game,
		"JSON.stringify(Engine.QueryInterface(SYSTEM_ENTITY, IID_GuiInterface).ScriptCall(1, 'GetSimulationState').players.map(p => p.state))"));
}

TEST_F(SkirmishTest, TheSameSkirmishTwiceAndAfterSaveAndLoadEndsInTheSameState)
{
	// Saved in the middle of the fighting, so the load must carry attacks
	// under way, chases and wounds.
	const int saveAfter = SAVE_AFTER, turns = TURNS;
	const SRecord record = Record();
	const std::vector<std::string>& hashes = record.hashes;
	EXPECT_LT(0, record.woundsAtSave) << "the save should be taken while they fight";
	{
		std::unique_ptr<CGame> game = NewSkirmish();
		for (int turn = 1; turn <= turns; ++turn)
			game->Update(0.2);
		EXPECT_EQ(hashes.back(), Hash(*game)) << "a second run of the same skirmish";
	}
	std::unique_ptr<CGame> game = LoadSkirmish(record.saved);
	EXPECT_EQ(hashes[saveAfter - 1], Hash(*game));
	for (int turn = saveAfter + 1; turn <= turns; ++turn)
	{
		game->Update(0.2);
		ASSERT_EQ(hashes[turn - 1], Hash(*game)) << "turn " << turn << " of the loaded game";
	}
}

// The script engine collects in slices between which the game's scripts and
// its own code run on: whatever the game holds of script objects, and the
// state writer's knowledge of their shapes, must stay right across slices.
// Here the slices are as small as they go and fall everywhere, in the turns,
// in the hashes and in a save.
TEST_F(SkirmishTest, ASkirmishCollectedInTheSmallestSlicesEndsInTheSameState)
{
	const int saveAfter = SAVE_AFTER, turns = TURNS;
	const SRecord record = Record();
	const std::vector<std::string>& hashes = record.hashes;

	std::unique_ptr<CGame> game = NewSkirmish();
	JSContext* cx = game->GetSimulation2()->GetScriptInterface().GetContext();
	// A slice after every kilobyte the scripts allocate while a collection
	// runs; the context is the thread's, so the settings go back after.
	struct Settings
	{
		Settings(JSContext* c) : cx(c), delay(JS_GetGCParameter(cx, JSGC_ZONE_ALLOC_DELAY_KB)),
			budget(JS_GetGCParameter(cx, JSGC_SLICE_TIME_BUDGET_MS))
		{
			JS_SetGCParameter(cx, JSGC_ZONE_ALLOC_DELAY_KB, 1);
			JS_SetGCParameter(cx, JSGC_SLICE_TIME_BUDGET_MS, 1);
		}
		~Settings()
		{
			if (JS::IsIncrementalGCInProgress(cx))
				JS::FinishIncrementalGC(cx, JS::GCReason::API);
			JS_SetGCParameter(cx, JSGC_ZONE_ALLOC_DELAY_KB, delay);
			JS_SetGCParameter(cx, JSGC_SLICE_TIME_BUDGET_MS, budget);
		}
		JSContext* cx;
		u32 delay, budget;
	} settings(cx);
	const js::SliceBudget small{js::WorkBudget(200)};
	auto collecting = [cx, &small]() {
		if (!JS::IsIncrementalGCInProgress(cx))
		{
			JS::PrepareForFullGC(cx);
			JS::StartIncrementalGC(cx, JS::GCOptions::Normal, JS::GCReason::API, small);
		}
		EXPECT_TRUE(JS::IsIncrementalGCInProgress(cx));
	};
	auto slice = [cx, &small]() {
		if (JS::IsIncrementalGCInProgress(cx))
			JS::IncrementalGCSlice(cx, JS::GCReason::API, small);
	};
	const u32 majorBefore = JS_GetGCParameter(cx, JSGC_MAJOR_GC_NUMBER);
	for (int turn = 1; turn <= turns; ++turn)
	{
		collecting();
		game->Update(0.2);
		collecting();
		slice();
		ASSERT_EQ(hashes[turn - 1], Hash(*game)) << "turn " << turn;
		slice();
		if (turn == saveAfter)
		{
			collecting();
			EXPECT_TRUE(Save(*game) == record.saved) << "the state saved while a collection runs";
		}
	}
	// Many collections ended inside the turns. The slices the engine runs
	// as the scripts allocate keep a budget of time, so how many end on a
	// busy machine varies: a quarter of the turns is well below what any
	// machine ends and far above the handful a collection that never
	// finished its slices would count.
	EXPECT_LT((u32)turns / 4, JS_GetGCParameter(cx, JSGC_MAJOR_GC_NUMBER) - majorBefore) << "collections that ended";
}

}
