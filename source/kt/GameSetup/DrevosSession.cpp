#include "kt/GameSetup/DrevosSession.h"

#include "graphics/Camera.h"
#include "graphics/CinemaManager.h"
#include "graphics/GameView.h"
#include "graphics/LOSTexture.h"
#include "graphics/TerritoryTexture.h"
#include "graphics/Terrain.h"
#include "gui/GUIManager.h"
#include "kt/Game.h"
#include "kt/GameSetup/Config.h"
#include "kt/GameSetup/GameSetup.h"
#include "kt/Globals.h"
#include "kt/Util.h"
#include "kt/VideoMode.h"
#include "kt/World.h"
#include "lib/ogl.h"
#include "renderer/Renderer.h"
#include "renderer/WaterManager.h"
#include "scripting/ScriptingHost.h"
#include "tools/drevos/GameInterface/ActorViewer.h"

#include <SDL.h>

namespace {

CGameView* GameView()
{
	return g_Game ? g_Game->GetView() : nullptr;
}

void SetWindowProjection(CCamera& camera, int width, int height)
{
	SViewPort vp;
	vp.m_X = 0;
	vp.m_Y = 0;
	vp.m_Width = (size_t)width;
	vp.m_Height = (size_t)height;
	camera.SetViewPort(vp);
	camera.SetProjection(16.f, 4096.f, 0.34906584f);
	camera.UpdateFrustum();
}

}	// namespace

CSimulation2* DrevosSession::GetSimulation()
{
	return g_Game ? g_Game->GetSimulation2() : nullptr;
}

CCamera* DrevosSession::GetCamera()
{
	CGameView* view = GameView();
	return view ? view->GetCamera() : nullptr;
}

CVector3D DrevosSession::GetFocus(const CCamera& camera)
{
	CTerrain* terrain = g_Game ? g_Game->GetWorld()->GetTerrain() : nullptr;
	if (!terrain)
		return CVector3D();
	const float water = CRenderer::IsInitialised() && g_Renderer.m_WaterManager ? g_Renderer.m_WaterManager->m_WaterHeight : 0.f;
	return camera.GetFocus(*terrain, water);
}

void DrevosSession::ResetCameraTarget(const CVector3D& target)
{
	if (CGameView* view = GameView())
		view->ResetCameraTarget(target);
}

int DrevosSession::GetVerticesPerSide()
{
	CTerrain* terrain = g_Game ? g_Game->GetWorld()->GetTerrain() : nullptr;
	return terrain ? (int)terrain->GetVerticesPerSide() : 0;
}

bool DrevosSession::IsCinemaPlaying()
{
	CGameView* view = GameView();
	return view && view->GetCinema()->IsPlaying();
}

void DrevosSession::UpdateCinema(float frameLength)
{
	if (CGameView* view = GameView())
		view->GetCinema()->Update(frameLength);
}

bool DrevosSession::SetCinemaPath(const std::wstring& path)
{
	CGameView* view = GameView();
	if (!view || !view->GetCinema()->HasTrack(path))
		return false;
	view->GetCinema()->SetCurrentPath(path, false, false);
	return true;
}

void DrevosSession::MoveCinemaTo(float time)
{
	if (CGameView* view = GameView())
		view->GetCinema()->MoveToPointAt(time);
}

void DrevosSession::ResizeRenderer(int width, int height)
{
	if (CRenderer::IsInitialised())
		g_Renderer.Resize(width, height);
	if (CCamera* camera = GetCamera())
		SetWindowProjection(*camera, width, height);
}

void DrevosSession::UpdateGame(float dt)
{
	if (!g_Game)
		return;
	g_Game->Update(dt, false);
	g_Game->Interpolate(dt);
}

void DrevosSession::InterpolatePaused(float /*frameLength*/)
{
	if (g_Game)
		g_Game->Interpolate(0.f);
}

void DrevosSession::Render()
{
	::Render();
}

IActorViewer* DrevosSession::CreateActorViewer()
{
	return new ActorViewer(this);
}

ISceneTexture* DrevosSession::CreateLOSTexture(CSimulation2& simulation)
{
	return new CLOSTexture(simulation);
}

ISceneTexture* DrevosSession::CreateTerritoryTexture(CSimulation2& simulation)
{
	return new CTerritoryTexture(simulation);
}

void DrevosSession::SetModelWireframe(bool wireframe)
{
	if (CRenderer::IsInitialised())
		g_Renderer.m_ModelRenderMode = wireframe ? CRenderer::POLYGON_WIREFRAME : CRenderer::POLYGON_SOLID;
}

void DrevosSession::Init(const CmdLineArgs& args)
{
	g_Quickstart = true;
	::Init(args, INIT_VIDEO_READY | INIT_EDITOR_PAGE);
	g_VideoMode.InitNonSDL();
}

void DrevosSession::InitGraphics(const CmdLineArgs& args)
{
	SDL_InitSubSystem(SDL_INIT_VIDEO);
	SDL_GL_LoadLibrary(nullptr);
	ogl_Init();
	::InitGraphics(args, INIT_VIDEO_READY | INIT_EDITOR_PAGE);
}

void DrevosSession::Shutdown()
{
	::Shutdown(0);
}

void DrevosSession::SetRenderStyle(bool wireframe)
{
	if (!CRenderer::IsInitialised())
		return;
	const CRenderer::ERenderMode mode = wireframe ? CRenderer::POLYGON_EDGED : CRenderer::POLYGON_SOLID;
	g_Renderer.m_TerrainRenderMode = mode;
	g_Renderer.m_ModelRenderMode = mode;
}

void DrevosSession::ResizeScreen(int width, int height)
{
	CVideoMode::UpdateRenderer(width, height);
}

void DrevosSession::WriteBigScreenshot(int tiles)
{
	::WriteBigScreenshot(L".bmp", tiles);
}

void DrevosSession::SwitchGuiPage(const std::wstring& page)
{
	if (!g_GUI)
		return;
	JSContext* cx = ScriptingHost::GetSingleton().GetContext();
	JS::RootedValue initData(cx, JS::UndefinedValue());
	g_GUI->SwitchPage(page, initData);
}

void DrevosSession::ExecuteGuiScript(const std::wstring& code)
{
	if (!ScriptingHost::IsInitialised())
		return;
	ScriptingHost& host = ScriptingHost::GetSingleton();
	JSContext* cx = host.GetContext();
	JS::RootedValue out(cx);
	JS::RootedObject global(cx, host.GetGlobalObject());
	host.ExecuteScript(code, L"Drevos", &out, global);
}
