#ifndef INCLUDED_ICMPAIMANAGER
#define INCLUDED_ICMPAIMANAGER

// The system component that runs the AI players: at the end of every turn
// StartComputation captures the state the AI players compute from, and at the
// start of the next PushCommands hands their commands to the command queue.
// Interface id IID_AIManager; its script class is "ICmpAIManager".

#include <string>
#include <vector>

#include "scriptinterface/ScriptVal.h"
#include "simulation2/system/Interface.h"

class ICmpAIManager : public IComponent
{
public:
	// Adds the AI of the folder "simulation/ai/<id>/" playing player; an AI that
	// fails to load is logged and left out. Either way the player sees the
	// whole map.
	virtual void AddPlayer(const std::wstring& id, int player) = 0;

	// Captures the state the AI players compute from (end of a turn).
	virtual void StartComputation() = 0;

	// Runs the AI players on the captured state, if not done yet, and queues
	// their commands with the command queue (start of the next turn).
	virtual void PushCommands() = 0;

	// One object {id, data} per AI player description: each file "*.json" under
	// "simulation/ai/", id its folder's name and data the file parsed as JSON
	// (files that do not parse are left out, logged). Values of scriptInterface.
	static std::vector<CScriptValRooted> GetAIs(ScriptInterface& scriptInterface);

	DECLARE_INTERFACE_TYPE(AIManager)
};

#endif
