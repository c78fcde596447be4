#ifndef INCLUDED_TURNCOMMANDSINK
#define INCLUDED_TURNCOMMANDSINK

// Where the local player's commands leave the simulation: the running game's
// turn manager, which stamps them with the local player and schedules them
// for a later turn on every machine. The game installs itself here while it
// runs; the simulation cannot name the game, which stands above it.

#include "scriptinterface/ScriptVal.h"

class ITurnCommandSink
{
public:
	virtual ~ITurnCommandSink() {}

	// A command of the local player, a value of the simulation's context.
	virtual void PostCommand(const CScriptValRooted& data) = 0;
};

// The running game's sink, or null outside a game.
inline ITurnCommandSink* g_TurnCommandSink = nullptr;

#endif
