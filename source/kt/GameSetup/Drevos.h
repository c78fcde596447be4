#ifndef INCLUDED_DREVOS_START
#define INCLUDED_DREVOS_START

// Starting the scenario editor: the process runs as the back end of the
// editor's user interface library "DrevosUI" (libDrevosUI.so beside the
// executable) instead of the game.

class CmdLineArgs;

// Whether the library is loaded, loading it on the first call.
bool DREVOS_IsAvailable();

// With the option "editor" or force, runs the editor and returns true (also
// when it could not start: the error has been shown, and the process must not
// go on as the game); otherwise false, touching nothing.
bool DREVOS_RunIfOnCmdLine(const CmdLineArgs& args, bool force);

// The process's exit status after DREVOS_RunIfOnCmdLine ran the editor: 0, or
// 1 when the editor could not start.
extern int g_DrevosExitStatus;

// Runs the editor to its end; false when the library could not be loaded or
// did not provide its entry points (the error has been shown).
bool DREVOS_Run(const CmdLineArgs& args, int flags = 0);

#endif
