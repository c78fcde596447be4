#include "kt/CLogger.h"
#include "tools/drevos/GameInterface/CommandProc.h"
#include "tools/drevos/GameInterface/EditorSession.h"
#include "tools/drevos/GameInterface/GameLoop.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"
#include "tools/drevos/GameInterface/View.h"

namespace DrevosMessage {

// From Init to Shutdown: the engine's shell is started, and only then can it
// be shut down.
static bool s_EngineStarted = false;

MESSAGEHANDLER(Init)
{
	(void)msg;
	if (IEditorSession* session = GetEditorSession())
		session->Init(g_GameLoop->args);
	s_EngineStarted = true;
	ForwardErrorsAfterInit();
}

// Needs the OpenGL context that an earlier SetCanvas made current.
MESSAGEHANDLER(InitGraphics)
{
	(void)msg;
	if (IEditorSession* session = GetEditorSession())
		session->InitGraphics(g_GameLoop->args);
}

MESSAGEHANDLER(Shutdown)
{
	(void)msg;
	if (!s_EngineStarted)
	{
		// A shut-down engine has no logger: the UI is told directly.
		const wchar_t* error = L"Shutdown refused: the engine is not started (no Init since the last Shutdown)";
		if (g_Logger)
			LOGERROR(L"%ls", error);
		else if (Drevos_DisplayError)
			Drevos_DisplayError(error, 0);
		return;
	}
	s_EngineStarted = false;
	GetCommandProc().Destroy();
	View::DestroyViews();
	g_GameLoop->view = View::GetView_None();
	if (IEditorSession* session = GetEditorSession())
		session->Shutdown();
}

// The game view may be chosen before a map is loaded, to show the map as soon
// as there is one; until then it draws empty frames.
MESSAGEHANDLER(RenderEnable)
{
	if (msg->view == View::VIEW_GAME && !GetEditorSimulation())
		LOGERROR(L"RenderEnable: no map is loaded, so the game view shows nothing until one is loaded or generated");
	g_GameLoop->view = View::GetView(msg->view);
}

// The view is chosen by number, not by which one is current.
MESSAGEHANDLER(SetViewParamB)
{
	View::GetView(msg->view)->SetParam(msg->name.Unwrap(), msg->value);
}

MESSAGEHANDLER(SetViewParamC)
{
	View::GetView(msg->view)->SetParam(msg->name.Unwrap(), msg->value);
}

MESSAGEHANDLER(SetViewParamS)
{
	View::GetView(msg->view)->SetParam(msg->name.Unwrap(), msg->value.Unwrap());
}

MESSAGEHANDLER(SetCanvas)
{
	g_GameLoop->glCanvas = msg->canvas;
	if (Drevos_GLSetCurrent)
		Drevos_GLSetCurrent(msg->canvas);
}

MESSAGEHANDLER(ResizeScreen)
{
	if (IEditorSession* session = GetEditorSession())
		session->ResizeScreen(msg->width, msg->height);
	if (Drevos_GLSetCurrent)
		Drevos_GLSetCurrent(g_GameLoop->glCanvas);
}

MESSAGEHANDLER(RenderStyle)
{
	if (IEditorSession* session = GetEditorSession())
		session->SetRenderStyle(msg->wireframe);
}

MESSAGEHANDLER(SetActorViewer)
{
	ViewActor* view = View::GetView_Actor();
	view->SetSpeedMultiplier(msg->speed);
	view->SetActor(msg->id.Unwrap(), msg->animation.Unwrap(), msg->flushcache);
}

QUERYHANDLER(Exit)
{
	(void)msg;
	g_GameLoop->running = false;
}

}	// namespace DrevosMessage
