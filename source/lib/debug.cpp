#include "lib/debug.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include <locale.h>
#include <vector>

#include "lib/app_hooks.h"
#include "lib/fnv_hash.h"
#include "lib/path.h"
#include "lib/secure_crt.h"
#include "lib/sysdep/cpu.h"
#include "lib/sysdep/sysdep.h"
#include "lib/sysdep/vm.h"
#include "lib/utf8.h"

//-----------------------------------------------------------------------------
// PrintfWriter

PrintfWriter::PrintfWriter(wchar_t* buf, size_t maxChars)
	: m_pos(buf), m_charsLeft(maxChars)
{
}

bool PrintfWriter::operator()(const wchar_t* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	const int len = vswprintf_s(m_pos, m_charsLeft, fmt, args);
	va_end(args);
	if (len < 0)
		return false;
	m_pos += len;
	m_charsLeft -= len;
	return true;
}

//-----------------------------------------------------------------------------
// Debug output and its tag filter

static const size_t maxTags = 20;
// FNV-1a hashes of the tags; 0 marks an empty entry.
static u32 s_tags[maxTags];
static size_t s_numTags;

static u32 HashTag(const wchar_t* tag, size_t numChars)
{
	return fnv_hash(tag, numChars * sizeof(wchar_t));
}

void debug_filter_add(const wchar_t* tag)
{
	const u32 hash = HashTag(tag, wcslen(tag));
	for (size_t i = 0; i < maxTags; i++)
	{
		if (s_tags[i] == hash)
			return;
	}
	if (s_numTags == maxTags)
	{
		DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
		return;
	}
	s_tags[s_numTags++] = hash;
}

void debug_filter_remove(const wchar_t* tag)
{
	const u32 hash = HashTag(tag, wcslen(tag));
	for (size_t i = 0; i < maxTags; i++)
	{
		if (s_tags[i] == hash)
		{
			s_tags[i] = s_tags[s_numTags - 1];
			s_tags[s_numTags - 1] = 0;
			s_numTags--;
			return;
		}
	}
}

void debug_filter_clear()
{
	for (size_t i = 0; i < maxTags; i++)
		s_tags[i] = 0;
	s_numTags = 0;
}

bool debug_filter_allows(const wchar_t* text)
{
	size_t i;
	for (i = 0;; i++)
	{
		// No '|' before the first space: the text has no tag.
		if (text[i] == L' ' || text[i] == L'\0')
			return true;
		if (text[i] == L'|' && i != 0)
			break;
	}

	const u32 hash = HashTag(text, i);
	for (size_t j = 0; j < maxTags; j++)
	{
		if (s_tags[j] == hash)
			return true;
	}
	return false;
}

void debug_puts(const wchar_t* text)
{
	// Encoded here rather than with "%ls", which drops the whole text on the
	// first character the locale cannot encode.
	Status err;
	const std::string utf8 = utf8_from_wstring(text, &err);
	fputs(utf8.c_str(), stdout);
	fflush(stdout);
}

void debug_printf(const wchar_t* fmt, ...)
{
	wchar_t buf[4096];
	buf[0] = L'\0';

	va_list args;
	va_start(args, fmt);
	va_list retry;
	va_copy(retry, args);
	const int numChars = vswprintf_s(buf, ARRAY_SIZE(buf), fmt, args);
	va_end(args);

	// Messages carry names and texts from data files, which may be long: a
	// longer one is formatted on the heap (up to a bound) rather than being
	// a failed check.
	std::vector<wchar_t> big;
	const wchar_t* text = buf;
	if (numChars < 0)
	{
		big.resize(1024 * 1024);
		if (vswprintf_s(big.data(), big.size(), fmt, retry) >= 0)
			text = big.data();
		else
			swprintf_s(buf, ARRAY_SIZE(buf), L"(a message that could not be formatted: %.200ls)\n", fmt);
	}
	va_end(retry);

	if (debug_filter_allows(text))
		debug_puts(text);
}

void debug_DisplayMessage(const wchar_t* caption, const wchar_t* msg)
{
	const wchar_t* translatedCaption = ah_translate(caption);
	const wchar_t* translatedMsg = ah_translate(msg);
	sys_display_msg(translatedCaption, translatedMsg);
	ah_translate_free(translatedCaption);
	ah_translate_free(translatedMsg);
}

//-----------------------------------------------------------------------------
// Skipping an expected error

enum SkipStatus
{
	SKIP_IDLE = 0,
	SKIP_ACTIVE = 1,
	SKIP_BUSY = 2
};
static volatile intptr_t s_skipStatus = SKIP_IDLE;
static Status s_errorToSkip;
static volatile intptr_t s_numSkipped;

void debug_SkipErrors(Status err)
{
	if (cpu_CAS(&s_skipStatus, SKIP_IDLE, SKIP_BUSY))
	{
		s_errorToSkip = err;
		s_numSkipped = 0;
		cpu_CAS(&s_skipStatus, SKIP_BUSY, SKIP_ACTIVE);
	}
	else
		DEBUG_WARN_ERR(ERR::REENTERED);
}

size_t debug_StopSkippingErrors()
{
	if (cpu_CAS(&s_skipStatus, SKIP_ACTIVE, SKIP_BUSY))
	{
		const size_t ret = (size_t)s_numSkipped;
		cpu_CAS(&s_skipStatus, SKIP_BUSY, SKIP_IDLE);
		return ret;
	}
	DEBUG_WARN_ERR(ERR::REENTERED);
	return 0;
}

// Whether err is the code being skipped; counts every report while active.
static bool ShouldSkipError(Status err)
{
	if (!cpu_CAS(&s_skipStatus, SKIP_ACTIVE, SKIP_BUSY))
		return false;
	cpu_AtomicAdd(&s_numSkipped, 1);
	const Status errorToSkip = s_errorToSkip;
	cpu_CAS(&s_skipStatus, SKIP_BUSY, SKIP_ACTIVE);
	return err == errorToSkip;
}

//-----------------------------------------------------------------------------
// Error message

static const size_t messageSize = 0x80000;	// bytes

const wchar_t* debug_BuildErrorMessage(const wchar_t* description, const wchar_t* filename, int line, const char* func,
	void* context, const wchar_t* lastFuncToSkip, ErrorMessageMem* mem)
{
	// errno first: the allocation below clears it.
	const int errnoValue = errno;
	wchar_t errnoDescription[100] = L"?";
	const Status errnoStatus = StatusFromErrno();
	if (errnoStatus != ERR::FUNCTION_FAILED)
		StatusDescription(errnoStatus, errnoDescription, ARRAY_SIZE(errnoDescription));
	wchar_t osErrorDescription[100] = L"?";
	sys_StatusDescription(0, osErrorDescription, ARRAY_SIZE(osErrorDescription));

	mem->pa_mem = vm::Allocate(messageSize);
	if (!mem->pa_mem)
		return L"(insufficient memory to generate error message)";
	wchar_t* const buf = (wchar_t*)mem->pa_mem;
	const size_t maxChars = messageSize / sizeof(wchar_t);

	static const wchar_t* const formatError = L"(error while formatting error message)";

	PrintfWriter writer(buf, maxChars);
	if (!writer(L"%ls\r\nLocation: %ls:%d (%hs)\r\n\r\nCall stack:\r\n\r\n", description, filename, line, func))
		return formatError;

	const Status ret = debug_DumpStack(writer.Position(), writer.CharsLeft(), context, lastFuncToSkip);
	if (ret == ERR::REENTERED)
	{
		if (!writer(L"While generating an error report, we encountered a second problem. Please be sure to report both this and the subsequent error messages."))
			return formatError;
	}
	else if (ret != INFO::OK)
	{
		wchar_t dumpDescription[200];
		if (!writer(L"(error while dumping stack: %ls)", StatusDescription(ret, dumpDescription, ARRAY_SIZE(dumpDescription))))
			return formatError;
	}
	else
	{
		const size_t dumpLength = wcsnlen(writer.Position(), writer.CharsLeft());
		writer = PrintfWriter(writer.Position() + dumpLength, writer.CharsLeft() - dumpLength);
	}

	if (!writer(L"\r\nerrno = %d (%ls)\r\nOS error = %ls\r\n", errnoValue, errnoDescription, osErrorDescription))
		return formatError;

	return buf;
}

void debug_FreeErrorMessage(ErrorMessageMem* mem)
{
	if (mem->pa_mem)
		vm::Free(mem->pa_mem, messageSize);
	mem->pa_mem = nullptr;
}

//-----------------------------------------------------------------------------
// Crash log

enum CrashlogState
{
	CRASHLOG_IDLE = 0,
	CRASHLOG_BUSY = 1,
	CRASHLOG_FAILED = 2
};
static volatile intptr_t s_crashlogState = CRASHLOG_IDLE;
// The log folder whose crash log could not be opened. A fixed buffer rather
// than a string: crash logs may be written from exit handlers.
static wchar_t s_failedLogDir[1024];

// The crash log is UTF-8 whatever the process's locale: a wide stream takes
// its encoding from the calling thread's locale when it is first written, and
// in the "C" locale any non-ASCII character would lose the whole message.
static locale_t Utf8Locale()
{
	static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
	return locale;
}

static bool SameAsFailedLogDir(const Path& logDir)
{
	return wcsncmp(logDir.string().c_str(), s_failedLogDir, ARRAY_SIZE(s_failedLogDir)) == 0;
}

Status debug_WriteCrashlog(const wchar_t* text)
{
	if (!cpu_CAS(&s_crashlogState, CRASHLOG_IDLE, CRASHLOG_BUSY))
	{
		// After a failure, only a different log folder (such as the engine's,
		// installed after start-up errors in the default one) is tried again.
		if (!cpu_CAS(&s_crashlogState, CRASHLOG_FAILED, CRASHLOG_BUSY))
			return ERR::REENTERED;
		if (SameAsFailedLogDir(ah_get_log_dir()))
		{
			cpu_CAS(&s_crashlogState, CRASHLOG_BUSY, CRASHLOG_FAILED);
			return ERR::REENTERED;
		}
	}

	const Path logDir = ah_get_log_dir();
	// No log folder (yet): a crash log would land in the working folder.
	if (logDir.empty())
	{
		cpu_CAS(&s_crashlogState, CRASHLOG_BUSY, CRASHLOG_IDLE);
		return INFO::SKIPPED;
	}
	FILE* f = sys_OpenFile(logDir / Path(L"crashlog.txt"), "w");
	if (!f)
	{
		const std::wstring& dir = logDir.string();
		const size_t length = std::min(dir.length(), ARRAY_SIZE(s_failedLogDir) - 1);
		wmemcpy(s_failedLogDir, dir.c_str(), length);
		s_failedLogDir[length] = L'\0';
		cpu_CAS(&s_crashlogState, CRASHLOG_BUSY, CRASHLOG_FAILED);
		debug_DisplayError(L"Unable to open crashlog.txt for writing (please ensure the log directory is writable)", 0, 0,
			L"debug_DisplayError", WIDEN(__FILE__), __LINE__, "debug_WriteCrashlog", 0);
		return ERR::FUNCTION_FAILED;
	}

	const locale_t utf8 = Utf8Locale();
	const locale_t previousLocale = utf8 ? uselocale(utf8) : (locale_t)0;
	fwprintf(f, L"%lc", (wint_t)0xFEFF);
	fwprintf(f, L"%ls\n", text);
	fwprintf(f, L"\n\n====================================\n\n");
	ah_bundle_logs(f);
	fclose(f);
	if (utf8)
		uselocale(previousLocale);

	cpu_CAS(&s_crashlogState, CRASHLOG_BUSY, CRASHLOG_IDLE);
	return INFO::OK;
}

//-----------------------------------------------------------------------------
// Error display

// Set once the user chose Exit: from then on (inside exit handlers) every
// display continues at once.
static volatile bool s_isExiting;

static ErrorReactionInternal CallDisplayError(const wchar_t* text, size_t flags)
{
	ErrorReactionInternal er = ah_display_error(text, flags);
	if (er == REACTION_UNHANDLED)
		er = sys_display_error(text, flags);
	return er;
}

static ErrorReaction PerformErrorReaction(ErrorReactionInternal er, size_t flags, volatile intptr_t* suppress)
{
	switch (er)
	{
	case REACTION_CONTINUE:
		return ER_CONTINUE;

	case REACTION_BREAK:
		if (flags & DISPLAY_MANUAL_BREAK)
			return ER_BREAK;
		debug_break();
		return ER_CONTINUE;

	case REACTION_SUPPRESS:
		if (suppress)
			cpu_CAS(suppress, 0, DEBUG_SUPPRESS);
		return ER_CONTINUE;

	case REACTION_EXIT:
		s_isExiting = true;
		exit(1);

	default:
		debug_break();
		return ER_CONTINUE;
	}
}

ErrorReaction debug_DisplayError(const wchar_t* description, size_t flags, void* context, const wchar_t* lastFuncToSkip,
	const wchar_t* pathname, int line, const char* func, volatile intptr_t* suppress)
{
	if (s_isExiting)
		return ER_CONTINUE;

	if (suppress)
	{
		if (*suppress == DEBUG_SUPPRESS)
			return ER_CONTINUE;
		flags |= DISPLAY_ALLOW_SUPPRESS;
	}

	// The message reports errno as the failing code left it, and the caller
	// finds it unchanged afterwards.
	const int savedErrno = errno;

	const wchar_t* translated = ah_translate(description);

	ErrorReactionInternal er;
	if (flags & DISPLAY_NO_DEBUG_INFO)
		er = CallDisplayError(translated, flags);
	else
	{
		if (!pathname || pathname[0] == L'\0')
			pathname = L"unknown";
		if (!func || func[0] == '\0')
			func = "?";
		if (line < 0)
			line = 0;
		const wchar_t* filename = path_name_only(pathname);

		debug_printf(L"%ls(%d): %ls\n", filename, line, translated);

		ErrorMessageMem mem = { nullptr };
		errno = savedErrno;
		const wchar_t* text = debug_BuildErrorMessage(translated, filename, line, func, context, lastFuncToSkip, &mem);
		debug_WriteCrashlog(text);
		er = CallDisplayError(text, flags);
		debug_FreeErrorMessage(&mem);
	}

	ah_translate_free(translated);
	errno = savedErrno;

	return PerformErrorReaction(er, flags, suppress);
}

ErrorReaction debug_OnError(Status err, volatile intptr_t* suppress, const wchar_t* file, int line, const char* func)
{
	alignas(16) unsigned char context[DEBUG_CONTEXT_SIZE];
	(void)debug_CaptureContext(context);

	if (ShouldSkipError(err))
		return ER_CONTINUE;

	wchar_t description[200];
	StatusDescription(err, description, ARRAY_SIZE(description));
	wchar_t message[400];
	swprintf_s(message, ARRAY_SIZE(message), L"Function call failed: return value was %lld (%ls)", (long long)err, description);
	return debug_DisplayError(message, DISPLAY_MANUAL_BREAK, context, L"debug_OnError", file, line, func, suppress);
}

ErrorReaction debug_OnAssertionFailure(const wchar_t* expr, volatile intptr_t* suppress, const wchar_t* file, int line, const char* func)
{
	alignas(16) unsigned char context[DEBUG_CONTEXT_SIZE];
	(void)debug_CaptureContext(context);

	wchar_t message[400];
	swprintf_s(message, ARRAY_SIZE(message), L"Assertion failed: \"%ls\"", expr);
	return debug_DisplayError(message, DISPLAY_MANUAL_BREAK, context, L"debug_OnAssertionFailure", file, line, func, suppress);
}
