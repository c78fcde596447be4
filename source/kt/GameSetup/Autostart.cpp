/*
 * Turns the command line into a game that runs without the main menu. Autostart settles the role,
 * checks the player count before it makes anything, creates g_Game and builds the attributes in
 * that game's own script context. It then clones them into the GUI's context for the loading page.
 * The network roles open the loading page and leave the rest to the g_NetServer and g_NetClient
 * globals. Single player loads to the end here and opens the session page.
 */
#include "kt/GameSetup/Autostart.h"

#include <cstdio>
#include <cstdlib>

#include "graphics/MapReader.h"
#include "kt/CLogger.h"
#include "kt/Errors.h"
#include "kt/Filesystem.h"
#include "kt/Game.h"
#include "kt/GameSetup/CmdLineArgs.h"
#include "kt/GameSetup/CommandLineCheck.h"
#include "kt/GameSetup/GameSetup.h"
#include "kt/Loader.h"
#include "lib/debug.h"
#include "network/NetClient.h"
#include "network/NetHost.h"
#include "network/NetServer.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/Simulation2.h"

namespace
{
	// Players a scenario may have when its settings do not list them.
	const int SCENARIO_MAX_PLAYERS = 8;

	// A random map's size when map_sizes.json marks none as the default.
	const u32 DEFAULT_RANDOM_MAP_SIZE = 192;
	// Also the number of players a host's server is made for when none is given.
	const u32 DEFAULT_PLAYER_COUNT = 2;

	// A random map's PlayerData and the host's CNetServer both take their size from here, so they
	// agree. The text is not checked here; Autostart has already refused a bad count by the time
	// it gets this far.
	u32 PlayerCount(const CmdLineArgs& args)
	{
		return args.Has("autostart-players") ? args.Get("autostart-players").ToUInt() : DEFAULT_PLAYER_COUNT;
	}

	// The size map_sizes.json marks as the default ("Default": true), the
	// one a player gets without asking.
	u32 DefaultRandomMapSize(const ScriptInterface& scriptInterface)
	{
		ScriptInterface::Request rq(scriptInterface);
		// The size depends on a data file, so every shape it can have must lead to some size. A
		// missing file, a "Sizes" that is no object or one without a length gives 192.
		const CScriptValRooted file = scriptInterface.ReadJSONFile(L"simulation/data/map_sizes.json");
		JS::RootedValue sizes(rq.cx), entry(rq.cx);
		u32 count = 0;
		if (file.undefined() || !file.get().isObject() || !scriptInterface.GetProperty(file.get(), "Sizes", &sizes) ||
			!sizes.isObject() || !scriptInterface.GetProperty(sizes, "length", count))
			return DEFAULT_RANDOM_MAP_SIZE;
		// The first usable default wins: with {Tiles: 128} followed by {Tiles: 256, Default: true}
		// the result is 256. A default entry with no positive "Tiles" is passed over and the
		// search goes on.
		for (u32 i = 0; i < count; ++i)
		{
			// Declared inside the loop so that an entry lacking a property cannot inherit the
			// value read from the one before.
			bool isDefault = false;
			u32 tiles = 0;
			if (scriptInterface.GetPropertyInt(sizes, (int)i, &entry) && entry.isObject() &&
				scriptInterface.GetProperty(entry, "Default", isDefault) && isDefault &&
				scriptInterface.GetProperty(entry, "Tiles", tiles) && tiles > 0)
				return tiles;
		}
		return DEFAULT_RANDOM_MAP_SIZE;
	}

	// What the command line asks for and is not taken: said on the
	// terminal, where the command was typed, and kept in the log.
	void TellIgnored(const std::string& line)
	{
		// The line quotes what the user typed, so it goes in as an argument and not as the format:
		// a percent sign in it is printed as it is.
		fprintf(stderr, "velmora: %s\n", line.c_str());
		LOGMESSAGE(L"%hs", line.c_str());
	}

	// The players the scenario's settings list, else SCENARIO_MAX_PLAYERS.
	int ScenarioPlayerCount(const CStr& mapName, const ScriptInterface& scriptInterface)
	{
		const Path xmlPath = Path(L"maps/scenarios/") / (mapName.FromUTF8() + L".xml");
		CMapSummaryReader reader;
		// A map that is missing or cannot be read is no error at this point; it only leaves the
		// count at 8.
		if (!VfsFileExists(xmlPath) || reader.LoadMap(xmlPath) != KTRETURN_OK)
			return SCENARIO_MAX_PLAYERS;
		ScriptInterface::Request rq(scriptInterface);
		JS::RootedValue summary(rq.cx, reader.GetMapSettings(scriptInterface).get());
		JS::RootedValue settings(rq.cx), playerData(rq.cx);
		u32 length = 0;
		// Each test guards the next lookup, since a property can only be read from an object. An
		// empty list counts as no list, so the caller never gets 0 as the upper limit.
		if (!summary.isObject() || !scriptInterface.GetProperty(summary, "settings", &settings) || !settings.isObject() ||
			!scriptInterface.GetProperty(settings, "PlayerData", &playerData) || !playerData.isObject() ||
			!scriptInterface.GetProperty(playerData, "length", length) || length == 0)
			return SCENARIO_MAX_PLAYERS;
		return (int)length;
	}

	// Sets "AI" on the entry of each "autostart-ai" player, in command-line
	// order; an entry that does not exist yet starts empty.
	void SetAIPlayers(const CmdLineArgs& args, const ScriptInterface& scriptInterface, JS::HandleValue playerData,
		int playerCount)
	{
		ScriptInterface::Request rq(scriptInterface);
		for (const CStr& value : args.GetMultiple("autostart-ai"))
		{
			// "2:name" gives player 2 and the AI "name". Players count from 1 but the array from
			// 0, so the entry is at index 1.
			const int player = value.BeforeFirst(":").ToInt();
			const CStr name = value.AfterFirst(":");
			// Printing the number back catches text that parses but is not a plain number: "02"
			// parses to 2, which prints as "2", so it is refused.
			if (player < 1 || player > playerCount || CStr::FromInt(player) != value.BeforeFirst(":"))
			{
				TellIgnored("-autostart-ai=" + std::string(value) + " is ignored: the player is a number from 1 to " +
					std::to_string(playerCount));
				continue;
			}
			// An AI is known by the data.json in its folder. Checking it now means a mistyped name
			// is reported at once and never reaches the attributes.
			if (name.empty() || !VfsFileExists(Path(L"simulation/ai/") / name.FromUTF8() / L"data.json"))
			{
				TellIgnored("-autostart-ai=" + std::string(value) + " is ignored: there is no AI named \"" + std::string(name) +
					"\" (simulation/ai/)");
				continue;
			}
			JS::RootedValue entry(rq.cx);
			// A random map's entry already holds its "Civ", which is kept. A scenario's list
			// starts empty, so naming only player 3 creates index 2 and leaves 0 and 1 unset.
			if (!scriptInterface.GetPropertyInt(playerData, player - 1, &entry) || entry.isUndefined())
				scriptInterface.Eval("({})", &entry);
			scriptInterface.SetProperty(entry, "AI", std::string(name));
			// Needed for an entry just created, which is not in the array yet; for an existing one
			// it stores the same object again.
			scriptInterface.SetPropertyInt(playerData, player - 1, entry);
		}
	}

}

EAutostartRole AutostartRole(const CmdLineArgs& args)
{
	if (args.Has("autostart-host"))
		return AUTOSTART_HOST;
	if (args.Has("autostart-client"))
		return AUTOSTART_CLIENT;
	return AUTOSTART_SINGLE_PLAYER;
}

u16 AutostartPort(const CmdLineArgs& args)
{
	if (!args.Has("autostart-port"))
		return PS_DEFAULT_PORT;
	const CStr value = args.Get("autostart-port");
	const unsigned long port = value.ToULong();
	// The range is tested before the casts, so a huge number cannot wrap round into a valid port.
	// The comparison refuses text such as "08080", which parses to 8080 but prints differently.
	if (port < 1 || port > 65535 || CStr::FromUInt((u32)port) != value)
	{
		LOGWARNING(L"Ignoring autostart-port '%hs': the port must be a number from 1 to 65535; using %u",
			value.c_str(), (unsigned)PS_DEFAULT_PORT);
		return PS_DEFAULT_PORT;
	}
	return (u16)port;
}

u32 AutostartSeed(const CStr& value)
{
	if (value.empty())
		return 0;
	// Must come before the number parse, because "-1" asks for a random seed and is not a seed
	// itself.
	if (value == "-1")
		return (u32)rand();
	return (u32)value.ToULong();
}

CScriptValRooted AutostartAttributes(const CmdLineArgs& args, const ScriptInterface& scriptInterface)
{
	ScriptInterface::Request rq(scriptInterface);
	const CStr mapName = args.Get("autostart");

	JS::RootedValue attrs(rq.cx), settings(rq.cx), playerData(rq.cx);
	scriptInterface.Eval("({})", &attrs);
	scriptInterface.Eval("({})", &settings);
	scriptInterface.Eval("([])", &playerData);

	int playerCount = SCENARIO_MAX_PLAYERS;
	if (args.Has("autostart-random"))
	{
		const u32 seed = AutostartSeed(args.Get("autostart-random"));

		const Path scriptPath = Path(L"maps/random/") / (mapName.FromUTF8() + L".json");
		const CScriptValRooted description = scriptInterface.ReadJSONFile(scriptPath);
		JS::RootedValue file(rq.cx, description.get());
		// On success this replaces the empty settings with the map's own, so the Seed, Size and
		// PlayerData set below are added to whatever the description holds.
		if (description.undefined() || !file.isObject() ||
			!scriptInterface.GetProperty(file, "settings", &settings) || !settings.isObject())
		{
			LOGERROR(L"Error reading random map script '%ls'", scriptPath.string().c_str());
			throw KTERROR_Game_World_MapLoadFailed("Error reading random map script.\nCheck application log for details.");
		}

		std::wstring script;
		JS::RootedValue scriptValue(rq.cx);
		if (scriptInterface.GetProperty(settings, "Script", &scriptValue) && !scriptValue.isUndefined())
			ScriptInterface::FromJSVal(rq.cx, scriptValue, script);
		// Copied to the top level because CGame::RegisterInit reads "script" from the attributes,
		// not from their settings. It is an empty string when the description names none.
		scriptInterface.SetProperty(attrs, "script", script);

		// Unlike a bad player count, a size that is not a whole number is not refused; it falls
		// back to the default size.
		const u32 size = args.Has("autostart-size") && IsWholeNumber(args.Get("autostart-size"))
			? args.Get("autostart-size").ToUInt() : DefaultRandomMapSize(scriptInterface);
		scriptInterface.SetProperty(attrs, "mapType", std::string("random"));
		scriptInterface.SetProperty(settings, "Seed", seed);
		scriptInterface.SetProperty(settings, "Size", size);

		// This list takes the place of any "PlayerData" in the description's settings when it is
		// stored at the end.
		const u32 count = PlayerCount(args);
		for (u32 i = 0; i < count; ++i)
		{
			JS::RootedValue player(rq.cx);
			scriptInterface.Eval("({})", &player);
			scriptInterface.SetProperty(player, "Civ", std::string("hele"));
			scriptInterface.SetPropertyInt(playerData, (int)i, player);
		}
		playerCount = (int)count;
	}
	else
	{
		scriptInterface.SetProperty(attrs, "map", std::string(mapName));
		scriptInterface.SetProperty(attrs, "mapType", std::string("scenario"));
		playerCount = ScenarioPlayerCount(mapName, scriptInterface);
	}

	// Runs once playerCount is known for either map type, since that is the limit it checks player
	// numbers against.
	SetAIPlayers(args, scriptInterface, playerData, playerCount);

	// The name given is the local player's (player 1) in the game.
	if (args.Has("autostart-playername") && !args.Get("autostart-playername").empty())
	{
		JS::RootedValue entry(rq.cx);
		// Player 1 may already have an entry with a "Civ" or an "AI"; the name is added to it.
		// Otherwise a new entry is made.
		if (!scriptInterface.GetPropertyInt(playerData, 0, &entry) || !entry.isObject())
			scriptInterface.Eval("({})", &entry);
		scriptInterface.SetProperty(entry, "Name", std::wstring(args.Get("autostart-playername").FromUTF8()));
		scriptInterface.SetPropertyInt(playerData, 0, entry);
	}

	scriptInterface.SetProperty(settings, "PlayerData", playerData);
	scriptInterface.SetProperty(attrs, "settings", settings);
	return CScriptValRooted(rq.cx, attrs);
}

bool Autostart(const CmdLineArgs& args)
{
	const EAutostartRole role = AutostartRole(args);
	// A client plays whatever the host set up: it needs no map of its own.
	const bool hasMap = !args.Get("autostart").empty();
	if (!hasMap && role != AUTOSTART_CLIENT)
		return false;

	if (hasMap && args.Has("autostart-players"))
	{
		const CStr count = args.Get("autostart-players");
		// The GUI's script context reads the scenario here because the simulation's does not exist
		// until g_Game is made. For a scenario listing 4 players, 4 passes and 5 is refused.
		const int most = args.Has("autostart-random") ? SCENARIO_MAX_PLAYERS
			: ScenarioPlayerCount(args.Get("autostart"), ScriptingHost::GetSingleton().GetScriptInterface());
		if (!IsWholeNumber(count) || count.ToUInt() < 1 || count.ToUInt() > (u32)most)
			throw CAutostartRefused("-autostart-players=" + std::string(count) + " is refused: the map \"" +
				std::string(args.Get("autostart")) + "\" takes 1 to " + std::to_string(most) + " players");
	}

	// Has to exist before the attributes, which are built in its simulation's script context.
	g_Game = new CGame(false);
	ScriptInterface& simScript = g_Game->GetSimulation2()->GetScriptInterface();
	CScriptValRooted attrs;
	if (hasMap)
		attrs = AutostartAttributes(args, simScript);
	else
	{
		ScriptInterface::Request simRq(simScript);
		JS::RootedValue empty(simRq.cx);
		simScript.Eval("({})", &empty);
		attrs = CScriptValRooted(simRq.cx, empty);
	}

	// The GUI and the simulation have separate script contexts, and a value of one cannot be used
	// in the other, hence the clone below.
	const ScriptInterface& guiScript = ScriptingHost::GetSingleton().GetScriptInterface();
	ScriptInterface::Request rq(guiScript);
	JS::RootedValue startData(rq.cx), attrsClone(rq.cx);
	guiScript.Eval("({isNetworked:true, playerAssignments:{}})", &startData);
	guiScript.CloneValueFromOtherContext(simScript, attrs.get(), &attrsClone);
	guiScript.SetProperty(startData, "attribs", attrsClone);

	const CStrW userName = args.Has("autostart-playername") ? args.Get("autostart-playername").FromUTF8()
		: CStrW(L"anonymous");

	// Single player skips AutostartPort, so a bad port option logs no warning there.
	const u16 port = role == AUTOSTART_SINGLE_PLAYER ? PS_DEFAULT_PORT : AutostartPort(args);
	if (role == AUTOSTART_HOST)
	{
		guiScript.SetProperty(startData, "isHost", true);
		g_NetServer = new CNetServer((int)PlayerCount(args));
		{
			// The server gets the attributes before it opens its port, so they are in place before
			// a client can connect.
			ScriptInterface::Request simRq(simScript);
			JS::RootedValue value(simRq.cx, attrs.get());
			g_NetServer->UpdateGameAttributes(value, simScript);
		}
		if (g_NetServer->SetupConnection(port))
		{
			// The host plays through a client of its own, connected to its server over loopback.
			g_NetClient = new CNetClient(g_Game);
			g_NetClient->SetUserName(userName);
			g_NetClient->SetupConnection("127.0.0.1", port);
		}
		else
		{
			// Whatever holds the port is no game of ours to join: the page
			// says so and goes back to the menu.
			guiScript.SetProperty(startData, "failure", "Failed to start server: " + g_NetServer->GetSetupFailure() + ".");
			// The server goes only after its failure text has been copied into startData. Clearing
			// the pointer keeps later code from reaching a deleted server.
			delete g_NetServer;
			g_NetServer = nullptr;
		}
		// Opened after the server's set-up, so that startData already carries "failure" when the
		// page receives it.
		InitKt(true, L"page_loading.xml", CScriptValRooted(rq.cx, startData));
	}
	else if (role == AUTOSTART_CLIENT)
	{
		const CStr address = args.Has("autostart-ip") ? args.Get("autostart-ip") : CStr("127.0.0.1");
		guiScript.SetProperty(startData, "address", std::string(address));
		// The reverse of the host's order: the page is opened before the connection is tried, so
		// that it is there to be told of a failure.
		InitKt(true, L"page_loading.xml", CScriptValRooted(rq.cx, startData));

		g_NetClient = new CNetClient(g_Game);
		g_NetClient->SetUserName(userName);
		if (!g_NetClient->SetupConnection(address, port))
		{
			// The page hears of it, with why, as of any connection that
			// never came up; the client has logged it.
			g_NetClient->HandleDisconnect(NDR_UNKNOWN);
		}
	}
	else
	{
		// Must precede StartGame, which registers the map load with the game's current player id;
		// that is still -1 until set here.
		g_Game->SetPlayerID(1);
		g_Game->StartGame(attrs);
		// StartGame only registers the load tasks. They have to be finished before
		// ReallyStartGame, which initialises the simulation with the settings and marks the game
		// as started.
		LDR_NonprogressiveLoad();
		const int ret = g_Game->ReallyStartGame();
		ENSURE(ret == KTRETURN_OK);

		// Comes last, so the session page opens on a game that is already loaded and started.
		InitKt(true, L"page_session.xml");
	}
	return true;
}
