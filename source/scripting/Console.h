/*
 * CConsole: the drop-down developer console (g_Console).
 *
 * A translucent panel over the top 60 % of the window that slides in and out
 * (0.3 s). It shows a scroll-back of messages (its own output, the logger's
 * lines, chat) and has a one-line editor; a line entered with return is run
 * as script in the GUI's script context (the scripting host) and its value,
 * unless undefined, is printed. Entered lines form a command history that is
 * kept in a file of the VFS.
 *
 * The scroll-back has no size limit; its newest line is at the front. Long
 * messages are hard-wrapped at exactly the maximum line width (no word
 * breaks) when that width is nonzero.
 *
 * While a console exists, the logger's lines (warnings, errors and rendered
 * messages: "WARNING: ...", "ERROR: ...", "INFO: ...") are added to its
 * scroll-back; with several consoles, the one created last receives them.
 *
 * Threads: InsertMessage, InsertMessageRaw and ReceivedChatMessage may be
 * called from any thread; they take the console's mutex. The logger calls in
 * while holding its own mutex, so the lock order is logger first, console
 * second, and the console never logs (nor draws) while it holds its mutex.
 * Everything else (input, editing, history, scripting, rendering) runs on the
 * main thread.
 */

#ifndef INCLUDED_SCRIPTING_CONSOLE
#define INCLUDED_SCRIPTING_CONSOLE

#include <deque>
#include <memory>
#include <string>

#include "kt/ThreadUtil.h"
#include "lib/input.h"
#include "lib/path.h"
#include "lib/types.h"

// Capacity of the edit line in wide characters, its terminator included: at
// most CONSOLE_BUFFER_SIZE - 1 characters are typed or set.
#define CONSOLE_BUFFER_SIZE 1024

// Capacity of one formatted message (InsertMessage), terminator included.
#define CONSOLE_MESSAGE_SIZE 1024

// The scroll-back keeps this many of the newest lines; older ones are
// forgotten, so a process that logs for ever holds a bounded console.
#define CONSOLE_SCROLLBACK_LINES 2000

class CConsole
{
	NONCOPYABLE(CConsole);
public:
	// Hidden, empty edit line, scroll position 1, no wrapping; the scroll-back
	// holds the banner "[ Orvane Console v0.14 ]" and an empty line.
	CConsole();
	~CConsole();

	//--------------------------------------------------------------------
	// Geometry and font metrics (set by the application shell)

	// lineHeight: pixels per line (the "mono-10" line spacing); charWidth:
	// the width of one character; baselineOffset: the text's baseline above
	// the bottom of a line (7).
	void SetFontMetrics(int lineHeight, int charWidth, int baselineOffset);
	// Messages are wrapped at this many characters; 0 disables wrapping.
	void SetMaxLineWidth(size_t chars);

	// The panel covers the top 60 % of a window of that size.
	void UpdateScreenSize(int windowWidth, int windowHeight);
	void SetSize(float x, float y, float width, float height);

	//--------------------------------------------------------------------
	// Visibility

	// Flips visibility and starts the slide.
	void ToggleVisible();
	// Starts the slide only when the value changes.
	void SetVisible(bool visible);
	bool IsVisible() const { return m_bVisible; }
	bool IsAnimating() const { return m_bToggle; }
	// 0 fully hidden .. 1 fully shown.
	float GetVisibleFraction() const { return m_fVisibleFrac; }

	// Advances the slide by deltaTime seconds.
	void Update(float deltaTime);

	// Draws the panel (through the installed rectangle renderer,
	// kt/RectRenderer.h), the scroll-back and the edit line (through the text
	// renderer, kt/TextRenderer.h, font "mono-10") into a pixel-unit
	// projection whose origin is the bottom left. Nothing while hidden and not
	// sliding, or while no text renderer is installed.
	void Render();

	//--------------------------------------------------------------------
	// Scroll-back

	// Formats like wide printf into CONSOLE_MESSAGE_SIZE characters and adds
	// the result. A message that does not fit is cut and ends in "..." (and
	// "Error printfing console message (buffer size exceeded?)" goes to the
	// debug output).
	void InsertMessage(const wchar_t* fmt, ...);
	// Wraps the text (see SetMaxLineWidth), cuts it at line feeds and adds the
	// pieces in order, the last one (even when empty) becoming the newest;
	// beyond CONSOLE_SCROLLBACK_LINES the oldest lines go.
	void InsertMessageRaw(const std::wstring& text);
	// Adds "<sender>: <message>".
	void ReceivedChatMessage(const wchar_t* sender, const wchar_t* message);

	// A copy of the scroll-back, newest line first.
	std::deque<std::wstring> GetScrollBack() const;
	// 1 shows the newest lines; larger values scroll back.
	int GetScrollPosition() const;

	//--------------------------------------------------------------------
	// Line editor

	// One key press: key is the SDL key code, character its text (0 for keys
	// that type nothing). Return runs the line; the arrows browse the history
	// and move the cursor; Ctrl+Home / Ctrl+End / page up / page down scroll;
	// Ctrl+Delete cuts to the end of the line. Does nothing while hidden.
	void InsertChar(int key, wchar_t character);

	// The edit line (terminated; valid until the next edit).
	const wchar_t* GetBuffer();
	int GetCursorPosition() const { return m_iBufferPos; }
	// Empties the edit line.
	void FlushBuffer();
	// Replaces the edit line with at most CONSOLE_BUFFER_SIZE - 1 characters
	// of text; the cursor stays unless the new line is shorter than its
	// position, in which case it goes to the end.
	void SetBuffer(const wchar_t* text);

	// Runs a line: adds it to the history, saves the history and evaluates
	// the line in the scripting host's context under the name "Console",
	// printing the value's text unless it is undefined (a failed evaluation
	// yields null, printed after the logged error). An empty or null line
	// does nothing; a line of CONSOLE_BUFFER_SIZE characters or more is a
	// failed check and is not run.
	void ProcessBuffer(const wchar_t* szLine);

	//--------------------------------------------------------------------
	// Command history

	// Uses the VFS file as the history: loads it now, and each later entry
	// rewrites it with the newest maxLines entries.
	void UseHistoryFile(const Path& filename, int maxLines);
	// Adds the file's lines to the history (the last line becomes the newest;
	// empty lines are skipped; no limit applies). A missing file, or no VFS,
	// loads nothing.
	void LoadHistory();
	// Writes the newest entries (at most the line limit), oldest first, one
	// UTF-8 line each, as the history file. Failures are ignored.
	void SaveHistory();
	// A copy of the history, newest entry first.
	std::deque<std::wstring> GetHistory() const { return m_deqBufHistory; }

	//--------------------------------------------------------------------
	// Helpers on terminated wide buffers (unused by the engine itself). When
	// n is nonzero and below the length, only the first n characters are
	// considered, and Trim keeps only those.

	// Removes the occurrences of ch at the start and at the end.
	static void Trim(wchar_t* text, wchar_t ch = L' ', size_t n = 0);
	// Lower-cases the ASCII letters (other characters are left unchanged).
	static void ToLower(wchar_t* text, size_t n = 0);

private:
	void InsertHistoryEntry(const std::wstring& line);
	void DrawWindow();
	void DrawHistory();
	void DrawBuffer();
	void DrawCursor();

	int m_iFontHeight = 0;
	int m_iFontWidth = 0;
	int m_iFontOffset = 0;
	size_t m_charsPerPage = 0;

	// Guards the scroll-back and the scroll position.
	mutable CMutex m_Mutex;

	float m_fX = 0.f;
	float m_fY = 0.f;
	float m_fHeight = 0.f;
	float m_fWidth = 0.f;

	float m_fVisibleFrac = 0.f;

	std::deque<std::wstring> m_deqMsgHistory;
	std::deque<std::wstring> m_deqBufHistory;

	int m_iMsgHistPos = 1;

	std::unique_ptr<wchar_t[]> m_szBuffer;
	int m_iBufferPos = 0;
	int m_iBufferLength = 0;

	Path m_sHistoryFile;
	int m_MaxHistoryLines = 0;

	bool m_bVisible = false;
	bool m_bToggle = false;
};

extern CConsole* g_Console;

// The console's input handler (for the input handler chain): the hotkey
// "console.toggle" shows or hides the console; while it is shown, "copy" and
// "paste" use the clipboard and key presses edit the line. Everything else,
// and everything while the console is hidden, passes. Passes while there is
// no g_Console.
InReaction conInputHandler(const SDL_Event* ev);

#endif // INCLUDED_SCRIPTING_CONSOLE
