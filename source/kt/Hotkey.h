/*
 * The engine's view of hotkeys: named key combinations ("console.toggle",
 * "profile.save", ...) that the application shell's hotkey code binds to keys.
 *
 * That code keeps this registry of held hotkeys up to date and, when a hotkey
 * goes down, posts an SDL user event of type SDL_HOTKEYDOWN whose user.data1
 * is the hotkey's name as a NUL-terminated narrow string (storage owned by the
 * hotkey code and kept for the rest of the run). Input handlers read that name
 * with HotkeyEventName.
 *
 * Main thread only.
 */

#ifndef INCLUDED_KT_HOTKEY
#define INCLUDED_KT_HOTKEY

#include "kt/CStr.h"

union SDL_Event;

// The event type of a hotkey going down (SDL 1.2's SDL_USEREVENT).
const int SDL_HOTKEYDOWN = 24;

// The hotkey name carried by an SDL_HOTKEYDOWN event; null for any other event
// (and for a hotkey event without a name).
const char* HotkeyEventName(const SDL_Event* ev);

// Whether the named hotkey is currently held. An unknown name reads as not held.
bool HotkeyIsPressed(const CStr8& name);

// Records whether the named hotkey is held (for the hotkey code).
void HotkeySetPressed(const CStr8& name, bool pressed);

// Forgets every held hotkey (when the bindings are reloaded or at shut-down).
void HotkeyResetPressed();

#endif // INCLUDED_KT_HOTKEY
