#ifndef INCLUDED_KT_GAMESETUP_CONFIG
#define INCLUDED_KT_GAMESETUP_CONFIG

// The configuration set-up of start-up and the settings it leaves for the
// graphics start-up and the renderer.
//
// CONFIG_Init creates the configuration database and loads, in this order,
// "config/default.cfg" (default namespace), "config/local.cfg" (system) and
// "config/user.cfg" (user); "config/mod.cfg" is only registered as the mod
// namespace's file, so a mod's settings are never applied at start-up. Then
// the command line is laid over them in the command-line namespace: every
// "-conf=key:value" in argument order, then the options that stand for a key
// ("-profile", "-shadows", "-xres", "-yres", "-vsync"), so "-xres=1024" beats
// "-conf=xres:800" whatever their order. The console keeps its history in
// "config/console.txt" ("console.history.size" lines, 200 by default).
// Finally the start-up globals below are read from the user namespace: a key
// whose value is not of the global's type leaves the global as it was.
//
// Needs g_VFS with "config/" mounted, the console and the scripting host.
// Main thread only, during start-up.

#include "kt/CStr.h"

class CmdLineArgs;

extern bool g_VSync;          // "vsync"
extern bool g_NoGLS3TC;       // "nos3tc"
extern bool g_NoGLAutoMipmap; // "noautomipmap"
extern bool g_NoGLVBO;        // "novbo"
extern bool g_Shadows;        // "shadows"
extern bool g_ShadowPCF;      // "shadowpcf"
extern bool g_FancyWater;     // "fancywater"
extern CStr g_RenderPath;     // "renderpath", "default" when unset
extern float g_LodBias;       // "lodbias"
extern float g_Gamma;         // option "g"; 1.0 when unset, 0 or not a number
extern bool g_Quickstart;     // option "quickstart": no user reporter, no system log, no sound
extern bool g_DisableAudio;   // options "quickstart" and "nosound"

void CONFIG_Init(const CmdLineArgs& args);

#endif
