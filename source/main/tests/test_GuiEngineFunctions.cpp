// The GUI's engine functions: their registration, and what they do with and
// without a game.

#include <gtest/gtest.h>

#include "kt/Game.h"
#include "kt/Loader.h"
#include "simulation2/Simulation2.h"
#include "main/tests/support/GuiSessionSetup.h"
#include "main/tests/support/ScopedEnvironment.h"
#include "network/NetClient.h"
#include "network/NetServer.h"
#include "network/tests/support/RecordingReplayLogger.h"

namespace
{

// Evaluates script snippets through the fixture's Eval and compares the text it returns, in which
// strings keep their quotes and a call that throws reads "(failed)". What a call changes is then
// checked from the C++ side, in globals such as g_Game, g_NetClient and g_CursorName, in the log
// and in the recorded error dialogs. Tests that need a game create g_Game before their first Eval;
// the others rely on it being null.
TEST_F(GuiSessionTest, EngineHoldsTheFunctionsInOrderWithTheirLengths)
{
	// Each entry is name/length, where length is the function's declared argument count.
	// Object.keys keeps insertion order, so adding, moving or re-declaring a function means
	// changing this string at the same place.
	const char* const expected =
		"GetActiveGui/0 PushGuiPage/2 SwitchGuiPage/2 PopGuiPage/0 GuiInterfaceCall/2 PostNetworkCommand/1 "
		"PickEntitiesAtPoint/2 PickFriendlyEntitiesInRect/5 PickSimilarFriendlyEntities/3 GetTerrainAtPoint/2 "
		"StartNetworkGame/0 StartGame/2 StartNetworkHost/1 StartNetworkJoin/2 DisconnectNetworkGame/0 "
		"PollNetworkClient/0 SetNetworkGameAttributes/1 AssignNetworkPlayer/2 SendNetworkChat/1 GetAIs/0 "
		"SetCursor/1 GetPlayerID/0 GetDefaultPlayerName/0 OpenURL/1 RestartInDrevos/0 DrevosIsAvailable/0 "
		"LoadMapSettings/1 GetMapSettings/0 CameraFollow/1 CameraFollowFPS/1 GetFollowedEntity/0 "
		"HotkeyIsPressed/1 DisplayErrorDialog/1 GetProfilerState/0 IsUserReportEnabled/0 SetUserReportEnabled/1 "
		"GetUserReportStatus/0 SubmitUserReport/3 SetSimRate/1 SetTurnLength/1 SetCameraTarget/3 Crash/0 "
		"DebugWarn/0 ForceGC/0 DumpSimState/0 EnableTimeWarpRecording/1 RewindTimeWarp/0";
	// The namespace's own profiler functions come first.
	EXPECT_EQ(std::string("\"") + expected + "\"",
		Eval("Object.keys(Engine).filter(k => !k.startsWith('Profile')).map(k => k + '/' + Engine[k].length).join(' ')"));
	// Deleting a permanent property yields false in non-strict script, so a page cannot remove an
	// engine function.
	EXPECT_EQ("false", Eval("delete Engine.GetPlayerID")) << "registered permanent";
}

TEST_F(GuiSessionTest, WithoutAGameReadersGiveTheirEmptyValueAndActorsDoNothing)
{
	const struct
	{
		const char* code;
		// The text Eval gives back, so "undefined" here is a word to compare and not a script
		// value.
		const char* result;
	} cases[] = {
		{ "Engine.PostNetworkCommand({ type: 'walk', entities: [1] })", "undefined" },
		{ "Engine.GetPlayerID()", "-1" },
		{ "Engine.GetFollowedEntity()", "0" },
		{ "Engine.GetMapSettings()", "undefined" },
		{ "Engine.GuiInterfaceCall('GetSimulationState', {})", "undefined" },
		{ "Engine.PollNetworkClient()", "undefined" },
		{ "Engine.PickEntitiesAtPoint(10, 10)", "[]" },
		{ "Engine.PickFriendlyEntitiesInRect(100, 80, 20, 10, 1)", "[]" },
		{ "Engine.SetSimRate(-2)", "undefined" },
		{ "Engine.CameraFollow(5)", "undefined" },
		{ "Engine.GetTerrainAtPoint(5, 5)", "{\"x\":0,\"y\":0,\"z\":0}" },
		{ "Engine.DrevosIsAvailable()", "false" },
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.result, Eval(c.code)) << c.code;
	// None of the calls above may create a game as a side effect.
	EXPECT_EQ(nullptr, g_Game);
	EXPECT_EQ(0u, test_DisplayedErrors().size()) << "nothing is reported";
}

TEST_F(GuiSessionTest, SimRateIsStoredOnTheGameAndNegativeRatesAsZero)
{
	g_Game = new CGame(true, std::unique_ptr<IReplayLogger>(new RecordingReplayLogger));
	// The first value is script source, so 'x' arrives as a string that is no number and ends as
	// 0, just as -2 is raised to 0, while 0.5 is stored unchanged.
	for (const auto& c : { std::make_pair("-2", 0.f), std::make_pair("0.5", 0.5f), std::make_pair("'x'", 0.f) })
	{
		// Starting from 3 each time shows that a resulting 0 was written by this call and not left
		// by the previous case.
		g_Game->SetSimRate(3.f);
		Eval(std::string("Engine.SetSimRate(") + c.first + ")");
		EXPECT_EQ(c.second, g_Game->GetSimRate()) << c.first;
	}
	g_Game->SetPlayerID(2);
	EXPECT_EQ("2", Eval("Engine.GetPlayerID()"));
}

TEST_F(GuiSessionTest, SetTurnLengthOffTheHostOnlyLogs)
{
	g_Game = new CGame(true, std::unique_ptr<IReplayLogger>(new RecordingReplayLogger));
	// A client with no server beside it is what makes this side not the host.
	g_NetClient = new CNetClient(g_Game);
	EXPECT_EQ("undefined", Eval("Engine.SetTurnLength(500)"));
	EXPECT_TRUE(Logged(L"Only network host can change turn length"));
	EXPECT_EQ(nullptr, g_NetServer);
}

TEST_F(GuiSessionTest, SetCursorReturnsTheNameItReplaces)
{
	g_CursorName = L"arrow-default";
	EXPECT_EQ("\"arrow-default\"", Eval("Engine.SetCursor('a')"));
	EXPECT_EQ("\"a\"", Eval("Engine.SetCursor('b')"));
	EXPECT_EQ(L"b", g_CursorName);
	// The name is a global that outlives the test, so it is not left at "b".
	g_CursorName = L"test";
}

TEST_F(GuiSessionTest, DefaultPlayerNameIsTheUsersOrAnonymous)
{
	ScopedEnvironment env;
	// Fixes the name the call finds, so the result does not depend on who runs the tests.
	env.Set("LOGNAME", "velmora-tester");
	EXPECT_EQ("\"velmora-tester\"", Eval("Engine.GetDefaultPlayerName()"));
}

TEST_F(GuiSessionTest, LoadMapSettingsReadsOnlyTheScenariosScriptSettings)
{
	EXPECT_EQ("undefined", Eval("Engine.LoadMapSettings('maps/scenarios/missing.kmp')"));
	const std::string settings = Eval("Engine.LoadMapSettings('maps/scenarios/twin_hills.kmp')");
	// Position 0 means the text begins with the settings key; what follows is not compared.
	EXPECT_EQ(0u, settings.find("{\"settings\":{")) << settings;
}

TEST_F(GuiSessionTest, TheErrorDialogShowsOnlyTheMessage)
{
	EXPECT_EQ("undefined", Eval("Engine.DisplayErrorDialog('The map is broken')"));
	// Asserted, because the next lines index the first entry.
	ASSERT_EQ(1u, test_DisplayedErrors().size());
	// The message is 17 characters long, so only the start of the displayed text is compared.
	EXPECT_EQ(L"The map is broken", test_DisplayedErrors()[0].substr(0, 17));
	EXPECT_TRUE(test_DisplayedFlags()[0] & DISPLAY_NO_DEBUG_INFO);
	// The list is shared with other tests, some of which expect it to be empty.
	test_ClearDisplayedErrors();
}

TEST_F(GuiSessionTest, MissingArgumentsConvertFromUndefined)
{
	// The absent second argument only logs a failed conversion; the call still runs and returns
	// the zero point.
	EXPECT_EQ("{\"x\":0,\"y\":0,\"z\":0}", Eval("Engine.GetTerrainAtPoint(5)"));
	EXPECT_TRUE(Logged(L"Script value conversion check failed: JSVAL_IS_NUMBER(v) (got type undefined)"));
}

TEST_F(GuiSessionTest, ArgumentsThatDoNotConvertFailTheCallBeforeItRuns)
{
	g_Game = new CGame(true, std::unique_ptr<IReplayLogger>(new RecordingReplayLogger));
	g_Game->SetSimRate(2.f);
	// Here valueOf throws during conversion, so the exception ends the call and the rate set above
	// stays at 2.
	EXPECT_EQ("(failed)", Eval("Engine.SetSimRate({ valueOf() { throw new Error('no'); } })"));
	EXPECT_EQ(2.f, g_Game->GetSimRate());
}

TEST_F(GuiSessionTest, StartNetworkJoinThatCannotConnectLeavesNoSession)
{
	// A name that cannot be resolved: the client cannot even set up, and
	// says so.
	EXPECT_EQ("(failed)", Eval("Engine.StartNetworkJoin('me', 'no such host.invalid')"));
	EXPECT_TRUE(Logged(L"Failed to connect to server: the host name 'no such host.invalid' does not resolve."));
	// The failed join must leave neither global behind.
	EXPECT_EQ(nullptr, g_Game);
	EXPECT_EQ(nullptr, g_NetClient);
}

}

namespace
{

// A page's command travels through the simulation's context to the turn
// manager, which runs it for the local player two turns on; the GUI's object
// is cloned, so the page may change its own afterwards.
TEST_F(GuiSessionTest, PostNetworkCommandReachesTheSimulationAsAClone)
{
	RecordingReplayLogger* replay = new RecordingReplayLogger;
	g_Game = new CGame(true, std::unique_ptr<IReplayLogger>(replay));
	// The local player is 3, which is the number looked for in the command log below.
	StartEmptyGame(3);
	CSimulation2& sim = *g_Game->GetSimulation2();

	// The field changes after posting but before any turn has run, so a shared object would show
	// "changed" in the log.
	EXPECT_EQ("undefined", Eval("(() => { const c = { type: 'echo', from: 'page' }; Engine.PostNetworkCommand(c); "
								"c.from = 'changed'; })()"));
	// Four updates of 0.2 carry the game past the delay before the command runs.
	for (int n = 0; n < 4; ++n)
		g_Game->Update(0.2);
	std::string log;
	ASSERT_TRUE(sim.GetScriptInterface().Eval("g_CommandLog.join(' ')", log));
	EXPECT_NE(std::string::npos, log.find(":3:page")) << log;
	EXPECT_EQ(std::string::npos, log.find("changed")) << log;
}

}
