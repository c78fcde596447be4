#ifndef INCLUDED_MAIN
#define INCLUDED_MAIN

// The program's main entry and main loop.
//
// SDL_main, called once by the platform start-up shell, decides the role of
// the process from the command line: the editor ("-editor"), the headless
// replay runner ("-replay=<commands.txt>", which wins over the archive
// builder), the archive builder ("-archivebuild=<mod folder>" with an optional
// "-archivebuild-output=<archive.zip>"), or else the game: start-up, one
// Frame after another until the quit flag is set, and shut-down. It returns
// the process's exit code: 0 when the role did its work, 1 with a one-line
// message naming the bad option, file or folder when it could not.
//
// Before any role starts: each option that no role reads is named in one
// line and ignored; a "-mod" that cannot be found ends the run (1); and the
// per-user folders are made, those that cannot be are named and replaced for
// this run by a temporary folder removed at its end. Until a role sets its
// log folder there is none, so no crash log is ever written beside the
// executable.
//
// Main thread only.

#include "lib/input.h"

int SDL_main(int argc, char* argv[]);

// Sets the quit flag: the main loop ends after the current frame (the rest of
// a frame whose events set it is skipped). The flag is never cleared.
void kill_mainloop();

// Sets the quit flag and has the editor start in this process once the game
// has shut down.
void restart_mainloop_in_drevos();

// Whether the quit flag is set.
bool MainLoopQuitting();

// The main loop's own input handler, the newest of the chain: a quit event and
// the hotkey "exit" set the quit flag, a resize is kept for the next frame.
InReaction MainInputHandler(const SDL_Event* ev);

// The game role's start-up (Init, the graphics start-up, the main loop's
// input handler) and shut-down, which gives the role's exit code; SDL_main
// runs Frame between them until the quit flag is set.
class CmdLineArgs;
void InitGameRole(const CmdLineArgs& args);
int ShutdownGameRole(const CmdLineArgs& args);

// Sends the top page's objects the event "archivebuildercomplete", on the
// first call of the process only. 0.
int ProgressiveBuildArchive();

// One step of the game's load: 10 ms of the loader's tasks, the progress
// published to the GUI, the game started when the last task is done; a map
// that cannot be loaded cancels the load with its message. 0, or the negative
// status of a failed task (reported).
int ProgressiveLoad();

// One iteration of the main loop.
void Frame();

// The frame rate of a frame that shows nothing.
const double UNPRESENTED_FRAME_RATE = 60.0;

// How many milliseconds a frame waits before the next one starts, given
// whether it swapped a picture to the window and how long it has taken so far
// (seconds). A swap holds the loop to the display; a frame that drew nothing
// (no window, as under SDL's dummy driver, or a minimised one) would spin at
// full CPU, so it waits out the rest of 1 / UNPRESENTED_FRAME_RATE. 0 when the
// frame swapped or has already used its time.
unsigned FramePacingDelay(bool presented, double frameSeconds);

#endif
