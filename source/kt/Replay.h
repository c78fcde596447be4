#ifndef INCLUDED_REPLAY
#define INCLUDED_REPLAY

// The replay log as the layers below the game session see it.
//
// The game owns one logger and hands it to its turn manager, which reports
// every turn it runs; network turn managers also report the state hashes they
// compute. The file-writing logger belongs to the game session; this header
// exists so that the turn managers can call it without depending on it.
//
// Turn numbers count from 0: the first turn a game runs is recorded as turn 0.

#include <string>
#include <vector>

#include "lib/types.h"

class CScriptValRooted;
struct SimulationCommand;

class IReplayLogger
{
public:
	virtual ~IReplayLogger() {}

	// The game's attributes, once, before the first turn.
	virtual void StartGame(const CScriptValRooted& attribs) = 0;

	// One turn that has just been handed to the simulation, with its length
	// in milliseconds and its commands in the order they run.
	virtual void Turn(u32 n, u32 turnLength, const std::vector<SimulationCommand>& commands) = 0;

	// The state hash computed after a turn (the raw digest bytes).
	virtual void Hash(const std::string& hash, bool quick) = 0;
};

// Records nothing: for runs that keep no replay (tests, the replay runner).
class CDummyReplayLogger : public IReplayLogger
{
public:
	void StartGame(const CScriptValRooted&) override {}
	void Turn(u32, u32, const std::vector<SimulationCommand>&) override {}
	void Hash(const std::string&, bool) override {}
};

#endif
