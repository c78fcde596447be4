/*
 * Carries the editor's session with up to two games: the edited one in g_Game and a prepared one
 * in m_NewGame. NewGame records the shared renderer and light state and creates the prepared game,
 * which StartGame and ReallyStartGame then load. CommitNewGame puts it in place of the edited
 * game, while DiscardNewGame deletes it and restores the recorded state, so a failed load can
 * leave the edited game as it was. The accessors, saving and updating work on g_Game and see the
 * prepared game only after the commit. The remaining methods pass the editor's requests on to
 * engine start-up, renderer and GUI.
 */
#include "kt/GameSetup/DrevosSession.h"

#include "graphics/Camera.h"
#include "graphics/CinemaManager.h"
#include "graphics/GameView.h"
#include "graphics/LightEnv.h"
#include "graphics/LOSTexture.h"
#include "graphics/MapWriter.h"
#include "graphics/ParticleManager.h"
#include "graphics/Terrain.h"
#include "graphics/TerritoryTexture.h"
#include "graphics/UnitManager.h"
#include "gui/GUIManager.h"
#include "kt/CLogger.h"
#include "kt/Errors.h"
#include "kt/Filesystem.h"
#include "kt/Game.h"
#include "kt/GameSetup/Config.h"
#include "kt/GameSetup/GameSetup.h"
#include "kt/Globals.h"
#include "kt/Replay.h"
#include "kt/Util.h"
#include "kt/VideoMode.h"
#include "kt/World.h"
#include "lib/ogl.h"
#include "lib/path.h"
#include "renderer/Renderer.h"
#include "renderer/SkyManager.h"
#include "renderer/WaterManager.h"
#include "renderer/WaterSurface.h"
#include "scripting/ScriptingHost.h"
#include "tools/drevos/GameInterface/ActorViewer.h"
#include "tools/drevos/GameInterface/GameLoop.h"

#include <SDL.h>

namespace {

// Null both without a game and for a game without a view, so callers need one test for the two
// cases.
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
	// Comes last so that the frustum is worked out from the new viewport and projection.
	camera.UpdateFrustum();
}

}	// namespace

// A snapshot of the global state that creating and loading another game overwrites. The has flags
// record whether there was a water or sky manager to read, so that Restore does not apply values
// that were never taken. The terrain and water source pointers are not owned and hold good only
// while the edited game lives.
struct DrevosSession::SRendererState
{
	CLightEnv light;
	bool hasWater = false;
	SWaterLook water;
	bool hasSky = false;
	CStrW skySet;
	// Each new world and water component makes itself the renderer's, and
	// a discarded one takes itself away.
	CTerrain* gameTerrain = nullptr;
	IWaterLevelSource* waterLevelSource = nullptr;

	void Take()
	{
		light = g_LightEnv;
		gameTerrain = CRenderer::IsInitialised() ? g_Renderer.GetGameTerrain() : nullptr;
		waterLevelSource = GetWaterLevelSource();
		hasWater = CRenderer::IsInitialised() && g_Renderer.m_WaterManager;
		if (hasWater)
			water = g_Renderer.m_WaterManager->GetLook();
		hasSky = CRenderer::IsInitialised() && g_Renderer.m_SkyManager;
		if (hasSky)
			skySet = g_Renderer.m_SkyManager->GetSkySet();
	}

	// Has to run after the prepared game is deleted: its world and water component take themselves
	// away from the renderer as they go, which would undo an earlier restore. The managers are
	// tested again because they may have gone since Take.
	void Restore() const
	{
		g_LightEnv = light;
		if (CRenderer::IsInitialised())
			g_Renderer.SetGameTerrain(gameTerrain);
		SetWaterLevelSource(waterLevelSource);
		if (hasWater && CRenderer::IsInitialised() && g_Renderer.m_WaterManager)
			g_Renderer.m_WaterManager->SetLook(water);
		if (hasSky && CRenderer::IsInitialised() && g_Renderer.m_SkyManager)
			g_Renderer.m_SkyManager->SetSkySet(skySet);
	}
};

DrevosSession::DrevosSession(bool disableGraphics) : m_DisableGraphics(disableGraphics)
{
}

// Drops a game that was never committed; g_Game is not owned by the session and stays.
DrevosSession::~DrevosSession()
{
	DiscardNewGame();
}

bool DrevosSession::NewGame()
{
	// An earlier prepared game goes first, which also restores the edited game's state. Take below
	// then records that state and not the one left by the abandoned game.
	DiscardNewGame();
	// Before the UI's Init message the engine has no files to load from.
	if (!g_VFS)
	{
		LOGERROR(L"The editor cannot start a game before the engine is initialised");
		return false;
	}
	m_Before.reset(new SRendererState);
	// Must come before the CGame is constructed, since its world makes itself the renderer's.
	m_Before->Take();
	// The editor's game is edited as it runs, so no record of its turns
	// could replay it: it keeps none.
	m_NewGame = new CGame(m_DisableGraphics, std::unique_ptr<IReplayLogger>(new CDummyReplayLogger));
	m_NewGame->SetPlayerID(1);
	return true;
}

// The simulation of the prepared game, null before NewGame and again after a commit or discard;
// GetSimulation gives the edited one.
CSimulation2* DrevosSession::GetNewSimulation()
{
	return m_NewGame ? m_NewGame->GetSimulation2() : nullptr;
}

void DrevosSession::CommitNewGame()
{
	if (!m_NewGame)
		return;
	CGame* old = g_Game;
	// The new game becomes current before the old one is deleted, so g_Game does not point at a
	// dead game at any moment.
	g_Game = m_NewGame;
	m_NewGame = nullptr;
	// Dropped without restoring: the new game's light, water and sky are to stay, and the recorded
	// pointers lead to the old game, which is about to go.
	m_Before.reset();
	if (old)
	{
		// Both games have to exist here, so this precedes the delete. The old view is then told to
		// keep its resources, because the new game was loaded while they were there and may be
		// using them.
		g_Game->TakePlaceOf(*old);
		if (old->GetView())
			old->GetView()->KeepResourcesWhenDestroyed();
		delete old;
	}
}

void DrevosSession::DiscardNewGame()
{
	if (!m_NewGame)
		return;
	// The edited game draws with the textures that this one found loaded.
	if (g_Game && m_NewGame->GetView())
		m_NewGame->GetView()->KeepResourcesWhenDestroyed();
	// Deleted before Restore, which relies on this order. On a repeated call m_NewGame is null and
	// the method returns at the top.
	delete m_NewGame;
	m_NewGame = nullptr;
	if (m_Before)
		m_Before->Restore();
	m_Before.reset();
}

CSimulation2* DrevosSession::GetSimulation()
{
	return g_Game ? g_Game->GetSimulation2() : nullptr;
}

CTerrain* DrevosSession::GetTerrain()
{
	return g_Game ? g_Game->GetWorld()->GetTerrain() : nullptr;
}

CCamera* DrevosSession::GetCamera()
{
	CGameView* view = GameView();
	return view ? view->GetCamera() : nullptr;
}

CCinemaManager* DrevosSession::GetCinema()
{
	CGameView* view = GameView();
	return view ? view->GetCinema() : nullptr;
}

const CUnitManager* DrevosSession::GetUnitManager()
{
	// Needs a view as well as a game, so a game without graphics gives null even though its world
	// has a unit manager.
	return GameView() ? &g_Game->GetWorld()->GetUnitManager() : nullptr;
}

float DrevosSession::GetWaterHeight()
{
	if (!CRenderer::IsInitialised() || !g_Renderer.m_WaterManager)
		return 0.f;
	return g_Renderer.m_WaterManager->m_WaterHeight;
}

// The camera may be any camera, but it is measured against the edited game's terrain and the
// current water height. Without a terrain the result is a default vector.
CVector3D DrevosSession::GetFocus(const CCamera& camera)
{
	CTerrain* terrain = GetTerrain();
	if (!terrain)
		return CVector3D();
	return camera.GetFocus(*terrain, GetWaterHeight());
}

void DrevosSession::ResetCameraTarget(const CVector3D& target)
{
	if (CGameView* view = GameView())
		view->ResetCameraTarget(target);
}

// Acts on the prepared game only: before NewGame or after a commit the call does nothing.
void DrevosSession::StartGame(const CScriptValRooted& attribs)
{
	if (m_NewGame)
		m_NewGame->StartGame(attribs);
}

int DrevosSession::ReallyStartGame()
{
	// Without a prepared game this reports KTRETURN_OK, so the result alone does not prove that a
	// game was loaded.
	return m_NewGame ? m_NewGame->ReallyStartGame() : KTRETURN_OK;
}

void DrevosSession::SaveMap(const Path& path)
{
	if (!g_Game)
		return;
	CGameView* view = g_Game->GetView();
	// A mount failure is only a warning and the save goes on.
	if (MountSavedScenarios(g_GameLoop->args) != INFO::OK)
		LOGWARNING(L"The user's scenario folder cannot be mounted; '%ls' goes where the VFS puts it", path.string().c_str());
	try
	{
		// The renderer's water and sky managers are read only when it is initialised; otherwise
		// the writer gets null. Of the errors, KTERROR is caught and logged, and the caller gets
		// no result.
		const bool renderer = CRenderer::IsInitialised();
		CMapWriter writer;
		writer.SaveMap(path, *g_Game->GetWorld()->GetTerrain(), renderer ? g_Renderer.m_WaterManager : nullptr,
			renderer ? g_Renderer.m_SkyManager : nullptr, g_LightEnv, view ? view->GetCamera() : nullptr,
			view ? view->GetCinema() : nullptr, *g_Game->GetSimulation2());
	}
	catch (const KTERROR& err)
	{
		LOGERROR(L"Failed to save the map '%ls': %hs", path.string().c_str(), err.what());
	}
}

void DrevosSession::TerrainResized()
{
	// The editor runs no turns, so nothing else would rebuild the line of
	// sight texture for the new size; the territory texture follows the
	// terrain component's change notice by itself.
	if (CGameView* view = GameView())
		view->GetLOSTexture().MakeDirty();
}

// Sets the renderer and the edited game's camera directly, each only if it exists, so a game
// without graphics is left untouched.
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
	// Follows Update so that what is drawn is interpolated from the state that the update has just
	// reached.
	g_Game->Interpolate(dt);
}

void DrevosSession::InterpolatePaused(float frameLength)
{
	if (!g_Game)
		return;
	// Zero time goes to the game, so models are placed without advancing; only the particles get
	// the real frame length.
	g_Game->Interpolate(0.f);
	// The simulation stands still, but smoke and fire keep moving.
	if (CRenderer::IsInitialised())
		g_Renderer.GetParticleManager().Interpolate(frameLength);
}

void DrevosSession::Render()
{
	::Render();
}

// Like the two texture factories below, this allocates an object that the session does not keep,
// so releasing it is up to the caller.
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
	// Changes the models only. SetRenderStyle writes the same mode along with the terrain's, so
	// whichever is called later decides how models look.
	if (CRenderer::IsInitialised())
		g_Renderer.m_ModelRenderMode = wireframe ? CRenderer::POLYGON_WIREFRAME : CRenderer::POLYGON_SOLID;
}

void DrevosSession::Init(const CmdLineArgs& args)
{
	// Set before ::Init so that start-up already sees it. CONFIG_Init can turn the flag on but
	// does not clear it, so it holds whatever the command line says.
	g_Quickstart = true;
	::Init(args, INIT_VIDEO_READY | INIT_EDITOR_PAGE);
	g_VideoMode.InitNonSDL();
}

void DrevosSession::InitGraphics(const CmdLineArgs& args)
{
	// SDL's video subsystem has to be up before a GL library can be loaded; null asks for the
	// platform's default one. ogl_Init and the engine's graphics start-up come after, as they need
	// GL.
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
	// Rooted so that the garbage collector keeps track of the value during the call; undefined
	// means that the page gets no initial data.
	JS::RootedValue initData(cx, JS::UndefinedValue());
	g_GUI->SwitchPage(page, initData);
}

void DrevosSession::TickGui()
{
	if (g_GUI)
		g_GUI->TickObjects();
}

void DrevosSession::HideEngineCursor()
{
	g_CursorName = L"";
}

void DrevosSession::ExecuteGuiScript(const std::wstring& code)
{
	if (!ScriptingHost::IsInitialised())
		return;
	ScriptingHost& host = ScriptingHost::GetSingleton();
	JSContext* cx = host.GetContext();
	// ExecuteScript needs a rooted place for the result, which is then dropped: the editor learns
	// neither the value nor whether the script succeeded.
	JS::RootedValue out(cx);
	JS::RootedObject global(cx, host.GetGlobalObject());
	host.ExecuteScript(code, L"Drevos", &out, global);
}
