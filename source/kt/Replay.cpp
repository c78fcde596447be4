/*
 * Writes a game's turns to a log and runs such a log again. On the writing side StartGame only
 * keeps the start record as text, the first Turn creates the file, and Hash adds to a file that
 * Turn has already made. On the reading side Load opens the log and Replay then feeds it line by
 * line to a game of its own, gathering commands until an end record runs the turn. Damage is noted
 * along the way and decides the result, while the final state hash is printed after the loop in
 * either case.
 */
#include "kt/Replay.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "graphics/TerrainTextureManager.h"
#include "kt/CLogger.h"
#include "kt/Errors.h"
#include "kt/Game.h"
#include "kt/Hexify.h"
#include "kt/Loader.h"
#include "kt/Profile.h"
#include "kt/ProfileViewer.h"
#include "kt/Velmora.h"
#include "lib/file/file_system.h"
#include "lib/tex/tex_codec.h"
#include "lib/timer.h"
#include "scriptinterface/ScriptEngine.h"
#include "scriptinterface/ScriptStats.h"
#include "simulation2/Simulation2.h"

namespace
{
// -1 before the first logger of the process.
int g_ReplayLoggerCount = -1;
}

//-----------------------------------------------------------------------------
// CReplayLogger

CReplayLogger::CReplayLogger(const ScriptInterface& scriptInterface) : m_ScriptInterface(scriptInterface)
{
	// The count starts at -1, so the first logger gets 0 and the bare process id; with id 512 the
	// folders are "512", "512-1", "512-2".
	++g_ReplayLoggerCount;
	std::string folderName = std::to_string((int)getpid());
	if (g_ReplayLoggerCount > 0)
		folderName += "-" + std::to_string(g_ReplayLoggerCount);
	m_Folder = ktLogDir() / "sim_log" / folderName;
	m_Path = OsString(m_Folder / "commands.txt");
}

CReplayLogger::~CReplayLogger() = default;

void CReplayLogger::StartGame(const CScriptValRooted& attribs)
{
	// The attributes are turned into text here and not at the first turn, so what a script changes
	// in them in between does not reach the record.
	m_Start = "start " + m_ScriptInterface.StringifyJSON(attribs.get(), false) + "\n";
}

void CReplayLogger::Open()
{
	// The stream doubles as the "already opened" flag, so calling this at every turn costs one
	// test.
	if (!m_Stream)
	{
		CreateDirectories(m_Folder, 0700);
		// Truncation matters when a process id comes round again: the file of the earlier process
		// in the same folder is replaced, not continued.
		m_Stream.reset(new std::ofstream(m_Path.c_str(), std::ofstream::out | std::ofstream::trunc));
		*m_Stream << m_Start;
	}
}

void CReplayLogger::Turn(u32 n, u32 turnLength, const std::vector<SimulationCommand>& commands)
{
	Open();
	*m_Stream << "turn " << n << " " << turnLength << "\n";
	for (const SimulationCommand& command : commands)
	{
		// An empty record would stop the replay as damaged; the turn
		// managers refuse every value whose JSON fails, so this is a value
		// a script made unwritable (a toJSON that throws).
		const std::string json = m_ScriptInterface.StringifyJSON(command.data.get(), false);
		if (json.empty())
		{
			LOGERROR(L"CReplayLogger: a command of player %d in turn %u has no JSON text and is not recorded", command.player, n);
			// Only this command is left out; the turn keeps its other commands and its end record,
			// so the log stays readable.
			continue;
		}
		*m_Stream << "cmd " << command.player << " " << json << "\n";
	}
	*m_Stream << "end\n";
	// Flushed per turn so that a crash later on still leaves the finished turns in the file.
	m_Stream->flush();
}

void CReplayLogger::Hash(const std::string& hash, bool quick)
{
	// A hash with no turn before it belongs to no game that could replay.
	if (!m_Stream)
		return;
	*m_Stream << (quick ? "hash-quick " : "hash ") << Hexify(hash) << "\n";
	m_Stream->flush();
}

//-----------------------------------------------------------------------------
// CReplayPlayer

CReplayPlayer::CReplayPlayer() = default;

CReplayPlayer::~CReplayPlayer() = default;

bool CReplayPlayer::Load(const std::string& path)
{
	// One successful Load per player. A failed one drops the stream again, so another path may be
	// tried.
	ENSURE(!m_Stream);
	m_Path = path;
	m_Stream.reset(new std::ifstream(path.c_str()));
	if (!m_Stream->good())
	{
		LOGERROR(L"CReplayPlayer: the replay '%hs' cannot be opened", path.c_str());
		m_Stream.reset();
		return false;
	}
	return true;
}

namespace
{

// The terrain textures and codecs a headless game needs, unless the process
// has them already.
class HeadlessGameResources
{
public:
	HeadlessGameResources()
	{
		if (!CTerrainTextureManager::IsInitialised())
		{
			// The codecs come first because loading the terrain textures needs them to decode the
			// files.
			tex_codec_register_all();
			m_TextureManager.reset(new CTerrainTextureManager);
			m_TextureManager->LoadTerrainTextures();
		}
	}

private:
	// Stays null when the process brought its own manager, so only a manager made here is
	// destroyed here.
	std::unique_ptr<CTerrainTextureManager> m_TextureManager;
};

// The profile viewer, the profiler and the script statistics table, unless
// the process has them already. The table must exist before the game, whose
// script interfaces register with it, and outlive it.
class HeadlessProfiling
{
public:
	HeadlessProfiling()
	{
		// The viewer is made first because the statistics table is registered with it below.
		if (!CProfileViewer::IsInitialised())
			m_Viewer.reset(new CProfileViewer);
		if (!CProfileManager::IsInitialised())
			m_Profiler.reset(new CProfileManager);
		if (!g_ScriptStatsTable)
		{
			m_ScriptStats.reset(new CScriptStatsTable);
			g_ScriptStatsTable = m_ScriptStats.get();
			CProfileViewer::GetSingleton().AddRootTable(g_ScriptStatsTable);
		}
	}

	~HeadlessProfiling()
	{
		// Only what the constructor made is taken down. The global is cleared before the table
		// goes, so it never points at a destroyed one, and the viewer goes last because the tables
		// are registered with it.
		if (m_ScriptStats)
		{
			g_ScriptStatsTable = nullptr;
			m_ScriptStats.reset();
		}
		m_Profiler.reset();
		m_Viewer.reset();
	}

private:
	std::unique_ptr<CProfileViewer> m_Viewer;
	std::unique_ptr<CProfileManager> m_Profiler;
	std::unique_ptr<CScriptStatsTable> m_ScriptStats;
};

// A damaged line may be any length: what a report quotes of it is cut.
std::string CutForLog(const std::string& text)
{
	// 40 characters are quoted whole; 41 become the first 40 and "...".
	const size_t MAX_QUOTED = 40;
	return text.size() <= MAX_QUOTED ? text : text.substr(0, MAX_QUOTED) + "...";
}

bool ReadUnsigned(std::istream& in, u32& out)
{
	// Read through a wider signed type because extracting "-1" straight into a u32 would wrap to
	// 4294967295 and pass. Here -1 and 4294967296 are both refused, and out keeps its value on
	// failure.
	long long value;
	if (!(in >> value) || value < 0 || value > 0xFFFFFFFFll)
		return false;
	out = (u32)value;
	return true;
}

}

int CReplayPlayer::Replay(std::ostream& out)
{
	ENSURE(m_Stream);
	// The order of these three locals matters: they are destroyed in reverse, so the game goes
	// first, while the textures and the statistics table it uses still exist.
	HeadlessProfiling profiling;
	HeadlessGameResources resources;
	// The dummy logger keeps the replay from recording itself as a new log.
	std::unique_ptr<CGame> game(new CGame(true, std::unique_ptr<IReplayLogger>(new CDummyReplayLogger)));
	g_Game = game.get();
	CSimulation2& sim = *game->GetSimulation2();
	const ScriptInterface& scriptInterface = sim.GetScriptInterface();

	bool damaged = false;
	// Every problem goes both to the caller's stream and to the log, and makes the result 1.
	// Whether the loop goes on is left to the place that reports.
	const auto report = [&](size_t line, const std::string& problem) {
		out << m_Path << ":" << line << ": " << problem << "\n";
		LOGERROR(L"CReplayPlayer: %hs:%lu: %hs", m_Path.c_str(), (unsigned long)line, problem.c_str());
		damaged = true;
	};

	bool started = false;
	bool inTurn = false;
	size_t turnLine = 0;
	u32 turn = 0, turnLength = 0;
	std::vector<SimulationCommand> commands;

	std::string line;
	size_t lineNumber = 0;
	while (m_Stream && std::getline(*m_Stream, line))
	{
		++lineNumber;
		std::istringstream fields(line);
		std::string token;
		// Blank lines are skipped but still counted, so reported line numbers match the file.
		if (!(fields >> token))
			continue;

		std::string rest;
		// Takes what the fields read so far have left over, without the blanks before it. For "cmd
		// 2 [1, 2]" the player is read first and this returns "[1, 2]"; with nothing left it
		// returns an empty string.
		const auto restOfLine = [&]() {
			std::getline(fields >> std::ws, rest);
			return rest;
		};

		if (token == "start")
		{
			if (started)
			{
				report(lineNumber, "a second start record");
				continue;
			}
			CScriptValRooted attribs = scriptInterface.ParseJSON(restOfLine());
			if (attribs.uninitialised() || !attribs.get().isObject())
			{
				report(lineNumber, "the game attributes are no JSON object");
				break;
			}
			try
			{
				game->StartGame(attribs);
				// Loads to the end at once, as no frames run here that could carry the load on.
				// Both failure paths cancel the loader and leave the loop, since no later record
				// can run without a game.
				if (LDR_NonprogressiveLoad() != 0)
				{
					LDR_Cancel();
					report(lineNumber, "the game of this replay failed to load");
					break;
				}
			}
			catch (const std::exception& err)
			{
				LDR_Cancel();
				report(lineNumber, std::string("the game of this replay failed to load: ") + err.what());
				break;
			}
			const KTRETURN ret = game->ReallyStartGame();
			ENSURE(ret == KTRETURN_OK);
			started = true;
		}
		else if (!started)
			report(lineNumber, "a " + CutForLog(token) + " record before the start record");
		else if (token == "turn")
		{
			// Checked before the new number is read, so the message names the unfinished turn. Its
			// commands are dropped below without being run.
			if (inTurn)
				report(lineNumber, "turn " + std::to_string(turn) + " has no end");
			if (!ReadUnsigned(fields, turn) || !ReadUnsigned(fields, turnLength) || turnLength == 0 || turnLength >= 32768)
			{
				report(lineNumber, "a turn record without a turn number and length");
				// With no turn open, the commands and the end that belong to this bad record are
				// each reported too, and not run under the previous turn's number.
				inTurn = false;
				continue;
			}
			commands.clear();
			inTurn = true;
			turnLine = lineNumber;
			out << "Turn " << turn << " (" << turnLength << ")... ";
		}
		else if (token == "cmd")
		{
			int player;
			if (!inTurn || !(fields >> player))
			{
				report(lineNumber, inTurn ? "a command without a player" : "a command outside a turn");
				continue;
			}
			CScriptValRooted data = scriptInterface.ParseJSON(restOfLine());
			if (data.uninitialised())
			{
				// The simulation gets it as undefined, as a peer's unreadable
				// command would be.
				report(lineNumber, "the command is no JSON");
				ScriptInterface::Request rq(scriptInterface);
				data = CScriptValRooted(rq.cx, JS::UndefinedHandleValue);
			}
			// An unreadable command still takes its place in the list, so the number and order of
			// the commands stay as recorded.
			commands.push_back(SimulationCommand(player, data));
		}
		else if (token == "hash" || token == "hash-quick")
		{
			std::string expected;
			fields >> expected;
			// The quick hash leaves out the script components: a state
			// that went its own way there is seen only by a full one.
			if (token == "hash" || turn % 100 == 0)
			{
				// Reached by every full hash, but by quick ones only when the last turn number
				// read divides by 100: turns 0, 100, 200. The state is hashed the same way as the
				// record was, or the two could not be compared.
				std::string hash;
				const bool ok = sim.ComputeStateHash(hash, token == "hash-quick");
				ENSURE(ok);
				const std::string hex = Hexify(hash);
				if (hex != expected)
				{
					out << "HASH MISMATCH (" << hex << " != " << CutForLog(expected) << ")\n";
					// A mismatch counts as damage for the result, but the replay runs on, so later
					// hashes show whether the states stay apart.
					damaged = true;
				}
				else
					out << "hash ok (" << hex << ")\n";
			}
		}
		else if (token == "end")
		{
			if (!inTurn)
			{
				report(lineNumber, "an end without its turn");
				continue;
			}
			{
				// The inner block ends the profiled section before the profiler's frame is closed
				// below.
				PROFILE("simulation update");
				sim.Update((int)turnLength, commands);
			}
			commands.clear();
			inTurn = false;
			out << "\n";
			// A turn is the replay's frame.
			g_Profiler.Frame();
			// Profile snapshots are taken after turns 0, 20, 40 and so on.
			if (turn % 20 == 0)
				CProfileViewer::GetSingleton().SaveToFile();
		}
		else
			report(lineNumber, "Unrecognised replay token " + CutForLog(token));
	}
	if (inTurn)
		report(turnLine, "turn " + std::to_string(turn) + " has no end: the replay is truncated");
	if (!started)
		report(lineNumber, "the replay has no start record");

	// The full hash, script components included, so that two runs of a log can be compared by
	// their last line.
	std::string hash;
	const bool ok = sim.ComputeStateHash(hash, false);
	ENSURE(ok);
	out << "# Final state: " << Hexify(hash) << "\n";

	timer_DisplayClientTotals();
	// Cleared before the local game is destroyed on return, so the global is not left dangling.
	g_Game = nullptr;
	return damaged ? 1 : 0;
}
