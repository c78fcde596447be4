#include "tools/drevos/GameInterface/CommandProc.h"
#include "tools/drevos/GameInterface/EditorSession.h"
#include "tools/drevos/GameInterface/GameLoop.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"
#include "tools/drevos/GameInterface/View.h"

namespace DrevosMessage {

MESSAGEHANDLER(Init)
{
	(void)msg;
	if (IEditorSession* session = GetEditorSession())
		session->Init(g_GameLoop->args);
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
	GetCommandProc().Destroy();
	View::DestroyViews();
	g_GameLoop->view = View::GetView_None();
	if (IEditorSession* session = GetEditorSession())
		session->Shutdown();
}

MESSAGEHANDLER(RenderEnable)
{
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
