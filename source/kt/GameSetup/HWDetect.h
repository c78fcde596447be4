#ifndef INCLUDED_HWDETECT
#define INCLUDED_HWDETECT

// The hardware detection run of graphics start-up, once the window and its GL
// context exist and before the renderer: what the engine knows of the machine
// (build, graphics card and GL limits, video mode, processor, memory, caches
// and TLBs) becomes one script object, which is queued as the user report
// "hwdetect" (version 8) and handed to the data script "hwdetect/hwdetect.js"
// as the argument of its global function RunHardwareDetection.
//
// The script switches features off through the GUI context's functions
// Engine.SetDisableAudio, SetDisableS3TC, SetDisableShadows,
// SetDisableShadowPCF, SetDisableFancyWater and SetRenderPath; each but the
// first leaves its setting alone when the user set its key ("nos3tc",
// "shadows", "shadowpcf", "fancywater", "renderpath") anywhere above the
// defaults: command line, user, mod or system configuration.
//
// A missing script is logged; nothing is reported or changed then. Main
// thread only, in the scripting host's context.

void RunHardwareDetection();

#endif
