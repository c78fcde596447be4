#ifndef INCLUDED_NETTURNMANAGER
#define INCLUDED_NETTURNMANAGER

// The turn managers pace the deterministic simulation in fixed-length turns
// and carry the human players' commands into it.
//
// A turn N runs only once its commands are complete: m_ReadyTurn is the last
// turn whose commands are all known. The base class holds the command store
// (three turns ahead of the current one), the turn clock, the time-warp
// snapshots and the out-of-sync report; subclasses decide where posted
// commands go and when a turn becomes ready. A single-player game runs through
// CNetLocalTurnManager, which declares every turn ready as soon as it is asked
// for, so it never waits; networked games use the client and server forms.
//
// The game calls WillUpdate, Update and Interpolate every frame. Frame time
// that elapses while the next turn's commands are still missing is dropped,
// not made up later.
//
// Determinism: within a turn, commands run grouped by client id in ascending
// order, each client's in order of arrival, so every machine that receives the
// same commands runs them in the same order.
//
// Main thread only; nothing here is locked.

#include <deque>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "lib/types.h"
#include "scriptinterface/ScriptVal.h"
#include "simulation2/helpers/SimulationCommand.h"

class CSimulation2;
class CSimulationMessage;
class IReplayLogger;
class ScriptInterface;

// A command's value must be a tree (ScriptInterface::IsTree) of at most this
// depth and count of values: each of them is written to the replay as JSON,
// cloned into the simulation and read by its script on every machine, so
// what a command costs there must follow from what it costs on the wire. A
// value that shares an object costs each of those walks twice that object
// (a chain of shared objects a few hundred bytes long costs an exponential
// amount), a hole costs nothing on the wire and its "null" in every replay,
// and neither a hole nor a number that is not finite reads back from the
// JSON as the value that ran. The count is far above what a message of
// NET_MESSAGE_MAX_SIZE can hold (each value takes a byte or more) and what
// any order of the game needs.
const u32 MAX_COMMAND_DEPTH = 64;
const size_t MAX_COMMAND_VALUES = 1 << 16;

bool IsAcceptableCommandValue(const ScriptInterface& scriptInterface, JS::HandleValue value);

class CNetTurnManager
{
public:
	// The command queue starts with its three empty slots; turn 0 has been
	// "run" and turn 1 is ready, so the first Update runs turn 1 at once.
	CNetTurnManager(CSimulation2& simulation, u32 defaultTurnLength, int clientId, IReplayLogger& replay);
	virtual ~CNetTurnManager() {}

	CNetTurnManager(const CNetTurnManager&) = delete;
	CNetTurnManager& operator=(const CNetTurnManager&) = delete;

	// The player stamped on the commands this side posts.
	void SetPlayerID(int playerId);

	// Milliseconds that the turns run from now on last.
	u32 GetTurnLength() const { return m_TurnLength; }

	// Whether Update(frameLength) would run a turn. Changes nothing; the game
	// uses it to close a profiler turn first.
	bool WillUpdate(float frameLength);

	// Adds the frame time and runs every turn that is due, at most maxTurns
	// of them (0 and 1 both mean one). True when at least one turn ran.
	bool Update(float frameLength, size_t maxTurns);

	// Lets the simulation interpolate between the last two turns: the offset
	// runs from 0 just after a turn to 1 when the next one is due.
	void Interpolate(float frameLength);

	// A command received from the network.
	virtual void OnSimulationMessage(CSimulationMessage* msg) = 0;

	// The server reports that this side's state differs from the others' on
	// the given turn: dumps the state to "oos_dump.txt" in the log folder and
	// tells the player, once per game. The game goes on.
	virtual void OnSyncError(u32 turn, const std::string& expectedHash);

	// A command from the local player (a value of the simulation's context).
	virtual void PostCommand(CScriptValRooted data) = 0;

	// This side will post no more commands for the given turn.
	virtual void NotifyFinishedOwnCommands(u32 turn) = 0;

	// The simulation has finished the given turn.
	virtual void NotifyFinishedUpdate(u32 turn) = 0;

	// Drops every stored snapshot and from now on keeps one every numTurns
	// turns (0 keeps none).
	void EnableTimeWarpRecording(size_t numTurns);

	// Loads the newest snapshot, forgets it and restarts the turn counters,
	// so repeated calls step back through older ones. Nothing happens without
	// a snapshot. Only a single-player game may rewind: elsewhere the other
	// machines would go on without this one, so the call is refused with a
	// logged error.
	void RewindTimeWarp();

protected:
	// Stores a command for a turn of the window current+1 .. current+3; any
	// other turn, and a value that is no acceptable command, is reported and
	// the command dropped (neither run nor written to the replay).
	void AddCommand(int client, int player, CScriptValRooted data, u32 turn);

	// Marks the given turn, which must be the one after m_ReadyTurn, ready;
	// the turns run from now on last turnLength milliseconds.
	void FinishedAllCommands(u32 turn, u32 turnLength);

	// The full state hash on turn 1 and on every 20th turn, the quick one
	// otherwise.
	bool TurnNeedsFullHash(u32 turn);

	CSimulation2& m_Simulation2;

	// The last turn that has been run.
	u32 m_CurrentTurn;

	// The last turn whose commands are complete.
	u32 m_ReadyTurn;

	// Milliseconds.
	u32 m_TurnLength;

	// Slot i holds the commands for turn m_CurrentTurn + 1 + i, by client id.
	std::deque<std::map<u32, std::vector<SimulationCommand>>> m_QueuedCommands;

	int m_PlayerId;
	int m_ClientId;

	// Seconds of frame time not yet consumed by turns; between minus one turn
	// and 0 while the next turn is pending.
	float m_DeltaTime;

	bool m_HasSyncError;

	IReplayLogger& m_Replay;

	// Turns between snapshots; 0 when off.
	size_t m_TimeWarpNumTurns;

	// Whole serialized states, oldest first.
	std::list<std::string> m_TimeWarpStates;
};

// The turn manager of a single-player game: commands run in the very next
// turn and there is no state hash to check.
class CNetLocalTurnManager : public CNetTurnManager
{
public:
	CNetLocalTurnManager(CSimulation2& simulation, IReplayLogger& replay);

	// Never called: there is no network.
	void OnSimulationMessage(CSimulationMessage* msg) override;

	void PostCommand(CScriptValRooted data) override;

	void NotifyFinishedOwnCommands(u32 turn) override;

	void NotifyFinishedUpdate(u32 turn) override;
};

#endif
