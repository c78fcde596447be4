/*
 * Gives the editor its three views: nothing, the running game and a single actor. The game view
 * owns no world; it fetches the simulation and camera from the editor session at each call, so it
 * follows a change of game and mostly stands idle while there is none. The actor view keeps its
 * own camera and a viewer that the session creates. Simulation states saved under a label stay in
 * the game view as streams, which a restore rewinds and reads again.
 */
#include "tools/drevos/GameInterface/View.h"

#include <GL/gl.h>

#include "graphics/Camera.h"
#include "graphics/CinemaManager.h"
#include "kt/CLogger.h"
#include "kt/CStr.h"
#include "kt/Globals.h"
#include "lib/debug.h"
#include "renderer/Renderer.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpObstructionManager.h"
#include "simulation2/components/ICmpPathfinder.h"
#include "simulation2/system/CmpPtr.h"
#include "tools/drevos/GameInterface/EditorSession.h"
#include "tools/drevos/GameInterface/GameLoop.h"

using DrevosMessage::GetEditorSession;

namespace {

// The game view's projection (CGameView's defaults) and the actor view's.
const float GAME_NEAR = 16.f, GAME_FAR = 4096.f;
const float ACTOR_NEAR = 2.f, ACTOR_FAR = 512.f;
const float VIEW_FOV = 0.34906584f;	// 20 degrees

// Called before drawing with the present window size, so a resize takes effect at the next frame.
// The frustum follows from the projection and is therefore updated last.
void SetWholeWindow(CCamera& camera, float nearp, float farp)
{
	SViewPort vp;
	vp.m_X = 0;
	vp.m_Y = 0;
	vp.m_Width = (size_t)g_xres;
	vp.m_Height = (size_t)g_yres;
	camera.SetViewPort(vp);
	camera.SetProjection(nearp, farp, VIEW_FOV);
	camera.UpdateFrustum();
}

class ViewNone : public View
{
public:
	CCamera* GetCamera() override { return &m_Camera; }

private:
	CCamera m_Camera;
};

// Each view is made at its first request and lives until DestroyViews. Callers get bare pointers,
// which they must not keep beyond that.
std::unique_ptr<ViewNone> s_ViewNone;
std::unique_ptr<ViewGame> s_ViewGame;
std::unique_ptr<ViewActor> s_ViewActor;

}	// namespace

View* View::GetView(int type)
{
	switch (type)
	{
	case VIEW_NONE:
		return GetView_None();
	case VIEW_GAME:
		return GetView_Game();
	case VIEW_ACTOR:
		return GetView_Actor();
	default:
		// An unknown number, such as 3, still yields a usable view, so callers need no null test.
		LOGERROR(L"There is no view %d (0 none, 1 game, 2 actor): nothing is shown", type);
		return GetView_None();
	}
}

View* View::GetView_None()
{
	if (!s_ViewNone)
		s_ViewNone.reset(new ViewNone);
	return s_ViewNone.get();
}

ViewGame* View::GetView_Game()
{
	if (!s_ViewGame)
		s_ViewGame.reset(new ViewGame);
	return s_ViewGame.get();
}

ViewActor* View::GetView_Actor()
{
	if (!s_ViewActor)
		s_ViewActor.reset(new ViewActor);
	return s_ViewActor.get();
}

// A later request makes a fresh view, without the saved states, speed or actor of the old one.
void View::DestroyViews()
{
	s_ViewNone.reset();
	s_ViewGame.reset();
	s_ViewActor.reset();
}

//-----------------------------------------------------------------------------

std::unique_ptr<SimState> SimState::Freeze(CSimulation2& simulation)
{
	std::unique_ptr<SimState> state(new SimState);
	// A failed write drops the partial state; the null result is what RestoreState tests for.
	if (!simulation.SerializeState(state->m_Stream))
		return nullptr;
	return state;
}

bool SimState::Thaw(CSimulation2& simulation)
{
	// A restore reads to the end; the next one must start over, or it would
	// find no entities at all.
	m_Stream.clear();
	// seekg does nothing on a stream whose fail bit is set, so the flags have to be cleared first.
	m_Stream.seekg(0);
	return simulation.DeserializeState(m_Stream);
}

std::wstring HexDump(const std::string& bytes)
{
	static const wchar_t digits[] = L"0123456789abcdef";
	std::wstring out;
	out.reserve(bytes.size() * 3);
	// Taken as unsigned, since a negative char would index before the digits. Byte 0xAF becomes
	// "af" and a blank, the three characters reserved for each byte.
	for (unsigned char c : bytes)
	{
		out += digits[c >> 4];
		out += digits[c & 15];
		out += L' ';
	}
	return out;
}

//-----------------------------------------------------------------------------

CCamera* ViewGame::GetCamera()
{
	DrevosMessage::IEditorSession* session = GetEditorSession();
	CCamera* camera = session ? session->GetCamera() : nullptr;
	if (camera)
		return camera;
	// Without a game view there is nothing to look at; the none view's
	// camera keeps callers from having to check.
	return GetView_None()->GetCamera();
}

CSimulation2* ViewGame::GetSimulation2()
{
	DrevosMessage::IEditorSession* session = GetEditorSession();
	return session ? session->GetSimulation() : nullptr;
}

void ViewGame::Update(float frameLength)
{
	DrevosMessage::IEditorSession* session = GetEditorSession();
	CSimulation2* sim = GetSimulation2();
	// The simulation is reached through the same session, so once it is there the session needs no
	// test below.
	if (!sim)
		return;
	// Comes before the speed test, so destroyed entities are cleared while the game is paused too.
	sim->FlushDestroyedEntities();
	// At speed 2 a frame of 0.05 advances the game by 0.1. At 0 the game does not advance, but the
	// session still gets the frame length for interpolation.
	if (m_SpeedMultiplier == 0.f)
		session->InterpolatePaused(frameLength);
	else
		session->UpdateGame(frameLength * m_SpeedMultiplier);
	// Cinematics run at the real frame length whatever the simulation does.
	CCinemaManager* cinema = session->GetCinema();
	if (cinema && cinema->IsPlaying())
		cinema->Update(frameLength);
}

bool ViewGame::WantsHighFramerate()
{
	const CCinemaManager* cinema = DrevosMessage::GetEditorCinema();
	// A playing cinematic counts even at speed 0, because Update keeps moving it on.
	return m_SpeedMultiplier != 0.f || (cinema && cinema->IsPlaying());
}

void ViewGame::Render()
{
	DrevosMessage::IEditorSession* session = GetEditorSession();
	CSimulation2* sim = GetSimulation2();
	if (!sim)
	{
		// No map yet: the window still gets its frames, empty ones.
		if (CRenderer::IsInitialised() && g_GameLoop->glCanvas)
		{
			glClearColor(0.f, 0.f, 0.f, 1.f);
			glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
			if (Drevos_GLSwapBuffers)
				Drevos_GLSwapBuffers(g_GameLoop->glCanvas);
		}
		return;
	}
	SetWholeWindow(*GetCamera(), GAME_NEAR, GAME_FAR);

	// Repeated each frame while a class name is stored. An empty name skips the block; switching
	// the overlays off is left to SetParam.
	if (!m_DisplayPassability.empty())
	{
		// The pathfinder draws a class's grid only along a debug path; one of
		// no length keeps the grid showing.
		CmpPtr<ICmpObstructionManager> cmpObstructionManager(*sim, SYSTEM_ENTITY);
		if (cmpObstructionManager)
			cmpObstructionManager->SetDebugOverlay(true);
		CmpPtr<ICmpPathfinder> cmpPathfinder(*sim, SYSTEM_ENTITY);
		if (cmpPathfinder)
		{
			cmpPathfinder->SetDebugOverlay(true);
			ICmpPathfinder::Goal goal = {};
			cmpPathfinder->SetDebugPath(CFixed::FromInt(0), CFixed::FromInt(0), goal,
				cmpPathfinder->GetPassabilityClass(m_DisplayPassability),
				cmpPathfinder->GetCostClass("default"));
		}
	}

	session->Render();
	if (Drevos_GLSwapBuffers)
		Drevos_GLSwapBuffers(g_GameLoop->glCanvas);
}

void ViewGame::SetParam(const std::wstring& name, bool value)
{
	if (name == L"priorities" && CRenderer::IsInitialised())
		g_Renderer.m_DisplayTerrainPriorities = value;
}

void ViewGame::SetParam(const std::wstring& name, const std::wstring& value)
{
	if (name == L"passability")
	{
		// Stored before the simulation is tested for, so a class chosen while no map is loaded
		// shows once Render finds a simulation.
		m_DisplayPassability = CStrW(value).ToUTF8();
		CSimulation2* sim = GetSimulation2();
		if (!sim)
			return;
		CmpPtr<ICmpObstructionManager> cmpObstructionManager(*sim, SYSTEM_ENTITY);
		if (cmpObstructionManager)
			cmpObstructionManager->SetDebugOverlay(!value.empty());
		CmpPtr<ICmpPathfinder> cmpPathfinder(*sim, SYSTEM_ENTITY);
		if (cmpPathfinder)
			cmpPathfinder->SetDebugOverlay(!value.empty());
	}
	else if (name == L"renderpath")
	{
		if (CRenderer::IsInitialised())
			g_Renderer.SetRenderPath(CRenderer::GetRenderPathByName(CStrW(value).ToUTF8()));
	}
}

void ViewGame::SaveState(const std::wstring& label)
{
	CSimulation2* sim = GetSimulation2();
	// Using a label again drops its earlier state, even if nothing can be frozen now; the entry
	// then holds null.
	m_SavedStates[label] = sim ? SimState::Freeze(*sim) : nullptr;
}

void ViewGame::RestoreState(const std::wstring& label)
{
	const auto it = m_SavedStates.find(label);
	CSimulation2* sim = GetSimulation2();
	// Looking up with find adds no entry for an unknown label, and the request is ignored. The
	// state stays stored, so it can be restored repeatedly.
	if (it != m_SavedStates.end() && it->second && sim)
		it->second->Thaw(*sim);
}

std::wstring ViewGame::DumpState(bool binary)
{
	CSimulation2* sim = GetSimulation2();
	if (!sim)
		return L"(internal error)";
	std::stringstream stream;
	// The binary form is the serialised state, as SaveState keeps it, in hex. The other is the
	// simulation's debug text, decoded from UTF-8.
	if (binary)
	{
		if (!sim->SerializeState(stream))
			return L"(internal error)";
		return HexDump(stream.str());
	}
	if (!sim->DumpDebugState(stream))
		return L"(internal error)";
	return CStr8(stream.str()).FromUTF8();
}

//-----------------------------------------------------------------------------

ViewActor::ViewActor() : m_Camera(new CCamera)
{
	// Without a session at this point the viewer stays null, which the methods below test for, so
	// the session should be in place before this view is first requested.
	DrevosMessage::IEditorSession* session = GetEditorSession();
	if (session)
		m_ActorViewer.reset(session->CreateActorViewer());
}

ViewActor::~ViewActor()
{
}

CCamera* ViewActor::GetCamera()
{
	return m_Camera.get();
}

CSimulation2* ViewActor::GetSimulation2()
{
	return m_ActorViewer ? m_ActorViewer->GetSimulation2() : nullptr;
}

// The view has one entity, so the id passed in is ignored; 0 means there is no viewer.
unsigned int ViewActor::GetEntityId(unsigned int /*id*/)
{
	return m_ActorViewer ? m_ActorViewer->GetEntity() : 0;
}

void ViewActor::Update(float frameLength)
{
	if (m_ActorViewer)
		m_ActorViewer->Update(frameLength * m_SpeedMultiplier);
}

void ViewActor::Render()
{
	SetWholeWindow(*m_Camera, ACTOR_NEAR, ACTOR_FAR);
	if (m_ActorViewer)
		m_ActorViewer->Render(*m_Camera);
	if (Drevos_GLSwapBuffers)
		Drevos_GLSwapBuffers(g_GameLoop->glCanvas);
}

void ViewActor::SetParam(const std::wstring& name, bool value)
{
	// Wireframe is set on the session, not the viewer, so it is handled before the viewer test and
	// works without one.
	if (name == L"wireframe")
	{
		if (DrevosMessage::IEditorSession* session = GetEditorSession())
			session->SetModelWireframe(value);
		return;
	}
	if (!m_ActorViewer)
		return;
	if (name == L"walk")
		m_ActorViewer->SetWalkEnabled(value);
	else if (name == L"ground")
		m_ActorViewer->SetGroundEnabled(value);
	else if (name == L"shadows")
		m_ActorViewer->SetShadowsEnabled(value);
	else if (name == L"stats")
		m_ActorViewer->SetStatsEnabled(value);
}

void ViewActor::SetParam(const std::wstring& name, const DrevosMessage::Colour& value)
{
	if (name == L"background" && m_ActorViewer)
		m_ActorViewer->SetBackgroundColour(value.r, value.g, value.b);
}

void ViewActor::SetActor(const std::wstring& id, const std::wstring& animation, bool flushCache)
{
	if (!m_ActorViewer)
		return;
	if (flushCache)
	{
		// The empty actor replaces the present one before the objects are unloaded, so that it is
		// no longer shown from them. The call after the block then sets the wanted actor anew,
		// even if it is the same one.
		m_ActorViewer->SetActor(L"", L"");
		m_ActorViewer->UnloadObjects();
	}
	m_ActorViewer->SetActor(id, animation);
}
