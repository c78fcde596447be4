#ifndef INCLUDED_SYSDEP
#define INCLUDED_SYSDEP

// The library's thin layer over the operating system, for the few services
// that differ between platforms. Several are stubs here; each says so.

#include <cstdarg>
#include <cstddef>
#include <string>

#include "lib/debug.h"	// ErrorReactionInternal
#include "lib/status.h"

class Path;

//-----------------------------------------------------------------------------
// Error display

// The console prompt: prints the text, then asks "(C)ontinue, (S)uppress,
// (B)reak, Launch (D)ebugger, or (E)xit?" on standard input. When standard input
// is not a terminal, or reaches its end, nothing is asked and no debugger is
// launched: the answer is Continue (or Exit when DISPLAY_NO_CONTINUE forbids
// continuing).
ErrorReactionInternal sys_display_error(const wchar_t* text, size_t flags);

// Writes "caption: msg" to standard error.
void sys_display_msg(const wchar_t* caption, const wchar_t* msg);

// Whether a debugger is attached to this process.
bool sys_IsDebuggerPresent();

// Text of an operating-system error code: not available here; returns -1
// without writing.
Status sys_StatusDescription(int osError, wchar_t* buf, size_t maxChars);

// Starts "gdb --pid=<own id>" attached to this process and waits 3 s for it.
void udbg_launch_debugger();

// Whether standard input is an attended terminal that can answer a prompt.
bool sys_StdinIsInteractive();

//-----------------------------------------------------------------------------
// Text

// vswprintf; on failure (with maxChars != 0) the last character of buf is
// set to NUL so that the buffer is always terminated.
int sys_vswprintf(wchar_t* buf, size_t maxChars, const wchar_t* fmt, va_list args);

// A command-line argument decoded as UTF-8 (invalid bytes become U+FFFD and
// are reported).
std::wstring sys_WideFromArgv(const char* arg);

//-----------------------------------------------------------------------------
// Process and system

// The absolute, resolved path of the running executable (empty if it cannot be
// found). Computed once and kept.
const Path& sys_ExecutablePathname();

// Fills buf with count bytes from "/dev/urandom"; reports and returns
// ERR::FUNCTION_FAILED if they cannot all be read.
Status sys_generate_random_bytes(unsigned char* buf, size_t count);

// Opens the URL with the desktop's handler ("xdg-open", started directly with
// the URL as its one argument, never through a shell). Returns INFO::OK as soon
// as the child exists, without waiting.
Status sys_open_url(const std::string& url);

// "LOGNAME" when set and not empty, else the login name, else empty.
std::wstring sys_get_user_name();

// The system page size, asked once and kept.
size_t sys_max_sector_size();

//-----------------------------------------------------------------------------
// Clipboard: the desktop's (the X11 CLIPBOARD selection, through SDL's
// window) while SDL has a video window, else a store of this process. Text
// set is what a later get returns until another program takes the
// clipboard. Main thread only (SDL's window and event filter).

Status sys_clipboard_set(const wchar_t* text);
// An owned copy of the clipboard's text (release it with
// sys_clipboard_free), or null when there is none.
wchar_t* sys_clipboard_get();
// Releases a copy from sys_clipboard_get; null is allowed.
Status sys_clipboard_free(wchar_t* copy);

//-----------------------------------------------------------------------------
// System cursor (an opaque pointer; null means the window system's own)

// Not supported: stores null and returns INFO::OK.
Status sys_cursor_create(int w, int h, void* bgra_img, int hx, int hy, void** cursor);
// Stores a token for an invisible cursor.
Status sys_cursor_create_empty(void** cursor);
// Null shows the system cursor, anything else hides it.
Status sys_cursor_set(void* cursor);
// Shows the system cursor again for a non-null cursor.
Status sys_cursor_free(void* cursor);
Status sys_cursor_reset();

//-----------------------------------------------------------------------------
// Network

// Not supported: returns INFO::SKIPPED without touching proxy.
Status sys_get_proxy_config(const std::wstring& url, std::wstring& proxy);

#endif
