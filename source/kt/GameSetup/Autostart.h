#ifndef INCLUDED_AUTOSTART
#define INCLUDED_AUTOSTART

// Starting a game straight from the command line, without the main menu:
// the scenario "-autostart=<map>" or, with "-autostart-random[=<seed>]", the
// random map "maps/random/<map>.json" ("-autostart-size", "-autostart-players"),
// with "-autostart-ai=<player>:<ai>" for each AI player and the local player's
// name from "-autostart-playername"; single player, or the host
// ("-autostart-host") or a client ("-autostart-client", "-autostart-ip") of a
// network game on this machine. The host wins when both are given. Both
// use the port "-autostart-port" (the host binds it, the clients connect to
// it), the game's default port without it.
//
// The game attributes are those the main menu's scripts would pass:
// {map, mapType, script, settings: {Seed, Size, PlayerData, ...}}.
//
// Main thread; at the end of the graphical start-up.

#include <stdexcept>

#include "kt/CStr.h"
#include "lib/types.h"
#include "scriptinterface/ScriptVal.h"

class CmdLineArgs;
class ScriptInterface;

// A command line whose game cannot be started as asked (a player count
// outside what the map takes): nothing is made, and the role says the
// message in one line and ends with status 1.
class CAutostartRefused : public std::runtime_error
{
public:
	using std::runtime_error::runtime_error;
};

// False, touching nothing, when "autostart" is absent or empty, unless this
// is a client (which plays the host's map); otherwise makes g_Game (and the
// server and client of a network game), opens the loading page (network) or
// starts the game and opens the session page (single player), and returns
// true. A server that cannot open its port, or a client whose address does
// not resolve, is reported by the loading page, which returns to the menu. Throws KTERROR_Game_World_MapLoadFailed
// when a random map's description cannot be read (g_Game exists then), and
// CAutostartRefused, before anything is made, for an "autostart-players"
// that is no number from 1 to the players the map takes (a scenario's listed
// players, 8 for a random map or a scenario that lists none).
bool Autostart(const CmdLineArgs& args);

// The game attributes of the command line, made in the simulation's script
// context. An "autostart-ai" naming a player outside 1 to the player count
// (the random map's; the players a scenario's settings list, or 8 when they
// list none) is ignored with a warning. Throws as Autostart.
CScriptValRooted AutostartAttributes(const CmdLineArgs& args, const ScriptInterface& scriptInterface);

// Which game the command line starts: the host wins over a client.
enum EAutostartRole
{
	AUTOSTART_SINGLE_PLAYER,
	AUTOSTART_HOST,
	AUTOSTART_CLIENT
};
EAutostartRole AutostartRole(const CmdLineArgs& args);

// The random map's seed: 0 for an empty value, a fresh rand() for "-1", else
// the number (0 for text that is none).
u32 AutostartSeed(const CStr& value);

// The port of a network autostart: the value of "autostart-port" when it is
// a number from 1 to 65535, else (with a warning when the option was given)
// the game's default port.
u16 AutostartPort(const CmdLineArgs& args);

#endif
