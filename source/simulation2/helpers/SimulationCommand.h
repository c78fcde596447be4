#ifndef INCLUDED_SIMULATIONCOMMAND
#define INCLUDED_SIMULATIONCOMMAND

// One player command of a turn: the issuing player and the command's data, a
// value of the simulation's script context.

#include "lib/types.h"
#include "scriptinterface/ScriptVal.h"

struct SimulationCommand
{
	SimulationCommand(i32 player, const CScriptValRooted& data) : player(player), data(data) {}

	i32 player;
	CScriptValRooted data;
};

#endif
