/*
 * Turns calls from page scripts into calls on the engine's session objects, then registers those
 * wrappers under their script names. A typical call finds the GUI's script interface through the
 * callback data, tests the global it needs, clones its arguments into the target context, does the
 * work and clones the answer back. StartGame, StartNetworkHost and StartNetworkJoin create the
 * session globals and insist that no session exists yet; the other session functions only use what
 * they find. A failed local start and a disconnect both go through EndGame, while a failed join
 * deletes its own client and game.
 */
#include "gui/scripting/ScriptFunctions.h"

#include <cmath>
#include <cstdio>
#include <fstream>

#include <js/GCAPI.h>

#include "graphics/Camera.h"
#include "graphics/GameView.h"
#include "graphics/MapReader.h"
#include "gui/GUIManager.h"
#include "kt/CLogger.h"
#include "kt/Errors.h"
#include "kt/Filesystem.h"
#include "kt/Game.h"
#include "kt/GameSetup/Drevos.h"
#include "kt/GameSetup/GameSetup.h"
#include "kt/Hotkey.h"
#include "kt/ProfileViewer.h"
#include "kt/UserReport.h"
#include "kt/Velmora.h"
#include "kt/World.h"
#include "lib/debug.h"
#include "lib/sysdep/sysdep.h"
#include "lib/timer.h"
#include "lib/utf8.h"
#include "main/main.h"
#include "maths/Fixed.h"
#include "maths/Vector3D.h"
#include "network/NetClient.h"
#include "network/NetServer.h"
#include "network/NetTurnManager.h"
#include "renderer/Renderer.h"
#include "renderer/WaterManager.h"
#include "scripting/Console.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpAIManager.h"
#include "simulation2/components/ICmpCommandQueue.h"
#include "simulation2/components/ICmpGuiInterface.h"
#include "simulation2/helpers/Selection.h"
#include "simulation2/system/CmpPtr.h"

namespace
{

// The cast is unchecked, so it holds only while the callback data of the interface these functions
// are registered on is a CGUIManager.
CGUIManager* Manager(void* cbdata)
{
	return static_cast<CGUIManager*>(cbdata);
}

ScriptInterface& GuiScript(void* cbdata)
{
	return Manager(cbdata)->GetScriptInterface();
}

// Folds "no game" into "no view", so callers need a single null test before they use the camera or
// follow an entity.
CGameView* View()
{
	return g_Game ? g_Game->GetView() : nullptr;
}

// Null without a game or without a view. A non-null result therefore also proves that g_Game is
// set, which the picking functions and GetTerrainAtPoint rely on when they dereference g_Game
// without a test of their own.
CCamera* Camera()
{
	CGameView* view = View();
	return view ? view->GetCamera() : nullptr;
}

// A value of the simulation's context, cloned into the GUI's.
CScriptValRooted FromSimulation(void* cbdata, CSimulation2& sim, JS::HandleValue value)
{
	ScriptInterface& gui = GuiScript(cbdata);
	// The request is for the receiving context, the GUI's, because the clone is created and rooted
	// there; the source interface is passed to the clone call.
	ScriptInterface::Request rq(gui);
	JS::RootedValue clone(rq.cx);
	gui.CloneValueFromOtherContext(sim.GetScriptInterface(), value, &clone);
	return CScriptValRooted(rq.cx, clone);
}

// A value of the GUI's context, cloned into the simulation's and rooted there
// for as long as the result lives.
CScriptValRooted ToSimulation(void* cbdata, CSimulation2& sim, JS::HandleValue value)
{
	const ScriptInterface& simScript = sim.GetScriptInterface();
	// The mirror image of FromSimulation: here the simulation's context receives, so the request
	// and the root belong to it.
	ScriptInterface::Request rq(simScript);
	JS::RootedValue clone(rq.cx);
	simScript.CloneValueFromOtherContext(GuiScript(cbdata), value, &clone);
	return CScriptValRooted(rq.cx, clone);
}

// A default-constructed value reads as undefined in script; it is the common answer when there is
// nothing to return.
CScriptValRooted Undefined()
{
	return CScriptValRooted();
}

//----------------------------------------------------------------------------
// Pages

CScriptVal GetActiveGui(void* cbdata)
{
	CGUIManager* gui = Manager(cbdata);
	// The manager is asked for a script object only when a page is open. With an empty page stack
	// the script gets null, not undefined.
	JSObject* object = gui->HasPages() ? gui->GetScriptObject() : nullptr;
	return CScriptVal(JS::ObjectOrNullValue(object));
}

// The data already comes from the GUI's side, so it is handed to the manager without the cloning
// that simulation values need.
void PushGuiPage(void* cbdata, std::wstring name, CScriptVal data)
{
	Manager(cbdata)->PushPage(name, data.get());
}

void SwitchGuiPage(void* cbdata, std::wstring name, CScriptVal data)
{
	Manager(cbdata)->SwitchPage(name, data.get());
}

void PopGuiPage(void* cbdata)
{
	Manager(cbdata)->PopPage();
}

//----------------------------------------------------------------------------
// Simulation queries and commands

CScriptValRooted GuiInterfaceCall(void* cbdata, std::wstring name, CScriptVal data)
{
	if (!g_Game)
		return Undefined();
	CSimulation2* sim = g_Game->GetSimulation2();
	// ENSURE reports the broken assumption; the test after it keeps the null pointer from being
	// used should execution continue past the report.
	ENSURE(sim);
	if (!sim)
		return Undefined();
	// The pointer tests false when the simulation has no such component on its system entity, and
	// the script then gets undefined.
	CmpPtr<ICmpGuiInterface> cmpGuiInterface(*sim, SYSTEM_ENTITY);
	if (!cmpGuiInterface)
		return Undefined();

	// The player is taken from the game, not from the script's arguments, so a page asks as the
	// local player.
	const int player = g_Game->GetPlayerID();
	// Kept in a named local so that the clone stays rooted during ScriptCall, which is given only
	// a plain CScriptVal made from it.
	const CScriptValRooted arg = ToSimulation(cbdata, *sim, data.get());
	ScriptInterface::Request rq(sim->GetScriptInterface());
	// The answer still belongs to the simulation's context. It is rooted there first, because
	// making the clone for the GUI allocates and could otherwise let it be collected.
	JS::RootedValue result(rq.cx, cmpGuiInterface->ScriptCall(player, name, CScriptVal(arg.get())).get());
	return FromSimulation(cbdata, *sim, result);
}

void PostNetworkCommand(void* cbdata, CScriptVal command)
{
	if (!g_Game)
		return;
	CSimulation2* sim = g_Game->GetSimulation2();
	ENSURE(sim);
	if (!sim)
		return;
	CmpPtr<ICmpCommandQueue> cmpCommandQueue(*sim, SYSTEM_ENTITY);
	if (!cmpCommandQueue)
		return;
	// As in GuiInterfaceCall, the local keeps the clone rooted until the command queue has taken
	// the command.
	const CScriptValRooted clone = ToSimulation(cbdata, *sim, command.get());
	cmpCommandQueue->PostNetworkCommand(CScriptVal(clone.get()));
}

// Screen coordinates go in and entity ids come out, picked on behalf of the local player; without
// a camera the script gets an empty list.
std::vector<u32> PickEntitiesAtPoint(void*, int x, int y)
{
	CCamera* camera = Camera();
	if (!camera)
		return {};
	return EntitySelection::PickEntitiesAtPoint(*g_Game->GetSimulation2(), *camera, x, y, g_Game->GetPlayerID());
}

// Here the script names the player whose entities are wanted, whereas the other two picking
// functions use the game's own player ID.
std::vector<u32> PickFriendlyEntitiesInRect(void*, int x0, int y0, int x1, int y1, int player)
{
	CCamera* camera = Camera();
	if (!camera)
		return {};
	return EntitySelection::PickEntitiesInRect(*g_Game->GetSimulation2(), *camera, x0, y0, x1, y1, player);
}

std::vector<u32> PickSimilarFriendlyEntities(void*, std::string templateName, bool includeOffScreen, bool matchTemplate)
{
	CCamera* camera = Camera();
	if (!camera)
		return {};
	return EntitySelection::PickSimilarEntities(*g_Game->GetSimulation2(), *camera, templateName,
		g_Game->GetPlayerID(), includeOffScreen, matchTemplate);
}

// Rounded to the nearest 1/65536 (halves away from zero), as the simulation
// would store it; a NaN or infinite coordinate becomes 0.
double ToFixedPrecision(float value)
{
	// For example 0.1 times 65536 is 6553.6, which rounds to 6554, so the script sees 6554 / 65536
	// = 0.100006103515625.
	return CFixed::FromFloat(value).ToDouble();
}

CScriptValRooted GetTerrainAtPoint(void* cbdata, int x, int y)
{
	ScriptInterface& gui = GuiScript(cbdata);
	CCamera* camera = Camera();
	// Stays as constructed when there is no camera, world or terrain, so the script gets an object
	// with x, y and z in every case and needs no test for undefined.
	CVector3D point;
	if (camera && g_Game->GetWorld() && g_Game->GetWorld()->GetTerrain())
	{
		// The renderer's water manager is reached only once the renderer is initialised; before
		// that the height is taken as 0.
		const float waterHeight = CRenderer::IsInitialised() ? g_Renderer.m_WaterManager->m_WaterHeight : 0.f;
		point = camera->GetWorldCoordinates(x, y, true, *g_Game->GetWorld()->GetTerrain(), waterHeight);
	}
	ScriptInterface::Request rq(gui);
	JS::RootedValue result(rq.cx);
	// The parentheses matter: a bare {} would be parsed as an empty block and give undefined
	// instead of a new object to set properties on.
	gui.Eval("({})", &result);
	gui.SetProperty(result, "x", ToFixedPrecision(point.X));
	gui.SetProperty(result, "y", ToFixedPrecision(point.Y));
	gui.SetProperty(result, "z", ToFixedPrecision(point.Z));
	return CScriptValRooted(rq.cx, result);
}

//----------------------------------------------------------------------------
// Game session and network

void StartNetworkGame(void*)
{
	ENSURE(g_NetServer);
	if (g_NetServer)
		g_NetServer->StartGame();
}

// Starts a local game, so it refuses when a server, a client or another game exists; replacing
// g_Game here would lose the running one.
void StartGame(void* cbdata, CScriptVal attribs, int playerID)
{
	ENSURE(!g_NetServer);
	ENSURE(!g_NetClient);
	ENSURE(!g_Game);
	if (g_NetServer || g_NetClient || g_Game)
		return;

	g_Game = new CGame(false);
	// The game has to exist before this line, since its simulation owns the context that the
	// attributes are cloned into.
	const CScriptValRooted gameAttribs = ToSimulation(cbdata, *g_Game->GetSimulation2(), attribs.get());
	g_Game->SetPlayerID(playerID);
	try
	{
		// Only a failed map load is handled below; an exception of another type passes through to
		// the caller.
		g_Game->StartGame(gameAttribs);
	}
	catch (const KTERROR_Game_World_MapLoadFailed& e)
	{
		// No game: the page that asked shows why, and its script stops
		// rather than going on to the loading page.
		EndGame();
		CancelLoad(CStr(e.what()).FromUTF8());
		GuiScript(cbdata).ReportError(e.what());
	}
}

// The three checks are separate so that each leftover object is reported by itself. The result
// then lets the caller return before it overwrites a global that is still in use; a local game
// counts as a session too.
bool NoNetworkSession()
{
	ENSURE(!g_NetClient);
	ENSURE(!g_NetServer);
	ENSURE(!g_Game);
	return !g_NetClient && !g_NetServer && !g_Game;
}

// The game and its client, connected to the server; false (both gone again,
// with the reason in failure) when the connection cannot be set up.
bool JoinGame(const std::wstring& playerName, const std::string& serverAddress, std::string& failure)
{
	g_Game = new CGame(false);
	// The client is given the game's pointer, so the game is created first and, on failure,
	// deleted last.
	g_NetClient = new CNetClient(g_Game);
	g_NetClient->SetUserName(playerName);
	if (g_NetClient->SetupConnection(serverAddress))
		return true;
	// The reason is copied out before the client that holds it is deleted.
	failure = g_NetClient->GetSetupFailure();
	delete g_NetClient;
	// Both globals are cleared as they are deleted, since the other functions here take a non-null
	// global to mean a live object.
	g_NetClient = nullptr;
	delete g_Game;
	g_Game = nullptr;
	return false;
}

// The server is set up first, because the host then joins it as a client like any other player.
void StartNetworkHost(void* cbdata, std::wstring playerName)
{
	if (!NoNetworkSession())
		return;

	g_NetServer = new CNetServer(-1);
	if (!g_NetServer->SetupConnection())
	{
		// The message is built while the server still exists, as the reason comes from it; no game
		// or client has been created by this point.
		GuiScript(cbdata).ReportError(("Failed to start server: " + g_NetServer->GetSetupFailure() + ".").c_str());
		delete g_NetServer;
		g_NetServer = nullptr;
		return;
	}
	std::string failure;
	// The host's own client connects over the loopback address and goes through the same JoinGame
	// as a remote player.
	if (!JoinGame(playerName, "127.0.0.1", failure))
		GuiScript(cbdata).ReportError(("Failed to connect to server: " + failure + ".").c_str());
}

// No server is created here, so g_NetServer stays null on a joining machine and host functions
// such as SetTurnLength have no effect there.
void StartNetworkJoin(void* cbdata, std::wstring playerName, std::string serverAddress)
{
	if (!NoNetworkSession())
		return;
	std::string failure;
	if (!JoinGame(playerName, serverAddress, failure))
		GuiScript(cbdata).ReportError(("Failed to connect to server: " + failure + ".").c_str());
}

void DisconnectNetworkGame(void*)
{
	EndGame();
}

// Polls once per call and returns at once. Undefined means either that there is no client or that
// no message is waiting, so a page calls this repeatedly and handles one message at a time.
CScriptValRooted PollNetworkClient(void* cbdata)
{
	if (!g_NetClient)
		return Undefined();
	// Rooted in the client's context until the clone below is finished.
	const CScriptValRooted message = g_NetClient->GuiPoll();
	if (message.undefined())
		return Undefined();
	ScriptInterface& gui = GuiScript(cbdata);
	ScriptInterface::Request rq(gui);
	JS::RootedValue clone(rq.cx);
	gui.CloneValueFromOtherContext(g_NetClient->GetScriptInterface(), message.get(), &clone);
	return CScriptValRooted(rq.cx, clone);
}

void SetNetworkGameAttributes(void* cbdata, CScriptVal attribs)
{
	ENSURE(g_NetServer);
	// The attributes are passed uncloned, together with the interface they belong to, so that the
	// server can read them in the right context.
	if (g_NetServer)
		g_NetServer->UpdateGameAttributes(attribs.get(), GuiScript(cbdata));
}

void AssignNetworkPlayer(void*, int playerID, std::string guid)
{
	ENSURE(g_NetServer);
	if (g_NetServer)
		g_NetServer->AssignPlayer(playerID, guid);
}

void SendNetworkChat(void*, std::wstring message)
{
	ENSURE(g_NetClient);
	if (g_NetClient)
		g_NetClient->SendChatMessage(message);
}

// A static call that needs no game, so a setup page can list the AIs before one is started.
std::vector<CScriptValRooted> GetAIs(void* cbdata)
{
	return ICmpAIManager::GetAIs(GuiScript(cbdata));
}

int GetPlayerID(void*)
{
	return g_Game ? g_Game->GetPlayerID() : -1;
}

CScriptValRooted GetMapSettings(void* cbdata)
{
	if (!g_Game)
		return Undefined();
	CSimulation2& sim = *g_Game->GetSimulation2();
	// The local holds the settings rooted on the simulation's side while FromSimulation copies
	// them.
	const CScriptValRooted settings = sim.GetMapSettings();
	return FromSimulation(cbdata, sim, settings.get());
}

// Works without a running game. The extension given is replaced, so "maps/a.pmp" and "maps/a.xml"
// both read "maps/a.xml".
CScriptValRooted LoadMapSettings(void* cbdata, Path pathname)
{
	// A missing file is an ordinary answer here (map lists probe names), not
	// an error to report.
	const Path xmlPath = pathname.ChangeExtension(L".xml");
	if (!VfsFileExists(xmlPath))
		return Undefined();
	CMapSummaryReader reader;
	// A summary that fails to load gives undefined just as a missing file does, so the script
	// cannot tell the two apart.
	if (reader.LoadMap(xmlPath) != KTRETURN_OK)
		return Undefined();
	return reader.GetMapSettings(GuiScript(cbdata));
}

void SetSimRate(void*, float rate)
{
	// A rate that is no number (a script's Number("x")) would make every
	// later frame's game time NaN; it stops the game like any rate below 0.
	if (g_Game)
		g_Game->SetSimRate(std::isnan(rate) ? 0.f : rate);
}

// A call without a server is logged as an error and ignored, unlike StartNetworkGame and
// AssignNetworkPlayer, which raise an assertion.
void SetTurnLength(void*, int length)
{
	if (g_NetServer)
		g_NetServer->SetTurnLength((u32)length);
	else
		LOGERROR(L"Only network host can change turn length");
}

void EnableTimeWarpRecording(void*, unsigned int numTurns)
{
	// The turn manager is tested separately, since a game may exist without one.
	if (g_Game && g_Game->GetTurnManager())
		g_Game->GetTurnManager()->EnableTimeWarpRecording(numTurns);
}

void RewindTimeWarp(void*)
{
	if (g_Game && g_Game->GetTurnManager())
		g_Game->GetTurnManager()->RewindTimeWarp();
}

//----------------------------------------------------------------------------
// Camera and input

void CameraFollow(void*, unsigned int entity)
{
	if (CGameView* view = View())
		view->CameraFollow(entity, false);
}

// Same call as CameraFollow except for the flag, which selects the first-person form.
void CameraFollowFPS(void*, unsigned int entity)
{
	if (CGameView* view = View())
		view->CameraFollow(entity, true);
}

unsigned int GetFollowedEntity(void*)
{
	CGameView* view = View();
	return view ? view->GetFollowedEntity() : 0;
}

void SetCameraTarget(void*, float x, float y, float z)
{
	if (CGameView* view = View())
		view->ResetCameraTarget(CVector3D(x, y, z));
}

// The trailing underscore keeps this wrapper from hiding the global HotkeyIsPressed that it calls.
// Scripts see the name without it, as registered below.
bool HotkeyIsPressed_(void*, std::string hotkeyName)
{
	return HotkeyIsPressed(hotkeyName);
}

// Returns the name being replaced, so a script can put the earlier cursor back later.
std::wstring SetCursor(void*, std::wstring name)
{
	std::wstring previous = g_CursorName;
	g_CursorName = name;
	return previous;
}

//----------------------------------------------------------------------------
// Shell, reports and debugging

std::wstring GetDefaultPlayerName(void*)
{
	const std::wstring name = sys_get_user_name();
	// An empty system user name falls back to a fixed one, so the script does not get an empty
	// string.
	return name.empty() ? L"anonymous" : name;
}

void OpenURL(void*, std::string url)
{
	// The opener gets the address as one argument of an exec, never a shell
	// command line, so nothing in it can change what runs.
	sys_open_url(url);
}

void RestartInDrevos(void*)
{
	restart_mainloop_in_drevos();
}

bool DrevosIsAvailable(void*)
{
	return DREVOS_IsAvailable();
}

void DisplayErrorDialog(void*, std::wstring message)
{
	debug_DisplayError(message.c_str(), DISPLAY_NO_DEBUG_INFO, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
}

CScriptValRooted GetProfilerState(void* cbdata)
{
	return CProfileViewer::GetSingleton().SaveToJS(GuiScript(cbdata));
}

bool IsUserReportEnabled(void*)
{
	return g_UserReporter.IsReportingEnabled();
}

void SetUserReportEnabled(void*, bool enabled)
{
	g_UserReporter.SetReportingEnabled(enabled);
}

std::string GetUserReportStatus(void*)
{
	return g_UserReporter.GetStatus();
}

void SubmitUserReport(void*, std::string type, int version, std::wstring data)
{
	// The wide script string is converted to UTF-8 for the reporter.
	g_UserReporter.SubmitReport(type.c_str(), version, utf8_from_wstring(data));
}

// Declared to return int, but control never comes back from abort.
int Crash(void*)
{
	debug_printf(L"Crashing at user's request.\n");
	// abort need not flush the stdio buffers, so without this the message above could be lost.
	fflush(stdout);
	abort();
}

void DebugWarn(void*)
{
	debug_warn(L"Warning at user's request.");
}

void ForceGC(void* cbdata)
{
	// Taken before a collection already under way is finished, so the reported seconds include
	// that work as well as the full collection.
	const double start = timer_Time();
	JSContext* cx = GuiScript(cbdata).GetContext();
	// A collection under way would only be finished: this one is whole.
	if (JS::IsIncrementalGCInProgress(cx))
		JS::FinishIncrementalGC(cx, JS::GCReason::API);
	JS_GC(cx);
	const double time = timer_Time() - start;
	if (g_Console)
		g_Console->InsertMessage(L"Garbage collection completed in: %f", time);
}

void DumpSimState(void*)
{
	if (!g_Game)
		return;
	const Path path = ktLogDir() / "sim_dump.txt";
	// Opened with trunc, so each dump replaces the previous one.
	std::ofstream file(OsString(path).c_str(), std::ofstream::out | std::ofstream::trunc);
	g_Game->GetSimulation2()->DumpDebugState(file);
}

}

// Each line ties a function, given as a template argument, to the name page scripts call. The
// leading callback pointer is supplied by the interface and is not a script argument. Renaming a
// C++ function is harmless as long as its string stays the same; changing the string breaks the
// pages that use it.
void GuiScriptingInit(ScriptInterface& scriptInterface)
{
	scriptInterface.RegisterNative<&GetActiveGui>("GetActiveGui");
	scriptInterface.RegisterNative<&PushGuiPage>("PushGuiPage");
	scriptInterface.RegisterNative<&SwitchGuiPage>("SwitchGuiPage");
	scriptInterface.RegisterNative<&PopGuiPage>("PopGuiPage");
	scriptInterface.RegisterNative<&GuiInterfaceCall>("GuiInterfaceCall");
	scriptInterface.RegisterNative<&PostNetworkCommand>("PostNetworkCommand");
	scriptInterface.RegisterNative<&PickEntitiesAtPoint>("PickEntitiesAtPoint");
	scriptInterface.RegisterNative<&PickFriendlyEntitiesInRect>("PickFriendlyEntitiesInRect");
	scriptInterface.RegisterNative<&PickSimilarFriendlyEntities>("PickSimilarFriendlyEntities");
	scriptInterface.RegisterNative<&GetTerrainAtPoint>("GetTerrainAtPoint");
	scriptInterface.RegisterNative<&StartNetworkGame>("StartNetworkGame");
	scriptInterface.RegisterNative<&StartGame>("StartGame");
	scriptInterface.RegisterNative<&StartNetworkHost>("StartNetworkHost");
	scriptInterface.RegisterNative<&StartNetworkJoin>("StartNetworkJoin");
	scriptInterface.RegisterNative<&DisconnectNetworkGame>("DisconnectNetworkGame");
	scriptInterface.RegisterNative<&PollNetworkClient>("PollNetworkClient");
	scriptInterface.RegisterNative<&SetNetworkGameAttributes>("SetNetworkGameAttributes");
	scriptInterface.RegisterNative<&AssignNetworkPlayer>("AssignNetworkPlayer");
	scriptInterface.RegisterNative<&SendNetworkChat>("SendNetworkChat");
	scriptInterface.RegisterNative<&GetAIs>("GetAIs");
	scriptInterface.RegisterNative<&SetCursor>("SetCursor");
	scriptInterface.RegisterNative<&GetPlayerID>("GetPlayerID");
	scriptInterface.RegisterNative<&GetDefaultPlayerName>("GetDefaultPlayerName");
	scriptInterface.RegisterNative<&OpenURL>("OpenURL");
	scriptInterface.RegisterNative<&RestartInDrevos>("RestartInDrevos");
	scriptInterface.RegisterNative<&DrevosIsAvailable>("DrevosIsAvailable");
	scriptInterface.RegisterNative<&LoadMapSettings>("LoadMapSettings");
	scriptInterface.RegisterNative<&GetMapSettings>("GetMapSettings");
	scriptInterface.RegisterNative<&CameraFollow>("CameraFollow");
	scriptInterface.RegisterNative<&CameraFollowFPS>("CameraFollowFPS");
	scriptInterface.RegisterNative<&GetFollowedEntity>("GetFollowedEntity");
	scriptInterface.RegisterNative<&HotkeyIsPressed_>("HotkeyIsPressed");
	scriptInterface.RegisterNative<&DisplayErrorDialog>("DisplayErrorDialog");
	scriptInterface.RegisterNative<&GetProfilerState>("GetProfilerState");
	scriptInterface.RegisterNative<&IsUserReportEnabled>("IsUserReportEnabled");
	scriptInterface.RegisterNative<&SetUserReportEnabled>("SetUserReportEnabled");
	scriptInterface.RegisterNative<&GetUserReportStatus>("GetUserReportStatus");
	scriptInterface.RegisterNative<&SubmitUserReport>("SubmitUserReport");
	scriptInterface.RegisterNative<&SetSimRate>("SetSimRate");
	scriptInterface.RegisterNative<&SetTurnLength>("SetTurnLength");
	scriptInterface.RegisterNative<&SetCameraTarget>("SetCameraTarget");
	scriptInterface.RegisterNative<&Crash>("Crash");
	scriptInterface.RegisterNative<&DebugWarn>("DebugWarn");
	scriptInterface.RegisterNative<&ForceGC>("ForceGC");
	scriptInterface.RegisterNative<&DumpSimState>("DumpSimState");
	scriptInterface.RegisterNative<&EnableTimeWarpRecording>("EnableTimeWarpRecording");
	scriptInterface.RegisterNative<&RewindTimeWarp>("RewindTimeWarp");
}
