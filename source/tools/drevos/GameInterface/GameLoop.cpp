#include "tools/drevos/GameInterface/GameLoop.h"

#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

#include <SDL.h>

#include "kt/CLogger.h"
#include "kt/DllLoader.h"
#include "kt/Errors.h"
#include "kt/Filesystem.h"
#include "kt/LoggerErrorHook.h"
#include "kt/GameSetup/Paths.h"
#include "kt/Profile.h"
#include "lib/app_hooks.h"
#include "lib/input.h"
#include "graphics/TextureManager.h"
#include "lib/timer.h"
#include "renderer/Renderer.h"
#include "scripting/ScriptingHost.h"
#include "tools/drevos/GameInterface/Brushes.h"
#include "tools/drevos/GameInterface/CommandProc.h"
#include "tools/drevos/GameInterface/EditorSession.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"
#include "tools/drevos/GameInterface/Handlers/TestHandlers.h"
#include "tools/drevos/GameInterface/InputProcessor.h"
#include "tools/drevos/GameInterface/MessagePasserImpl.h"
#include "tools/drevos/GameInterface/View.h"

using namespace DrevosMessage;

static GameLoopState s_State;
GameLoopState* g_GameLoop = &s_State;

void (*Drevos_StartWindow)(const wchar_t*);
void (*Drevos_SetMessagePasser)(MessagePasser*);
void (*Drevos_SetDataDirectory)(const wchar_t*);
void (*Drevos_GLSetCurrent)(void*);
void (*Drevos_GLSwapBuffers)(void*);
void (*Drevos_NotifyEndOfFrame)();
void (*Drevos_DisplayError)(const wchar_t*, size_t);
void (*Drevos_ReportError)();

namespace DrevosMessage {
ShareableMallocFptr_t ShareableMallocFptr;
ShareableFreeFptr_t ShareableFreeFptr;
}

ErrorReactionInternal DrevosDisplayError(const wchar_t* text, size_t flags)
{
	if (Drevos_DisplayError)
		Drevos_DisplayError(text, flags);
	return REACTION_CONTINUE;
}

// After the engine's start-up: the UI is told first, then the engine shows
// the error its own way (the console's prompt, which continues when nobody
// can answer it).
static ErrorReactionInternal DrevosForwardError(const wchar_t* text, size_t flags)
{
	if (Drevos_DisplayError)
		Drevos_DisplayError(text, flags);
	return REACTION_UNHANDLED;
}

void ForwardErrorsAfterInit()
{
	AppHooks hooks = {};
	hooks.display_error = DrevosForwardError;
	app_hooks_update(&hooks);
}

namespace {

// Every error logged since the last ForwardLoggedErrors, in order. Filled
// under the logger's mutex, so this one is taken second and never held while
// anything logs.
std::mutex s_LoggedErrorsMutex;
std::vector<std::wstring> s_LoggedErrors;

void KeepLoggedError(const wchar_t* message)
{
	std::lock_guard<std::mutex> lock(s_LoggedErrorsMutex);
	s_LoggedErrors.push_back(message);
}

}	// namespace

void StartForwardingLoggedErrors()
{
	{
		std::lock_guard<std::mutex> lock(s_LoggedErrorsMutex);
		s_LoggedErrors.clear();
	}
	SetLoggerErrorHook(KeepLoggedError);
}

void StopForwardingLoggedErrors()
{
	SetLoggerErrorHook(nullptr);
	std::lock_guard<std::mutex> lock(s_LoggedErrorsMutex);
	s_LoggedErrors.clear();
}

void ForwardLoggedErrors()
{
	std::vector<std::wstring> errors;
	{
		std::lock_guard<std::mutex> lock(s_LoggedErrorsMutex);
		errors.swap(s_LoggedErrors);
	}
	if (Drevos_DisplayError)
		for (const std::wstring& error : errors)
			Drevos_DisplayError(error.c_str(), 0);
}

static void* LaunchWindow(void* data)
{
	debug_SetThreadName("drevos_window");
	Drevos_StartWindow(static_cast<const wchar_t*>(data));
	return nullptr;
}

bool HandleQueuedMessages(MessagePasserImpl& passer)
{
	bool any = false;
	while (IMessage* msg = passer.Retrieve())
	{
		any = true;
		const std::string name = msg->GetName();
		const msgHandlers::const_iterator it = GetMsgHandlers().find(name);
		if (it != GetMsgHandlers().end())
			it->second(msg);
		else
		{
			debug_warn(L"Unrecognised message");
			LOGERROR(L"Unrecognised message (%hs)", name.c_str());
		}
		// A load or generation may have brought a map smaller than the brush.
		FitBrushToMap();
		// Before the answer, so that the UI knows of the handler's errors
		// when its query returns.
		ForwardLoggedErrors();

		if (msg->GetType() == IMessage::Query)
		{
			// The UI reads the answer and frees the query; let it run before
			// the next message.
			// (A query that came through Add has no semaphore and nobody
			// waiting on it.)
			QueryMessage* qry = static_cast<QueryMessage*>(msg);
			if (qry->m_Semaphore)
				sem_post(static_cast<sem_t*>(qry->m_Semaphore));
			SDL_Delay(0);
		}
		else
			ShareableDelete(msg);
	}
	return any;
}

void RunEditorLoop(MessagePasserImpl& passer)
{
	GameLoopState& state = *g_GameLoop;
	double lastTime = -1.0;
	double lastActivity = timer_Time();
	while (state.running)
	{
		const double now = timer_Time();
		if (lastTime < 0.0)
			lastTime = now;
		state.frameLength = (float)(now - lastTime);
		lastTime = now;
		ENSURE(state.frameLength >= 0.0f);

		bool active = InputProcessor::ProcessInput(g_GameLoop);
		if (HandleQueuedMessages(passer))
			active = true;
		if (!state.running)
			break;

		ReloadChangedFiles();

		// Textures convert and upload a little every frame, as in the game,
		// or the views would draw the placeholders for ever.
		if (CRenderer::IsInitialised())
		{
			const double start = timer_Time();
			while (g_Renderer.GetTextureManager().MakeProgress() && timer_Time() - start < 0.1f)
			{
			}
		}

		if (SDL_WasInit(SDL_INIT_VIDEO))
		{
			SDL_Event event;
			while (SDL_PollEvent(&event))
				in_dispatch_event(&event);
		}

		if (IEditorSession* session = GetEditorSession())
			session->TickGui();

		state.view->Update(state.frameLength);
		state.view->Render();
		ForwardLoggedErrors();

		if (CProfileManager::IsInitialised())
			CProfileManager::GetSingleton().Frame();

		double t = timer_Time();
		if (active)
			lastActivity = t;
		const double idle = t - lastActivity;
		if (state.view->WantsHighFramerate() || idle <= 0.5)
		{
			Drevos_NotifyEndOfFrame();
			SDL_Delay(0);
		}
		else
		{
			const double deadline = t + 0.5;
			while (deadline > t)
			{
				Drevos_NotifyEndOfFrame();
				SDL_Delay(50);
				if (!passer.IsEmpty())
					break;
				t = timer_Time();
			}
		}
	}
}

bool BeginDrevos(const CmdLineArgs& args, const DllLoader& dll)
{
	try
	{
		dll.LoadSymbolInternal("Drevos_StartWindow", reinterpret_cast<void**>(&Drevos_StartWindow));
		dll.LoadSymbolInternal("Drevos_SetMessagePasser", reinterpret_cast<void**>(&Drevos_SetMessagePasser));
		dll.LoadSymbolInternal("Drevos_SetDataDirectory", reinterpret_cast<void**>(&Drevos_SetDataDirectory));
		dll.LoadSymbolInternal("Drevos_GLSetCurrent", reinterpret_cast<void**>(&Drevos_GLSetCurrent));
		dll.LoadSymbolInternal("Drevos_GLSwapBuffers", reinterpret_cast<void**>(&Drevos_GLSwapBuffers));
		dll.LoadSymbolInternal("Drevos_NotifyEndOfFrame", reinterpret_cast<void**>(&Drevos_NotifyEndOfFrame));
		dll.LoadSymbolInternal("Drevos_DisplayError", reinterpret_cast<void**>(&Drevos_DisplayError));
		dll.LoadSymbolInternal("Drevos_ReportError", reinterpret_cast<void**>(&Drevos_ReportError));
		dll.LoadSymbolInternal("ShareableMalloc", reinterpret_cast<void**>(&ShareableMallocFptr));
		dll.LoadSymbolInternal("ShareableFree", reinterpret_cast<void**>(&ShareableFreeFptr));
	}
	catch (const KTERROR_DllLoader&)
	{
		debug_warn(L"Failed to initialise DLL");
		return false;
	}

	MessagePasserImpl passer;
	if (!passer.Valid())
	{
		// Queries could not be answered: the UI would wait for ever.
		DEBUG_DISPLAY_ERROR(L"The editor cannot start: no semaphore is available for its messages.");
		return true;
	}
	g_MessagePasser = &passer;
	Drevos_SetMessagePasser(&passer);

	const Paths paths(args);
	Drevos_SetDataDirectory(paths.ReadOnlyDataFolder().string().c_str());

	RegisterHandlers();
	void* wantsTestMessages = nullptr;
	try
	{
		dll.LoadSymbolInternal("Drevos_WantsTestMessages", &wantsTestMessages);
	}
	catch (const KTERROR_DllLoader&)
	{
	}
	if (wantsTestMessages)
		RegisterTestHandlers();

	static const wchar_t windowType[] = L"ScenarioEditor";
	pthread_t uiThread;
	if (pthread_create(&uiThread, nullptr, LaunchWindow, const_cast<wchar_t*>(windowType)) != 0)
	{
		DEBUG_DISPLAY_ERROR(L"The editor cannot start: its window thread could not be created.");
		g_MessagePasser = nullptr;
		return true;
	}

	AppHooks hooks = {};
	hooks.display_error = DrevosDisplayError;
	app_hooks_update(&hooks);

	if (IEditorSession* session = GetEditorSession())
		session->HideEngineCursor();

	GameLoopState& state = *g_GameLoop;
	state.args = args;
	state.running = true;
	state.view = View::GetView_None();
	state.glCanvas = nullptr;

	StartForwardingLoggedErrors();
	RunEditorLoop(passer);
	StopForwardingLoggedErrors();

	pthread_join(uiThread, nullptr);
	// The Shutdown message empties the history while the world exists; a UI
	// that ended without it leaves commands that must not outlive the run.
	GetCommandProc().Destroy();
	View::DestroyViews();
	ScriptingHost::FinalShutdown();
	g_MessagePasser = nullptr;
	return true;
}
