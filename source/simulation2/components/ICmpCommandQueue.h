#ifndef INCLUDED_ICMPCOMMANDQUEUE
#define INCLUDED_ICMPCOMMANDQUEUE

// The system component through which player commands reach the gameplay
// scripts: once per turn, FlushTurn hands the locally queued commands and then
// the turn's commands, in order, to the script function "ProcessCommand".
// Interface id IID_CommandQueue; its script class is "ICmpCommandQueue".

#include <vector>

#include "scriptinterface/ScriptVal.h"
#include "simulation2/helpers/SimulationCommand.h"
#include "simulation2/system/Interface.h"

class ICmpCommandQueue : public IComponent
{
public:
	// Queues a command of player (a value of the simulation's script context)
	// for the next FlushTurn.
	virtual void PushLocalCommand(int player, const CScriptVal& cmd) = 0;

	// Hands a command of the local player to the running game's turn manager,
	// which adds the player id and schedules it for a later turn; dropped
	// when no game runs.
	virtual void PostNetworkCommand(const CScriptVal& cmd) = 0;

	// Calls the global script function ProcessCommand(player, command) for every
	// queued command (emptying the queue), then for every command of the turn;
	// a failed call logs "Failed to call ProcessCommand() global script
	// function" and the next command goes on.
	virtual void FlushTurn(const std::vector<SimulationCommand>& commands) = 0;

	DECLARE_INTERFACE_TYPE(CommandQueue)
};

#endif
