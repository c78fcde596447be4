#include "simulation2/tests/SimTestSetup.h"

#include "simulation2/components/ICmpPlayer.h"
#include "simulation2/components/ICmpPlayerManager.h"
#include "simulation2/components/ICmpTest.h"
#include "simulation2/system/CmpPtr.h"

namespace
{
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
	ASSERT_TRUE(RunScript(sim, L"Engine.RegisterGlobal('state', { reached: false, caught: false });"));

	// Every conversion gives a new object, and each works.
	EXPECT_TRUE(sim.Eval<bool>("var a = Engine.QueryInterface(10, IID_Test2), b = Engine.QueryInterface(10, IID_Test2);"
		"a !== b && a.GetX() == 21000 && b.GetX() == 21000"));

	// A method called on an object of another class ends the script at once:
	// there is nothing to catch and nothing is logged.
	TestLogger logger;
	EXPECT_FALSE(RunScript(sim,
		L"var getX = Engine.QueryInterface(10, IID_Test2).GetX;\n"
		L"try { getX.call({}); state.reached = true; } catch (e) { state.caught = true; }\n"));
	EXPECT_EQ("{\"reached\":false,\"caught\":false}", sim.EvalJson("state"));
	EXPECT_EQ(std::string::npos, LogText(logger).find("ERROR"));

	// An object kept past its entity's destruction fails with a script error.
	ASSERT_TRUE(sim.man.AddComponent(11, CID_Ownership, noParam));
	ASSERT_TRUE(RunScript(sim, L"Engine.RegisterGlobal('owner', Engine.QueryInterface(11, IID_Ownership));"));
	sim.man.DestroyComponentsSoon(11);
	sim.man.FlushDestroyedComponents();
	EXPECT_EQ("Method called on a destroyed native object",
		sim.Eval<std::string>("(function() { try { owner.SetOwner(2); return 'called'; } catch (e) { return e.message; } })()"));

	// The native templates' tables hold every method in order.
	EXPECT_EQ("[\"GetTemplate\",\"GetCurrentTemplateName\",\"FindAllTemplates\",\"GetEntitiesUsingTemplate\"]",
		sim.EvalJson("Object.keys(Object.getPrototypeOf(Engine.QueryInterface(SYSTEM_ENTITY, IID_TemplateManager)))"));
	EXPECT_FALSE(sim.Eval<bool>("var p = Object.getPrototypeOf(Engine.QueryInterface(SYSTEM_ENTITY, IID_TemplateManager));"
		"delete p.GetTemplate; p.GetTemplate = null; typeof p.GetTemplate != 'function'"));
}

TEST_F(SimTest, ScriptOnlyInterfacesAnswerTheirDefaults)
{
	TestSim sim;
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
	ASSERT_TRUE(sim.man.AddComponent(20, sim.man.LookupCID("Player"), noParam));
	ASSERT_TRUE(sim.man.AddComponent(SYSTEM_ENTITY, sim.man.LookupCID("PlayerManager"), noParam));

	CmpPtr<ICmpPlayer> player(sim.context, 20);
	ASSERT_TRUE(player);
	player->SetColour(255, 0, 128);
	EXPECT_EQ("[[255,0,128]]", sim.EvalJson("calls"));
	EXPECT_EQ(CFixed::FromFloat(1.5f), player->GetStartingCameraPos().X);
	EXPECT_EQ(CFixed::FromInt(-2), player->GetStartingCameraPos().Z);

	// No GetColour: the colour no palette uses, one error per call.
	TestLogger logger;
	for (int i = 0; i < 2; ++i)
	{
		CColor colour = player->GetColour();
		EXPECT_EQ(-1.f, colour.r);
		EXPECT_EQ(-1.f, colour.g);
		EXPECT_EQ(-1.f, colour.b);
		EXPECT_EQ(1.f, colour.a);
	}
	EXPECT_FALSE(player->HasStartingCamera());
	EXPECT_EQ(2u, CountOf(LogText(logger), "Error calling component script function GetColour"));
	EXPECT_EQ(1u, CountOf(LogText(logger), "Error calling component script function HasStartingCamera"));

	CmpPtr<ICmpPlayerManager> players(sim.context, SYSTEM_ENTITY);
	EXPECT_EQ(3, players->GetNumPlayers());
	EXPECT_EQ(21u, players->GetPlayerByID(1));
	EXPECT_EQ(0u, players->GetPlayerByID(3));
	EXPECT_EQ(1u, CountOf(LogText(logger), "Error calling component script function GetPlayerByID"));
}
