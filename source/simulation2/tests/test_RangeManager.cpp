#include "simulation2/tests/SimTestSetup.h"

#include <sstream>

#include "graphics/Terrain.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpTerrain.h"
#include "kt/Profile.h"
#include "kt/ThreadUtil.h"
#include "lib/utf8.h"
#include "maths/Frustum.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpOwnership.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpRangeManager.h"
#include "simulation2/components/ICmpVision.h"
#include "graphics/Overlay.h"
#include "simulation2/helpers/SceneCollector.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/tests/RangeTestWorld.h"

namespace
{
	const std::vector<int> kPlayers12 = { 1, 2 };

	CFixed F(int n) { return CFixed::FromInt(n); }
	CFixed Unlimited() { return CFixed::FromInt(-1); }

	// Calls of the profiler sample named label anywhere under node, in the
	// last frame.
	double SampleCalls(const CProfileNode* node, const std::string& label)
	{
		double calls = label == node->GetName() ? node->GetFrameCalls() : 0;
		for (const CProfileNode* child : node->GetChildren())
			calls += SampleCalls(child, label);
		return calls;
	}
}

TEST_F(SimTest, RangeQueriesFilterByBoundsOwnersAndInterface)
{
	RangeTestWorld w(64);
	// The tower at (100, 100); units on a line to its east.
	w.Unit(10, 1, 0, 100, 100);
	w.Unit(11, 1, 0, 110, 100);     // 10 away: exactly the max range below
	w.Unit(12, 2, 0, 104, 100);     // 4 away: exactly the min range below
	w.Unit(13, 2, 0, 103, 100);     // inside the min range
	w.Unit(14, 1, 0, 100, 110);     // 10 away, the same distance as 11
	w.Unit(15, 3, 0, 101, 100);     // an owner not asked for
	w.Unit(16, 1, 0, 102, 100);
	w.Unit(17, -5, 0, 102, 100);    // an owner no query can name
	w.Unit(18, 1, 0, 0, 0);
	CmpPtr<ICmpPosition>(w.sim.context, 18)->MoveOutOfWorld();
	w.Unit(19, 1, 0, CFixed::FromInternalValue(110 * 65536 + 1), F(100)); // just beyond 10
	w.AddVision(16, 0);

	struct Case
	{
		const char* what;
		CFixed minRange, maxRange;
		std::vector<int> owners;
		int iid;
		std::vector<entity_id_t> expected;
	};
	const int iidVision = IID_Vision;
	const Case cases[] = {
		{ "both bounds inclusive, nearest first, ties by id", F(4), F(10), kPlayers12, 0, { 12, 11, 14 } },
		{ "no inner limit", F(0), F(10), kPlayers12, 0, { 16, 13, 12, 11, 14 } },
		{ "owners out of -1..30 ignored", F(0), F(10), { 2, 31, -2, 99 }, 0, { 13, 12 } },
		{ "owner -1 asked", F(0), F(200), { -1 }, 0, {} },
		{ "unlimited ignores the minimum", F(50), Unlimited(), { 1, 3 }, 0, { 15, 16, 11, 14, 19 } },
		{ "required interface", F(0), F(10), kPlayers12, iidVision, { 16 } },
		{ "negative max matches nothing", F(0), F(-3), kPlayers12, 0, {} },
	};
	for (const Case& c : cases)
		EXPECT_EQ(c.expected, w.rm->ExecuteQuery(10, c.minRange, c.maxRange, c.owners, c.iid)) << c.what;

	// A source out of the world finds nothing.
	EXPECT_TRUE(w.rm->ExecuteQuery(18, F(0), Unlimited(), kPlayers12, 0).empty());
	w.Unit(30, -1, 0, 50, 50);
	EXPECT_TRUE(w.rm->GetEntitiesByPlayer(-5).empty()) << "owners below -1 are no player";
	EXPECT_EQ(std::vector<entity_id_t>({ 30 }), w.rm->GetEntitiesByPlayer(-1));
	EXPECT_EQ(std::vector<entity_id_t>({ 10, 11, 14, 16, 18, 19 }), w.rm->GetEntitiesByPlayer(1));
}

TEST_F(SimTest, RangeQueriesWarnOnNegativeRanges)
{
	TestLogger logger;
	RangeTestWorld w(16);
	w.Unit(10, 1, 0, 10, 10);
	w.rm->ExecuteQuery(10, F(-2), F(-3), kPlayers12, 0);
	w.rm->ExecuteQuery(10, F(0), Unlimited(), kPlayers12, 0);
	const std::string log = LogText(logger);
	EXPECT_NE(std::string::npos, log.find("CCmpRangeManager: Invalid min range -2.000000 in query for entity 10")) << log;
	EXPECT_NE(std::string::npos, log.find("CCmpRangeManager: Invalid max range -3.000000 in query for entity 10")) << log;
	EXPECT_EQ(std::string::npos, log.find("Invalid max range -1.000000")) << log;
}

TEST_F(SimTest, ActiveQueryReportsEnteringAndLeavingUnits)
{
	RangeTestWorld w(64);
	w.Unit(5, 1, 0, 100, 100);
	ASSERT_TRUE(w.AddListener(5));
	// Two players' units walking east past the tower, 20 apart in z.
	w.Unit(20, 1, 0, 60, 95);
	w.Unit(21, 2, 0, 60, 105);
	w.Unit(22, 2, 0, 60, 100);

	const u32 tag = w.rm->CreateActiveQuery(5, F(0), F(20), kPlayers12, 0);
	EXPECT_EQ(1u, tag);
	w.Turn();
	EXPECT_EQ("[]", w.Updates(5)) << "a new query is disabled";

	w.rm->EnableActiveQuery(tag);
	w.Turn();
	EXPECT_EQ("[]", w.Updates(5)) << "nothing in range yet";

	// 22 is nearest (on the tower's row), then 20 and 21 at equal distance.
	w.Move(20, 85, 95);
	w.Move(21, 85, 105);
	w.Move(22, 88, 100);
	w.Turn();
	EXPECT_EQ("[[1,[22,20,21],[]]]", w.Updates(5));

	w.Turn();
	EXPECT_EQ("[]", w.Updates(5)) << "no change, no message";

	// One leaves and one enters in one turn: one message with both lists;
	// removed lists are in id order.
	w.Unit(23, 1, 0, 99, 99);
	w.Move(22, 130, 100);
	w.Move(20, 140, 95);
	w.Turn();
	EXPECT_EQ("[[1,[23],[20,22]]]", w.Updates(5));

	// Entering and leaving within one turn sends nothing.
	w.Move(22, 101, 100);
	w.Move(22, 150, 100);
	w.Turn();
	EXPECT_EQ("[]", w.Updates(5));

	// While the source is out of the world the query keeps its last match.
	CmpPtr<ICmpPosition>(w.sim.context, 5)->MoveOutOfWorld();
	w.Move(21, 160, 100);
	w.Turn();
	EXPECT_EQ("[]", w.Updates(5));
	w.Move(5, 100, 100);
	w.Turn();
	EXPECT_EQ("[[1,[],[21]]]", w.Updates(5));

	// Reset answers now and the next turn reports only later changes.
	EXPECT_EQ(std::vector<entity_id_t>({ 23 }), w.rm->ResetActiveQuery(tag));
	w.Move(22, 110, 100);
	w.Turn();
	EXPECT_EQ("[[1,[22],[]]]", w.Updates(5));

	// Disabled queries keep quiet; tags are never reused.
	w.rm->DisableActiveQuery(tag);
	w.Move(22, 150, 100);
	w.Turn();
	EXPECT_EQ("[]", w.Updates(5));
	w.rm->DestroyActiveQuery(tag);
	EXPECT_EQ(2u, w.rm->CreateActiveQuery(5, F(0), F(20), kPlayers12, 0));
}

TEST_F(SimTest, ActiveQueryInvalidTagsAreLogged)
{
	TestLogger logger;
	RangeTestWorld w(16);
	w.rm->EnableActiveQuery(7);
	w.rm->DisableActiveQuery(7);
	w.rm->DestroyActiveQuery(7);
	EXPECT_TRUE(w.rm->ResetActiveQuery(7).empty());
	const std::string log = LogText(logger);
	for (const char* op : { "EnableActiveQuery", "DisableActiveQuery", "DestroyActiveQuery", "ResetActiveQuery" })
		EXPECT_NE(std::string::npos, log.find(std::string("CCmpRangeManager: ") + op + " called with invalid tag 7")) << op;
}

TEST_F(SimTest, RangeManagerIgnoresOwnersOutsideItsTable)
{
	TestLogger logger;
	RangeTestWorld w(32);
	w.Unit(10, 1, 12, 64, 64);
	const std::string before = w.LosText(1);
	CmpPtr<ICmpOwnership>(w.sim.context, 10)->SetOwner(300);
	EXPECT_NE(std::string::npos, LogText(logger).find("CCmpRangeManager: Invalid owner 300 for entity 10"));
	// Still player 1's, with its vision.
	EXPECT_EQ(std::vector<entity_id_t>({ 10 }), w.rm->GetEntitiesByPlayer(1));
	EXPECT_EQ(before, w.LosText(1));
}

TEST_F(SimTest, RangeDebugOverlayDrawsQueriesAndMatches)
{
	RangeTestWorld w(32);
	w.Unit(5, 1, 0, 50, 50);
	w.Unit(6, 2, 0, 55, 50);
	w.Unit(7, 2, 0, 58, 50);
	const u32 tag = w.rm->CreateActiveQuery(5, F(2), F(10), kPlayers12, 0);
	w.rm->ResetActiveQuery(tag);
	w.rm->CreateActiveQuery(5, F(0), F(4), kPlayers12, 0);

	CRecordingSceneCollector collector;
	CFrustum frustum;
	w.sim.man.BroadcastMessage(CMessageRenderSubmit(collector, frustum, false));
	EXPECT_TRUE(collector.m_Lines.empty()) << "off by default";

	w.rm->SetDebugOverlay(true);
	w.sim.man.BroadcastMessage(CMessageRenderSubmit(collector, frustum, false));
	// Query 1: two circles and a line to each match; query 2 (disabled):
	// one circle in red.
	ASSERT_EQ(5u, collector.m_Lines.size());
	EXPECT_EQ(1.f, collector.m_Lines[0]->m_Color.g);
	EXPECT_EQ(0.2f, collector.m_Lines[2]->m_Color.a);
	EXPECT_EQ(1.f, collector.m_Lines[4]->m_Color.r);
	EXPECT_EQ(0.f, collector.m_Lines[4]->m_Color.g);
}

// Line of sight drawn as text, row j = V - 1 first: '#' visible, '+'
// explored and not visible, '.' unexplored.

TEST_F(SimTest, LosDiscsLightTheirVerticesAndExploredStays)
{
	{
		// Before the terrain sets the bounds there is no grid to explore,
		// even with a unit that could see.
		RangeTestWorld none(16, false);
		CParamNode noParam;
		ASSERT_TRUE(none.sim.man.AddComponent(SYSTEM_ENTITY, CID_RangeManager, noParam));
		none.rm = CmpPtr<ICmpRangeManager>(none.sim.context, SYSTEM_ENTITY).get();
		EXPECT_EQ(0, none.rm->GetPercentMapExplored(1));
		none.Unit(10, 1, 12, 32, 32);
		EXPECT_EQ(0, none.rm->GetPercentMapExplored(1));
		none.rm->SetLosCircular(true);
		EXPECT_EQ(0, none.rm->GetPercentMapExplored(1));
	}

	RangeTestWorld w(16);
	EXPECT_EQ(0, w.rm->GetPercentMapExplored(1));
	w.Unit(10, 1, 12, 32, 32);
	const std::string disc =
		".................\n"
		".................\n"
		".................\n"
		".................\n"
		".................\n"
		"........#........\n"
		"......#####......\n"
		"......#####......\n"
		".....#######.....\n"
		"......#####......\n"
		"......#####......\n"
		"........#........\n"
		".................\n"
		".................\n"
		".................\n"
		".................\n"
		".................\n";
	EXPECT_EQ(disc, w.LosText(1));
	const int first = w.rm->GetPercentMapExplored(1);
	EXPECT_EQ(29 * 100 / (11 * 11), first);

	w.Move(10, 44, 32);
	EXPECT_EQ(
		".................\n"
		".................\n"
		".................\n"
		".................\n"
		".................\n"
		"........+..#.....\n"
		"......+++#####...\n"
		"......+++#####...\n"
		".....+++######...\n"
		"......+++#####...\n"
		"......+++#####...\n"
		"........+..#.....\n"
		".................\n"
		".................\n"
		".................\n"
		".................\n"
		".................\n", w.LosText(1));
	EXPECT_LT(first, w.rm->GetPercentMapExplored(1));
}

TEST_F(SimTest, LosKeepsTheOuterRingsUnlit)
{
	RangeTestWorld w(16);
	// At the map's corner: the counters of rings 1 and 2 count but nothing
	// is lit outside the on-world square 3..13.
	w.Unit(10, 1, 20, 4, 4);
	const std::string text = w.LosText(1);
	EXPECT_EQ(
		".................\n"
		".................\n"
		".................\n"
		".................\n"
		".................\n"
		".................\n"
		".................\n"
		".................\n"
		".................\n"
		".................\n"
		".................\n"
		"...##............\n"
		"...###...........\n"
		"...###...........\n"
		".................\n"
		".................\n"
		".................\n", text);
	EXPECT_EQ(8 * 100 / 121, w.rm->GetPercentMapExplored(1));

	// Leaving the corner leaves those vertices explored.
	w.Move(10, 40, 40);
	EXPECT_EQ('+', w.LosText(1)[13 * 18 + 3]);
}

TEST_F(SimTest, LosOverlappingDiscsAndOwnerChanges)
{
	RangeTestWorld w(32);
	w.Unit(10, 1, 12, 60, 64);
	w.Unit(11, 1, 12, 68, 64);
	const std::string both = w.LosText(1);
	CmpPtr<ICmpPosition>(w.sim.context, 11)->MoveOutOfWorld();
	RangeTestWorld alone(32);
	alone.Unit(10, 1, 12, 60, 64);
	const std::string shared = w.LosText(1);
	const std::string aloneText = alone.LosText(1);
	// The shared vertices stay visible; 11's own are explored only.
	for (size_t n = 0; n < shared.size(); ++n)
	{
		if (aloneText[n] == '#')
		{
			EXPECT_EQ('#', shared[n]) << n;
		}
		else if (both[n] == '#')
		{
			EXPECT_EQ('+', shared[n]) << n;
		}
	}
	CmpPtr<ICmpPosition>(w.sim.context, 10)->MoveOutOfWorld();
	EXPECT_EQ(std::string::npos, w.LosText(1).find('#'));
	EXPECT_EQ(both.size(), w.LosText(1).size());

	// A unit destroyed where it stands takes its sight with it (its owner
	// goes to -1 first).
	w.Move(11, 68, 64);
	w.sim.man.DestroyComponentsSoon(11);
	w.sim.man.FlushDestroyedComponents();
	EXPECT_EQ(std::string::npos, w.LosText(1).find('#'));

	// An owner change in place: the old owner keeps it explored only.
	w.Move(10, 60, 64);
	const std::string lit = w.LosText(1);
	CmpPtr<ICmpOwnership>(w.sim.context, 10)->SetOwner(2);
	EXPECT_EQ(std::string::npos, w.LosText(1).find('#'));
	std::string asSeen = lit;
	for (char& c : asSeen)
		if (c == '+')
			c = '.';
	EXPECT_EQ(alone.LosText(1), asSeen);
	EXPECT_EQ(alone.LosText(1), w.LosText(2));
}

TEST_F(SimTest, LosMovesMatchAFreshDisc)
{
	// Moves shorter than, exactly of and longer than the range, in every
	// direction, off whole vertices too: the lit vertices are those of a disc
	// placed afresh at the end. A move of at most the range (exactly the
	// range included) takes the incremental road, a longer one removes and
	// re-adds the disc: the profiler's samples tell which ran.
	const int r = 16;
	struct Move { int x, z; bool incremental; };
	const Move moves[] = {
		{ 3, 0, true }, { 16, 0, true }, { 0, -16, true }, { 11, 11, true },
		{ 17, 0, false }, { -30, 5, false }, { 1, 1, true },
	};
	ThreadUtil::SetMainThread();
	RangeTestWorld w(64);
	CFixed x = CFixed::FromInternalValue(100 * 65536 + 12345), z = F(128);
	w.Unit(10, 3, r, x, z);
	for (const Move& m : moves)
	{
		x = x + F(m.x);
		z = z + F(m.z);
		{
			CProfileManager profiler;
			w.Move(10, x, z);
			profiler.Frame();
			EXPECT_EQ(m.incremental ? 1 : 0, SampleCalls(profiler.GetRoot(), "LosUpdateHelperIncremental")) << m.x << "," << m.z;
			EXPECT_EQ(m.incremental ? 0 : 2, SampleCalls(profiler.GetRoot(), "LosUpdateHelper")) << m.x << "," << m.z;
		}
		RangeTestWorld fresh(64);
		fresh.Unit(10, 3, r, x, z);
		EXPECT_EQ(fresh.VisibleText(3), w.VisibleText(3)) << m.x << "," << m.z;
	}
}

// What stands still on the sample maps (trees, gaia's buildings, the players'
// houses and civil centres) stays drawn in the fog once a player saw it; a
// unit does not.
TEST_F(SimTest, TheSampleModsStaticThingsStayInTheFogOnceSeen)
{
	CTerrain terrain;
	terrain.Initialize(4, nullptr);
	CSimulation2 sim(nullptr, &terrain);
	ASSERT_TRUE(sim.LoadDefaultScripts());
	sim.ResetState();
	CmpPtr<ICmpTerrain>(sim, SYSTEM_ENTITY)->ReloadTerrain();
	auto place = [&](const wchar_t* templateName, int owner, int x, int z) {
		const entity_id_t ent = sim.AddEntity(templateName);
		EXPECT_NE(INVALID_ENTITY, ent) << utf8_from_wstring(templateName);
		CmpPtr<ICmpOwnership> cmpOwnership(sim, ent);
		if (cmpOwnership)
			cmpOwnership->SetOwner(owner);
		CmpPtr<ICmpPosition>(sim, ent)->JumpTo(CFixed::FromInt(x), CFixed::FromInt(z));
		return ent;
	};
	const entity_id_t scout = place(L"units/lookout", 1, 100, 100);
	const std::vector<const wchar_t*> statics = { L"flora/tree", L"world/building", L"structures/house",
		L"structures/north_civil_centre", L"structures/south_civil_centre" };
	std::vector<entity_id_t> seen;
	for (size_t i = 0; i < statics.size(); ++i)
		seen.push_back(place(statics[i], i == 0 ? -1 : i == 1 ? 0 : 2, 92 + 4 * (int)i, 110));
	const entity_id_t villager = place(L"units/villager", 2, 100, 92);
	CmpPtr<ICmpRangeManager> cmpRangeManager(sim, SYSTEM_ENTITY);
	ASSERT_TRUE(cmpRangeManager);
	for (entity_id_t ent : seen)
		EXPECT_EQ(ICmpRangeManager::VIS_VISIBLE, cmpRangeManager->GetLosVisibility(ent, 1)) << ent;
	EXPECT_EQ(ICmpRangeManager::VIS_VISIBLE, cmpRangeManager->GetLosVisibility(villager, 1));

	CmpPtr<ICmpPosition>(sim, scout)->JumpTo(CFixed::FromInt(240), CFixed::FromInt(240));
	for (size_t i = 0; i < seen.size(); ++i)
		EXPECT_EQ(ICmpRangeManager::VIS_FOGGED, cmpRangeManager->GetLosVisibility(seen[i], 1)) << utf8_from_wstring(statics[i]);
	EXPECT_EQ(ICmpRangeManager::VIS_HIDDEN, cmpRangeManager->GetLosVisibility(villager, 1)) << "a unit is not where it was seen";
}

TEST_F(SimTest, LosVisibilityRevealAllAndCircularMaps)
{
	RangeTestWorld w(16);
	w.Unit(10, 1, 12, 32, 32);
	w.Unit(11, 2, 0, 33, 32);                 // in 1's sight
	w.Unit(12, 2, 0, 33, 32, /*retain*/ true);
	w.Unit(13, 2, 0, 2, 2);                   // off the world
	EXPECT_EQ(ICmpRangeManager::VIS_VISIBLE, w.rm->GetLosVisibility(11, 1));
	EXPECT_EQ("visible", w.rm->GetLosVisibility_wrapper(11, 1));

	w.Move(10, 60, 60);
	EXPECT_EQ(ICmpRangeManager::VIS_HIDDEN, w.rm->GetLosVisibility(11, 1)) << "no vision: hidden in fog";
	EXPECT_EQ(ICmpRangeManager::VIS_FOGGED, w.rm->GetLosVisibility(12, 1));
	EXPECT_EQ("fogged", w.rm->GetLosVisibility_wrapper(12, 1));
	EXPECT_EQ(ICmpRangeManager::VIS_HIDDEN, w.rm->GetLosVisibility(12, 3));

	// Player 0 reveals all by default, but has no bits of its own.
	EXPECT_TRUE(w.rm->GetLosRevealAll(0));
	EXPECT_EQ(ICmpRangeManager::VIS_VISIBLE, w.rm->GetLosVisibility(11, 0));
	EXPECT_EQ(ICmpRangeManager::VIS_HIDDEN, w.rm->GetLosVisibility(13, 0));
	const ICmpRangeManager::CLosQuerier q0 = w.rm->GetLosQuerier(0);
	EXPECT_FALSE(q0.VertexVisible(8, 8));
	EXPECT_EQ(0, w.rm->GetPercentMapExplored(0));
	EXPECT_EQ(0, w.rm->GetPercentMapExplored(17));

	w.rm->SetLosRevealAll(-1, true);
	EXPECT_TRUE(w.rm->GetLosRevealAll(5));
	const ICmpRangeManager::CLosQuerier q5 = w.rm->GetLosQuerier(5);
	EXPECT_TRUE(q5.VertexVisible(3, 3) && q5.VertexExplored(13, 13));
	EXPECT_FALSE(q5.VertexVisible(2, 3));
	EXPECT_EQ(0, w.rm->GetPercentMapExplored(5)) << "reveal-all explores nothing";
	w.rm->SetLosRevealAll(-1, false);

	// A circular map erases exploration and has its own edge.
	EXPECT_LT(0, w.rm->GetPercentMapExplored(1));
	w.rm->SetLosCircular(true);
	EXPECT_TRUE(w.rm->GetLosCircular());
	w.rm->SetLosRevealAll(4, true);
	const ICmpRangeManager::CLosQuerier q4 = w.rm->GetLosQuerier(4);
	// c = 8: on the world where (i - 8)^2 + (j - 8)^2 < 36.
	EXPECT_TRUE(q4.VertexVisible(8, 3));
	EXPECT_FALSE(q4.VertexVisible(8, 2));
	EXPECT_TRUE(q4.VertexVisible(12, 12));
	EXPECT_FALSE(q4.VertexVisible(13, 12));
	// 10's disc is back at (60, 60), i.e. vertex (15, 15): off a circular map.
	EXPECT_EQ(0, w.rm->GetPercentMapExplored(1));
	w.Move(10, 32, 32);
	EXPECT_LT(0, w.rm->GetPercentMapExplored(1));
}

TEST_F(SimTest, RangeManagerStateSurvivesSaveAndLoad)
{
	RangeTestWorld w(64);
	w.Placed(5, L"structures/civic_centre", 1, 100, 100);
	ASSERT_TRUE(w.AddListener(5));
	for (entity_id_t ent = 20; ent < 30; ++ent)
		w.Placed(ent, ent % 3 == 0 ? L"structures/outpost" : L"units/watchman", 2, 60 + 3 * (ent - 20), 90 + ent % 4);
	const u32 tag = w.rm->CreateActiveQuery(5, F(5), F(25), kPlayers12, 0);
	w.rm->EnableActiveQuery(tag);
	w.rm->SetLosRevealAll(3, true);
	w.Turn();
	w.Updates(5);
	// Some seen earlier and not now: fogged for the outposts only. A unit
	// destroyed in view must leave no count behind that the loaded game
	// lacks.
	w.Move(5, 200, 200);
	w.sim.man.DestroyComponentsSoon(29);
	w.sim.man.FlushDestroyedComponents();

	std::stringstream state;
	ASSERT_TRUE(w.sim.man.SerializeState(state));
	RangeTestWorld loaded(64, false);
	ASSERT_TRUE(loaded.AddListenerType());
	ASSERT_TRUE(loaded.sim.man.DeserializeState(state));
	loaded.rm = CmpPtr<ICmpRangeManager>(loaded.sim.context, SYSTEM_ENTITY).get();

	bool fogged = false;
	auto sameAnswers = [&]() {
		for (int p = 1; p <= 3; ++p)
		{
			EXPECT_EQ(w.rm->GetLosCounts(p), loaded.rm->GetLosCounts(p)) << p;
			EXPECT_EQ(w.LosText(p), loaded.LosText(p)) << p;
			EXPECT_EQ(w.rm->GetPercentMapExplored(p), loaded.rm->GetPercentMapExplored(p));
		}
		EXPECT_EQ(w.rm->ExecuteQuery(5, F(0), F(30), kPlayers12, 0), loaded.rm->ExecuteQuery(5, F(0), F(30), kPlayers12, 0));
		for (entity_id_t ent = 20; ent < 29; ++ent)
		{
			EXPECT_EQ(w.rm->GetLosVisibility(ent, 1), loaded.rm->GetLosVisibility(ent, 1)) << ent;
			fogged = fogged || w.rm->GetLosVisibility(ent, 1) == ICmpRangeManager::VIS_FOGGED;
		}
		std::string a, b;
		EXPECT_TRUE(w.sim.man.ComputeStateHash(a, false));
		EXPECT_TRUE(loaded.sim.man.ComputeStateHash(b, false));
		EXPECT_EQ(a, b);
	};
	sameAnswers();
	EXPECT_TRUE(fogged);

	// The same moves give the same messages and the same line of sight: the
	// rebuilt counters must match the saved bits for removals to clear them.
	for (int step = 0; step < 6; ++step)
	{
		for (RangeTestWorld* world : { &w, &loaded })
		{
			world->Move(5, 100, 100);
			for (entity_id_t ent = 20; ent < 29; ++ent)
				world->Move(ent, 60 + 3 * (ent - 20) + 6 * step, 90 + ent % 4 + step);
			world->Turn();
		}
		EXPECT_EQ(w.Updates(5), loaded.Updates(5)) << step;
		sameAnswers();
	}
}
