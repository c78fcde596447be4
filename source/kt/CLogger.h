/*
 * The engine's single logging channel.
 *
 * Every subsystem reports information, warnings and errors through g_Logger,
 * normally with the macros LOGMESSAGE, LOGMESSAGERENDER, LOGWARNING and
 * LOGERROR, which take a wide printf-style format ("%ls" for a wide string,
 * "%hs" for a narrow one, L"..." literals):
 *
 *   LOGERROR(L"CVFSFile: file %ls couldn't be opened", path.string().c_str());
 *
 * Where each kind of line goes:
 *   - message:          main log
 *   - message (render): main log, console, on-screen queue
 *   - warning, error:   main log, "interesting" log, debug output, console,
 *                       on-screen queue
 * The logs are HTML ("mainlog.html" and "interestinglog.html" in the log
 * folder); each line is flushed as soon as it is written, and the logger's
 * destructor closes both with a summary line of what was counted.
 *
 * A formatted text is limited to 1023 characters: a longer one (or one whose
 * conversion fails) is logged as its first 1020 characters followed by "...".
 *
 * Any thread may log. One mutex guards the logger's state; while holding it
 * the logger calls the console hook (SetLoggerConsoleHook), so the lock order
 * is always logger first, console second, and the console must never log
 * while it holds its own lock.
 *
 * Before start-up installs the real logger, g_Logger points at a logger that
 * discards its logs but still writes warnings and errors to the debug output
 * (it is never destroyed, so logging from static destructors is safe). After
 * shut-down g_Logger is null, as it may be during the static initialisation
 * of other units; the macros then drop the text.
 */

#ifndef INCLUDED_KT_CLOGGER
#define INCLUDED_KT_CLOGGER

#include <deque>
#include <iosfwd>
#include <sstream>
#include <string>

#include "kt/ThreadUtil.h"
#include "lib/types.h"

class CLogger;
extern CLogger* g_Logger;

#define LOGMESSAGE(...) do { if (g_Logger) g_Logger->LogMessage(__VA_ARGS__); } while (0)
#define LOGMESSAGERENDER(...) do { if (g_Logger) g_Logger->LogMessageRender(__VA_ARGS__); } while (0)
#define LOGWARNING(...) do { if (g_Logger) g_Logger->LogWarning(__VA_ARGS__); } while (0)
#define LOGERROR(...) do { if (g_Logger) g_Logger->LogError(__VA_ARGS__); } while (0)

// Receives each line the logger shows in the in-game console, already
// prefixed ("INFO: ", "WARNING: ", "ERROR: "). It is called with the logger's
// mutex held. The console installs it while it exists (null removes it).
typedef void (*LoggerConsoleHook)(const wchar_t* line);
void SetLoggerConsoleHook(LoggerConsoleHook hook);

class CLogger
{
	NONCOPYABLE(CLogger);
public:
	enum ELogMethod
	{
		Normal = 0,
		Error = 1,
		Warning = 2
	};

	// Opens (truncating) "mainlog.html" and "interestinglog.html" in the log
	// folder, owns both and writes warnings and errors to the debug output.
	// While another process writes those, this one's are "mainlog-<pid>.html"
	// and "interestinglog-<pid>.html" (ktLogName tells which). A file
	// that cannot be opened silently loses what is written to it.
	CLogger();

	// Uses the given streams; deletes them on destruction when takeOwnership.
	CLogger(std::ostream* mainLog, std::ostream* interestingLog, bool takeOwnership, bool useDebugPrintf);

	// Writes the closing line ("Engine exited successfully on ... with N
	// message(s), N error(s) and N warning(s).") to both logs.
	~CLogger();

	// Already formatted text; no length limit.
	void WriteMessage(const wchar_t* message, bool doRender);
	void WriteError(const wchar_t* message);
	void WriteWarning(const wchar_t* message);

	// Wide printf-style formats, cut to 1020 characters + "..." when longer.
	void LogMessage(const wchar_t* fmt, ...);
	void LogMessageRender(const wchar_t* fmt, ...);
	void LogWarning(const wchar_t* fmt, ...);
	void LogError(const wchar_t* fmt, ...);

	// Draws the on-screen queue through the text renderer (nothing without
	// one), after expiring old entries. Main thread, once per frame, with a
	// pixel-unit projection whose origin is the bottom left.
	void Render();

	// Expires on-screen entries: at most one per 0.1 s, each after at least
	// 10 s on screen, and never more than the newest 20 are kept.
	void CleanupRenderQueue();

	// The clock of the on-screen queue, in seconds (default timer_Time). Set
	// it before logging starts; tests use it to control expiry.
	typedef double (*ClockFunc)();
	void SetClock(ClockFunc clock);

	// A queued on-screen line.
	struct RenderedMessage
	{
		ELogMethod method;
		double time;
		std::wstring message;
	};

	// Copy of the on-screen queue, oldest first (for tests and tools).
	std::deque<RenderedMessage> GetRenderQueue();

private:
	void Init();
	// An error or warning (method): counted, shown on the debug output when
	// asked for, passed to the console hook, written to both logs and queued.
	void WriteReport(ELogMethod method, const wchar_t* message);
	void PushRenderMessage(ELogMethod method, const wchar_t* message);

	std::ostream* m_MainLog;
	std::ostream* m_InterestingLog;
	// The lock on the main log's name (-1 for none), kept open until the end.
	int m_LockFd;
	bool m_OwnsStreams;
	bool m_UseDebugPrintf;

	std::deque<RenderedMessage> m_RenderMessages;
	double m_RenderLastEraseTime;
	ClockFunc m_Clock;

	CMutex m_Mutex;

	int m_NumberOfMessages;
	int m_NumberOfErrors;
	int m_NumberOfWarnings;
};

// For unit tests: installs a logger whose main log is kept in memory (the
// interesting log is discarded, no debug output) and restores the previous
// g_Logger when destroyed.
class TestLogger
{
	NONCOPYABLE(TestLogger);
public:
	TestLogger();
	~TestLogger();

	// The main log so far (header included), decoded from UTF-8.
	std::wstring GetOutput();

	CLogger& GetLogger() { return *m_Logger; }

private:
	CLogger* m_OldLogger;
	CLogger* m_Logger;
	std::stringstream m_Stream;
};

// For unit tests: as TestLogger, with the main log written to standard output.
class TestStdoutLogger
{
	NONCOPYABLE(TestStdoutLogger);
public:
	TestStdoutLogger();
	~TestStdoutLogger();

private:
	CLogger* m_OldLogger;
	CLogger* m_Logger;
};

#endif // INCLUDED_KT_CLOGGER
