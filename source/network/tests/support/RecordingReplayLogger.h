/*
 * Each override appends one record to its own public vector, so a test can let a game run and
 * inspect the calls afterwards. The vectors are independent: order holds within each one, but
 * nothing records whether a hash came before or after a given turn.
 */
#ifndef INCLUDED_RECORDINGREPLAYLOGGER
#define INCLUDED_RECORDINGREPLAYLOGGER

// A replay logger for tests: keeps, in order, what a game would have written.

#include <string>
#include <vector>

#include "kt/Replay.h"
#include "scriptinterface/ScriptVal.h"
#include "simulation2/helpers/SimulationCommand.h"

class RecordingReplayLogger : public IReplayLogger
{
public:
	struct STurn
	{
		u32 n;
		u32 turnLength;
		std::vector<SimulationCommand> commands;
	};

	struct SHash
	{
		std::string hash;
		bool quick;
	};

	void StartGame(const CScriptValRooted& attribs) override
	{
		m_Attribs.push_back(attribs);
	}

	void Turn(u32 n, u32 turnLength, const std::vector<SimulationCommand>& commands) override
	{
		// The record holds its own copy of the command vector, so the caller may clear or reuse
		// its list afterwards.
		m_Turns.push_back(STurn{ n, turnLength, commands });
	}

	void Hash(const std::string& hash, bool quick) override
	{
		m_Hashes.push_back(SHash{ hash, quick });
	}

	// The turn numbers recorded so far.
	std::vector<u32> TurnNumbers() const
	{
		std::vector<u32> out;
		for (const STurn& turn : m_Turns)
			out.push_back(turn.n);
		return out;
	}

	std::vector<CScriptValRooted> m_Attribs;
	std::vector<STurn> m_Turns;
	std::vector<SHash> m_Hashes;
};

#endif
