#ifndef INCLUDED_LOADER
#define INCLUDED_LOADER

/*
The progressive loader: one process-wide queue of load tasks that the main
loop runs in small time slices, so that the loading screen keeps drawing.

Setting up a game registers its tasks, each with a description and an
estimate, between LDR_BeginRegistering and LDR_EndRegistering. The shell then
calls LDR_ProgressiveLoad once per frame with its budget and shows the
description and percentage it returns; the game starts when it reports
INFO::ALL_COMPLETE. The runs without a loading screen (autostart, replay
runner, editor) call LDR_NonprogressiveLoad instead.

A task is called with its parameter and the time left in the slice, and
returns 0 when it is done, 1..100 (its percentage) to be called again in a
later slice, or a negative Status, which drops it from the queue and is handed
to the caller. Any other positive value counts as done. A task that reports
partial progress always ends the slice.

Slicing is decided from the estimates alone, before each task: the first task
of a call always runs (so loading always progresses); a later one runs only
while time left + its estimate stays within 1.2 x the budget. A task that runs
longer than its estimate overshoots the slice; long tasks watch the clock
themselves.

Exceptions thrown by a task pass through to the caller; the task then stays
at the front of the queue. Calls in the wrong state are reported assertion
failures. Main thread only.
*/

#include <string>

#include "lib/status.h"

// The signature of a load task: its parameter and the seconds left in the
// current slice.
typedef int (*LoadFunc)(void* param, double timeLeft);

// Requires the loader to be idle; empties the queue.
void LDR_BeginRegistering();

// Frees a task's parameter that the task itself would have freed when it
// ended: called for the tasks still queued when a load is cancelled (or
// registration starts again after a load that an exception ended).
typedef void (*LoadParamFree)(void* param);

// Appends a task; the description is copied. estimatedDurationMs weighs the
// task in the percentage and the slicing.
void LDR_Register(LoadFunc func, void* param, const wchar_t* description, int estimatedDurationMs, LoadParamFree freeParam = nullptr);

// Closes registration (at least one task must be registered); nothing runs
// before the next LDR_ProgressiveLoad.
void LDR_EndRegistering();

// Back to idle from any state. The tasks left are dropped at once, with
// their parameters, so that nothing a cancelled load holds outlives the game
// that registered it. Never called from inside a task.
void LDR_Cancel();

// One slice of at most about timeBudget seconds. Returns 0 when idle or still
// registering (description and percentage untouched); ERR::TIMED_OUT when work
// is left (the first call after registration runs nothing and only reports
// the first task); INFO::ALL_COMPLETE when the last task finished (the loader
// is idle again); or a task's negative code. description receives the next
// task's description (cut to maxChars, terminated), percentage the progress.
Status LDR_ProgressiveLoad(double timeBudget, wchar_t* description, size_t maxChars, int* percentage);

// Runs every registered task at once; 0, or the first task error (reported).
Status LDR_NonprogressiveLoad();

#endif
