#ifndef INCLUDED_APP_HOOKS
#define INCLUDED_APP_HOOKS

// Application hooks: the seven replaceable callbacks through which the
// foundation library shows errors, finds its log folder, translates messages,
// bundles logs into a crash log and writes log lines, without depending on the
// engine above it. Each has a default that works stand-alone; the engine
// installs its own at start-up (app_hooks_update), before worker threads exist.
// Hooks are read without locking from any thread.

#include <cstddef>
#include <cstdio>

#include "lib/debug.h"	// ErrorReactionInternal

class Path;

struct AppHooks
{
	// Lets the application override the detected texture-upload capabilities.
	void (*override_gl_upload_caps)();
	// The folder that receives crash logs.
	const Path& (*get_log_dir)();
	// Appends further logs to an open crash log.
	void (*bundle_logs)(FILE* f);
	// The text to show the user for a message; release it with translate_free.
	const wchar_t* (*translate)(const wchar_t* text);
	void (*translate_free)(const wchar_t* text);
	// Writes a line of log output.
	void (*log)(const wchar_t* text);
	// Shows an error; REACTION_UNHANDLED lets the console prompt ask instead.
	ErrorReactionInternal (*display_error)(const wchar_t* text, size_t flags);
};

// Every non-null member replaces the current hook of its slot; null members
// leave their slot alone. A null record is a failed check ("new_ah").
void app_hooks_update(AppHooks* newHooks);

// Whether the hook at the given offset within AppHooks differs from its
// default. Use AH_IS_DEFINED(member).
bool app_hook_was_redefined(size_t offsetInStruct);
#define AH_IS_DEFINED(member) app_hook_was_redefined(offsetof(AppHooks, member))

// Forwarders, each calling the current hook.
void ah_override_gl_upload_caps();
// Default: the folder of the executable, computed on first use and kept.
const Path& ah_get_log_dir();
void ah_bundle_logs(FILE* f);
const wchar_t* ah_translate(const wchar_t* text);
void ah_translate_free(const wchar_t* text);
void ah_log(const wchar_t* text);
ErrorReactionInternal ah_display_error(const wchar_t* text, size_t flags);

#endif
