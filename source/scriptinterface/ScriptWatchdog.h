#ifndef INCLUDED_SCRIPTWATCHDOG
#define INCLUDED_SCRIPTWATCHDOG

// A time and memory limit for the scripts that must never hang the thread
// that runs them or take its memory (the GUI pages' scripts), and the end of
// those scripts when the process is told to quit.
//
// A CScriptTimeLimit on the stack starts the limit for its thread's context;
// nested ones run under the outermost one's. The limit covers the scripts of
// the compartment current when a limit is made (every page of the GUI shares
// one) and of no other: a script of another compartment that a limited script
// reaches through a native (the simulation's, through Engine.GuiInterfaceCall,
// Engine.StartGame or a state load) runs to its end, and the limited script
// is stopped at its first check once it runs again.
//
// A watchdog thread asks the engine to interrupt a context whose limited
// script has run past the limit, or for a tenth of a second once a quit
// signal was noted.
// The engine's interrupt callback then ends the running script (uncatchable),
// logging the script, its line and what the limit's owner says it was; the
// call that ran it fails as on any script error. From then until the
// outermost limit's scope ends, every limited script of that scope is stopped
// at its first check; the next outermost limit has the whole time again.
// While a limited script runs, the memory its compartment's zone holds (the
// engine's count of its cells and of what they hold outside the collected
// heap: elements, slots, string characters, buffers) is checked after each
// collection and at least every tenth of a second; past the memory limit the
// script is stopped the same way, with a log line. Scripts outside any limit
// (the simulation's, which every machine must run alike) are never
// interrupted: a quit that they hold up ends the process the hard way after a
// while.

#include <cstddef>
#include <string>

#include "scriptinterface/ScriptTypes.h"

class CScriptTimeLimit
{
public:
	// describe(data) says what runs (say, "the handler \"tick\" of page
	// \"page_pregame.xml\""); called only when the limit is hit.
	typedef std::string (*Describe)(const void* data);

	CScriptTimeLimit(JSContext* cx, Describe describe, const void* data);
	~CScriptTimeLimit();

	CScriptTimeLimit(const CScriptTimeLimit&) = delete;
	CScriptTimeLimit& operator=(const CScriptTimeLimit&) = delete;

private:
	bool m_Outermost;
	JS::Compartment* m_Compartment;
};

namespace ScriptWatchdog
{
	// Seconds a limited script may run (8 unless set).
	void SetTimeLimit(double seconds);
	double GetTimeLimit();

	// Bytes the zone of a limited script may hold (0, the default: no limit).
	void SetMemoryLimit(size_t bytes);
	size_t GetMemoryLimit();

	// Async-signal-safe: notes that the process was told to quit (by signal
	// sig); from then on every limited script that has run for a tenth of a
	// second is stopped, the one running then and every one that starts
	// later. When the process has not ended 20 s later, the watchdog
	// ends it with the signal's default action.
	void NoteQuitSignal(int sig);
	bool QuitSignalled();

	// Starts the watchdog thread if it is not running (the first limit does
	// too), so that the quit signal is seen while no limited script ran yet.
	void Start();
}

#endif
