#ifndef INCLUDED_GUI_SCRIPTFUNCTIONS
#define INCLUDED_GUI_SCRIPTFUNCTIONS

// The GUI's door to the engine: the functions of the "Engine" namespace of
// the GUI's script context (page stack, game session, network, simulation
// queries and commands, camera, user reports, profiler, debugging aids).
//
// Every function receives the GUI manager as the interface's callback data
// and works on the process-wide session objects (g_GUI, g_Game, g_NetServer,
// g_NetClient). Values of other script contexts (the simulation's, the
// network client's, a map reader's) are cloned into the GUI's context before
// a page script sees them, and values for the simulation are cloned into its
// context first, so no object is ever shared across contexts.
//
// Without a game, the functions that read from one return their empty value
// (GetPlayerID -1, GetFollowedEntity 0, undefined otherwise) and those that
// act on one do nothing.
//
// Main thread only.

class ScriptInterface;

// Registers the 47 functions once, in their fixed order, on the interface's
// namespace object.
void GuiScriptingInit(ScriptInterface& scriptInterface);

#endif
