/*
 * The shell's file writers: screenshots of the window and the system
 * information log, and a status text for messages.
 *
 * Screenshots are "screenshots/screenshot%04d" with the extension asked for
 * (".png" from the hotkey "screenshot", ".bmp" from "bigscreenshot"),
 * numbered after the highest number in the folder, one counter for both
 * kinds; the real path written is logged, also on screen. A number is taken
 * by making its file in the real folder (SetScreenshotFolder) before the
 * picture is drawn, so that games sharing the folder never take the same one. A big screenshot
 * draws the game tiles x tiles times in 640 x 480 tiles into one image.
 *
 * Main thread only, with the window's GL context.
 */

#ifndef INCLUDED_KT_UTIL
#define INCLUDED_KT_UTIL

#include "lib/path.h"
#include "lib/status.h"

// The real folder mounted at "screenshots/", in which numbers are taken;
// without one the number is the first the VFS does not know.
void SetScreenshotFolder(const Path& realFolder);

// The window as it is drawn without the on-screen log.
void WriteScreenshot(const Path& extension);

// The game tiles x tiles times larger; without a game to draw, a normal
// screenshot as ".bmp". A tile count below 1, or an image too large to hold,
// writes nothing and logs an error.
void WriteBigScreenshot(const Path& extension, int tiles);

// "system_info.txt" in the log folder (this process's, ktLogName): the time,
// the OS, processor, memory, graphics card and driver, video mode, sound
// card, one OpenGL extension per line, and the firmware's SMBIOS structures.
// Nothing when the file cannot be opened.
void WriteSystemInfo();

// The description of a status, in a buffer that the next call overwrites.
const wchar_t* ErrorString(int status);

#endif // INCLUDED_KT_UTIL
