/*
 * Exercises the script bindings of component interfaces from both sides. Scripts call native
 * components through wrapper objects, including with a wrong receiver and after the component is
 * destroyed; native code calls components written in script through ICmpPlayer and
 * ICmpPlayerManager, including methods that are missing or throw. The last test compares the ids,
 * method names, method order and argument counts that scripts see with a fixed table. Each test
 * builds its own TestSim, so globals registered in one do not reach another.
 */
#include "simulation2/tests/SimTestSetup.h"

#include "simulation2/components/ICmpPlayer.h"
#include "simulation2/components/ICmpPlayerManager.h"
#include "simulation2/components/ICmpTest.h"
#include "simulation2/system/CmpPtr.h"

namespace
{
	// Returns what LoadScript returns, so a script that is cut short shows up as false. Tests that
	// need the script to complete assert on it.
	bool RunScript(TestSim& sim, const std::wstring& code)
	{
		return sim.man.GetScriptInterface().LoadScript(Path(L"test.js"), code);
	}
}

TEST_F(SimTest, NativeMethodsCheckTheirObject)
{
	TestSim sim;
	CParamNode noParam;
	ASSERT_TRUE(sim.man.AddComponent(10, CID_Test2A, noParam));
	// The flags live in a registered global object, so they can still be read after the script
	// that sets them has been stopped halfway.
	ASSERT_TRUE(RunScript(sim, L"Engine.RegisterGlobal('state', { reached: false, caught: false });"));

	// Every conversion gives a new object, and each works.
	EXPECT_TRUE(sim.Eval<bool>("var a = Engine.QueryInterface(10, IID_Test2), b = Engine.QueryInterface(10, IID_Test2);"
		"a !== b && a.GetX() == 21000 && b.GetX() == 21000"));

	// A method called on an object of another class ends the script at once:
	// there is nothing to catch and nothing is logged.
	TestLogger logger;
	// getX is taken off a real wrapper and then called with a plain object as its receiver. The
	// flags are set right after the call and in the catch block, so both staying false shows that
	// neither place was reached.
	EXPECT_FALSE(RunScript(sim,
		L"var getX = Engine.QueryInterface(10, IID_Test2).GetX;\n"
		L"try { getX.call({}); state.reached = true; } catch (e) { state.caught = true; }\n"));
	EXPECT_EQ("{\"reached\":false,\"caught\":false}", sim.EvalJson("state"));
	EXPECT_EQ(std::string::npos, LogText(logger).find("ERROR"));

	// An object kept past its entity's destruction fails with a script error.
	ASSERT_TRUE(sim.man.AddComponent(11, CID_Ownership, noParam));
	// The global keeps the wrapper reachable, so it outlives the component that it stands for.
	ASSERT_TRUE(RunScript(sim, L"Engine.RegisterGlobal('owner', Engine.QueryInterface(11, IID_Ownership));"));
	sim.man.DestroyComponentsSoon(11);
	// Destruction is only requested by the call above; the flush must come before the script uses
	// owner, or the component could still be there.
	sim.man.FlushDestroyedComponents();
	// The function returns either 'called' or the error's message, so a call that wrongly went
	// through would also fail the comparison. Unlike the wrong receiver above, this error can be
	// caught by the script.
	EXPECT_EQ("Method called on a destroyed native object",
		sim.Eval<std::string>("(function() { try { owner.SetOwner(2); return 'called'; } catch (e) { return e.message; } })()"));

	// The native templates' tables hold every method in order.
	EXPECT_EQ("[\"GetTemplate\",\"GetCurrentTemplateName\",\"FindAllTemplates\",\"GetEntitiesUsingTemplate\"]",
		sim.EvalJson("Object.keys(Object.getPrototypeOf(Engine.QueryInterface(SYSTEM_ENTITY, IID_TemplateManager)))"));
	// Neither deleting the method nor assigning null to it takes effect, so typeof still gives
	// 'function' and the whole expression is false.
	EXPECT_FALSE(sim.Eval<bool>("var p = Object.getPrototypeOf(Engine.QueryInterface(SYSTEM_ENTITY, IID_TemplateManager));"
		"delete p.GetTemplate; p.GetTemplate = null; typeof p.GetTemplate != 'function'"));
}

TEST_F(SimTest, ScriptOnlyInterfacesAnswerTheirDefaults)
{
	TestSim sim;
	// Player leaves out GetColour and HasStartingCamera on purpose of the checks below, and
	// GetPlayerByID throws for ids above 2. SetColour records its arguments in calls, where the
	// test can read them back.
	ASSERT_TRUE(RunScript(sim,
		L"Engine.RegisterGlobal('calls', []);\n"
		L"function Player() {}\n"
		L"Player.prototype.SetColour = function(r, g, b) { calls.push([r, g, b]); };\n"
		L"Player.prototype.GetStartingCameraPos = function() { return { x: 1.5, y: 0, z: -2 }; };\n"
		L"Engine.RegisterComponentType(IID_Player, 'Player', Player);\n"
		L"function PlayerManager() {}\n"
		L"PlayerManager.prototype.GetNumPlayers = function() { return 3; };\n"
		L"PlayerManager.prototype.GetPlayerByID = function(id) { if (id > 2) throw new Error('no'); return 20 + id; };\n"
		L"Engine.RegisterComponentType(IID_PlayerManager, 'PlayerManager', PlayerManager);\n"));
	CParamNode noParam;
	// These types are registered by the script at run time, so their ids are looked up by name.
	// Registration has to come first.
	ASSERT_TRUE(sim.man.AddComponent(20, sim.man.LookupCID("Player"), noParam));
	ASSERT_TRUE(sim.man.AddComponent(SYSTEM_ENTITY, sim.man.LookupCID("PlayerManager"), noParam));

	CmpPtr<ICmpPlayer> player(sim.context, 20);
	ASSERT_TRUE(player);
	player->SetColour(255, 0, 128);
	// One entry with the three numbers in order: the native call reached the script method once
	// and kept its arguments apart.
	EXPECT_EQ("[[255,0,128]]", sim.EvalJson("calls"));
	// 1.5 and -2 are exact in fixed point, so the returned vector can be compared without a
	// tolerance.
	EXPECT_EQ(CFixed::FromFloat(1.5f), player->GetStartingCameraPos().X);
	EXPECT_EQ(CFixed::FromInt(-2), player->GetStartingCameraPos().Z);

	// No GetColour: the colour no palette uses, one error per call.
	TestLogger logger;
	// Two passes show that the failure is neither remembered nor silenced: each call logs again,
	// which the count of 2 below relies on.
	for (int i = 0; i < 2; ++i)
	{
		CColor colour = player->GetColour();
		EXPECT_EQ(-1.f, colour.r);
		EXPECT_EQ(-1.f, colour.g);
		EXPECT_EQ(-1.f, colour.b);
		EXPECT_EQ(1.f, colour.a);
	}
	// A missing method with a bool result answers false, and logs one error as well.
	EXPECT_FALSE(player->HasStartingCamera());
	EXPECT_EQ(2u, CountOf(LogText(logger), "Error calling component script function GetColour"));
	EXPECT_EQ(1u, CountOf(LogText(logger), "Error calling component script function HasStartingCamera"));

	CmpPtr<ICmpPlayerManager> players(sim.context, SYSTEM_ENTITY);
	EXPECT_EQ(3, players->GetNumPlayers());
	EXPECT_EQ(21u, players->GetPlayerByID(1));
	// The script throws for 3, so the native caller gets 0 and one error is logged. Id 1 is
	// answered with 20 + 1 = 21 and adds no error, which keeps the count below at 1.
	EXPECT_EQ(0u, players->GetPlayerByID(3));
	EXPECT_EQ(1u, CountOf(LogText(logger), "Error calling component script function GetPlayerByID"));
}

// Every interface's script class as scripts see it: its id global and its
// methods, in prototype order, with their argument counts.
TEST_F(SimTest, EveryInterfaceHasItsScriptClass)
{
	TestSim sim;
	// Each row gives the interface's id, its class name and its methods as name/argument count,
	// joined by commas. The text is compared whole, so adding, removing or reordering a method, or
	// changing its argument count, means changing its row. An empty text means that the class
	// object lists no methods.
	const struct
	{
		int id;
		const char* name;
		const char* methods;
	} interfaces[] = {
		{ 1, "ICmpTest1", "" },
		{ 2, "ICmpTest2", "GetX/0" },
		{ 3, "ICmpTemplateManager", "GetTemplate/1, GetCurrentTemplateName/1, FindAllTemplates/1, GetEntitiesUsingTemplate/1" },
		{ 4, "ICmpUnknownScript", "" },
		{ 5, "ICmpAIInterface", "" },
		{ 6, "ICmpAIManager", "AddPlayer/2" },
		{ 7, "ICmpCommandQueue", "PushLocalCommand/2, PostNetworkCommand/1" },
		{ 8, "ICmpDecay", "" },
		{ 9, "ICmpFootprint", "PickSpawnPoint/1, GetShape/0" },
		{ 10, "ICmpGuiInterface", "" },
		{ 11, "ICmpIdentity", "" },
		{ 12, "ICmpMinimap", "" },
		{ 13, "ICmpMotion", "" },
		{ 14, "ICmpObstruction", "GetUnitRadius/0, CheckFoundation/1, GetConstructionCollisions/0, SetActive/1, SetDisableBlockMovementPathfinding/1, GetBlockMovementFlag/0, SetControlGroup/1" },
		{ 15, "ICmpObstructionManager", "SetPassabilityCircular/1, SetDebugOverlay/1" },
		{ 16, "ICmpOverlayRenderer", "Reset/0, AddSprite/4" },
		{ 17, "ICmpOwnership", "GetOwner/0, SetOwner/1" },
		{ 18, "ICmpPathfinder", "SetDebugOverlay/1" },
		{ 19, "ICmpPlayer", "" },
		{ 20, "ICmpPlayerManager", "" },
		{ 21, "ICmpPosition", "IsInWorld/0, MoveOutOfWorld/0, MoveTo/2, JumpTo/2, SetHeightOffset/1, GetHeightOffset/0, SetHeightFixed/1, IsFloating/0, GetPosition/0, GetPosition2D/0, TurnTo/1, SetYRotation/1, SetXZRotation/2, GetRotation/0" },
		{ 22, "ICmpProjectileManager", "LaunchProjectileAtEntity/4, LaunchProjectileAtPoint/4" },
		{ 23, "ICmpRangeManager", "ExecuteQuery/5, CreateActiveQuery/5, DestroyActiveQuery/1, EnableActiveQuery/1, DisableActiveQuery/1, ResetActiveQuery/1, GetEntitiesByPlayer/1, SetDebugOverlay/1, SetLosRevealAll/2, GetLosVisibility/2, SetLosCircular/1, GetLosCircular/0, GetPercentMapExplored/1" },
		{ 24, "ICmpSelectable", "SetSelectionHighlight/1" },
		{ 25, "ICmpSettlement", "" },
		{ 26, "ICmpSoundManager", "PlaySoundGroup/2" },
		{ 27, "ICmpTerrain", "GetGroundLevel/2, CalcNormal/2" },
		{ 28, "ICmpTerritoryInfluence", "" },
		{ 29, "ICmpTerritoryManager", "GetOwner/2, IsConnected/2" },
		{ 30, "ICmpUnitMotion", "MoveToPointRange/4, IsInTargetRange/3, MoveToTargetRange/3, MoveToFormationOffset/3, FaceTowardsPoint/2, StopMoving/0, SetSpeed/1, GetWalkSpeed/0, GetRunSpeed/0, SetUnitRadius/1, SetDebugOverlay/1" },
		{ 31, "ICmpVision", "GetRange/0, GetRetainInFog/0, GetAlwaysVisible/0" },
		{ 32, "ICmpVisual", "SelectAnimation/4, SelectMovementAnimation/1, SetAnimationSyncRepeat/1, SetAnimationSyncOffset/1, SetShadingColour/4, SetVariable/2" },
		{ 33, "ICmpWaterManager", "SetWaterLevel/1, GetWaterLevel/2" },
	};
	for (const auto& iface : interfaces)
	{
		const std::string name = iface.name;
		// substr(4) drops "ICmp", so "ICmpTest2" becomes the global IID_Test2, which must equal 2.
		EXPECT_EQ(iface.id, sim.Eval<int>(("IID_" + name.substr(4)).c_str())) << name;
		// Builds a script that lists the keys of the class object and puts each function's length
		// after its name. For ICmpTest2 it gives "GetX/0"; with no keys the join gives an empty
		// string, matching the empty rows.
		const std::string code = "Object.keys(" + name + ").map(function(k) { return k + '/' + " + name + "[k].length; }).join(', ')";
		EXPECT_EQ(iface.methods, sim.Eval<std::string>(code.c_str())) << name;
	}
}
