#ifndef INCLUDED_DEBUG
#define INCLUDED_DEBUG

// Debug output, the central error display, the crash log and the check idioms.
//
// Every internal error ends in debug_OnError (a failed Status) or
// debug_OnAssertionFailure (a false condition). Both build a message with the
// source location, print a location line through debug_printf, write the
// message to "crashlog.txt" in the log folder, and show it through the
// application's display hook or, when that does not handle it, the console
// prompt. The user may continue, suppress the call site, break, launch a
// debugger or exit.
//
// Each reporting call site owns one zero-initialised suppress word; once the
// user chose Suppress for the site, it reports nothing any more.
//
// Unattended runs: when standard input is not a terminal (or is at its end) the
// console prompt asks nothing, launches no debugger and answers Continue, and
// debug_break raises no signal unless a debugger is attached. So a failed
// check in CI, a replay or a dedicated server is shown and logged, and the
// program goes on.

#include <cstddef>
#include <cstdint>

#include "lib/status.h"
#include "lib/types.h"

// Value of a suppress word once the user chose Suppress for its site.
const intptr_t DEBUG_SUPPRESS = 0xAB;

// Display flags.
enum DebugDisplayFlags
{
	// Do not offer Continue.
	DISPLAY_NO_CONTINUE = 1,
	// Offer Suppress (set automatically whenever a suppress word is given).
	DISPLAY_ALLOW_SUPPRESS = 2,
	// The caller performs the break itself; the display only answers "break".
	DISPLAY_MANUAL_BREAK = 4,
	// Show the text alone: no location, no message building, no crash log.
	DISPLAY_NO_DEBUG_INFO = 8
};

// What the public entry points return.
enum ErrorReaction
{
	ER_CONTINUE = 1,
	// The caller must call debug_break.
	ER_BREAK = 2
};

// The reply of a display (application hook or console prompt).
enum ErrorReactionInternal
{
	REACTION_CONTINUE = 1,
	REACTION_BREAK = 2,
	REACTION_SUPPRESS = 3,
	REACTION_EXIT = 4,
	// The application's display hook did not handle the error.
	REACTION_UNHANDLED = 5
};

// Holder of the memory block of one built error message.
struct ErrorMessageMem
{
	void* pa_mem;
};

// Appending writer over a caller's wide buffer. Each call formats with the
// bounded formatter into the remaining space; on success it advances and
// returns true, on failure it returns false and changes nothing.
class PrintfWriter
{
public:
	PrintfWriter(wchar_t* buf, size_t maxChars);
	bool operator()(const wchar_t* fmt, ...);

	wchar_t* Position() const { return m_pos; }
	size_t CharsLeft() const { return m_charsLeft; }

private:
	wchar_t* m_pos;
	size_t m_charsLeft;
};

//-----------------------------------------------------------------------------
// Debug output

// Formats into 4096 characters; a text that passes the tag filter is written
// with debug_puts. A formatting failure is a failed check ("numChars >= 0").
void debug_printf(const wchar_t* fmt, ...);

// Writes the text to standard output and flushes it.
void debug_puts(const wchar_t* text);

// Translates caption and message and writes "caption: message" to standard error.
void debug_DisplayMessage(const wchar_t* caption, const wchar_t* msg);

// Tag filter: a text of the form "TAG|..." (the tag before the first '|', which
// comes before any space and is not at position 0) passes debug_printf only
// while its tag was added. At most 20 tags.
void debug_filter_add(const wchar_t* tag);
void debug_filter_remove(const wchar_t* tag);
void debug_filter_clear();
bool debug_filter_allows(const wchar_t* text);

//-----------------------------------------------------------------------------
// Error display

// Reports a failed status. Returns ER_CONTINUE or ER_BREAK.
ErrorReaction debug_OnError(Status err, volatile intptr_t* suppress, const wchar_t* file, int line, const char* func);

// Reports a false condition ("Assertion failed: \"expr\""). Returns ER_CONTINUE or ER_BREAK.
ErrorReaction debug_OnAssertionFailure(const wchar_t* expr, volatile intptr_t* suppress, const wchar_t* file, int line, const char* func);

// The central display (for errors not tied to a status code, too).
// suppress may be null; flags are DebugDisplayFlags. Returns ER_CONTINUE or
// ER_BREAK (only with DISPLAY_MANUAL_BREAK); Exit ends the process.
ErrorReaction debug_DisplayError(const wchar_t* description, size_t flags, void* context, const wchar_t* lastFuncToSkip,
	const wchar_t* pathname, int line, const char* func, volatile intptr_t* suppress);

// Builds the full message (description, location, call stack, errno) in a block
// of the page allocator recorded in mem. Never fails: without memory or on a
// formatting error it returns a fixed explanatory text.
const wchar_t* debug_BuildErrorMessage(const wchar_t* description, const wchar_t* filename, int line, const char* func,
	void* context, const wchar_t* lastFuncToSkip, ErrorMessageMem* mem);
void debug_FreeErrorMessage(ErrorMessageMem* mem);

// Writes "crashlog.txt" in the log folder (truncating it): U+FEFF, the text,
// a separator line and the log bundle. Returns ERR::REENTERED while another
// crash log is being written, and after a failure to open the file in the
// current log folder (that failure is displayed once; a different log folder,
// such as the engine's own once it is installed, is tried afresh). With no
// log folder (an empty one) nothing is written and INFO::SKIPPED returned.
Status debug_WriteCrashlog(const wchar_t* text);

// Temporarily accept one expected error code: while active, debug_OnError
// counts every report and returns continue without display for err.
void debug_SkipErrors(Status err);
// Ends skipping; returns the number of reports made while it was active.
size_t debug_StopSkippingErrors();

// Raises SIGTRAP in this process when standard input is a terminal or a
// debugger is attached; in an unattended run it only says so on stderr.
void debug_break();

// Platform stack-dump and symbol entry points (not supported here).
Status debug_CaptureContext(void* context);
Status debug_DumpStack(wchar_t* buf, size_t maxChars, void* context, const wchar_t* lastFuncToSkip);
void* debug_GetCaller(void* context, const wchar_t* lastFuncToSkip);
Status debug_ResolveSymbol(void* ptr_of_interest, wchar_t* sym_name, wchar_t* file, int* line);
bool debug_IsPointerBogus(const void* p);

// Names the calling thread for debuggers (cut to what the system allows).
void debug_SetThreadName(const char* name);

// Size of the buffer that debug_CaptureContext fills.
const size_t DEBUG_CONTEXT_SIZE = 2048;

//-----------------------------------------------------------------------------
// Check idioms (active in every build)

#define WIDEN2(x) L##x
#define WIDEN(x) WIDEN2(x)

// If the status is negative, report it; break if asked to. Execution continues.
#define WARN_IF_FAILED(expression) \
	do \
	{ \
		const Status status_ = (expression); \
		if (status_ < 0) \
		{ \
			static volatile intptr_t suppress_; \
			if (debug_OnError(status_, &suppress_, WIDEN(__FILE__), __LINE__, __func__) != ER_CONTINUE) \
				debug_break(); \
		} \
	} while (0)
#define WARN_IF_ERR(expression) WARN_IF_FAILED(expression)

// If the condition is false, report it; break if asked to. Execution continues.
// (Each name stringifies its own argument, so that macros in the condition are
// shown as written.)
#define CHECK(condition) DEBUG_CHECK_IMPL_((condition), L"" #condition)
#define ENSURE(condition) DEBUG_CHECK_IMPL_((condition), L"" #condition)
#define ASSERT(condition) DEBUG_CHECK_IMPL_((condition), L"" #condition)
#define DEBUG_CHECK_IMPL_(condition, text) \
	do \
	{ \
		if (!(condition)) \
		{ \
			static volatile intptr_t suppress_; \
			if (debug_OnAssertionFailure(text, &suppress_, WIDEN(__FILE__), __LINE__, __func__) != ER_CONTINUE) \
				debug_break(); \
		} \
	} while (0)

// Reports a failed check with the given wide text in place of a condition.
#define debug_warn(text) \
	do \
	{ \
		static volatile intptr_t suppress_; \
		if (debug_OnAssertionFailure(text, &suppress_, WIDEN(__FILE__), __LINE__, __func__) != ER_CONTINUE) \
			debug_break(); \
	} while (0)

// Reports the given (error) status unconditionally.
#define DEBUG_WARN_ERR(status) \
	do \
	{ \
		static volatile intptr_t suppress_; \
		if (debug_OnError((status), &suppress_, WIDEN(__FILE__), __LINE__, __func__) != ER_CONTINUE) \
			debug_break(); \
	} while (0)

// Reports the given status and returns it from the enclosing function.
#define WARN_RETURN(status) \
	do \
	{ \
		DEBUG_WARN_ERR(status); \
		return (status); \
	} while (0)

// Returns a negative result of expression from the enclosing function (no report).
#define RETURN_STATUS_IF_ERR(expression) \
	do \
	{ \
		const Status status_ = (expression); \
		if (status_ < 0) \
			return status_; \
	} while (0)

// Reports and returns a negative result of expression.
#define WARN_RETURN_STATUS_IF_ERR(expression) \
	do \
	{ \
		const Status status_ = (expression); \
		if (status_ < 0) \
		{ \
			DEBUG_WARN_ERR(status_); \
			return status_; \
		} \
	} while (0)

// Shows a ready-made error text with the source location (no suppress word).
#define DEBUG_DISPLAY_ERROR(text) \
	do \
	{ \
		debug_DisplayError(text, 0, 0, L"debug_DisplayError", WIDEN(__FILE__), __LINE__, __func__, 0); \
	} while (0)

#endif
