/*
 * Runs the in-game console: a panel that slides in, a scroll-back of messages, a one-line editor
 * and a script prompt. conInputHandler turns key events into InsertChar calls; Return sends the
 * edit line through ProcessBuffer, which records it, runs it as script and prints the value.
 * Printed text and logger lines meet in InsertMessageRaw, which wraps and stores them newest
 * first. m_Mutex guards the scroll-back and the scroll position, because the logger may add lines
 * from other threads; the edit line and the command history are used without a lock. Never log or
 * run script while holding it.
 */
#include "scripting/Console.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <vector>

#include <SDL/SDL.h>

#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/Globals.h"
#include "kt/Hotkey.h"
#include "kt/RectRenderer.h"
#include "kt/TextRenderer.h"
#include "lib/debug.h"
#include "lib/file/vfs/vfs.h"
#include "lib/sysdep/sysdep.h"
#include "lib/utf8.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptEngine.h"

// The console that conInputHandler feeds; while it is null, events pass on untouched.
CConsole* g_Console = nullptr;

namespace
{
	const float SLIDE_TIME = 0.3f;
	const float PANEL_HEIGHT_FRACTION = 0.6f;

	// Where the user is while browsing the command history with the arrow
	// keys: -1 when not browsing, else an index into the history.
	int iHistoryPos = -1;

	// The console that receives the logger's lines. The logger calls the hook
	// from any thread; the mutex keeps the target alive while a line is added
	// (lock order: logger, this mutex, the console's own mutex).
	std::mutex s_LoggerTargetMutex;
	CConsole* s_LoggerTarget = nullptr;

	void ConsoleLoggerHook(const wchar_t* line)
	{
		// Held for the whole insertion, so a destructor that wants to clear the target has to wait
		// until the line is stored.
		std::lock_guard<std::mutex> lock(s_LoggerTargetMutex);
		if (s_LoggerTarget)
			s_LoggerTarget->InsertMessageRaw(line);
	}

	// Runs the line in the GUI's script context: true with the value's text
	// unless the value is undefined. A failed evaluation gives null (its error
	// has been logged, and so is already in the scroll-back). Without a
	// scripting host nothing runs.
	bool ConsoleEvaluate(const std::wstring& line, std::wstring& text)
	{
		if (!ScriptingHost::IsInitialised())
			return false;
		ScriptingHost& host = ScriptingHost::GetSingleton();
		ScriptInterface& scriptInterface = host.GetScriptInterface();
		// The request must be open before a value is rooted on its context, and rooting keeps the
		// result alive if the garbage collector runs during the script.
		ScriptInterface::Request rq(scriptInterface);
		JS::RootedValue result(rq.cx);
		host.ExecuteScript(CStrW(line), L"Console", &result);
		if (result.isUndefined())
			return false;
		text = scriptInterface.ToString(result);
		return true;
	}

	bool CtrlHeld()
	{
		return g_keys[SDLK_RCTRL] || g_keys[SDLK_LCTRL];
	}

	// Keys whose character code is below 32 that the line editor still takes.
	bool IsEditingKey(int key)
	{
		// conInputHandler lets other keys without a printable character pass, so a key newly
		// handled in InsertChar may need adding here as well.
		switch (key)
		{
		case SDLK_BACKSPACE:
		case SDLK_TAB:
		case SDLK_RETURN:
		case SDLK_DELETE:
		case SDLK_UP:
		case SDLK_DOWN:
		case SDLK_RIGHT:
		case SDLK_LEFT:
		case SDLK_HOME:
		case SDLK_END:
		case SDLK_PAGEUP:
		case SDLK_PAGEDOWN:
			return true;
		default:
			return false;
		}
	}
}

CConsole::CConsole()
	: m_szBuffer(new wchar_t[CONSOLE_BUFFER_SIZE]())
{
	// The banner goes in before the logger is connected, so it is the oldest text and the
	// scroll-back is never empty from here on.
	InsertMessage(L"[ Orvane Console v0.14 ]");
	InsertMessage(L"");

	{
		// The target is set before the hook is installed, so the first logged line already finds
		// it. The console built last receives the lines.
		std::lock_guard<std::mutex> lock(s_LoggerTargetMutex);
		s_LoggerTarget = this;
	}
	SetLoggerConsoleHook(ConsoleLoggerHook);
}

CConsole::~CConsole()
{
	{
		std::lock_guard<std::mutex> lock(s_LoggerTargetMutex);
		// Cleared only if it still points here; a console built later may have taken over. The
		// inner scope releases this lock before m_Mutex is taken.
		if (s_LoggerTarget == this)
			s_LoggerTarget = nullptr;
	}

	CScopeLock lock(m_Mutex);
	m_deqMsgHistory.clear();
	m_deqBufHistory.clear();
}

void CConsole::SetFontMetrics(int lineHeight, int charWidth, int baselineOffset)
{
	m_iFontHeight = lineHeight;
	m_iFontWidth = charWidth;
	m_iFontOffset = baselineOffset;
}

void CConsole::SetMaxLineWidth(size_t chars)
{
	// Affects only messages added afterwards, since wrapping happens on insertion. Zero turns
	// wrapping off.
	m_charsPerPage = chars;
}

void CConsole::UpdateScreenSize(int windowWidth, int windowHeight)
{
	m_fX = 0;
	m_fHeight = PANEL_HEIGHT_FRACTION * windowHeight;
	// Y grows upwards, so this is the lower edge of the panel. For a window 600 high the panel is
	// 360 high and starts at 240, covering the top part.
	m_fY = windowHeight - m_fHeight;
	m_fWidth = (float)windowWidth;
}

void CConsole::SetSize(float x, float y, float width, float height)
{
	m_fX = x;
	m_fY = y;
	m_fWidth = width;
	m_fHeight = height;
}

void CConsole::ToggleVisible()
{
	// Flipping the flag in mid-slide reverses the motion from the current position, because Update
	// works from m_fVisibleFrac.
	m_bVisible = !m_bVisible;
	m_bToggle = true;
}

void CConsole::SetVisible(bool visible)
{
	// Asking for the state the console is already in must not start a slide, unlike ToggleVisible.
	if (visible != m_bVisible)
		m_bToggle = true;
	m_bVisible = visible;
}

void CConsole::Update(float deltaTime)
{
	if (!m_bToggle)
		return;

	// The share of the whole slide done this frame: 0.06 s of 0.3 s moves the panel by a fifth,
	// whatever the frame rate.
	const float step = deltaTime / SLIDE_TIME;
	if (m_bVisible)
	{
		m_fVisibleFrac += step;
		// The slide ends only once the fraction passes its limit, and is then set exactly to it,
		// so a long frame can't push the panel too far.
		if (m_fVisibleFrac > 1.f)
		{
			m_fVisibleFrac = 1.f;
			m_bToggle = false;
		}
	}
	else
	{
		m_fVisibleFrac -= step;
		if (m_fVisibleFrac < 0.f)
		{
			m_fVisibleFrac = 0.f;
			m_bToggle = false;
		}
	}
}

//------------------------------------------------------------------------
// Drawing

void CConsole::Render()
{
	// While the panel slides out it is no longer visible by flag, but m_bToggle keeps it drawn
	// until the slide ends.
	if (!(m_bVisible || m_bToggle))
		return;
	ITextRenderer* renderer = GetTextRenderer();
	if (!renderer)
		return;

	// If the font is missing the panel still appears, only without text.
	const bool haveFont = renderer->BindFont(L"mono-10");

	renderer->PushMatrix();
	// At fraction 0 the panel is shifted up by its whole height, just beyond the top of the
	// window; at 1 it rests at its place. The drawing methods below work relative to this origin,
	// the lower left corner.
	renderer->Translate(m_fX, m_fY + (1.f - m_fVisibleFrac) * m_fHeight);
	renderer->SetBlending(true);

	DrawWindow();
	if (haveFont)
	{
		DrawHistory();
		DrawBuffer();
	}

	renderer->SetBlending(false);
	renderer->PopMatrix();
}

void CConsole::DrawWindow()
{
	IRectRenderer* rects = GetRectRenderer();
	if (!rects)
		return;
	ITextRenderer* renderer = GetTextRenderer();
	const float right = m_fWidth - 1.f;
	const float top = m_fHeight - 1.f;

	renderer->SetColor(0.f, 0.f, 0.5f, 0.6f);
	rects->FillRect(0.f, 0.f, right, top);

	// The outline and the separator above the edit line: one pixel wide.
	renderer->SetColor(0.5f, 0.5f, 0.f, 0.6f);
	rects->FillRect(0.f, 0.f, right, 1.f);
	rects->FillRect(0.f, top - 1.f, right, top);
	rects->FillRect(0.f, 0.f, 1.f, top);
	rects->FillRect(right - 1.f, 0.f, right, top);

	// Leaves the separator out when the panel is too low to hold an edit line beneath it.
	if (m_fHeight > m_iFontHeight + 4)
	{
		const float y = (float)(m_iFontHeight + 4);
		rects->FillRect(0.f, y, m_fWidth, y + 1.f);
	}
}

void CConsole::DrawHistory()
{
	// The lines are copied out first: the renderer may log (a missing font),
	// and the logger calls back into this console, so nothing may be drawn
	// while the mutex is held.
	std::vector<std::wstring> lines;
	{
		CScopeLock lock(m_Mutex);
		// Counts lines from 1 to match the scroll position, where 1 means the newest line is shown
		// lowest. With a height of 360, a line height of 12 and position 1, the loop takes 29
		// lines, since 360 > 12 x i ends at 30. Lines newer than the position are walked over but
		// not copied.
		int i = 1;
		for (std::deque<std::wstring>::const_iterator it = m_deqMsgHistory.begin();
			it != m_deqMsgHistory.end() && m_fHeight > (float)(m_iFontHeight * (i - m_iMsgHistPos + 1));
			++it, ++i)
		{
			if (i >= m_iMsgHistPos)
				lines.push_back(*it);
		}
	}

	ITextRenderer* renderer = GetTextRenderer();
	renderer->PushMatrix();
	renderer->SetColor(1.f, 1.f, 1.f);
	renderer->Translate(9.f, (float)m_iFontOffset);
	// Lines run upwards from the edit line, the newest lowest.
	renderer->Scale(1.f, -1.f);
	for (const std::wstring& line : lines)
	{
		renderer->Translate(0.f, -(float)m_iFontHeight);
		// DrawText advances the pen, so each line is drawn inside its own push and pop to start at
		// the same left edge.
		renderer->PushMatrix();
		renderer->DrawText(line);
		renderer->PopMatrix();
	}
	renderer->PopMatrix();
}

void CConsole::DrawBuffer()
{
	if (m_iFontHeight > m_fHeight)
		return;

	ITextRenderer* renderer = GetTextRenderer();
	renderer->PushMatrix();
	renderer->SetColor(1.f, 1.f, 0.f);
	renderer->Translate(2.f, (float)m_iFontOffset);
	renderer->Scale(1.f, -1.f);
	renderer->DrawText(L"]");

	renderer->SetColor(1.f, 1.f, 1.f);
	// The loop draws the cursor after the character before it, which doesn't exist at position 0.
	if (m_iBufferPos == 0)
		DrawCursor();
	for (int i = 0; i < m_iBufferLength; ++i)
	{
		// Drawn one character at a time so that the pen is at the right spot when the cursor's
		// turn comes.
		renderer->DrawText(std::wstring(1, m_szBuffer[i]));
		if (m_iBufferPos - 1 == i)
			DrawCursor();
	}
	renderer->PopMatrix();
}

void CConsole::DrawCursor()
{
	ITextRenderer* renderer = GetTextRenderer();
	// Drawn over the next character without moving the pen.
	renderer->PushMatrix();
	renderer->SetColor(1.f, 1.f, 0.f, 0.8f);
	renderer->DrawText(L"_");
	renderer->SetColor(1.f, 1.f, 1.f);
	renderer->PopMatrix();
}

//------------------------------------------------------------------------
// Scroll-back

void CConsole::InsertMessage(const wchar_t* fmt, ...)
{
	wchar_t message[CONSOLE_MESSAGE_SIZE] = { 0 };
	va_list args;
	va_start(args, fmt);
	const int ret = sys_vswprintf(message, CONSOLE_MESSAGE_SIZE, fmt, args);
	va_end(args);
	if (ret < 0)
	{
		debug_printf(L"Error printfing console message (buffer size exceeded?)\n");
		// Four elements from the end there is room for exactly three dots and the terminator.
		wcscpy(message + CONSOLE_MESSAGE_SIZE - 4, L"...");
	}

	InsertMessageRaw(message);
}

void CConsole::InsertMessageRaw(const std::wstring& rawText)
{
	std::wstring text = rawText;

	if (m_charsPerPage != 0)
	{
		// Breaks are inserted into the text first and the text is split afterwards. With a width
		// of 10, 25 characters get a break at 10 and another at 21, giving lines of 10, 10 and 5.
		const size_t width = m_charsPerPage;
		size_t a = 0;
		while (a + width < text.length())
		{
			const size_t lineFeed = text.find(L'\n', a);
			// A line feed within reach, even right at the width limit, already ends the line, so
			// the search resumes after it and no second break is added.
			if (lineFeed == std::wstring::npos || lineFeed - a > width)
			{
				text.insert(a + width, 1, L'\n');
				a += width + 1;
			}
			else
				a = lineFeed + 1;
		}
	}

	CScopeLock lock(m_Mutex);
	// Each piece goes to the front, so the last line of a message ends up newest. Empty text, or
	// text ending in a line feed, adds an empty line.
	size_t start = 0;
	for (;;)
	{
		const size_t lineFeed = text.find(L'\n', start);
		if (lineFeed == std::wstring::npos)
		{
			m_deqMsgHistory.push_front(text.substr(start));
			break;
		}
		m_deqMsgHistory.push_front(text.substr(start, lineFeed - start));
		start = lineFeed + 1;
	}
	// The oldest lines sit at the back, so shrinking the deque drops those.
	if (m_deqMsgHistory.size() > CONSOLE_SCROLLBACK_LINES)
		m_deqMsgHistory.resize(CONSOLE_SCROLLBACK_LINES);
	// Trimming may leave fewer lines than the position points to. The position counts from the
	// newest line, so a scrolled-up view moves along as lines arrive.
	m_iMsgHistPos = std::min(m_iMsgHistPos, (int)m_deqMsgHistory.size());
}

void CConsole::ReceivedChatMessage(const wchar_t* sender, const wchar_t* message)
{
	// Both texts are passed as arguments, so percent signs typed by a player are printed as they
	// are.
	InsertMessage(L"%ls: %ls", sender, message);
}

std::deque<std::wstring> CConsole::GetScrollBack() const
{
	// Returns a copy made under the lock, so the caller can walk it while other threads add lines.
	CScopeLock lock(m_Mutex);
	return m_deqMsgHistory;
}

int CConsole::GetScrollPosition() const
{
	CScopeLock lock(m_Mutex);
	return m_iMsgHistPos;
}

//------------------------------------------------------------------------
// Line editor

void CConsole::InsertChar(int key, wchar_t character)
{
	if (!m_bVisible)
		return;

	// The cases keep 0 <= m_iBufferPos <= m_iBufferLength <= CONSOLE_BUFFER_SIZE - 1 and a
	// terminator after the last character. The move counts below rely on this; a broken order
	// would make them negative.
	switch (key)
	{
	case SDLK_BACKSPACE:
		if (m_iBufferPos > 0)
		{
			// Closes the gap to the left of the cursor: in "abcd" with the cursor at 2, "cd" moves
			// over "b", leaving "acd" and the cursor at 1.
			wmemmove(&m_szBuffer[m_iBufferPos - 1], &m_szBuffer[m_iBufferPos], m_iBufferLength - m_iBufferPos);
			--m_iBufferPos;
			--m_iBufferLength;
			m_szBuffer[m_iBufferLength] = 0;
		}
		return;

	case SDLK_TAB:
		return;

	case SDLK_RETURN:
	{
		// Ends history browsing, so the next Up starts again at the newest command.
		iHistoryPos = -1;
		{
			// The lock covers only this assignment. Running the line may print or log, and both
			// come back to InsertMessageRaw, which takes the same mutex.
			CScopeLock lock(m_Mutex);
			m_iMsgHistPos = 1;
		}
		// A copy: running the line may change the edit line.
		const std::wstring line(GetBuffer());
		ProcessBuffer(line.c_str());
		FlushBuffer();
		return;
	}

	case SDLK_DELETE:
		if (m_iBufferPos < m_iBufferLength)
		{
			// With Ctrl, everything from the cursor to the end of the line goes; otherwise just
			// the character under the cursor.
			if (CtrlHeld())
				m_iBufferLength = m_iBufferPos;
			else
			{
				wmemmove(&m_szBuffer[m_iBufferPos], &m_szBuffer[m_iBufferPos + 1], m_iBufferLength - m_iBufferPos - 1);
				--m_iBufferLength;
			}
			m_szBuffer[m_iBufferLength] = 0;
		}
		return;

	case SDLK_UP:
		// Index 0 is the newest command, so Up counts upwards and stops at the oldest. The line
		// being typed is replaced and not kept.
		if (!m_deqBufHistory.empty() && iHistoryPos + 1 < (int)m_deqBufHistory.size())
		{
			++iHistoryPos;
			SetBuffer(m_deqBufHistory[iHistoryPos].c_str());
			// SetBuffer keeps the old cursor position where it can, so the move to the end has to
			// follow it.
			m_iBufferPos = m_iBufferLength;
		}
		return;

	case SDLK_DOWN:
		if (!m_deqBufHistory.empty())
		{
			if (iHistoryPos > 0)
			{
				--iHistoryPos;
				// The position may be stale when another console shares it.
				iHistoryPos = std::min(iHistoryPos, (int)m_deqBufHistory.size() - 1);
				SetBuffer(m_deqBufHistory[iHistoryPos].c_str());
				m_iBufferPos = m_iBufferLength;
			}
			else if (iHistoryPos == 0)
			{
				// Down from the newest command leaves browsing with an empty line. When not
				// browsing, at -1, Down does nothing.
				iHistoryPos = -1;
				FlushBuffer();
			}
		}
		return;

	case SDLK_RIGHT:
		if (m_iBufferPos < m_iBufferLength)
			++m_iBufferPos;
		return;

	case SDLK_LEFT:
		if (m_iBufferPos > 0)
			--m_iBufferPos;
		return;

	case SDLK_HOME:
		if (CtrlHeld())
		{
			CScopeLock lock(m_Mutex);
			const int messages = (int)m_deqMsgHistory.size();
			// Without metrics (line height 0) there is no page: go to the oldest line.
			const int linesPerPage = m_iFontHeight > 0 ? (int)m_fHeight / m_iFontHeight - 4 : 0;
			// Puts the oldest lines at the top of the page. With 100 lines, a height of 360 and a
			// line height of 12, a page counts as 30 - 4 = 26 lines, so the position becomes 74.
			// The clamp gives 1 when everything fits on one page.
			if (messages > 0)
				m_iMsgHistPos = std::clamp(messages - linesPerPage, 1, messages);
		}
		else
			m_iBufferPos = 0;
		return;

	case SDLK_END:
		if (CtrlHeld())
		{
			CScopeLock lock(m_Mutex);
			m_iMsgHistPos = 1;
		}
		else
			m_iBufferPos = m_iBufferLength;
		return;

	case SDLK_PAGEUP:
	{
		CScopeLock lock(m_Mutex);
		// Scrolls by one line and stops when the oldest line is the lowest one shown.
		if (m_iMsgHistPos != (int)m_deqMsgHistory.size())
			++m_iMsgHistPos;
		return;
	}

	case SDLK_PAGEDOWN:
	{
		CScopeLock lock(m_Mutex);
		if (m_iMsgHistPos != 1)
			--m_iMsgHistPos;
		return;
	}

	default:
		// One element stays reserved for the terminator; once the buffer is full, further
		// characters are dropped. A zero character would end the string early, so it is refused.
		if (character != 0 && m_iBufferLength < CONSOLE_BUFFER_SIZE - 1)
		{
			wmemmove(&m_szBuffer[m_iBufferPos + 1], &m_szBuffer[m_iBufferPos], m_iBufferLength - m_iBufferPos);
			m_szBuffer[m_iBufferPos] = character;
			++m_iBufferPos;
			++m_iBufferLength;
			m_szBuffer[m_iBufferLength] = 0;
		}
		return;
	}
}

const wchar_t* CConsole::GetBuffer()
{
	// The pointer leads into the live edit buffer, so later edits change what it shows. Callers
	// that run script must copy the text first.
	m_szBuffer[m_iBufferLength] = 0;
	return m_szBuffer.get();
}

void CConsole::FlushBuffer()
{
	std::fill(m_szBuffer.get(), m_szBuffer.get() + CONSOLE_BUFFER_SIZE, L'\0');
	m_iBufferLength = 0;
	m_iBufferPos = 0;
}

void CConsole::SetBuffer(const wchar_t* text)
{
	// Saved first, because FlushBuffer resets the cursor. The text must not point into the edit
	// buffer itself, which is zeroed before the copy.
	const int oldCursor = m_iBufferPos;
	FlushBuffer();
	if (text)
	{
		// Longer text is cut to leave room for the terminator.
		const size_t length = wcsnlen(text, CONSOLE_BUFFER_SIZE - 1);
		wmemcpy(m_szBuffer.get(), text, length);
		m_iBufferLength = (int)length;
	}
	m_szBuffer[m_iBufferLength] = 0;
	m_iBufferPos = std::min(oldCursor, m_iBufferLength);
}

void CConsole::ProcessBuffer(const wchar_t* szLine)
{
	if (!szLine || !szLine[0])
		return;

	// The line editor can't produce a line this long, so the check concerns direct callers; the
	// line is then neither stored nor run.
	if (wcslen(szLine) >= CONSOLE_BUFFER_SIZE)
	{
		ENSURE(wcslen(szLine) < CONSOLE_BUFFER_SIZE);
		return;
	}

	// Recorded and saved before the line runs, so a command that fails is still there to recall
	// and correct.
	InsertHistoryEntry(szLine);
	SaveHistory();

	std::wstring result;
	if (ConsoleEvaluate(szLine, result))
		InsertMessage(L"%ls", result.c_str());
}

//------------------------------------------------------------------------
// Command history

void CConsole::InsertHistoryEntry(const std::wstring& line)
{
	// Repeated commands are stored again, and the list in memory has no limit; m_MaxHistoryLines
	// applies only when saving.
	m_deqBufHistory.push_front(line);
}

void CConsole::UseHistoryFile(const Path& filename, int maxLines)
{
	// Both fields are set before loading because LoadHistory reads the file name, and each later
	// command saves under these settings.
	m_sHistoryFile = filename;
	m_MaxHistoryLines = maxLines;
	LoadHistory();
}

void CConsole::LoadHistory()
{
	if (!g_VFS || m_sHistoryFile.empty() || !VfsFileExists(m_sHistoryFile))
		return;

	std::shared_ptr<u8> data;
	size_t size = 0;
	if (g_VFS->LoadFile(m_sHistoryFile, data, size) < 0)
		return;

	const std::string utf8(reinterpret_cast<const char*>(data.get()), size);
	Status err = INFO::OK;
	const std::wstring text = wstring_from_utf8(utf8, &err);

	// The file holds the oldest command first, and pushing each to the front leaves the newest at
	// index 0. Blank lines are skipped, a carriage return before a line feed is removed, and a
	// last line without a line feed still counts.
	size_t start = 0;
	for (;;)
	{
		const size_t lineFeed = text.find(L'\n', start);
		if (lineFeed == std::wstring::npos)
		{
			if (start < text.length())
				m_deqBufHistory.push_front(text.substr(start));
			break;
		}
		size_t end = lineFeed;
		if (end > start && text[end - 1] == L'\r')
			--end;
		if (end > start)
			m_deqBufHistory.push_front(text.substr(start, end - start));
		start = lineFeed + 1;
	}
}

void CConsole::SaveHistory()
{
	if (!g_VFS || m_sHistoryFile.empty())
		return;

	// A negative limit counts as 0, which writes an empty file.
	const size_t count = std::min(m_deqBufHistory.size(), (size_t)std::max(m_MaxHistoryLines, 0));
	std::string text;
	// Runs from the oldest kept command down to the newest, the order LoadHistory expects. With a
	// limit of 2 and c, b, a stored newest first, the file gets b and then c.
	for (size_t i = count; i-- > 0;)
	{
		text += utf8_from_wstring(m_deqBufHistory[i]);
		text += '\n';
	}

	// The extra byte keeps the allocation from being empty, and the array deleter is needed
	// because the pointer type is plain u8.
	std::shared_ptr<u8> buffer(new u8[text.size() + 1], std::default_delete<u8[]>());
	memcpy(buffer.get(), text.data(), text.size());
	(void)g_VFS->CreateFile(m_sHistoryFile, buffer, text.size());
}

//------------------------------------------------------------------------
// Helpers

void CConsole::Trim(wchar_t* text, wchar_t ch, size_t n)
{
	size_t length = wcslen(text);
	// A non-zero n cuts the text before trimming: two spaces, "ab" and two spaces with n = 4
	// becomes "ab". With n = 0 the whole text is used.
	if (n != 0 && n < length)
	{
		length = n;
		text[length] = 0;
	}

	size_t first = 0;
	while (first < length && text[first] == ch)
		++first;
	// Stopping at first keeps the length from going negative when the text consists of nothing but
	// ch; the result is then empty.
	size_t last = length;
	while (last > first && text[last - 1] == ch)
		--last;

	// Source and destination overlap, which wmemmove allows and wmemcpy doesn't.
	wmemmove(text, text + first, last - first);
	text[last - first] = 0;
}

void CConsole::ToLower(wchar_t* text, size_t n)
{
	// n limits how many characters are changed, with 0 meaning all; unlike in Trim, the text keeps
	// its length.
	size_t length = wcslen(text);
	if (n != 0 && n < length)
		length = n;
	// tolower is defined only for the unsigned char range; beyond ASCII its
	// answer would depend on the locale, so only ASCII letters change.
	for (size_t i = 0; i < length; ++i)
		if (text[i] >= 0 && text[i] < 0x80)
			text[i] = (wchar_t)tolower((int)text[i]);
}

//------------------------------------------------------------------------
// Input

InReaction conInputHandler(const SDL_Event* ev)
{
	if (!g_Console)
		return INPUT_PASS;

	if (ev->type == SDL_HOTKEYDOWN)
	{
		const char* hotkey = HotkeyEventName(ev);
		if (hotkey)
		{
			// Checked before visibility, since this hotkey must also open a hidden console.
			if (strcmp(hotkey, "console.toggle") == 0)
			{
				g_Console->ToggleVisible();
				return INPUT_HANDLED;
			}
			if (g_Console->IsVisible() && strcmp(hotkey, "copy") == 0)
			{
				sys_clipboard_set(g_Console->GetBuffer());
				return INPUT_HANDLED;
			}
			if (g_Console->IsVisible() && strcmp(hotkey, "paste") == 0)
			{
				wchar_t* text = sys_clipboard_get();
				if (text)
				{
					// Key 0 matches no editing case, so each character takes the plain insertion
					// path. A pasted line feed becomes part of the line and doesn't run it, and
					// whatever exceeds the buffer is dropped.
					for (wchar_t* c = text; *c; ++c)
						g_Console->InsertChar(0, *c);
				}
				sys_clipboard_free(text);
				return INPUT_HANDLED;
			}
		}
	}

	if (ev->type != SDL_KEYDOWN || !g_Console->IsVisible())
		return INPUT_PASS;

	const int key = ev->key.keysym.sym;
	// SDL fills in the unicode field only while SDL_EnableUNICODE is on; without it, letters would
	// arrive as 0 and be passed on below.
	const wchar_t character = (wchar_t)ev->key.keysym.unicode;

	// Escape, function keys and Ctrl combinations give codes below 32 and go on to other handlers
	// even while the console is open.
	if (character < 32 && !IsEditingKey(key))
		return INPUT_PASS;

	// The toggle key itself must not type.
	if (HotkeyIsPressed("console.toggle"))
		return INPUT_PASS;

	g_Console->InsertChar(key, character);
	return INPUT_HANDLED;
}
