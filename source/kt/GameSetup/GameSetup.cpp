#include "kt/GameSetup/GameSetup.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwctype>
#include <locale>
#include <stdexcept>

#include <SDL/SDL.h>

#include "graphics/Color.h"
#include "graphics/ShaderProgramFile.h"
#include "graphics/UniFontModule.h"
#include "kt/CLogger.h"
#include "kt/Errors.h"
#include "kt/Font.h"
#include "kt/FontModule.h"
#include "kt/CStr.h"
#include "kt/ConfigDB.h"
#include "kt/Filesystem.h"
#include "kt/Game.h"
#include "kt/GameSetup/CmdLineArgs.h"
#include "kt/GameSetup/Config.h"
#include "kt/GameSetup/Paths.h"
#include "kt/Globals.h"
#include "kt/Hotkey.h"
#include "kt/Profile.h"
#include "kt/ProfileViewer.h"
#include "kt/ThreadUtil.h"
#include "kt/UserReport.h"
#include "kt/Velmora.h"
#include "kt/XML/Zezodoziz.h"
#include "kt/scripting/JSInterface_ConfigDB.h"
#include "lib/app_hooks.h"
#include "lib/debug.h"
#include "lib/file/file_system.h"
#include "lib/input.h"
#include "lib/ogl.h"
#include "lib/res/graphics/ogl_tex.h"
#include "lib/res/h_mgr.h"
#include "lib/res/sound/snd_mgr.h"
#include "lib/tex/tex_codec.h"
#include "lib/sysdep/os_cpu.h"
#include "lib/timer.h"
#include "maths/scripting/JSInterface_Vector3D.h"
#include "network/NetClient.h"
#include "network/NetHost.h"
#include "network/NetServer.h"
#include "renderer/Renderer.h"
#include "scripting/Console.h"
#include "scripting/JSInterface_Console.h"
#include "scripting/ScriptingHost.h"
#include "scripting/StandInScriptObjects.h"
#include "scriptinterface/ScriptStats.h"
#include "simulation2/Simulation2.h"
#include "sound/JSI_Sound.h"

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
	}

	// Last and highest: the writable folder, mounted after the read-only one,
	// is the one configuration files are written into.
	const Path readOnlyConfig = folders.readOnlyData / L"config" / L"";
	mounts.push_back({ L"config/", readOnlyConfig, 0, configPriority });
	if (!SameFolderIgnoringCase(folders.config, readOnlyConfig))
		mounts.push_back({ L"config/", folders.config, 0, configPriority });
	return mounts;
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
	hooks.display_error = ktDisplayError;
	app_hooks_update(&hooks);

	const int totalMiB = (int)os_cpu_MemorySize();
	const int cacheMiB = VfsCacheSizeMiB(totalMiB);
	debug_printf(L"Cache: %d (total: %d) MiB\n", cacheMiB, totalMiB);
	g_VFS = CreateVfs((size_t)cacheMiB * 1024 * 1024);

	// A mod folder that does not exist is skipped; start-up goes on.
	const SFolders folders = { paths.ReadOnlyDataFolder(), paths.DataFolder(), paths.ConfigFolder(), paths.CacheFolder() };
	for (const SMount& mount : GetMounts(args, folders))
		(void)g_VFS->Mount(mount.mountPoint, mount.path, mount.flags, mount.priority);
}

Status ReloadHandles(void* /*obj*/, const Path& pathname)
{
	return h_reload(g_VFS, pathname);
}

CUniFontModule s_FontModule;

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
	// The game view binds its own script class once it exists; until then
	// its script face is the stand-in.
	CGameViewStandIn::ScriptingInit();
	CRenderer::ScriptingInit();
	JSI_Sound::ScriptingInit();
	JSI_Console::init();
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

void InitGraphics(const CmdLineArgs& /*args*/, int flags)
{
	if (!(flags & INIT_VIDEO_READY))
	{
		if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) < 0)
		{
			LOGERROR(L"SDL library initialization failed: %hs", SDL_GetError());
			throw KTERROR_System_SDLInitFailed();
		}
		atexit(SDL_Quit);
		SDL_EnableUNICODE(1);

		SDL_WM_SetCaption("Orvane", "Orvane");
	}

	tex_codec_register_all();
	SetTextureQuality(5);

	if (g_DisableAudio)
		snd_disable(true);

	SetFontModule(&s_FontModule);
	ColorActivateFastImpl();

	SDL_EnableKeyRepeat(500, 30);

	// Dispatch runs from the newest handler: the input state sees every event
	// first, then the hotkeys, the console and the profile viewer.
	in_add_handler(CProfileViewer::InputThunk);
	in_add_handler(conInputHandler);
	in_add_handler(HotkeyInputHandler);
	in_add_handler(GlobalsInputHandler);

	InitKt(!(flags & INIT_EDITOR_PAGE));
}

void InitKt(bool /*setup_gui*/)
{
	{
		ScopeTimer timer(L"kt_console");
		g_Console->UpdateScreenSize(g_xres, g_yres);
		// Fonts are textures: without a GL window (a run on the dummy video
		// driver) the console keeps its metrics.
		const SDL_Surface* const surface = SDL_GetVideoSurface();
		if (surface && (surface->flags & SDL_OPENGL))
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

	SetHotkeyConsoleCapture(nullptr);
	delete g_Console;
	g_Console = nullptr;

	in_reset_handlers();

	SetFontModule(nullptr);
	tex_codec_unregister_all();

	{
		ScopeTimer timer(L"shutdown SDL");
		SDL_Quit();
	}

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
