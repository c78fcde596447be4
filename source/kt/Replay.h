#ifndef INCLUDED_REPLAY
#define INCLUDED_REPLAY

// The replay log: every game records its attributes, then each turn it runs
// (number, length in milliseconds and the commands it ran) and the state
// hashes its turn manager computes, in "commands.txt", one record a line:
//   start <game attributes as JSON>
//   turn <n> <turn length>
//   cmd <player> <command data as JSON>      (one per command, in order)
//   end
//   hash <hex> | hash-quick <hex>            (after a turn, when computed)
//   hash <hex>                               (last: the state the game ended in)
// JSON is written without indentation, so no record spans lines; hashes are
// two lower-case hexadecimal digits per byte.
//
// The game owns one logger and hands it to its turn manager, which reports
// every turn it runs; network turn managers also report the state hashes they
// compute. The interface lives here, below the turn managers; the writing
// logger and the player (Replay.cpp) belong to the game session.
//
// Turn numbers count from 0: the first turn a game runs is recorded as turn 0.

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "lib/path.h"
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

class ScriptInterface;

// Writes "commands.txt" in "sim_log/<folder>/" of the log folder: the folder
// is the process id for the first logger of the process, then "<pid>-1",
// "<pid>-2" and so on. Only a game that runs leaves a record: the folder and
// the file (with the start record) are made at the first turn, so a game
// whose start or load failed leaves none. The file is flushed after every
// turn; write errors are not reported (the game goes on without its replay).
class CReplayLogger : public IReplayLogger
{
public:
	// Names the folder; nothing is written yet.
	explicit CReplayLogger(const ScriptInterface& scriptInterface);
	~CReplayLogger() override;

	void StartGame(const CScriptValRooted& attribs) override;
	void Turn(u32 n, u32 turnLength, const std::vector<SimulationCommand>& commands) override;
	void Hash(const std::string& hash, bool quick) override;

	// Where this logger writes.
	const std::string& GetPath() const { return m_Path; }

private:
	// Makes the folder and the file with the start record, once.
	void Open();

	const ScriptInterface& m_ScriptInterface;
	Path m_Folder;
	std::string m_Path;
	std::string m_Start;
	std::unique_ptr<std::ofstream> m_Stream;
};

// Re-runs a replay log without graphics, turn by turn, checking the recorded
// hashes of every hundredth turn and printing the final state hash. A log
// that is damaged (an unknown record, a number or JSON that does not read, a
// turn without its end, a missing start) is reported with its line number;
// the replay goes on where it can.
class CReplayPlayer
{
public:
	CReplayPlayer();
	~CReplayPlayer();

	// False (logged) when the file cannot be opened.
	bool Load(const std::string& path);

	// Runs the whole log, writing the progress, the hash checks and
	// "# Final state: <hex>" to out. 0 when the log was whole and every
	// checked hash matched, else 1.
	int Replay(std::ostream& out);

private:
	std::unique_ptr<std::ifstream> m_Stream;
	std::string m_Path;
};

#endif
