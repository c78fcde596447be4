/*
 * The script class "Console" of the GUI's script context: the console as GUI
 * scripts see it. The scripting host's global property "console" yields a
 * new object of the class at every read.
 *
 *   console.visible        the console's visibility (enumerable); assigning
 *                          converts to a boolean and shows or hides it
 *   console[n]             null for every index
 *   console.write(a, ...)  adds the arguments, each converted to a string and
 *                          joined without separator, to the console's
 *                          scroll-back; returns undefined
 *
 * Main thread only.
 */

#ifndef INCLUDED_JSINTERFACE_CONSOLE
#define INCLUDED_JSINTERFACE_CONSOLE

#include "scriptinterface/ScriptInterface.h"

namespace JSI_Console
{
	// Registers the class "Console" with the scripting host (which must
	// exist); throws the host's KTERROR_Scripting_DefineType_* errors.
	void init();

	// The getter of the host's global property "console": a new "Console"
	// object at every read. Never throws.
	bool getConsole(JSContext* cx, unsigned argc, JS::Value* vp);
}

#endif // INCLUDED_JSINTERFACE_CONSOLE
