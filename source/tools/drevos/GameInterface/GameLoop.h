#ifndef INCLUDED_DREVOS_GAMELOOP
#define INCLUDED_DREVOS_GAMELOOP

// The engine's side of an editor run. The user interface library runs its
// window on a thread of its own ("drevos_window") and reaches the engine only
// through the message passer; the calling thread runs the loop: it handles
// every queued message in arrival order, then updates and renders the current
// view, then yields (while the editor is active) or sleeps in 50 ms steps
// (after 0.5 s without activity, so that an idle editor draws about twice a
// second and still answers within 50 ms). An Exit query ends the loop after
// the messages of its drain.

#include <cstddef>

#include "kt/GameSetup/CmdLineArgs.h"
#include "lib/debug.h"

class DllLoader;
class MessagePasserImpl;
class View;

namespace DrevosMessage {
class MessagePasser;
}

struct GameLoopState
{
	CmdLineArgs args;
	bool running = false;	// the Exit query clears it
	View* view = nullptr;	// updated and rendered every frame
	void* glCanvas = nullptr;	// the UI's drawing surface, handed back unchanged
	float frameLength = 0.f;	// seconds between the starts of the last two iterations

	// Continuous camera input, consumed every frame.
	struct Input
	{
		float scrollSpeed[6] = {};
		float zoomDelta = 0.f;
	} input;
};

extern GameLoopState* g_GameLoop;

// The UI library's exports (null until resolved).
extern void (*Drevos_StartWindow)(const wchar_t* type);
extern void (*Drevos_SetMessagePasser)(DrevosMessage::MessagePasser* passer);
extern void (*Drevos_SetDataDirectory)(const wchar_t* path);
extern void (*Drevos_GLSetCurrent)(void* canvas);
extern void (*Drevos_GLSwapBuffers)(void* canvas);
extern void (*Drevos_NotifyEndOfFrame)();
extern void (*Drevos_DisplayError)(const wchar_t* text, size_t flags);
extern void (*Drevos_ReportError)();

// Runs the whole editor with the loaded library: false only when one of its
// entry points is missing (then nothing has been started).
bool BeginDrevos(const CmdLineArgs& args, const DllLoader& dll);

// The loop of an editor run on passer, from g_GameLoop's state, until running
// is cleared.
void RunEditorLoop(MessagePasserImpl& passer);

// Handles every queued record in arrival order (also those that arrive
// meanwhile): each goes to its handler, a query is then answered and a plain
// message freed. Returns whether there was any.
bool HandleQueuedMessages(MessagePasserImpl& passer);

// The error display while the UI has not started the engine's own: the UI
// shows the text and the engine continues.
ErrorReactionInternal DrevosDisplayError(const wchar_t* text, size_t flags);

// Once the engine's start-up has installed its own error display: every
// error or failed check displayed is shown to the UI as well, before the
// engine's own display.
void ForwardErrorsAfterInit();

// Shows the UI every error logged since the last call, however many other
// lines were logged meanwhile. Errors are kept for it from
// StartForwardingLoggedErrors to StopForwardingLoggedErrors (the editor run's
// whole loop), from every thread.
void ForwardLoggedErrors();
void StartForwardingLoggedErrors();
void StopForwardingLoggedErrors();

#endif
