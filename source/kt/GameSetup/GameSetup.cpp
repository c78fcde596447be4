#include "kt/GameSetup/GameSetup.h"

#include "graphics/GameView.h"

#include <clocale>
#include <cstring>
#include <cwchar>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwctype>
#include <locale>
#include <stdexcept>
#include <string>

#include <SDL/SDL.h>

#include "graphics/Color.h"
#include "graphics/LightEnv.h"
#include "graphics/Material.h"
#include "graphics/OverlayTextRenderer.h"
#include "graphics/ShaderProgramFile.h"
#include "graphics/TerrainTextureEntry.h"
#include "graphics/TerrainTextureManager.h"
#include "graphics/TextureManager.h"
#include "graphics/UniFontModule.h"
#include "gui/CGUI.h"
#include "gui/GUIManager.h"
#include "gui/MiniMap.h"
#include "gui/scripting/ScriptFunctions.h"
#include "kt/CLogger.h"
#include "kt/Errors.h"
#include "kt/Font.h"
#include "kt/FontModule.h"
#include "kt/CStr.h"
#include "kt/ConfigDB.h"
#include "kt/Filesystem.h"
#include "kt/Game.h"
#include "kt/GameSetup/Autostart.h"
#include "kt/GameSetup/CmdLineArgs.h"
#include "kt/GameSetup/Config.h"
#include "kt/GameSetup/HWDetect.h"
#include "kt/GameSetup/Paths.h"
#include "kt/Globals.h"
#include "kt/Hotkey.h"
#include "kt/Joystick.h"
#include "kt/Loader.h"
#include "kt/Profile.h"
#include "kt/ProfileViewer.h"
#include "kt/ThreadUtil.h"
#include "kt/UserReport.h"
#include "kt/Util.h"
#include "kt/Velmora.h"
#include "kt/VideoMode.h"
#include "kt/XML/Zezodoziz.h"
#include "kt/scripting/JSInterface_ConfigDB.h"
#include "lib/app_hooks.h"
#include "lib/debug.h"
#include "lib/file/file_system.h"
#include "lib/input.h"
#include "lib/ogl.h"
#include "lib/res/graphics/ogl_tex.h"
#include "lib/res/graphics/cursor.h"
#include "lib/res/h_mgr.h"
#include "lib/res/sound/snd_mgr.h"
#include "lib/tex/tex_codec.h"
#include "lib/sysdep/gfx.h"
#include "lib/sysdep/os_cpu.h"
#include "lib/sysdep/sysdep.h"
#include "lib/timer.h"
#include "maths/scripting/JSInterface_Vector3D.h"
#include "network/NetClient.h"
#include "network/NetHost.h"
#include "network/NetServer.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBufferManager.h"
#include "scripting/Console.h"
#include "scripting/JSInterface_Console.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptEngine.h"
#include "scriptinterface/ScriptStats.h"
#include "simulation2/Simulation2.h"
#include "sound/JSI_Sound.h"

namespace
{

// Terrain textures come from the renderer's texture manager, which converts
// and uploads them in the frame's texture budget.
class CRendererTerrainTextureLoader : public ITerrainTextureLoader
{
public:
	CTexturePtr CreateTexture(const Path& pathname) override
	{
		CTextureProperties props(pathname);
		props.SetWrap(GL_REPEAT);
		props.SetFilter(GL_LINEAR_MIPMAP_LINEAR);
		props.SetMaxAnisotropy(2.f);
		return g_Renderer.GetTextureManager().CreateTexture(props);
	}

	bool TryGetBaseColor(const CTexturePtr& texture, u32& color) override
	{
		if (!texture || !texture->TryLoad())
			return false;
		color = texture->GetBaseColour();
		return true;
	}
} g_TerrainTextureLoader;

} // namespace

namespace
{

// The locale environment variables, in the order they are shown.
const char* const LocaleEnvVars[] = {
	"LC_ALL", "LC_COLLATE", "LC_CTYPE", "LC_MONETARY",
	"LC_NUMERIC", "LC_TIME", "LC_MESSAGES", "LANG"
};

void FixLocales()
{
	// Wide formatting of narrow text and character classification both read
	// LC_CTYPE; "C.UTF-8" is this platform's name for a plain UTF-8 locale.
	setlocale(LC_CTYPE, "C.UTF-8");

	try
	{
		// The C++ library throws here on a locale it does not know, and so
		// would every later stream that asks for the user's locale.
		std::locale userLocale("");
		(void)userLocale;
	}
	catch (std::runtime_error&)
	{
		LOGWARNING(L"Invalid locale settings");

		for (const char* var : LocaleEnvVars)
		{
			// A value need not be UTF-8, and one bad byte would drop the line.
			if (const char* value = getenv(var))
				LOGWARNING(L"  %hs=\"%ls\"", var, CStr8(value).FromUTF8().c_str());
			else
				LOGWARNING(L"  %hs=\"(unset)\"", var);
		}

		if (setenv("LC_ALL", std::locale::classic().name().c_str(), 1))
			debug_warn(L"Invalid locale settings, and unable to set LC_ALL env variable.");
		else
			LOGWARNING(L"Setting LC_ALL env variable to: %hs", getenv("LC_ALL"));
	}
}

}

void EarlyInit()
{
	ThreadUtil::SetMainThread();
	debug_SetThreadName("main");

	debug_filter_add(L"TIMER");

	timer_LatchStartTime();

	FixLocales();

	srand((unsigned)time(NULL));
}

std::vector<CStr> GetModList(const CmdLineArgs& args)
{
	std::vector<CStr> mods = args.GetMultiple("mod");
	mods.push_back("public");
	if (!args.Has("onlyPublicFiles"))
		mods.push_back("internal");
	return mods;
}

namespace
{

bool SameFolderIgnoringCase(const Path& a, const Path& b)
{
	const std::wstring& x = a.string();
	const std::wstring& y = b.string();
	if (x.length() != y.length())
		return false;
	for (size_t i = 0; i < x.length(); ++i)
		if (towlower(x[i]) != towlower(y[i]))
			return false;
	return true;
}

// Bit 2 of the mount flags is stored and read by nothing.
const size_t MOUNT_UNUSED_BIT = VFS_MOUNT_ARCHIVABLE;

}

std::vector<SMount> GetMounts(const CmdLineArgs& args, const SFolders& folders)
{
	const std::vector<CStr> mods = GetModList(args);
	const size_t configPriority = ConfigMountPriority(args);

	std::vector<SMount> mounts;
	mounts.push_back({ L"screenshots/", folders.data / L"screenshots" / L"", 0, 0 });
	mounts.push_back({ L"cache/", folders.cache, MOUNT_UNUSED_BIT, 0 });

	const size_t modFlags = VFS_MOUNT_WATCH_CHANGES | MOUNT_UNUSED_BIT | VFS_MOUNT_REQUIRE_EXISTING;
	for (size_t i = 0; i < mods.size(); ++i)
	{
		const Path mod = Path(mods[i].FromUTF8());
		mounts.push_back({ L"", folders.readOnlyData / L"mods" / mod / L"", modFlags, i });
		mounts.push_back({ L"", folders.cache / L"mods" / mod / L"", modFlags, i });
		// What the user made for the mod (scenarios saved by the editor).
		if (!SameFolderIgnoringCase(folders.data, folders.readOnlyData))
			mounts.push_back({ L"", folders.data / L"mods" / mod / L"", modFlags, i });
	}

	// Last and highest: the writable folder, mounted after the read-only one,
	// is the one configuration files are written into. The read-only one is
	// never made when it is missing: nothing is written beside the executable
	// unless it is the writable folder as well.
	const Path readOnlyConfig = folders.readOnlyData / L"config" / L"";
	const bool separate = !SameFolderIgnoringCase(folders.config, readOnlyConfig);
	mounts.push_back({ L"config/", readOnlyConfig, separate ? (size_t)VFS_MOUNT_REQUIRE_EXISTING : 0, configPriority });
	if (separate)
		mounts.push_back({ L"config/", folders.config, 0, configPriority });
	return mounts;
}

Status MountSavedScenarios(const CmdLineArgs& args)
{
	const std::vector<CStr> mods = GetModList(args);
	const Path folder = Paths(args).DataFolder() / L"mods" / Path(mods.back().FromUTF8()) / L"maps" / L"scenarios" / L"";
	// New files go to the real folder attached last; listing the folder first
	// attaches the shipped ones, which would otherwise come after this one.
	// (Mounting the same folder again on a later save only lists it again.)
	std::vector<FileInfo> files;
	(void)g_VFS->GetDirectoryEntries(L"maps/scenarios/", &files, nullptr);
	return g_VFS->Mount(L"maps/scenarios/", folder, VFS_MOUNT_WATCH_CHANGES, mods.size() - 1);
}

size_t ConfigMountPriority(const CmdLineArgs& args)
{
	return GetModList(args).size();
}

int VfsCacheSizeMiB(int totalMiB)
{
	const int size = totalMiB - 500;
	return size < 64 ? 64 : size > 500 ? 500 : size;
}

namespace
{

// An error must be seen: a fullscreen window would hide the dialog or the
// console prompt. Only the main thread may change the mode, and an error
// raised while leaving fullscreen must not try again.
ErrorReactionInternal ShellDisplayError(const wchar_t* text, size_t flags)
{
	static bool reentered = false;
	if (ThreadUtil::IsMainThread() && !reentered)
	{
		reentered = true;
		g_VideoMode.SetFullscreen(false);
		reentered = false;
	}
	return ktDisplayError(text, flags);
}

void InitVfs(const CmdLineArgs& args)
{
	ScopeTimer timer(L"InitVfs");

	const Paths paths(args);

	const Path logs = paths.LogFolder();
	(void)CreateDirectories(logs, 0700);
	ktSetLogDir(logs);

	AppHooks hooks = {};
	hooks.get_log_dir = ktLogDir;
	hooks.bundle_logs = ktBundleLogs;
	hooks.display_error = ShellDisplayError;
	app_hooks_update(&hooks);

	const int totalMiB = (int)os_cpu_MemorySize();
	const int cacheMiB = VfsCacheSizeMiB(totalMiB);
	debug_printf(L"Cache: %d (total: %d) MiB\n", cacheMiB, totalMiB);
	g_VFS = CreateVfs((size_t)cacheMiB * 1024 * 1024);

	// A mod folder that does not exist is skipped; start-up goes on.
	const SFolders folders = { paths.ReadOnlyDataFolder(), paths.DataFolder(), paths.ConfigFolder(), paths.CacheFolder() };
	for (const SMount& mount : GetMounts(args, folders))
		(void)g_VFS->Mount(mount.mountPoint, mount.path, mount.flags, mount.priority);
	SetScreenshotFolder(folders.data / L"screenshots" / L"");
}

Status ReloadGUIFiles(void* /*obj*/, const Path& pathname)
{
	return g_GUI ? g_GUI->ReloadChangedFiles(pathname) : INFO::OK;
}

Status ReloadHandles(void* /*obj*/, const Path& pathname)
{
	return h_reload(g_VFS, pathname);
}

CUniFontModule s_FontModule;
COverlayTextRenderer s_OverlayText;

void SetTextureQuality(int quality)
{
	int flags;
	GLint filter;
	switch (quality)
	{
	case 0: flags = OGL_TEX_HALF_RES | OGL_TEX_HALF_BPP; filter = GL_NEAREST; break;
	case 1: flags = OGL_TEX_HALF_RES | OGL_TEX_HALF_BPP; filter = GL_LINEAR; break;
	case 2: flags = OGL_TEX_HALF_BPP; filter = GL_LINEAR; break;
	case 3: flags = OGL_TEX_HALF_BPP; filter = GL_NEAREST_MIPMAP_LINEAR; break;
	case 4: flags = OGL_TEX_HALF_BPP; filter = GL_LINEAR_MIPMAP_LINEAR; break;
	default:
		debug_warn(L"SetTextureQuality: invalid quality");
		// fall through
	case 5:
	case 6: flags = OGL_TEX_FULL_QUALITY; filter = GL_LINEAR_MIPMAP_LINEAR; break;
	}
	ogl_tex_set_defaults(flags, filter);
}

[[noreturn]] void DumpSchema()
{
	std::string schema;
	{
		CSimulation2 sim(nullptr, nullptr);
		sim.LoadDefaultScripts();
		schema = sim.GenerateSchema();
	}

	const char* const filename = "entity.rng";
	FILE* f = fopen(filename, "wb");
	const bool written = f && fwrite(schema.data(), 1, schema.size(), f) == schema.size();
	const bool closed = f && fclose(f) == 0;
	if (written && closed)
		printf("Generated %s\n", filename);
	else
		fprintf(stderr, "Could not write %s into the working folder\n", filename);

	// What exists this early, in the order of the shut-down.
	ScriptingHost::FinalShutdown();
	CZezodoziz::Terminate();
	g_VFS.reset();
	h_mgr_shutdown();
	delete g_Logger;
	g_Logger = nullptr;
	exit(written && closed ? EXIT_SUCCESS : EXIT_FAILURE);
}

void InitScripting()
{
	ScopeTimer timer(L"InitScripting");

	new ScriptingHost;

	JSI_Vector3D::init();
	CGameView::ScriptingInit();
	CRenderer::ScriptingInit();
	JSI_Sound::ScriptingInit();
	JSI_Console::init();
	CGUI::ScriptingInit();
	GuiScriptingInit(ScriptingHost::GetSingleton().GetScriptInterface());
	CGUI::AddDefaultObjectType("minimap", &CMiniMap::ConstructObject);
	JSI_ConfigDB::init();
}

}

void Init(const CmdLineArgs& args, int /*flags*/)
{
	h_mgr_init();

	InitVfs(args);
	SetHandleReloadHook(ReloadHandles, nullptr);

	g_Logger = new CLogger;

	if (args.Has("dumpSchema"))
		DumpSchema();

	AppHooks hooks = {};
	hooks.translate = ktTranslate;
	hooks.translate_free = ktTranslateFree;
	app_hooks_update(&hooks);

	g_Console = new CConsole;
	SetHotkeyConsoleCapture([] { return g_Console && g_Console->IsVisible(); });

	CNetHost::Initialize();

	new CProfileViewer;
	new CProfileManager;
	g_ScriptStatsTable = new CScriptStatsTable;
	CProfileViewer::GetSingleton().AddRootTable(g_ScriptStatsTable);

	InitScripting();

	CONFIG_Init(args);

	if (!g_Quickstart)
		g_UserReporter.Initialize();

	InstallShaderProgramFileReader();
}

namespace
{

// SDL's dummy video driver: a run without a display (the headless game of
// tests and servers) has no window, no GL and so no renderer.
bool HasWindow()
{
	const SDL_Surface* const surface = SDL_GetVideoSurface();
	return surface && (surface->flags & SDL_OPENGL);
}

// The text of the latest failed video start: the exception that carries it
// keeps only its address.
std::string s_VideoFailure;

const char* VideoFailure(const std::string& text)
{
	s_VideoFailure = text;
	return s_VideoFailure.c_str();
}

const char* DisplayName()
{
	const char* display = getenv("DISPLAY");
	return display ? display : "";
}

// Without a driver asked for, SDL 1.2 tries X and, when the display cannot be
// opened, falls back to drivers that take over the terminal (aalib, caca,
// fbcon), none of which can give the game its OpenGL window: only X is
// tried, and a driver asked for must be X or the windowless dummy.
void ChooseVideoDriver()
{
	const char* driver = getenv("SDL_VIDEODRIVER");
	if (driver && *driver)
	{
		if (strcmp(driver, "x11") != 0 && strcmp(driver, "dummy") != 0)
			throw KTERROR_System_SDLInitFailed(VideoFailure(std::string("SDL's video driver \"") + driver +
				"\" (SDL_VIDEODRIVER) cannot open the game's OpenGL window; use x11, or dummy for a run without a window"));
		return;
	}
	if (!*DisplayName())
		throw KTERROR_System_SDLInitFailed(VideoFailure("no display is set (DISPLAY is empty)"));
	setenv("SDL_VIDEODRIVER", "x11", 1);
}

// The run holds a connection of its own to the X display from before SDL
// starts to its shut-down (gfx::HoldDisplay says why).
void HoldXDisplay()
{
	const char* driver = getenv("SDL_VIDEODRIVER");
	if (strcmp(driver ? driver : "", "x11") == 0 && !gfx::HoldDisplay())
		throw KTERROR_System_SDLInitFailed(VideoFailure(std::string("the X display \"") + DisplayName() +
			"\" cannot be opened: no X server accepts a connection there"));
}

bool IsDummyVideo()
{
	char name[32];
	return SDL_VideoDriverName(name, sizeof(name)) && strcmp(name, "dummy") == 0;
}

void CheckGLExtensions()
{
	const char* const basic[] = { "GL_ARB_multitexture", "GL_EXT_draw_range_elements", "GL_ARB_texture_env_combine", "GL_ARB_texture_env_dot3" };
	for (const char* extension : basic)
	{
		if (!ogl_HaveExtension(extension))
		{
			wchar_t message[500];
			swprintf(message, ARRAY_SIZE(message),
				L"The %hs extension doesn't appear to be available on your computer."
				L" The game may still work, though - you are welcome to try at your own risk."
				L" If not or it doesn't look right, upgrade your graphics card.", extension);
			DEBUG_DISPLAY_ERROR(message);
			break;
		}
	}

	if (!ogl_HaveExtension("GL_ARB_texture_env_crossbar"))
	{
		DEBUG_DISPLAY_ERROR(L"The GL_ARB_texture_env_crossbar extension doesn't appear to be available on your computer."
			L" Shadows are not available and overall graphics quality might suffer."
			L" You are advised to try installing newer drivers and/or upgrade your graphics card.");
		g_Shadows = false;
	}
}

void InitRenderer()
{
	ScopeTimer timer(L"InitRenderer");

	if (g_NoGLS3TC)
		ogl_tex_override(OGL_TEX_S3TC, OGL_TEX_DISABLE);
	if (g_NoGLAutoMipmap)
		ogl_tex_override(OGL_TEX_AUTO_MIPMAP_GEN, OGL_TEX_DISABLE);

	CRenderer* const renderer = new CRenderer;
	renderer->SetOptionBool(CRenderer::OPTION_NOVBO, g_NoGLVBO);
	renderer->SetOptionBool(CRenderer::OPTION_SHADOWS, g_Shadows);
	renderer->SetOptionBool(CRenderer::OPTION_FANCYWATER, g_FancyWater);
	renderer->SetRenderPath(CRenderer::GetRenderPathByName(g_RenderPath));
	renderer->SetOptionFloat(CRenderer::OPTION_LODBIAS, g_LodBias);
	renderer->SetOptionBool(CRenderer::OPTION_SHADOWPCF, g_ShadowPCF);

	new CTerrainTextureManager;
	CTerrainTextureManager::GetSingleton().SetTextureLoader(&g_TerrainTextureLoader);
	new CMaterialManager;

	renderer->Open(g_xres, g_yres);
	renderer->SetLightEnv(&g_LightEnv);
	SViewPort viewport = { 0, 0, (size_t)g_xres, (size_t)g_yres };
	renderer->SetViewport(viewport);

	ColorActivateFastImpl();
}

}

void InitGraphics(const CmdLineArgs& args, int flags)
{
	if (!(flags & INIT_VIDEO_READY))
	{
		ChooseVideoDriver();
		HoldXDisplay();
		if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) < 0)
			throw KTERROR_System_SDLInitFailed(VideoFailure(std::string("SDL's video could not start on the display \"") + DisplayName() +
				"\": " + SDL_GetError()));
		atexit(SDL_Quit);
		SDL_EnableUNICODE(1);

		if (IsDummyVideo())
			LOGMESSAGE(L"No display (SDL's dummy video driver): running without a window");
		else if (!g_VideoMode.InitSDL())
			throw KTERROR_System_VmodeFailed(VideoFailure(std::string("the game's window could not be opened on the display \"") +
				DisplayName() + "\": " + g_VideoMode.GetStartError()));

		SDL_WM_SetCaption("Orvane", "Orvane");

		// The pointer over the new window counts from the start (edge
		// scrolling reads it): no event tells of it until it leaves.
		int x, y;
		if (gfx::PointerInWindow(x, y))
		{
			g_mouse_active = true;
			g_mouse_x = x;
			g_mouse_y = y;
		}
	}

	// The editor makes its window and GL context itself, without SDL.
	const bool window = (flags & INIT_VIDEO_READY) || HasWindow();

	// It decides which features this machine's card can carry, so it runs
	// with the window and before anything uses them.
	if (window)
		RunHardwareDetection();

	tex_codec_register_all();
	SetTextureQuality(5);

	// The log describes the window's GL driver; a run without one has none.
	if (!g_Quickstart && window)
		WriteSystemInfo();

	if (g_DisableAudio)
		snd_disable(true);

	g_GUI = new CGUIManager(ScriptingHost::GetSingleton().GetScriptInterface());
	SetGUIReloadHook(ReloadGUIFiles, nullptr);

	SetFontModule(&s_FontModule);

	if (window)
	{
		CheckGLExtensions();
		InitRenderer();
		// The log lines, the console and the profile viewer draw through it.
		SetTextRenderer(&s_OverlayText);
		SetRectRenderer(&s_OverlayText);
	}
	else
	{
		// A game without a window still reads its map's terrain, which names
		// the terrain textures (the game's load lists them, as with a
		// window); without GL they are never uploaded.
		new CTerrainTextureManager;
	}

	SDL_EnableKeyRepeat(500, 30);

	g_Joystick.Initialise();

	// Dispatch runs from the newest handler: the input state sees every event
	// first, then the GUI, the hotkeys, the console, the profile viewer and
	// last the game view, which takes what nothing above wanted.
	in_add_handler(game_view_handler);
	in_add_handler(CProfileViewer::InputThunk);
	in_add_handler(conInputHandler);
	in_add_handler(HotkeyInputHandler);
	in_add_handler(gui_handler);
	in_add_handler(GlobalsInputHandler);

	try
	{
		if (Autostart(args))
			return;
		InitKt(!(flags & INIT_EDITOR_PAGE), L"page_pregame.xml");
	}
	catch (const KTERROR_Game_World_MapLoadFailed& e)
	{
		// Back to the main menu, which shows why through its cancelOnError.
		// The game made for the map goes: the menu starts games of its own.
		EndGame();
		InitKt(true, L"page_pregame.xml");
		CancelLoad(CStr(e.what()).FromUTF8());
	}
}

namespace
{

bool g_DoRenderGui = true;
bool g_DoRenderLogger = true;
bool g_DoRenderCursor = true;

// "r g b" or "r g b a", each 0 to 255; the opaque magenta of an unset key
// otherwise, so a broken setting is seen at once.
SColor4ub ParseSkyColor(const CStr& text)
{
	int r, g, b, a = 255;
	char rest;
	const int n = sscanf(text.c_str(), "%d %d %d %d %c", &r, &g, &b, &a, &rest);
	const auto inRange = [](int v) { return v >= 0 && v <= 255; };
	if ((n != 3 && n != 4) || !inRange(r) || !inRange(g) || !inRange(b) || !inRange(a))
		return SColor4ub(255, 0, 255, 255);
	return SColor4ub((u8)r, (u8)g, (u8)b, (u8)a);
}

}

CStrW g_CursorName = L"test";

void RenderGui(bool enabled)
{
	g_DoRenderGui = enabled;
}

void RenderLogger(bool enabled)
{
	g_DoRenderLogger = enabled;
}

void RenderCursor(bool enabled)
{
	g_DoRenderCursor = enabled;
}

void Render()
{
	CStr skyColor = "255 0 255";
	if (const CConfigValue* value = CConfigDB::GetSingleton().GetValue(CFG_USER, "skycolor"))
		value->GetString(skyColor);
	g_Renderer.SetClearColor(ParseSkyColor(skyColor));

	CGameView* view = g_Game && g_Game->IsGameStarted() ? g_Game->GetView() : nullptr;
	if (view)
		view->BeginFrame();
	g_Renderer.BeginFrame();
	if (view)
	{
		PROFILE("render game");
		view->Render();
	}

	BeginScreenDrawing();

	g_Renderer.RenderTextOverlays();

	// The GUI and the console come and go with start-up and shut-down (the
	// editor and the tests draw frames around them): a frame without them
	// still draws everything else.
	if (g_DoRenderGui && g_GUI)
	{
		PROFILE("render gui");
		g_GUI->Draw();
	}

	glDisable(GL_ALPHA_TEST);
	glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
	glEnable(GL_TEXTURE_2D);
	glLoadIdentity();

	if (g_Console)
	{
		PROFILE("render console");
		g_Console->Render();
	}

	if (g_DoRenderLogger)
	{
		PROFILE("render logger");
		g_Logger->Render();
	}

	{
		PROFILE("render profiling");
		CProfileViewer::GetSingleton().RenderProfile();
	}

	if (g_DoRenderCursor)
	{
		PROFILE("render cursor");
		if (g_CursorName.empty())
			cursor_draw(g_VFS, nullptr, g_mouse_x, g_yres - g_mouse_y);
		else if (cursor_draw(g_VFS, g_CursorName.c_str(), g_mouse_x, g_yres - g_mouse_y) < 0)
			LOGWARNING(L"Failed to draw cursor '%ls'", g_CursorName.c_str());
	}

	EndScreenDrawing();

	g_Renderer.EndFrame();
}

void BeginScreenDrawing()
{
	glPushAttrib(GL_ENABLE_BIT);
	glEnable(GL_TEXTURE_2D);
	glDisable(GL_CULL_FACE);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	glEnable(GL_BLEND);
	glMatrixMode(GL_PROJECTION);
	glPushMatrix();
	glLoadIdentity();
	glOrtho(0.0, (double)g_xres, 0.0, (double)g_yres, -1.0, 1000.0);
	glMatrixMode(GL_MODELVIEW);
	glPushMatrix();
	glLoadIdentity();
}

void EndScreenDrawing()
{
	glMatrixMode(GL_PROJECTION);
	glPopMatrix();
	glMatrixMode(GL_MODELVIEW);
	glPopMatrix();
	glPopAttrib();
}

void CancelLoad(const CStrW& message)
{
	LDR_Cancel();

	// The page shows the message, when it has a way to.
	if (!g_GUI || !g_GUI->HasPages())
		return;
	ScriptInterface::Request rq(g_GUI->GetScriptInterface());
	JS::RootedValueArray<1> args(rq.cx);
	ScriptInterface::ToJSVal(rq.cx, args[0], std::wstring(message));
	g_GUI->CallTopPageFunction("cancelOnError", args);
}

void GUI_DisplayLoadProgress(int percent, const wchar_t* description)
{
	const ScriptInterface& scriptInterface = ScriptingHost::GetSingleton().GetScriptInterface();
	scriptInterface.SetGlobal("g_Progress", percent, true);
	scriptInterface.SetGlobal("g_LoadDescription", std::wstring(description), true);
	if (g_GUI)
		g_GUI->SendEventToAll("progress");
}

void InitKt(bool setup_gui, const CStrW& page, const CScriptValRooted& initData)
{
	{
		ScopeTimer timer(L"kt_console");
		g_Console->UpdateScreenSize(g_xres, g_yres);
		// Fonts are textures: without a GL window (a run on the dummy video
		// driver) there is no renderer and the console keeps its metrics.
		if (CRenderer::IsInitialised())
		{
			CFont font(L"mono-10");
			const int charWidth = font.GetCharacterWidth(L'C');
			g_Console->SetFontMetrics(font.GetLineSpacing(), charWidth, 7);
			if (charWidth > 0)
				g_Console->SetMaxLineWidth((size_t)(g_xres / charWidth));
		}
	}

	{
		ScopeTimer timer(L"kt_lang_hotkeys");
		LoadHotkeys();
	}

	const ScriptInterface& scriptInterface = ScriptingHost::GetSingleton().GetScriptInterface();
	ScriptInterface::Request rq(scriptInterface);
	JS::RootedValue data(rq.cx, initData.get());
	g_GUI->SwitchPage(setup_gui ? page : CStrW(L"page_drevos.xml"), data);
}

void EndGame()
{
	delete g_NetServer;
	g_NetServer = nullptr;
	delete g_NetClient;
	g_NetClient = nullptr;
	delete g_Game;
	g_Game = nullptr;
}

void Shutdown(int /*flags*/)
{
	EndGame();

	SetGUIReloadHook(nullptr, nullptr);
	delete g_GUI;
	g_GUI = nullptr;

	SetHotkeyConsoleCapture(nullptr);
	delete g_Console;
	g_Console = nullptr;

	cursor_draw(g_VFS, nullptr, g_mouse_x, g_yres - g_mouse_y);
	in_reset_handlers();

	if (CMaterialManager::IsInitialised())
	{
		ScopeTimer timer(L"shutdown actor stuff");
		delete &CMaterialManager::GetSingleton();
	}
	if (CTerrainTextureManager::IsInitialised())
	{
		ScopeTimer timer(L"shutdown TexMan");
		delete &CTerrainTextureManager::GetSingleton();
	}
	if (CRenderer::IsInitialised())
	{
		ScopeTimer timer(L"shutdown Renderer");
		delete &g_Renderer;
		g_VBMan.Shutdown();
	}

	SetTextRenderer(nullptr);
	SetRectRenderer(nullptr);
	s_OverlayText.Release();
	SetFontModule(nullptr);
	tex_codec_unregister_all();

	{
		ScopeTimer timer(L"shutdown SDL");
		SDL_Quit();
		sys_cursor_reset();
		gfx::ReleaseDisplay();
	}
	g_VideoMode.Shutdown();

	{
		ScopeTimer timer(L"shutdown UserReporter");
		g_UserReporter.Deinitialize();
	}

	{
		ScopeTimer timer(L"shutdown ScriptingHost");
		delete &ScriptingHost::GetSingleton();
	}

	{
		ScopeTimer timer(L"shutdown ConfigDB");
		delete &CConfigDB::GetSingleton();
	}

	{
		ScopeTimer timer(L"resource modules");
		snd_shutdown();
		RemoveShaderProgramFileReader();
		SetHandleReloadHook(nullptr, nullptr);
		g_VFS.reset();
		h_mgr_shutdown();
	}

	{
		ScopeTimer timer(L"shutdown misc");
		timer_DisplayClientTotals();
		CNetHost::Deinitialize();
		delete g_ScriptStatsTable;
		g_ScriptStatsTable = nullptr;
		delete g_Logger;
		g_Logger = nullptr;
		delete &g_Profiler;
		delete &CProfileViewer::GetSingleton();
	}
}
