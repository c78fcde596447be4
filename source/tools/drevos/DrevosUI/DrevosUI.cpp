// A stand-in for the editor's user interface library. In place of the editor
// window it reads a message script and sends what it says through the
// engine's message passer, from the UI thread as the real library would. The
// script is named by the environment variable DREVOS_SCRIPT; its verbs are
// listed, with what each does, in Verbs.h, and defined by group in the files
// that it names. The canvas that the engine draws on is an X window (Canvas.h).

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include <GL/glx.h>

#include "tools/drevos/DrevosUI/Canvas.h"
#include "tools/drevos/DrevosUI/Script.h"

using namespace DrevosUI;

DREVOSUI_EXPORT void* ShareableMalloc(size_t n)
{
	return malloc(n);
}

DREVOSUI_EXPORT void ShareableFree(void* p)
{
	free(p);
}

namespace DrevosMessage {
ShareableMallocFptr_t ShareableMallocFptr = ShareableMalloc;
ShareableFreeFptr_t ShareableFreeFptr = ShareableFree;
}

namespace DrevosUI {

MessagePasser* g_Passer = nullptr;

std::mutex g_ErrorsMutex;
std::vector<std::wstring> g_Errors;

int g_Failures = 0;

}	// namespace DrevosUI

namespace {

std::wstring g_DataDirectory;

void ExitWithResult()
{
	if (g_Failures)
		_exit(1);
}

}	// namespace

DREVOSUI_EXPORT void Drevos_SetMessagePasser(MessagePasser* passer)
{
	g_Passer = passer;
}

DREVOSUI_EXPORT void Drevos_SetDataDirectory(const wchar_t* path)
{
	g_DataDirectory = path;
}

DREVOSUI_EXPORT void Drevos_StartWindow(const wchar_t* /*type*/)
{
	atexit(ExitWithResult);
	const char* path = getenv("DREVOS_SCRIPT");
	bool exited = false;
	if (!path || !*path)
	{
		fprintf(stderr, "DrevosUI: no script (set DREVOS_SCRIPT to a message script)\n");
		g_Failures++;
	}
	else
		exited = Script(path).Run();
	// The engine's loop ends only with an Exit query.
	if (!exited)
	{
		qExit* query = New<qExit>();
		Ask(query);
		Delete(query);
	}
	fprintf(stderr, "DrevosUI: %s\n", g_Failures ? "the script failed" : "the script passed");
}

// On the engine's loop thread: the first call opens the canvas's window.
DREVOSUI_EXPORT void Drevos_GLSetCurrent(void* canvas)
{
	Canvas* c = static_cast<Canvas*>(canvas);
	if (!c || c->failed)
		return;
	if (!c->display && !OpenCanvas(*c))
	{
		c->failed = true;
		return;
	}
	if (!glXMakeCurrent(c->display, c->window, c->context))
	{
		fprintf(stderr, "DrevosUI: the canvas's GL context cannot be made current\n");
		c->failed = true;
	}
}

DREVOSUI_EXPORT void Drevos_GLSwapBuffers(void* canvas)
{
	Canvas* c = static_cast<Canvas*>(canvas);
	if (!c || !c->context || c->failed)
		return;
	ReadFrameIfWanted(*c);
	glXSwapBuffers(c->display, c->window);
}

DREVOSUI_EXPORT void Drevos_NotifyEndOfFrame()
{
}

DREVOSUI_EXPORT void Drevos_DisplayError(const wchar_t* text, size_t /*flags*/)
{
	fprintf(stderr, "DrevosUI: error shown: %ls\n", text);
	std::lock_guard<std::mutex> lock(g_ErrorsMutex);
	g_Errors.push_back(text);
}

DREVOSUI_EXPORT void Drevos_ReportError()
{
}

// Asks the engine for the test counter's command and query.
DREVOSUI_EXPORT void Drevos_WantsTestMessages()
{
}
