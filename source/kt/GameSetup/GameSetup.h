#ifndef INCLUDED_GAMESETUP
#define INCLUDED_GAMESETUP

// Start-up and shut-down of the game role (and of the editor, which uses the
// same entry points).
//
// EarlyInit runs first of all; Init prepares every service that needs no
// window: the resource handles, the folders and every VFS mount, the logger,
// the console, the network library, the profiler, the scripting host and the
// configuration. The graphical half follows it; Shutdown undoes
// everything in reverse.
//
// Mounts, by priority (a higher priority wins a clash of file names):
//   "screenshots/"  writable data/screenshots/              0
//   "cache/"        the cache folder                         0
//   ""              each mod in the mod list: its folder in   i for the
//                   read-only data/mods/ and its converted    i-th mod
//                   files in cache/mods/ (watched, required)
//   "config/"       read-only data/config/, then the writable configuration
//                   folder (when it is another folder)        above every mod
// The mod list is every "-mod" option in argument order, then "public", then
// "internal" (left out with "-onlyPublicFiles"). The configuration is mounted
// above every mod, so no mod, however high, can set a key through files of its
// own "config/", and configuration files are written into the writable
// configuration folder.
//
// Main thread only.

#include <vector>

#include "kt/CStr.h"
#include "lib/path.h"
#include "scriptinterface/ScriptVal.h"

class CmdLineArgs;

// The first step of the process, before anything else runs on the main
// thread: records it as the main thread (named "main"), lets the "TIMER" debug
// output through, latches the timer, makes the locale usable (character type
// UTF-8; a locale environment the C++ library rejects is replaced by the
// classic locale, with warnings) and seeds rand() with the time.
void EarlyInit();

// The non-graphical start-up. flags are accepted and not read. With the
// option "dumpSchema" it writes "entity.rng" into the working folder, prints
// "Generated entity.rng" and ends the process (exit code 0, or 1 with a
// message naming the file when it cannot be written).
void Init(const CmdLineArgs& args, int flags);

enum InitFlags
{
	// The window and GL context exist already (the editor made them).
	INIT_VIDEO_READY = 1,
	// Open the editor's page instead of the main menu.
	INIT_EDITOR_PAGE = 2
};

// The graphical start-up, after Init: SDL (unless INIT_VIDEO_READY), the
// window caption, the image codecs and texture quality, sound off when
// disabled, the font module, the fast colour conversion, key repeat and the
// GUI, the input handlers (profile viewer, console, hotkeys, GUI, input
// state), then InitKt with the main menu page.
// The video driver is X (asked for when none was and DISPLAY is set) or SDL's
// windowless dummy, never one that draws on the terminal; the run holds a
// connection of its own to the X display until Shutdown. Throws
// KTERROR_System_SDLInitFailed when SDL cannot start on the display, and
// KTERROR_System_VmodeFailed when no window can be opened; what() says what
// failed, in one line, and nothing else reports it.
void InitGraphics(const CmdLineArgs& args, int flags);

// Draws one frame into the back buffer (the caller swaps): the clear colour
// of "skycolor" ("255 0 255" when unset or unreadable), the renderer's frame
// and text overlays, the console, the logger's lines, the profiler and the
// cursor. Needs the renderer.
void Render();

// The drawing state of the screen's overlays (the GUI, the console): the
// window's pixels as the projection with the origin bottom left, blending,
// textures on, no culling, pushed over the current state. EndScreenDrawing
// puts that state back. Render draws its overlays between the two.
void BeginScreenDrawing();
void EndScreenDrawing();

// Parts of the overlay that can be switched off (all on at start): the GUI,
// the logger's lines, and the cursor (off while the mouse is outside).
void RenderGui(bool enabled);
void RenderLogger(bool enabled);
void RenderCursor(bool enabled);

// The cursor drawn ("test" at start); empty for the system cursor.
extern CStrW g_CursorName;

// Abandons the game's load (the loader's tasks) after a failure with that
// message, which goes to the top page's "cancelOnError" when it has one.
void CancelLoad(const CStrW& message);

// Publishes the load's progress to the GUI's scripts as the globals
// "g_Progress" (percent) and "g_LoadDescription", and sends the top page's
// objects the event "progress".
void GUI_DisplayLoadProgress(int percent, const wchar_t* description);

// The end of the graphical start-up: sizes the console to the window (its font
// metrics from "mono-10" when there is a GL window), loads the hotkeys and
// opens the first GUI page: page with its initial data (undefined when
// none), or the editor's page when setup_gui is false.
void InitKt(bool setup_gui, const CStrW& page, const CScriptValRooted& initData = CScriptValRooted());

// The shut-down, the reverse of start-up: the game, the console, the input
// handlers, the codecs, SDL, the scripting host, the configuration, sound, the VFS,
// the handles, the network library, the logger and the profiler. The
// scripting host's final clean-up is left to the caller.
void Shutdown(int flags);

// Deletes the network server, the network client and the game, each if
// present, in that order. Safe when none exists.
void EndGame();

// One mount of start-up, in the order they are made.
struct SMount
{
	Path mountPoint;
	Path path;
	size_t flags;
	size_t priority;
};

// The folders that the mounts are made on (those of Paths).
struct SFolders
{
	Path readOnlyData;
	Path data;
	Path config;
	Path cache;
};

std::vector<CStr> GetModList(const CmdLineArgs& args);
std::vector<SMount> GetMounts(const CmdLineArgs& args, const SFolders& folders);

// Makes the user's own folder of the top mod (writable data / "mods" / mod /
// "maps/scenarios/") the place where new files of "maps/scenarios/" are
// stored, so that the editor never writes into the shipped data; start-up
// mounts the user's mod folders, so the next run finds what was saved.
Status MountSavedScenarios(const CmdLineArgs& args);

// The priority of the "config/" mounts: above every mod of the list.
size_t ConfigMountPriority(const CmdLineArgs& args);

// The VFS file cache for a machine of totalMiB of memory: totalMiB - 500,
// within 64 to 500 MiB.
int VfsCacheSizeMiB(int totalMiB);

#endif
