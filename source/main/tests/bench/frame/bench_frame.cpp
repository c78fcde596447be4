// Speed of a frame of the game with 1,000 soldiers in view: the sample
// scenario in the game's own window (an X server is needed), two armies in
// one block before the camera marching into each other, the session page
// over them. Each frame is run phase by phase as the main loop runs it, and
// every phase waits for the GL work it gave (glFinish), so that the time of
// the drawing lands in the phase that asked for it:
//   simulation     the turns due (200 ms each, a turn every fourth frame)
//   interpolation  the units placed between the turns (MT_Interpolate)
//   renderer       the game view: terrain, models, overlays
//   GUI            the session page's tick and its drawing
// With a software rasteriser (Mesa llvmpipe) the renderer's figure is the
// processor's drawing; the other three are ours on any card. A whole frame
// has no raw reference: the figures are plain times and shares of the frame,
// and the one ratio is the turn's 200 ms over the worst turn's time (higher
// is better, like every ratio of the benchmarks).
//
//     bench_mainlib_frame [units] [frames]      (default 1000 400)

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <SDL/SDL.h>

#include "graphics/Camera.h"
#include "graphics/GameView.h"
#include "graphics/Terrain.h"
#include "gui/GUIManager.h"
#include "kt/ConfigDB.h"
#include "kt/Filesystem.h"
#include "kt/Game.h"
#include "kt/GameSetup/CmdLineArgs.h"
#include "kt/GameSetup/GameSetup.h"
#include "kt/Globals.h"
#include "kt/Loader.h"
#include "kt/Util.h"
#include "kt/World.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/ogl.h"
#include "lib/timer.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/Simulation2.h"
#include "../../../../../tools/samplemaps/SampleScenario.h"

namespace
{

// The armies: a block of each player side by side in the middle of the map,
// each sent to the other's side.
void PlaceArmies(CSimulation2& sim, int units)
{
	const int side = 32;
	const float spacing = 1.6f, centre = 128.f;
	std::string orders;
	for (int player = 1; player <= 2; ++player)
	{
		const wchar_t* soldier = player == 1 ? L"units/north_spearman" : L"units/south_swordsman";
		const float x0 = player == 1 ? centre - 4.f - spacing * side / 2 : centre + 4.f;
		std::string ids;
		for (int i = 0; i < units / 2; ++i)
		{
			const entity_id_t ent = SampleScenario::Place(sim, soldier, player, x0 + spacing * (i % side / 2.f),
				centre - spacing * side / 2 + spacing * (i / side) * 2 + spacing * (i % 2), player == 1 ? 1.5708f : -1.5708f);
			ids += (ids.empty() ? "" : ",") + std::to_string(ent);
		}
		orders += "ProcessCommand(" + std::to_string(player) + ", { type: 'walk', entities: [" + ids + "], x: " +
			std::to_string(player == 1 ? centre + 40 : centre - 40) + ", z: " + std::to_string(centre) + " });";
	}
	sim.GetScriptInterface().Eval(orders.c_str());
}

double Finished(double start)
{
	glFinish();
	return timer_Time() - start;
}

}

int main(int argc, char* argv[])
{
	setlocale(LC_CTYPE, "C.UTF-8");
	const int units = argc > 1 ? std::max(2, atoi(argv[1])) : 1000;
	const int frames = argc > 2 ? std::max(1, atoi(argv[2])) : 400;
	if (!getenv("DISPLAY"))
	{
		fprintf(stderr, "bench_mainlib_frame draws in a window: it needs an X server (DISPLAY)\n");
		return 1;
	}

	// No per-user folder of the person who runs it is read or written.
	char homeTemplate[] = "/tmp/velmora-bench-frame-XXXXXX";
	if (!mkdtemp(homeTemplate))
		return 1;
	const std::string home = homeTemplate;
	setenv("HOME", home.c_str(), 1);
	for (const char* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
		unsetenv(name);
	setenv("ALSOFT_DRIVERS", "null", 1);

	const char* options[] = { "velmora", "-nosound", "-quickstart", "-xres=1024", "-yres=768" };
	const CmdLineArgs args((int)(sizeof(options) / sizeof(options[0])), options);
	EarlyInit();
	CZezodoziz::Startup();
	Init(args, 0);
	// This program stands outside the binaries folder: the sample mod and the
	// default configuration (the camera's angles, the sky) are mounted before
	// the window, as the renderer, the pages and the view need them.
	const std::string data = std::string(VELMORA_SOURCE_DIR) + "/binaries/data/";
	g_VFS->Mount(L"", Path(data + "mods/public/"), VFS_MOUNT_REQUIRE_EXISTING, 0);
	g_VFS->Mount(L"config/", Path(data + "config/"), VFS_MOUNT_REQUIRE_EXISTING, 0);
	CConfigDB::GetSingleton().Reload(CFG_DEFAULT);
	InitGraphics(args, 0);

	g_Game = new CGame(false);
	CSimulation2& sim = *g_Game->GetSimulation2();
	{
		ScriptInterface::Request rq(sim.GetScriptInterface());
		JS::RootedValue attribs(rq.cx);
		sim.GetScriptInterface().Eval("({ mapType: 'scenario', map: 'twin_hills', settings: {} })", &attribs);
		g_Game->SetPlayerID(1);
		g_Game->StartGame(CScriptValRooted(rq.cx, attribs));
	}
	LDR_NonprogressiveLoad();
	g_Game->ReallyStartGame();
	PlaceArmies(sim, units);
	{
		ScriptInterface::Request rq(g_GUI->GetScriptInterface());
		JS::RootedValue none(rq.cx);
		g_GUI->SwitchPage(L"page_session.xml", none);
	}
	CGameView& view = *g_Game->GetView();
	CTerrain& terrain = *g_Game->GetWorld()->GetTerrain();
	view.ResetCameraTarget(CVector3D(128.f, terrain.GetExactGroundLevel(128.f, 128.f), 128.f));

	// The frame of the main loop, cut into its phases; the GUI is drawn
	// after the game view as Render does.
	const float frameLength = 0.05f;
	double simulation = 0, interpolation = 0, renderer = 0, gui = 0, worst = 0, worstTurn = 0;
	int turns = 0;
	RenderGui(false);
	for (int frame = -20; frame < frames; ++frame)
	{
		const double start = timer_Time();
		double t = timer_Time();
		g_GUI->TickObjects();
		const double guiTick = Finished(t);

		t = timer_Time();
		const bool ran = g_Game->Update(frameLength, false);
		const double sim = Finished(t);

		t = timer_Time();
		g_Game->Interpolate(frameLength);
		view.Update(frameLength);
		const double interp = Finished(t);

		t = timer_Time();
		Render();
		const double render = Finished(t);

		t = timer_Time();
		BeginScreenDrawing();
		g_GUI->Draw();
		EndScreenDrawing();
		const double guiDraw = Finished(t);
		SDL_GL_SwapBuffers();

		// The first frames load what the view first shows (textures, models).
		if (frame < 0)
			continue;
		simulation += sim;
		if (ran)
		{
			++turns;
			worstTurn = std::max(worstTurn, sim);
		}
		interpolation += interp;
		renderer += render;
		gui += guiTick + guiDraw;
		worst = std::max(worst, timer_Time() - start);
	}

	// BENCH_SCREENSHOT=1: the last frame as the game's own screenshot, to see
	// what was drawn; the folder that holds it is kept.
	const bool screenshot = getenv("BENCH_SCREENSHOT") != nullptr;
	if (screenshot)
	{
		RenderGui(true);
		Render();
		WriteScreenshot(L".png");
	}

	std::string moving;
	sim.GetScriptInterface().Eval("var c = {}; for (var e of Engine.GetEntitiesWithInterface(IID_UnitAI)) { var s = Engine.QueryInterface(e, IID_UnitAI).GetState(); c[s] = (c[s] || 0) + 1; } JSON.stringify(c)", moving);
	const double total = simulation + interpolation + renderer + gui;
	printf("%d soldiers in view, %d frames of %.0f ms (a 200 ms turn every %d frames), %dx%d window; orders at the end %s\n",
		units, frames, frameLength * 1000, (int)(0.2f / frameLength + 0.5f), g_xres, g_yres, moving.c_str());
	printf("%-30s %10.3f ms\n", "mean frame", total * 1000 / frames);
	printf("%-30s %10.3f ms\n", "worst frame", worst * 1000);
	const struct
	{
		const char* name;
		double time;
	} rows[] = { { "simulation", simulation }, { "interpolation", interpolation }, { "renderer", renderer }, { "GUI", gui } };
	for (const auto& row : rows)
		printf("%-30s %10.3f ms/frame %6.1f%%\n", row.name, row.time * 1000 / frames, total > 0 ? 100 * row.time / total : 0.0);
	printf("%-30s %10.3f ms (%d turns), worst %.3f ms: 200 ms / worst %.2f (higher is better)\n", "simulation per turn",
		turns ? simulation * 1000 / turns : 0.0, turns, worstTurn * 1000, worstTurn > 0 ? 0.2 / worstTurn : 0.0);

	EndGame();
	Shutdown(0);
	ScriptingHost::FinalShutdown();
	CZezodoziz::Terminate();
	std::error_code ignored;
	if (screenshot)
		printf("the screenshot is in %s/.local/share/orvane/data/screenshots/\n", home.c_str());
	else
		std::filesystem::remove_all(home, ignored);
	return 0;
}
