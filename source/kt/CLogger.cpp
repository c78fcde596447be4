#include "kt/CLogger.h"
#include "kt/LoggerErrorHook.h"

#include <atomic>
#include <cstdarg>
#include <ctime>
#include <fstream>
#include <iostream>
#include <streambuf>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <boost/algorithm/string/replace.hpp>

#include "kt/TextRenderer.h"
#include "kt/Velmora.h"
#include "lib/debug.h"
#include "lib/path.h"
#include "lib/secure_crt.h"
#include "lib/sysdep/sysdep.h"
#include "lib/timer.h"
#include "lib/utf8.h"

namespace
{

// Lines older than this leave the screen, one per RENDER_TIMEOUT_RATE.
const double RENDER_TIMEOUT = 10.0;
const double RENDER_TIMEOUT_RATE = 0.1;
// At most this many lines are shown at once.
const size_t RENDER_LIMIT = 20;
// The lines begin below the band at the top of the window that the pages keep
// for their top bar and the notices under it (the session's player names,
// clock and news), so that neither is drawn over the other.
const int RENDER_TOP_BAND = 64;

// Formatted texts pass through a buffer of this many characters.
const size_t BUFFER_SIZE = 1024;

std::atomic<LoggerConsoleHook> s_ConsoleHook(nullptr);
std::atomic<LoggerErrorHook> s_ErrorHook(nullptr);

// Discards everything written to it.
class BlackHoleStreamBuf : public std::streambuf
{
protected:
	int_type overflow(int_type c) override
	{
		return traits_type::not_eof(c);
	}

	std::streamsize xsputn(const char*, std::streamsize n) override
	{
		return n;
	}
};

// Never destroyed, like the logger over it below: code that logs from static
// destructors at exit must still find both.
std::ostream& BlackHoleStream()
{
	static std::ostream* stream = new std::ostream(new BlackHoleStreamBuf);
	return *stream;
}

// Conversion errors are ignored: a log line must never fail.
std::string ToHTML(const wchar_t* message)
{
	Status err;
	std::string cmessage = utf8_from_wstring(message, &err);
	boost::algorithm::replace_all(cmessage, "&", "&amp;");
	boost::algorithm::replace_all(cmessage, "<", "&lt;");
	return cmessage;
}

void WriteHeader(std::ostream& stream, const char* title)
{
	stream
		<< "<!DOCTYPE html>\n"
		<< "<meta charset=\"utf-8\">\n"
		<< "<title>Velmora Log</title>\n"
		<< "<style>body { background: #eee; color: black; font-family: sans-serif; } p { background: white; margin: 3px 0 3px 0; } .error { color: red; } .warning { color: blue; }</style>\n"
		<< "<h2>Orvane " << title << "</h2>\n";
	stream.flush();
}

// Formats into the caller's buffer; a text that does not fit (or fails to
// convert) ends in "..." after its first 1020 characters.
void FormatMessage(wchar_t (&buffer)[BUFFER_SIZE], const wchar_t* fmt, va_list args)
{
	if (sys_vswprintf(buffer, BUFFER_SIZE, fmt, args) < 0)
		wcscpy(buffer + BUFFER_SIZE - 4, L"...");
}

} // namespace

// Until start-up installs the real logger, warnings and errors still reach
// the debug output.
static CLogger* const nullLogger = new CLogger(&BlackHoleStream(), &BlackHoleStream(), false, true);
CLogger* g_Logger = nullLogger;

void SetLoggerConsoleHook(LoggerConsoleHook hook)
{
	s_ConsoleHook = hook;
}

void SetLoggerErrorHook(LoggerErrorHook hook)
{
	s_ErrorHook = hook;
}

namespace
{

// Holds the lock on the main log that a logger writes: "mainlog.html" while
// no other live process holds it, else a name of this process's own, so
// that two games on the same folders never write into each other's logs.
// The lock goes with the process, so a game that died frees the name.
int LockLogFile(const std::string& path)
{
	const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
	if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0)
	{
		close(fd);
		return -1;
	}
	return fd;
}

}

CLogger::CLogger()
{
	const Path logDir = ktLogDir();
	std::string suffix;
	m_LockFd = LockLogFile(OsString(logDir / "mainlog.html"));
	if (m_LockFd < 0)
	{
		suffix = "-" + std::to_string((int)getpid());
		m_LockFd = LockLogFile(OsString(logDir / ("mainlog" + suffix + ".html")));
	}
	ktSetLogSuffix(suffix);
	m_MainLog = new std::ofstream(OsString(logDir / ktLogName("mainlog", ".html")).c_str(), std::ofstream::out | std::ofstream::trunc);
	m_InterestingLog = new std::ofstream(OsString(logDir / ktLogName("interestinglog", ".html")).c_str(), std::ofstream::out | std::ofstream::trunc);
	m_OwnsStreams = true;
	m_UseDebugPrintf = true;
	Init();
}

CLogger::CLogger(std::ostream* mainLog, std::ostream* interestingLog, bool takeOwnership, bool useDebugPrintf)
{
	m_LockFd = -1;
	m_MainLog = mainLog;
	m_InterestingLog = interestingLog;
	m_OwnsStreams = takeOwnership;
	m_UseDebugPrintf = useDebugPrintf;
	Init();
}

void CLogger::Init()
{
	m_RenderLastEraseTime = -1.0;
	m_Clock = timer_Time;

	m_NumberOfMessages = 0;
	m_NumberOfErrors = 0;
	m_NumberOfWarnings = 0;

	WriteHeader(*m_MainLog, "Main log");
	WriteHeader(*m_InterestingLog, "Main log (warnings and errors only)");
}

CLogger::~CLogger()
{
	time_t t = time(nullptr);
	struct tm now;
	localtime_r(&t, &now);

	char currentDate[17];
	sprintf_s(currentDate, ARRAY_SIZE(currentDate), "%04d-%02d-%02d", 1900 + now.tm_year, 1 + now.tm_mon, now.tm_mday);
	char currentTime[10];
	sprintf_s(currentTime, ARRAY_SIZE(currentTime), "%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);

	{
		CScopeLock lock(m_Mutex);

		char buffer[128];
		sprintf_s(buffer, ARRAY_SIZE(buffer), " with %d message(s), %d error(s) and %d warning(s).",
			m_NumberOfMessages, m_NumberOfErrors, m_NumberOfWarnings);

		const std::string html = std::string("<p>Engine exited successfully on ") + currentDate
			+ " at " + currentTime + buffer + "</p>\n";
		*m_MainLog << html;
		m_MainLog->flush();
		*m_InterestingLog << html;
		m_InterestingLog->flush();
	}

	if (m_OwnsStreams)
	{
		delete m_InterestingLog;
		delete m_MainLog;
	}
	if (m_LockFd >= 0)
		close(m_LockFd);
}

void CLogger::SetClock(ClockFunc clock)
{
	CScopeLock lock(m_Mutex);
	m_Clock = clock;
}

void CLogger::WriteMessage(const wchar_t* message, bool doRender)
{
	const std::string cmessage = ToHTML(message);

	CScopeLock lock(m_Mutex);

	++m_NumberOfMessages;

	*m_MainLog << "<p>" << cmessage << "</p>\n";
	m_MainLog->flush();

	if (doRender)
	{
		if (LoggerConsoleHook hook = s_ConsoleHook)
			hook((std::wstring(L"INFO: ") + message).c_str());

		PushRenderMessage(Normal, message);
	}
}

void CLogger::WriteError(const wchar_t* message)
{
	WriteReport(Error, message);
}

void CLogger::WriteWarning(const wchar_t* message)
{
	WriteReport(Warning, message);
}

void CLogger::WriteReport(ELogMethod method, const wchar_t* message)
{
	const bool error = method == Error;
	const wchar_t* label = error ? L"ERROR" : L"WARNING";
	const char* htmlStart = error ? "<p class=\"error\">ERROR: " : "<p class=\"warning\">WARNING: ";
	const std::string cmessage = ToHTML(message);

	CScopeLock lock(m_Mutex);

	++(error ? m_NumberOfErrors : m_NumberOfWarnings);
	if (m_UseDebugPrintf)
		debug_printf(L"%ls: %ls\n", label, message);

	if (LoggerConsoleHook hook = s_ConsoleHook)
		hook((std::wstring(label) + L": " + message).c_str());
	if (error)
		if (LoggerErrorHook hook = s_ErrorHook)
			hook(message);

	const std::string line = htmlStart + cmessage + "</p>\n";
	*m_InterestingLog << line;
	m_InterestingLog->flush();
	*m_MainLog << line;
	m_MainLog->flush();

	PushRenderMessage(method, message);
}

void CLogger::LogMessage(const wchar_t* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	wchar_t message[BUFFER_SIZE] = { 0 };
	FormatMessage(message, fmt, args);
	va_end(args);

	WriteMessage(message, false);
}

void CLogger::LogMessageRender(const wchar_t* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	wchar_t message[BUFFER_SIZE] = { 0 };
	FormatMessage(message, fmt, args);
	va_end(args);

	WriteMessage(message, true);
}

void CLogger::LogWarning(const wchar_t* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	wchar_t message[BUFFER_SIZE] = { 0 };
	FormatMessage(message, fmt, args);
	va_end(args);

	WriteWarning(message);
}

void CLogger::LogError(const wchar_t* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	wchar_t message[BUFFER_SIZE] = { 0 };
	FormatMessage(message, fmt, args);
	va_end(args);

	WriteError(message);
}

void CLogger::PushRenderMessage(ELogMethod method, const wchar_t* message)
{
	const double now = m_Clock();

	// One on-screen entry per line; empty lines are dropped.
	const wchar_t* lineStart = message;
	for (;;)
	{
		const wchar_t* lineEnd = wcschr(lineStart, L'\n');
		const size_t length = lineEnd ? size_t(lineEnd - lineStart) : wcslen(lineStart);
		if (length)
			m_RenderMessages.push_back(RenderedMessage{ method, now, std::wstring(lineStart, length) });
		if (!lineEnd)
			break;
		lineStart = lineEnd + 1;
	}

	// Only the newest lines can ever be shown; a process that logs without
	// drawing frames (a busy network thread, a headless run) must not keep
	// the rest.
	while (m_RenderMessages.size() > RENDER_LIMIT)
		m_RenderMessages.pop_front();
}

void CLogger::CleanupRenderQueue()
{
	CScopeLock lock(m_Mutex);

	if (m_RenderMessages.empty())
		return;

	const double now = m_Clock();

	if (m_RenderLastEraseTime == -1.0)
		m_RenderLastEraseTime = now;

	if (now - m_RenderLastEraseTime > RENDER_TIMEOUT_RATE
		&& now - m_RenderMessages.front().time > RENDER_TIMEOUT)
	{
		m_RenderMessages.pop_front();
		m_RenderLastEraseTime = now;
	}
}

std::deque<CLogger::RenderedMessage> CLogger::GetRenderQueue()
{
	CScopeLock lock(m_Mutex);
	return m_RenderMessages;
}

void CLogger::Render()
{
	CleanupRenderQueue();

	ITextRenderer* renderer = GetTextRenderer();
	if (!renderer)
		return;

	if (!renderer->BindFont(L"mono-stroke-10"))
		return;
	const int lineSpacing = renderer->GetLineSpacing();

	// Drawing happens on a copy, so that nothing the renderer does can wait
	// on the logger's own mutex.
	const std::deque<RenderedMessage> messages = GetRenderQueue();

	renderer->PushMatrix();
	// Flip the y axis so lines run downwards from the top edge.
	renderer->Scale(1.f, -1.f);
	renderer->Translate(4.f, (float)(RENDER_TOP_BAND + lineSpacing + 4 - renderer->GetScreenHeight()));

	renderer->SetBlending(true);

	for (const RenderedMessage& msg : messages)
	{
		const wchar_t* type;
		if (msg.method == Normal)
		{
			type = L"info";
			renderer->SetColor(0.0f, 0.8f, 0.0f);
		}
		else if (msg.method == Warning)
		{
			type = L"warning";
			renderer->SetColor(1.0f, 1.0f, 0.0f);
		}
		else
		{
			type = L"error";
			renderer->SetColor(1.0f, 0.0f, 0.0f);
		}

		renderer->PushMatrix();
		renderer->Printf(L"[%8.3f] %ls: ", msg.time, type);
		// Restore an ordinary text colour
		renderer->SetColor(1.0f, 1.0f, 1.0f);
		renderer->Printf(L"%ls", msg.message.c_str());
		renderer->PopMatrix();

		renderer->Translate(0.f, (float)lineSpacing);
	}

	renderer->SetBlending(false);
	renderer->PopMatrix();
}

//-------------------------------------------------
// Test loggers
//-------------------------------------------------

TestLogger::TestLogger()
{
	m_OldLogger = g_Logger;
	m_Logger = new CLogger(&m_Stream, &BlackHoleStream(), false, false);
	g_Logger = m_Logger;
}

TestLogger::~TestLogger()
{
	delete m_Logger;
	g_Logger = m_OldLogger;
}

std::wstring TestLogger::GetOutput()
{
	Status err;
	return wstring_from_utf8(m_Stream.str(), &err);
}

TestStdoutLogger::TestStdoutLogger()
{
	m_OldLogger = g_Logger;
	m_Logger = new CLogger(&std::cout, &BlackHoleStream(), false, false);
	g_Logger = m_Logger;
}

TestStdoutLogger::~TestStdoutLogger()
{
	delete m_Logger;
	g_Logger = m_OldLogger;
}
