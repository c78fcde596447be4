/*
 * Hotkeys: named key combinations ("console.toggle", "screenshot", ...) bound
 * in the configuration and turned into hotkey events.
 *
 * Every configuration key "hotkey.<name>" (user namespace: the command line,
 * then the user's, the mod's, the system's or the default binding, the first
 * that has the key) holds one or more
 * alternative combinations: key names (kt/KeyName.h) joined by "+", each
 * optionally prefixed by "~" for "this key up" ("Ctrl+S", "~Shift"). A
 * combination of n keys is stored once under each of its keys, the others
 * being its requirements.
 *
 * HotkeyInputHandler, after GlobalsInputHandler in the input handler chain
 * (so the key states include the current event), looks up the mappings of
 * each key and mouse-button event. On the trigger's press (its release for a
 * "~" key) the mappings whose requirements hold are candidates; only those
 * with the most keys fire (Ctrl+S hides S; equal sizes all fire): their
 * hotkeys become held and an SDL_HOTKEYDOWN event is pushed for each. On the
 * opposite edge the mappings whose requirements hold are released with
 * SDL_HOTKEYUP. Either key of a modifier pair first acts as the pair's
 * "Shift", "Ctrl", "Alt", "Meta" or "Super". While the console captures the
 * keyboard, keyboard keys can press only "console.toggle" (mouse buttons and
 * releases are not captured). Events pass on in every case.
 *
 * A hotkey event's user.data1 is the hotkey's name as a NUL-terminated narrow
 * string owned by this code for the rest of the run; read it with
 * HotkeyEventName.
 *
 * Main thread only.
 */

#ifndef INCLUDED_KT_HOTKEY
#define INCLUDED_KT_HOTKEY

#include "kt/CStr.h"
#include "lib/input.h"

union SDL_Event;

// The event types of a hotkey going down and up (SDL 1.2's SDL_USEREVENT and
// the next).
const int SDL_HOTKEYDOWN = 24;
const int SDL_HOTKEYUP = 25;

// The hotkey name carried by an SDL_HOTKEYDOWN or SDL_HOTKEYUP event; null for
// any other event (and for a hotkey event without a name).
const char* HotkeyEventName(const SDL_Event* ev);

// Reads every "hotkey." key of the configuration and adds its mappings
// (loading again adds them again). An unknown key name is a warning and is
// left out of its combination. A hotkey made only of "~" keys starts held.
void LoadHotkeys();

// See above. Always INPUT_PASS.
InReaction HotkeyInputHandler(const SDL_Event* ev);

// Whether keyboard hotkeys other than "console.toggle" are held back now
// (the console is open); null: never.
void SetHotkeyConsoleCapture(bool (*isCapturing)());

// Whether the named hotkey is currently held. An unknown name reads as not held.
bool HotkeyIsPressed(const CStr8& name);

// Records whether the named hotkey is held (for the hotkey code).
void HotkeySetPressed(const CStr8& name, bool pressed);

// Forgets every held hotkey.
void HotkeyResetPressed();

// Forgets every mapping and held hotkey (for tests and reloading).
void UnloadHotkeys();

#endif // INCLUDED_KT_HOTKEY
