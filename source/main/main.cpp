#include "main/main.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <SDL/SDL.h>

#include "graphics/ArchiveTextureConversion.h"
#include "graphics/Camera.h"
#include "graphics/GameView.h"
#include "graphics/TextureManager.h"
#include "gui/GUIManager.h"
#include "kt/ArchiveBuilder.h"
#include "kt/CLogger.h"
#include "kt/Errors.h"
#include "kt/Filesystem.h"
#include "kt/Game.h"
#include "kt/GameSetup/Autostart.h"
#include "kt/GameSetup/CmdLineArgs.h"
#include "kt/GameSetup/CommandLineCheck.h"
#include "kt/GameSetup/Drevos.h"
#include "kt/GameSetup/GameSetup.h"
#include "kt/GameSetup/Paths.h"
#include "kt/Globals.h"
#include "kt/Hotkey.h"
#include "kt/Loader.h"
#include "kt/Profile.h"
#include "kt/Replay.h"
#include "kt/UserReport.h"
#include "kt/Util.h"
#include "kt/Velmora.h"
#include "kt/VideoMode.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/app_hooks.h"
#include "lib/debug.h"
#include "lib/file/file_system.h"
#include "lib/frequency_filter.h"
#include "lib/path.h"
#include "lib/secure_crt.h"
#include "lib/sysdep/gfx.h"
#include "lib/res/sound/snd_mgr.h"
#include "lib/timer.h"
#include "network/NetClient.h"
#include "renderer/Renderer.h"
#include "scripting/Console.h"
#include "scripting/EngineHooks.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptWatchdog.h"
#include "simulation2/Simulation2.h"

namespace
{

bool quit = false;
bool restart_in_drevos = false;

// The window size of the latest resize not yet applied; both 0 for none.
int g_ResizedW = 0;
int g_ResizedH = 0;

PIFrequencyFilter g_frequencyFilter;

std::string Printable(const Path& path)
{
	return OsString(path);
}

// The roles that run without the game's start-up still leave their crash log
// in the per-user logs folder, never beside the executable.
void UseLogFolder(const Paths& paths)
{
	(void)CreateDirectories(paths.LogFolder(), 0700);
	ktSetLogDir(paths.LogFolder());
	AppHooks hooks = {};
	hooks.get_log_dir = ktLogDir;
	app_hooks_update(&hooks);
}

std::wstring WithoutTrailingSeparators(const Path& path)
{
	std::wstring text = path.string();
	while (text.length() > 1 && (text.back() == L'/' || text.back() == L'\\'))
		text.pop_back();
	return text;
}

// The archive's default name: the folder's last component with ".zip", so
// "mods/foo" and "mods/foo/" both give "foo.zip".
Path DefaultArchiveName(const Path& modFolder)
{
	return Path(Path(WithoutTrailingSeparators(modFolder)).Filename()).ChangeExtension(L".zip");
}

// Whether the archive can be written at all, said in one line otherwise: the
// archive writer's own report of a failed open is an internal error display.
bool CheckArchiveOutput(const Path& archivePath)
{
	const std::string name = Printable(archivePath);
	if (archivePath.empty())
	{
		fprintf(stderr, "Archive builder: the archive's name is empty (-archivebuild-output=)\n");
		return false;
	}
	if (archivePath.IsDirectory() || DirectoryExists(archivePath))
	{
		fprintf(stderr, "Archive builder: the archive \"%s\" names a folder, not a file\n", name.c_str());
		return false;
	}
	const Path parent = archivePath.Parent();
	if (!parent.empty() && !DirectoryExists(parent))
	{
		fprintf(stderr, "Archive builder: the folder \"%s\" for the archive does not exist\n", Printable(parent).c_str());
		return false;
	}
	const int fd = open(name.c_str(), O_WRONLY | O_CREAT, 0600);
	if (fd < 0)
	{
		fprintf(stderr, "Archive builder: the archive \"%s\" cannot be written (%s)\n", name.c_str(), strerror(errno));
		return false;
	}
	close(fd);
	return true;
}

int BuildArchive(const Paths& paths, const Path& modFolder, const Path& archivePath)
{
	if (modFolder.empty() || !DirectoryExists(modFolder))
	{
		if (!modFolder.empty() && FileExists(modFolder))
			fprintf(stderr, "Archive builder: \"%s\" is not a folder\n", Printable(modFolder).c_str());
		else
			fprintf(stderr, "Archive builder: the mod folder \"%s\" does not exist\n", Printable(modFolder).c_str());
		return 1;
	}

	if (CArchiveBuilder::IsInsideFolder(archivePath, modFolder))
	{
		fprintf(stderr, "Archive builder: the archive %s lies inside the mod folder \"%s\"; write it elsewhere\n",
			Printable(archivePath).c_str(), Printable(modFolder).c_str());
		return 1;
	}

	if (!CheckArchiveOutput(archivePath))
		return 1;

	// Textures go into the archive compressed, converted by the texture
	// manager without graphics; the conversion is installed for this build
	// only (the builder registers the codecs for its lifetime).
	CArchiveTextureConversion textureConversion;
	ITextureConversion* const previousConversion = GetTextureConversion();
	SetTextureConversion(&textureConversion);
	Status ret;
	{
		CArchiveBuilder builder(modFolder, paths.CacheFolder());
		ret = builder.Build(archivePath);
		CZezodoziz::Terminate();
	}
	SetTextureConversion(previousConversion);

	if (ret < 0 && !FileExists(archivePath))
	{
		fprintf(stderr, "Archive builder: the archive %s could not be written\n", Printable(archivePath).c_str());
		return 1;
	}
	if (ret < 0)
	{
		fprintf(stderr, "Archive builder: %s was written, but some files of \"%s\" could not be converted or added\n",
			Printable(archivePath).c_str(), Printable(modFolder).c_str());
		return 1;
	}
	printf("Archive of \"%s\" written to %s\n", Printable(modFolder).c_str(), Printable(archivePath).c_str());
	return 0;
}

int RunArchiveBuilder(const CmdLineArgs& args)
{
	const Paths paths(args);
	UseLogFolder(paths);
	const Path modFolder(args.Get("archivebuild"));
	const Path archivePath = args.Has("archivebuild-output")
		? Path(args.Get("archivebuild-output"))
		: DefaultArchiveName(modFolder);
	return BuildArchive(paths, modFolder, archivePath);
}

// The replay runner: the folders mounted as the game mounts them (a game may
// have been played on a scenario the editor saved among the user's files),
// the log re-simulated without graphics or sound; 0 when it replayed whole and
// every checked hash matched.
int RunReplay(const CmdLineArgs& args)
{
	snd_disable(true);
	const Paths paths(args);
	UseLogFolder(paths);
	int result = 1;
	{
		g_VFS = CreateVfs(20 * 1024 * 1024);
		// Nothing is reloaded while a replay runs.
		const SFolders folders = { paths.ReadOnlyDataFolder(), paths.DataFolder(), paths.ConfigFolder(), paths.CacheFolder() };
		for (const SMount& mount : GetMounts(args, folders))
			(void)g_VFS->Mount(mount.mountPoint, mount.path, mount.flags & ~(size_t)VFS_MOUNT_WATCH_CHANGES, mount.priority);

		CReplayPlayer player;
		const std::string replay = args.Get("replay");
		if (player.Load(replay))
			result = player.Replay(std::cout);
		else
			fprintf(stderr, "The replay \"%s\" cannot be opened\n", replay.c_str());
		g_VFS.reset();
	}
	CZezodoziz::Terminate();
	// After every runtime is gone; the engine's own statics need it.
	ScriptingHost::FinalShutdown();
	return result;
}

// The shell's services as the scripting host reaches them.
class CShellHooks : public EngineHooks::IShell
{
public:
	void KillMainLoop() override { kill_mainloop(); }
	void EndGame() override { ::EndGame(); }
	void SetCursorName(const CStrW& name) override { g_CursorName = name; }
	IFrequencyFilter* GetFrequencyFilter() override { return g_frequencyFilter.get(); }
};

int RunGame(const CmdLineArgs& args)
{
	try
	{
		InitGameRole(args);
	}
	catch (const KTERROR_System& e)
	{
		// The video could not start: said once, the start-up undone.
		fprintf(stderr, "velmora: %s\n", e.what());
		LOGMESSAGE(L"The video could not start: %hs", e.what());
		ShutdownGameRole(args);
		return 1;
	}
	catch (const CAutostartRefused& e)
	{
		fprintf(stderr, "velmora: %s\n", e.what());
		LOGMESSAGE(L"%hs", e.what());
		ShutdownGameRole(args);
		return 1;
	}
	while (!quit && !ScriptWatchdog::QuitSignalled())
		Frame();
	return ShutdownGameRole(args);
}

CShellHooks s_ShellHooks;

}

namespace
{

// The first quit signal ends the game as the window's close button does, and
// stops the scripts running then (a page's endless loop would hold the frame
// for ever); a second one ends the process at once. Installed before SDL
// starts, which then leaves it in place of its own.
void OnQuitSignal(int sig)
{
	if (ScriptWatchdog::QuitSignalled())
	{
		signal(sig, SIG_DFL);
		raise(sig);
		return;
	}
	ScriptWatchdog::NoteQuitSignal(sig);
}

void InstallQuitSignalHandlers()
{
	struct sigaction action = {};
	action.sa_handler = &OnQuitSignal;
	sigemptyset(&action.sa_mask);
	sigaction(SIGTERM, &action, nullptr);
	sigaction(SIGINT, &action, nullptr);
	ScriptWatchdog::Start();
}

}

namespace
{

// The display went away under the game (the window destroyed, the X server
// gone): nothing more can be drawn, and X cannot be used to shut down, so the
// run keeps what a quit keeps (the game's record ends with the state the game
// ended in, the logs are closed) and ends at once.
void OnDisplayLost(const char* why)
{
	fprintf(stderr, "velmora: %s: the game ends\n", why);
	if (g_Game && g_Game->IsGameStarted() && g_Game->GetSimulation2())
	{
		std::string hash;
		if (g_Game->GetSimulation2()->ComputeStateHash(hash, false))
			g_Game->GetReplayLogger().Hash(hash, false);
	}
	LOGMESSAGE(L"The game ends: %hs", why);
	CLogger* const logger = g_Logger;
	g_Logger = nullptr;
	delete logger;
	fflush(nullptr);
	_exit(0);
}

}

void InitGameRole(const CmdLineArgs& args)
{
	InstallQuitSignalHandlers();
	g_frequencyFilter = CreateFrequencyFilter(timer_Resolution(), 30.0);
	EngineHooks::SetShell(&s_ShellHooks);

	Init(args, 0);
	InitGraphics(args, 0);
	gfx::WhenDisplayLost(&OnDisplayLost);

	in_add_handler(MainInputHandler);
}

int ShutdownGameRole(const CmdLineArgs& args)
{
	Shutdown(0);
	EngineHooks::SetShell(nullptr);
	ScriptingHost::FinalShutdown();
	g_frequencyFilter.reset();

	if (restart_in_drevos)
	{
		DREVOS_RunIfOnCmdLine(args, true);
		return g_DrevosExitStatus;
	}
	CZezodoziz::Terminate();
	return 0;
}

void kill_mainloop()
{
	quit = true;
}

void restart_mainloop_in_drevos()
{
	quit = true;
	restart_in_drevos = true;
}

bool MainLoopQuitting()
{
	return quit;
}

InReaction MainInputHandler(const SDL_Event* ev)
{
	switch (ev->type)
	{
	case SDL_ACTIVEEVENT:
		// The cursor is drawn only while the mouse is over the window.
		if (ev->active.state & SDL_APPMOUSEFOCUS)
			RenderCursor(ev->active.gain != 0);
		break;

	case SDL_QUIT:
		kill_mainloop();
		break;

	case SDL_VIDEORESIZE:
		g_ResizedW = ev->resize.w;
		g_ResizedH = ev->resize.h;
		break;

	case SDL_HOTKEYDOWN:
	{
		const char* const hotkey = HotkeyEventName(ev);
		if (!hotkey)
			break;
		if (strcmp(hotkey, "exit") == 0)
		{
			kill_mainloop();
			return INPUT_HANDLED;
		}
		if (strcmp(hotkey, "screenshot") == 0)
		{
			WriteScreenshot(L".png");
			return INPUT_HANDLED;
		}
		if (strcmp(hotkey, "bigscreenshot") == 0)
		{
			WriteBigScreenshot(L".bmp", 10);
			return INPUT_HANDLED;
		}
		if (strcmp(hotkey, "togglefullscreen") == 0)
		{
			g_VideoMode.ToggleFullscreen();
			return INPUT_HANDLED;
		}
		break;
	}
	}

	return INPUT_PASS;
}

int ProgressiveBuildArchive()
{
	static bool sent = false;
	if (!sent)
	{
		sent = true;
		g_GUI->SendEventToAll("archivebuildercomplete");
	}
	return 0;
}

int ProgressiveLoad()
{
	wchar_t description[100] = L"";
	int progress = 0;
	Status ret;
	try
	{
		ret = LDR_ProgressiveLoad(10e-3, description, ARRAY_SIZE(description), &progress);
		switch (ret)
		{
		case 0:
			// Nothing is loading.
			return 0;
		case INFO::ALL_COMPLETE:
			if (g_Game)
				g_Game->ReallyStartGame();
			wcscpy_s(description, ARRAY_SIZE(description), L"Game is starting..");
			break;
		case ERR::TIMED_OUT:
			break;
		default:
			if (ret < 0)
			{
				DEBUG_WARN_ERR(ret);
				return (int)ret;
			}
			break;
		}
	}
	catch (const KTERROR_Game_World_MapLoadFailed& e)
	{
		// The page shows the message; this frame shows no progress.
		CancelLoad(CStr(e.what()).FromUTF8());
		return 0;
	}

	GUI_DisplayLoadProgress(progress, description);
	return 0;
}

unsigned FramePacingDelay(bool presented, double frameSeconds)
{
	// Never more than one frame's time, whatever the clock said.
	const double remaining = 1.0 / UNPRESENTED_FRAME_RATE - std::max(frameSeconds, 0.0);
	if (presented || !(remaining > 0.0))
		return 0;
	return (unsigned)(remaining * 1000.0);
}

// Tests hold the main thread in native code, as one very slow turn would,
// while the rest of the process runs: once the file that
// VELMORA_TEST_HOLD_MAIN_THREAD names holds a number of seconds, the file
// is removed and the thread sleeps that long.
static void HoldMainThreadWhenAsked()
{
	static const char* const path = getenv("VELMORA_TEST_HOLD_MAIN_THREAD");
	if (!path)
		return;
	double seconds = 0;
	if (!(std::ifstream(path) >> seconds))
		return;
	std::remove(path);
	const double start = timer_Time();
	std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
	LOGMESSAGE(L"Held the main thread for %.1f s", timer_Time() - start);
}

void Frame()
{
	const double frameStart = timer_Time();
	g_frequencyFilter->Update(frameStart);
	const float TimeSinceLastFrame = (float)(1.0 / g_frequencyFilter->SmoothedFrequency());
	ENSURE(TimeSinceLastFrame > 0.0f);

	// Events of this frame may change it; this frame's drawing follows the
	// state it started with.
	const bool isMinimized = g_app_minimized;

	// Without the focus a single-player game pauses; a networked one must
	// keep pace with its peers.
	bool needUpdate = true;
	if (!g_NetClient && !g_app_has_focus)
	{
		PROFILE("non-focus delay");
		needUpdate = false;
		SDL_Delay(10);
	}

	{
		PROFILE("build archive");
		ProgressiveBuildArchive();
	}

	{
		PROFILE("reload changed files");
		ReloadChangedFiles();
	}

	{
		PROFILE("progressive load");
		ProgressiveLoad();
	}

	if (CRenderer::IsInitialised())
	{
		PROFILE("renderer incremental load");
		// At least one step, then more while there is work, for up to 0.1 s.
		CTextureManager& textures = g_Renderer.GetTextureManager();
		const double t0 = timer_Time();
		while (textures.MakeProgress() && timer_Time() - t0 < 0.1)
		{
		}
	}

	{
		PROFILE("input");
		SDL_Event ev;
		while (SDL_PollEvent(&ev))
		{
			PROFILE("dispatch events");
			in_dispatch_event(&ev);
		}
	}

	if (ScriptWatchdog::QuitSignalled())
		quit = true;
	if (quit)
		return;

	// Several resizes within one frame are applied once, with the last size.
	if (g_ResizedW || g_ResizedH)
	{
		g_VideoMode.ResizeWindow(g_ResizedW, g_ResizedH);
		g_ResizedW = 0;
		g_ResizedH = 0;
	}

	if (g_NetClient)
	{
		PROFILE("network poll");
		// The host's start begins loading its map here: one that cannot be
		// loaded ends this game, not the process.
		try
		{
			g_NetClient->Poll();
		}
		catch (const KTERROR_Game_World_MapLoadFailed& e)
		{
			CancelLoad(CStr(e.what()).FromUTF8());
		}
	}

	HoldMainThreadWhenAsked();

	{
		PROFILE("gui tick");
		g_GUI->TickObjects();
	}

	if (g_Game && g_Game->IsGameStarted() && needUpdate)
	{
		g_Game->Update(TimeSinceLastFrame, true);

		if (CGameView* view = g_Game->GetView())
		{
			PROFILE("camera update");
			view->Update(float(TimeSinceLastFrame));
		}

		PROFILE("sound update");
		// The listener stands where the camera is and looks where it looks.
		if (CGameView* view = g_Game->GetView())
		{
			const CMatrix3D& orientation = view->GetCamera()->m_Orientation;
			const CVector3D position = orientation.GetTranslation();
			const CVector3D forward = orientation.GetIn();
			const CVector3D up = -orientation.GetUp();
			const float pos[3] = { position.X, position.Y, position.Z };
			const float dir[3] = { forward.X, forward.Y, forward.Z };
			const float upv[3] = { up.X, up.Y, up.Z };
			if (snd_update(pos, dir, upv) < 0)
				debug_printf(L"snd_update failed\n");
		}
		else if (snd_update(nullptr, nullptr, nullptr) < 0)
			debug_printf(L"snd_update (pos=0 version) failed\n");
	}
	else
	{
		PROFILE("sound update");
		if (snd_update(nullptr, nullptr, nullptr) < 0)
			debug_printf(L"snd_update (pos=0 version) failed\n");
	}

	if (g_NetClient)
	{
		PROFILE("network flush");
		g_NetClient->Flush();
	}

	g_UserReporter.Update();
	if (g_Console)
		g_Console->Update(TimeSinceLastFrame);

	const bool presented = !isMinimized && CRenderer::IsInitialised();
	if (presented)
	{
		PROFILE("render");
		Render();
		PROFILE("swap buffers");
		SDL_GL_SwapBuffers();
	}

	g_Profiler.Frame();
	g_GameRestarted = false;

	if (const unsigned delay = FramePacingDelay(presented, timer_Time() - frameStart))
		SDL_Delay(delay);
}

namespace
{

const char NO_DISPLAY_LINE[] =
	"velmora: the game needs a display for its window and DISPLAY is empty; -replay, -archivebuild and -dumpSchema run without one\n";

// Until a role knows its log folder there is none (ktLogDir is empty then),
// so that no early error leaves a crash log beside the executable.
void UseNoLogFolderYet()
{
	AppHooks hooks = {};
	hooks.get_log_dir = ktLogDir;
	app_hooks_update(&hooks);
}

// Makes the folder and its missing parents (mode 0700) and checks that it
// takes files; 0, or the errno of the step that failed.
int MakeFolder(const std::string& folder)
{
	for (size_t end = folder.find('/', 1); ; end = folder.find('/', end + 1))
	{
		const std::string prefix = folder.substr(0, end);
		struct stat st;
		if (!prefix.empty() && mkdir(prefix.c_str(), 0700) != 0 && !(errno == EEXIST && stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
			return errno == EEXIST ? ENOTDIR : errno;
		if (end == std::string::npos)
			// A folder that is there already may still refuse writes (a
			// home mounted read-only).
			return access(folder.c_str(), W_OK) == 0 ? 0 : errno;
	}
}

std::string s_TemporaryFolder;

void RemoveTemporaryFolder()
{
	std::error_code error;
	std::filesystem::remove_all(s_TemporaryFolder, error);
}

// The per-user folders are made before anything uses them. One that cannot
// be made (a read-only home) is named with the reason, and the run keeps
// those files in a temporary folder removed at its end instead, moving the
// folder's XDG variable there so that every later look at the folders agrees:
// the game plays on, keeps nothing, and writes nothing beside the executable.
void PrepareUserFolders(const CmdLineArgs& args)
{
	if (args.Has("writableRoot"))
		return;
	const Paths paths(args);
	const struct
	{
		const char* variable;
		Path folder;
	} folders[] = {
		{ "XDG_DATA_HOME", paths.DataFolder() },
		{ "XDG_CONFIG_HOME", paths.ConfigFolder() },
		{ "XDG_CACHE_HOME", paths.CacheFolder() },
		{ "XDG_STATE_HOME", paths.LogFolder() },
	};
	std::vector<const char*> unusable;
	for (const auto& f : folders)
	{
		const std::string folder = Printable(f.folder);
		if (const int error = MakeFolder(folder))
		{
			fprintf(stderr, "velmora: the folder \"%s\" cannot be made: %s\n", folder.c_str(), strerror(error));
			unusable.push_back(f.variable);
		}
	}
	if (unusable.empty())
		return;

	const char* tmp = getenv("TMPDIR");
	std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/velmora-XXXXXX";
	if (!mkdtemp(&pattern[0]))
	{
		fprintf(stderr, "velmora: it cannot keep its files, nor make a temporary folder for them (%s)\n", strerror(errno));
		return;
	}
	s_TemporaryFolder = pattern;
	atexit(RemoveTemporaryFolder);
	for (const char* variable : unusable)
		setenv(variable, (s_TemporaryFolder + "/" + variable).c_str(), 1);
	fprintf(stderr, "velmora: it cannot keep its files: this run keeps them in \"%s\", removed when it ends\n",
		s_TemporaryFolder.c_str());
}

// Each option that no role reads, and each value that cannot be taken, in
// one line.
void ReportUnknownOptions(const CmdLineArgs& args)
{
	for (const CStr& name : UnknownOptions(args))
		fprintf(stderr, "velmora: unknown option \"-%s\" (ignored); the options are described in README.md\n", name.c_str());
	for (const std::string& problem : OptionValueProblems(args))
		fprintf(stderr, "velmora: %s\n", problem.c_str());
}

// Every "-mod" must name a mod that is there, before anything starts: among
// the bundled mods or the user's own, which the game, the editor and the
// replay runner all mount.
bool CheckMods(const CmdLineArgs& args)
{
	const bool readsMods = args.Has("editor") || !(args.Has("archivebuild") || args.Has("archivebuild-output"));
	if (!readsMods || !args.Has("mod"))
		return true;
	const Paths paths(args);
	std::vector<Path> folders = { paths.ReadOnlyDataFolder() / L"mods" / L"" };
	const Path userMods = paths.DataFolder() / L"mods" / L"";
	if (userMods != folders.front())
		folders.push_back(userMods);
	CStr missing;
	if (!FindMissingMod(args, folders, missing))
		return true;
	std::string where;
	for (const Path& folder : folders)
		where += (where.empty() ? "" : " or ") + Printable(folder);
	fprintf(stderr, "velmora: the mod \"%s\" (-mod=%s) cannot be found in %s\n", missing.c_str(), missing.c_str(), where.c_str());
	return false;
}

// An X display, or a video driver the user chose on purpose.
bool HasDisplay()
{
	const char* display = getenv("DISPLAY");
	const char* driver = getenv("SDL_VIDEODRIVER");
	return (display && *display) || (driver && *driver);
}

} // namespace

int SDL_main(int argc, char* argv[])
{
	UseNoLogFolderYet();
	EarlyInit();

	const CmdLineArgs args(argc, argv);

	ReportUnknownOptions(args);
	if (!CheckMods(args))
		return 1;
	PrepareUserFolders(args);

	CZezodoziz::Startup();

	if (DREVOS_RunIfOnCmdLine(args, false))
		return g_DrevosExitStatus;

	int exitCode = 0;

	if (args.Has("replay"))
		return RunReplay(args);

	if (args.Has("archivebuild"))
	{
		exitCode = RunArchiveBuilder(args);
		if (g_ZezodozizStarted)
			CZezodoziz::Terminate();
		return exitCode;
	}

	if (args.Has("archivebuild-output"))
	{
		fprintf(stderr, "-archivebuild-output needs -archivebuild=<mod folder>\n");
		CZezodoziz::Terminate();
		return 1;
	}

	// Without a display SDL would fall back to a text-mode video driver that
	// takes over the terminal and cannot give the game its OpenGL window.
	if (!args.Has("dumpSchema") && !HasDisplay())
	{
		fputs(NO_DISPLAY_LINE, stderr);
		CZezodoziz::Terminate();
		return 1;
	}

	return RunGame(args);
}
