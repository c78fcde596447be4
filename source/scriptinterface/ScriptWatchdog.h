#ifndef INCLUDED_SCRIPTWATCHDOG
#define INCLUDED_SCRIPTWATCHDOG

// A time limit for the scripts that must never hang the thread that runs
// them (the GUI pages' scripts: a mod's endless loop froze the whole game),
// and the end of the running scripts when the process is told to quit.
//
// A CScriptTimeLimit on the stack starts the limit for its thread's context;
// nested ones run under the outermost one's. A watchdog thread asks the
// engine to interrupt a context whose limited script has run past the limit,
// or runs at all once a quit signal was noted. The engine's interrupt
// callback then ends the running script (uncatchable), logging the script,
// its line and what the limit's owner says it was; the call that ran it
// fails as on any script error, and the time left starts again for whatever
// the owner runs next. Scripts outside any limit (the simulation's, which
// every machine must run alike) are never interrupted: a quit that they
// hold up ends the process the hard way after a while.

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
};

namespace ScriptWatchdog
{
	// Seconds a limited script may run (8 unless set).
	void SetTimeLimit(double seconds);
	double GetTimeLimit();

	// Async-signal-safe: notes that the process was told to quit (by signal
	// sig); the watchdog interrupts the limited script running then, or the
	// next one. When the process has not ended 20 s later, the watchdog
	// ends it with the signal's default action.
	void NoteQuitSignal(int sig);
	bool QuitSignalled();

	// Starts the watchdog thread if it is not running (the first limit does
	// too), so that the quit signal is seen while no limited script ran yet.
	void Start();
}

#endif
