/*
 * Carries out the editor UI's input, simulation-state and recording requests inside the engine.
 * Key and mouse messages are rebuilt as SDL events and handed to the input dispatcher, mouse
 * positions being clamped to the window first. States are saved and restored through the game
 * view, while a table here remembers which game each label belongs to. Recording borrows that view
 * and the renderer: it saves the state, steps the game frame by frame, passes each picture to the
 * sender's callback, then puts the state and the renderer's size back.
 */
#include "tools/drevos/GameInterface/Handlers/MiscHandlers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <SDL.h>

#include "graphics/CinemaManager.h"
#include "kt/CLogger.h"
#include "kt/Globals.h"
#include "lib/input.h"
#include "lib/ogl.h"
#include "tools/drevos/GameInterface/EditorSession.h"
#include "tools/drevos/GameInterface/GameLoop.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"
#include "tools/drevos/GameInterface/MessagePasserImpl.h"
#include "tools/drevos/GameInterface/View.h"

namespace DrevosMessage {

uint16_t ClampToWindow(float coordinate, int size)
{
	// The cast drops the fraction toward zero before clamping: with size 1024, -3.7 becomes -3 and
	// then 0, and 1500.2 becomes 1500 and then 1024. A negative size counts as 0.
	const int v = (int)coordinate;
	return (uint16_t)std::min(std::max(v, 0), std::max(size, 0));
}

void FlipRows(unsigned char* pixels, int width, int height)
{
	const size_t stride = (size_t)width * 3;
	std::vector<unsigned char> row(stride);
	// Half the height is enough, since each step swaps a pair: with 5 rows, 0 and 4 then 1 and 3
	// change places, and row 2 stays.
	for (int r = 0; r < height / 2; ++r)
	{
		unsigned char* top = pixels + stride * r;
		unsigned char* bottom = pixels + stride * (height - 1 - r);
		memcpy(row.data(), top, stride);
		memcpy(top, bottom, stride);
		memcpy(bottom, row.data(), stride);
	}
}

int RecordedFrameCount(int framerate, float duration)
{
	// 25 frames per second for 2.5 seconds is 62.5, so 62 frames; a duration of zero or less
	// leaves the recording loop nothing to do.
	return (int)((float)framerate * duration);
}

namespace {

void DispatchKey(Uint8 type, int sdlKey, int unichar)
{
	SDL_Event ev;
	memset(&ev, 0, sizeof(ev));
	ev.type = type;
	ev.key.keysym.sym = (SDLKey)sdlKey;
	ev.key.keysym.unicode = (Uint16)unichar;
	in_dispatch_event(&ev);
}

void MousePosition(const Position& position, Uint16& x, Uint16& y)
{
	float fx, fy;
	position.GetScreenSpace(fx, fy);
	x = ClampToWindow(fx, g_xres);
	y = ClampToWindow(fy, g_yres);
}

}	// namespace

// The answer is the sender's release.
QUERYHANDLER(Ping)
{
	(void)msg;
}

MESSAGEHANDLER(GuiCharEvent)
{
	// A typed character has no pressed flag, so the press is followed at once by its release and
	// the key is not left held down.
	DispatchKey(SDL_KEYDOWN, msg->sdlKey, msg->unichar);
	DispatchKey(SDL_KEYUP, msg->sdlKey, msg->unichar);
}

MESSAGEHANDLER(GuiKeyEvent)
{
	DispatchKey(msg->pressed ? SDL_KEYDOWN : SDL_KEYUP, msg->sdlKey, msg->unichar);
}

MESSAGEHANDLER(GuiMouseMotionEvent)
{
	SDL_Event ev;
	memset(&ev, 0, sizeof(ev));
	ev.type = SDL_MOUSEMOTION;
	MousePosition(msg->position, ev.motion.x, ev.motion.y);
	in_dispatch_event(&ev);
}

MESSAGEHANDLER(GuiMouseButtonEvent)
{
	SDL_Event ev;
	memset(&ev, 0, sizeof(ev));
	ev.type = msg->pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
	ev.button.button = (Uint8)msg->button;
	ev.button.state = msg->pressed ? SDL_PRESSED : SDL_RELEASED;
	MousePosition(msg->position, ev.button.x, ev.button.y);
	in_dispatch_event(&ev);
}

MESSAGEHANDLER(SimPlay)
{
	View::GetView_Game()->SetSpeedMultiplier(msg->speed);
}

MESSAGEHANDLER(MessageTrace)
{
	if (g_MessagePasser)
		g_MessagePasser->SetTrace(msg->enable);
}

QUERYHANDLER(SimStateDebugDump)
{
	msg->dump = View::GetView_Game()->DumpState(msg->binary);
}

// The generation of the game each saved state was taken of, by label. A
// state belongs to its game, as commands do: thawed into another map's
// simulation it would put that map's entities on this map's ground.
static std::map<std::wstring, unsigned int> s_SavedStateGenerations;

MESSAGEHANDLER(SimStateSave)
{
	const std::wstring label = msg->label.Unwrap();
	if (!GetEditorSimulation())
	{
		LOGERROR(L"Cannot save the simulation state '%ls': no map is loaded", label.c_str());
		return;
	}
	View::GetView_Game()->SaveState(label);
	// Saving again under a label replaces its generation, so a label refused after a map change
	// works again once it is saved on the new map.
	s_SavedStateGenerations[label] = GetEditorGeneration();
}

MESSAGEHANDLER(SimStateRestore)
{
	const std::wstring label = msg->label.Unwrap();
	const auto saved = s_SavedStateGenerations.find(label);
	if (saved == s_SavedStateGenerations.end())
	{
		LOGERROR(L"Cannot restore the simulation state '%ls': no state was saved under that name", label.c_str());
		return;
	}
	// A state saved at generation 3 is refused at generation 4. The entry is kept either way, so
	// one state can be restored repeatedly while its game lasts.
	if (saved->second != GetEditorGeneration() || !GetEditorSimulation())
	{
		LOGERROR(L"Cannot restore the simulation state '%ls': it was saved on a map that has since been replaced", label.c_str());
		return;
	}
	View::GetView_Game()->RestoreState(label);
}

MESSAGEHANDLER(GuiSwitchPage)
{
	if (IEditorSession* session = GetEditorSession())
		session->SwitchGuiPage(msg->page.Unwrap());
}

MESSAGEHANDLER(JavaScript)
{
	if (IEditorSession* session = GetEditorSession())
		session->ExecuteGuiScript(msg->code.Unwrap());
}

MESSAGEHANDLER(Screenshot)
{
	// The screenshot refuses tile counts below 1 and images too large to
	// address, with a logged error.
	if (IEditorSession* session = GetEditorSession())
		session->WriteBigScreenshot(msg->tiles);
}

QUERYHANDLER(CinemaRecord)
{
	IEditorSession* session = GetEditorSession();
	if (!session || !session->GetCamera())
		return;
	const int width = msg->width, height = msg->height;
	// Keeps width * height * 3 within an int by dividing instead of multiplying, which could
	// itself overflow; height is known to be at least 1 by then. At height 1080 the widest frame
	// accepted is 662803.
	if (width < 1 || height < 1 || msg->framerate < 1
		|| (size_t)width > (size_t)std::numeric_limits<int>::max() / 3 / (size_t)height)
	{
		LOGERROR(L"CinemaRecord: cannot record %d x %d frames at %d fps", width, height, msg->framerate);
		return;
	}
	CCinemaManager* cinema = session->GetCinema();
	if (!cinema || !cinema->HasTrack(msg->path.Unwrap()))
	{
		LOGERROR(L"CinemaRecord: no cinematic path '%ls'", msg->path.Unwrap().c_str());
		return;
	}
	cinema->SetCurrentPath(msg->path.Unwrap(), false, false);
	// Resized only after the checks have passed, so the early returns above have nothing to put
	// back.
	session->ResizeRenderer(width, height);

	std::vector<unsigned char> frame((size_t)width * height * 3);
	ViewGame* view = View::GetView_Game();
	view->SaveState(L"cinema_record");
	view->SetSpeedMultiplier(1.f);

	const int frames = RecordedFrameCount(msg->framerate, msg->duration);
	for (int i = 0; i < frames; ++i)
	{
		// Time advances by the frame's length, not by the clock: at 25 frames per second each
		// update is 0.04 seconds, however long rendering takes.
		view->Update(1.f / msg->framerate);
		// Computed from the frame number, so rounding does not add up over a long recording.
		cinema->MoveToPointAt((float)i / msg->framerate);
		session->Render();
		if (Drevos_GLSwapBuffers)
			Drevos_GLSwapBuffers(g_GameLoop->glCanvas);
		glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, frame.data());
		FlipRows(frame.data(), width, height);
		sRecordedFrame recorded;
		// One buffer serves the whole recording: the next frame overwrites it and it is freed on
		// return, so the callback must use or copy the pixels before it returns.
		recorded.buffer = frame.data();
		msg->callback(recorded, msg->callbackData);
	}

	view->SetSpeedMultiplier(0.f);
	view->RestoreState(L"cinema_record");
	session->ResizeRenderer(g_xres, g_yres);
}

}	// namespace DrevosMessage
